// MessageBoxA and the first-run window: what a flag word means, what a box
// answers, and the log and record of every box.  The box itself is shown by
// the dialogs (backend/dialogs.h): headless runs take their answers from a
// queue (the input script's "box" lines); a box nobody answered gets its safe
// answer, so an unattended run never agrees to delete anything.  With a
// display the box is an SDL message box, parented to the game window when
// there is one.
#pragma once

#include <string>
#include <vector>

#include "platform/backend/dialogs.h"
#include "platform/win32/types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// (owner, text, caption, flags) -> the button pressed, 0 on failure (a
// button set above 6: ERROR_INVALID_PARAMETER; no display).  Text and caption
// are CP932; a null caption reads "Error" as on Windows.  Modal: returns when
// the box is closed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) noexcept;

// The game window while it has the focus, else null.  Headless: the game
// window while QEL runs, else null.  Defined with the window functions
// (qel_window.cpp), which own the game window.
HWND GetActiveWindow() noexcept;

namespace win32 {

// How boxes are answered: the dialogs (backend/dialogs.h) that show them.
// Headless is the default (tests, CI).
enum class DialogMode { Headless, Sdl };
void DialogModeSet(DialogMode mode) noexcept;
DialogMode DialogModeGet() noexcept;

// A scripted answer: the next box (whose caption is `captionUtf8`, when not
// empty) gets `answer` (IDYES ...).  Answers are used in order; one whose
// caption does not match the box, or that is not one of the box's buttons,
// waits for a later box.  The first-run window takes any answer (IDYES:
// full screen).
void DialogAnswerPush(int answer, const std::string& captionUtf8 = {}) noexcept;
void DialogAnswersClear() noexcept;

// What the buttons of a flag word are: the button ids in Windows order, the
// default one and the escape answer (0 when the set has none: Yes/No and
// Abort/Retry/Ignore).  False for a button set above 6.
struct BoxButtons {
  std::vector<int> ids;
  int defaultId = 0;
  int escapeId = 0;
  int safeId = 0;  // given when nobody answers: the escape answer, else the last button
};
bool BoxButtonsOf(UINT flags, BoxButtons& out);

// Every box shown since the last clear (the latest 1024), for tests.
struct BoxRecord {
  std::string captionUtf8;
  std::string textUtf8;
  UINT flags = 0;
  int answer = 0;
  bool owned = false;  // an owner window was given
  bool bootMode = false;  // the first-run window: answer is the window mode, flags 0
};
std::vector<BoxRecord> BoxRecords();
void BoxRecordsClear() noexcept;

// The first-run window: asks whether the game starts in full screen.  Its
// texts are fixed (CP932); `title` is the product name, (x, y) its top-left
// corner on the desktop.  Returns the window mode: 1 full screen, 0 windowed,
// and 0 on any failure.  Headless: the next scripted answer (IDYES = full
// screen), windowed when none is scripted.
DWORD BootModeAsk(const char* title, int x, int y) noexcept;

// The box a flag word shows, as plain data (tests check it without showing
// a box).  The icon is the flag word's (none for an icon number it does not
// know); buttons in Windows order, left to right; the default carries the
// Return key, the escape answer the Escape key; a scripted answer presses
// the button of its id.  Labels are English so that they stay readable where
// the display lacks a Japanese font.  False for a button set above 6.
bool BoxOf(LPCSTR text, LPCSTR caption, UINT flags, backend::DialogBox& out);
// The answer for what the box reports: the button's id; for a closed or
// unanswered box the escape answer, else the safe button.  0 for anything
// else (a box that could not be shown).
int BoxAnswerOf(UINT flags, int pressed);
// The first-run window: the product name as title, buttons
// "フルスクリーンでゲームを開始する。" (id 1, full screen, scripted IDYES) and
// "OK" (id 0, Return and Escape, any other scripted answer).
backend::DialogBox BootModeBoxOf(const char* title);

}  // namespace win32
