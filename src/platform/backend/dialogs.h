// What the desktop offers outside the game's frame: message boxes, and the
// displays a window is placed on.  Two implementations: headless (boxes are
// answered from the input script's "box" lines; the desktop is never asked,
// so that a run is the same on every machine) and SDL (SDL message boxes,
// parented to the game window while it is open; SDL's displays).  Boxes come
// before the game window exists and before SDL starts, from start-up.
//
// The text-entry dialog and the edit control with IME go here too: they are
// the other things the desktop shows over the frame.
//
// Plain data in and out: the Windows meaning of a box (flag words, IDOK ...)
// stays with MessageBoxA (win32/message_box.h), and this header needs nothing
// of the QEL layer, so that the Windows functions can use it.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/monitors.h"

namespace backend {

enum class DialogIcon : std::uint8_t { None, Error, Warning, Information, Question };

// A button's scripted answer that takes every answer no other button of the
// box takes.
constexpr int kAnyScriptedAnswer = INT_MIN;

struct DialogButton {
  int id = 0;  // what box() returns when it is pressed
  std::string labelUtf8;
  bool returnKey = false;  // Return presses it
  bool escapeKey = false;  // Escape presses it
  // The answer of a "box" line (IDOK ...) that presses it in a headless run.
  int scriptedAnswer = 0;
};

struct DialogBox {
  std::string titleUtf8;
  std::string textUtf8;
  DialogIcon icon = DialogIcon::None;
  std::vector<DialogButton> buttons;  // left to right
};

// What box() returns when no button was pressed.
constexpr int kDialogClosed = -1;      // the box was closed
constexpr int kDialogFailed = -2;      // it could not be shown (said why on channel 0)
constexpr int kDialogUnanswered = -3;  // headless: no scripted answer fits it

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the box and returns when it is closed: the id of the button
  // pressed, else one of the kDialog values.  Any thread.
  virtual int box(const DialogBox& box) = 0;

  // The primary display's place on the desktop; false when there is no
  // desktop to ask.  Asking brings the monitor list (win32/monitors.h) up to
  // date with the desktop.
  virtual bool primaryDisplay(RECT& bounds) = 0;
};

Dialogs& HeadlessDialogs() noexcept;
Dialogs& SdlDialogs() noexcept;

// The dialogs that show boxes: chosen at start-up (DialogModeSet), headless
// until then.
Dialogs& ActiveDialogs() noexcept;
void UseDialogs(Dialogs& dialogs) noexcept;

// The headless dialogs' answers, used in order: a box takes the first one
// whose caption (when it names one) is the box's title and that presses one
// of its buttons; the others wait for later boxes.
void ScriptedAnswerPush(int answer, const std::string& captionUtf8) noexcept;
void ScriptedAnswersClear() noexcept;

}  // namespace backend
