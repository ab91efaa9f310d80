// Message boxes and the first-run window over one primitive: a box with a
// title, a text and buttons.  Headless runs answer from the scripted queue;
// with a display it is an SDL message box.
#include "platform/win32/message_box.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"

namespace win32 {

namespace {

// Channel of the box log, with the debug window "output".
constexpr u32 kBoxLogChannel = 16;
// Oldest records are dropped beyond this many.
constexpr std::size_t kMaxRecords = 1024;

// The first-run window's own texts.
constexpr const char* kBootText = "初起動時のウインドウモードを設定します。";
constexpr const char* kBootFullScreen = "フルスクリーンでゲームを開始する。";
constexpr const char* kBootOk = "OK";
constexpr int kBootFullScreenId = 1;
constexpr int kBootOkId = 0;

struct Scripted {
  int answer;
  std::string caption;  // UTF-8; empty = any box
};

struct State {
  std::mutex mu;
  DialogMode mode = DialogMode::Headless;
  std::deque<Scripted> answers;
  std::deque<BoxRecord> records;
};

State& state() {
  static State s;
  return s;
}

// The first scripted answer that fits the box: its caption (when it names
// one) and, for a message box, one of its buttons.  0 when none.
int TakeAnswer(const std::string& captionUtf8, const std::vector<int>* buttons) {
  State& s = state();
  std::lock_guard lock(s.mu);
  for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
    if (!it->caption.empty() && it->caption != captionUtf8) continue;
    if (buttons && std::find(buttons->begin(), buttons->end(), it->answer) == buttons->end()) continue;
    const int answer = it->answer;
    s.answers.erase(it);
    return answer;
  }
  return 0;
}

void Record(BoxRecord r) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.records.push_back(std::move(r));
  while (s.records.size() > kMaxRecords) s.records.pop_front();
}

// One log line per box: line breaks of the text shown as "\n".
std::string OneLine(std::string_view cp932) {
  std::string out;
  for (char c : cp932) {
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out.push_back(c);
  }
  return out;
}

std::uint32_t SdlIconFlag(UINT flags) {
  switch ((flags >> 4) & 0xF) {
    case 1:
      return static_cast<std::uint32_t>(SDL_MESSAGEBOX_ERROR);
    case 3:
      return static_cast<std::uint32_t>(SDL_MESSAGEBOX_WARNING);
    case 2:  // SDL has no question icon
    case 4:
      return static_cast<std::uint32_t>(SDL_MESSAGEBOX_INFORMATION);
    default:
      return 0;
  }
}

const char* ButtonLabel(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    case IDTRYAGAIN:
      return "Try Again";
    case IDCONTINUE:
      return "Continue";
    default:
      return "?";
  }
}

// Shows a layout: the id of the button pressed, -1 when the box was closed,
// kSdlFailed (logged) when SDL could not show it.
constexpr int kSdlFailed = -2;

int ShowSdl(const SdlBoxLayout& layout) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  buttons.reserve(layout.buttons.size());
  for (const SdlBoxButton& b : layout.buttons) {
    SDL_MessageBoxButtonData d{};
    d.buttonid = b.id;
    d.text = b.labelUtf8.c_str();
    d.flags = 0;
    if (b.returnKey) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b.escapeKey) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(d);
  }
  SDL_MessageBoxData data{};
  data.flags = layout.sdlFlags;
  data.window = static_cast<SDL_Window*>(qel::SdlWindow());  // null: a box of its own
  data.title = layout.titleUtf8.c_str();
  data.message = layout.textUtf8.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int hit = -1;
  // SDL allows this before SDL_Init, which start-up needs.
  if (SDL_ShowMessageBox(&data, &hit) < 0) {
    QelDebugPrintf(0, 0, "win32: the message box cannot be shown: %s", Utf8ToCp932Lossy(SDL_GetError()).c_str());
    return kSdlFailed;
  }
  return hit;
}

}  // namespace

bool BoxButtonsOf(UINT flags, BoxButtons& out) {
  out = BoxButtons{};
  switch (flags & 0xF) {
    case MB_OK:
      out.ids = {IDOK};
      out.escapeId = IDOK;
      break;
    case MB_OKCANCEL:
      out.ids = {IDOK, IDCANCEL};
      out.escapeId = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      out.ids = {IDABORT, IDRETRY, IDIGNORE};
      break;
    case MB_YESNOCANCEL:
      out.ids = {IDYES, IDNO, IDCANCEL};
      out.escapeId = IDCANCEL;
      break;
    case MB_YESNO:
      out.ids = {IDYES, IDNO};
      break;
    case MB_RETRYCANCEL:
      out.ids = {IDRETRY, IDCANCEL};
      out.escapeId = IDCANCEL;
      break;
    case MB_CANCELTRYCONTINUE:
      out.ids = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
      out.escapeId = IDCANCEL;
      break;
    default:
      return false;
  }
  // A default beyond the last button falls back to the first, as on Windows.
  const std::size_t def = (flags >> 8) & 3;
  out.defaultId = def < out.ids.size() ? out.ids[def] : out.ids.front();
  out.safeId = out.escapeId ? out.escapeId : out.ids.back();
  return true;
}

bool SdlBoxLayoutOf(LPCSTR text, LPCSTR caption, UINT flags, SdlBoxLayout& out) {
  out = SdlBoxLayout{};
  BoxButtons b;
  if (!BoxButtonsOf(flags, b)) return false;
  out.sdlFlags = SdlIconFlag(flags);
#if SDL_VERSION_ATLEAST(2, 0, 12)
  out.sdlFlags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;  // Windows order
#endif
  out.titleUtf8 = Cp932ToUtf8Lossy(caption ? caption : "Error");
  out.textUtf8 = Cp932ToUtf8Lossy(text ? text : "");
  for (int id : b.ids) out.buttons.push_back({id, ButtonLabel(id), id == b.defaultId, id == b.escapeId});
  return true;
}

int SdlBoxAnswerOf(UINT flags, int sdlButtonId) {
  BoxButtons b;
  if (!BoxButtonsOf(flags, b)) return 0;
  if (sdlButtonId == -1) return b.safeId;  // closed: the escape answer, else the safe button
  for (int id : b.ids)
    if (id == sdlButtonId) return id;
  return 0;
}

SdlBoxLayout BootModeLayoutOf(const char* title) {
  SdlBoxLayout out;
  out.sdlFlags = SDL_MESSAGEBOX_INFORMATION;
#if SDL_VERSION_ATLEAST(2, 0, 12)
  out.sdlFlags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
  out.titleUtf8 = Cp932ToUtf8Lossy(title ? title : "");
  out.textUtf8 = kBootText;
  out.buttons.push_back({kBootFullScreenId, kBootFullScreen, false, false});
  out.buttons.push_back({kBootOkId, kBootOk, true, true});  // Escape closes, which is windowed too
  return out;
}

void DialogModeSet(DialogMode mode) noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.mode = mode;
}

DialogMode DialogModeGet() noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.mode;
}

void DialogAnswerPush(int answer, const std::string& captionUtf8) noexcept {
  try {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.answers.push_back({answer, captionUtf8});
  } catch (...) {
  }
}

void DialogAnswersClear() noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.answers.clear();
}

std::vector<BoxRecord> BoxRecords() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return {s.records.begin(), s.records.end()};
}

void BoxRecordsClear() noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.records.clear();
}

DWORD BootModeAsk(const char* title, int, int) noexcept {
  try {
    const std::string titleCp932 = title ? title : "";
    const std::string titleUtf8 = Cp932ToUtf8Lossy(titleCp932);
    int mode = 0;
    if (DialogModeGet() == DialogMode::Headless) {
      mode = TakeAnswer(titleUtf8, nullptr) == IDYES ? 1 : 0;  // unanswered: windowed
    } else {
      // The box has no place of its own on the desktop; SDL centres it.
      mode = ShowSdl(BootModeLayoutOf(titleCp932.c_str())) == kBootFullScreenId ? 1 : 0;
    }
    BoxRecord r;
    r.captionUtf8 = titleUtf8;
    r.textUtf8 = kBootText;
    r.answer = mode;
    r.bootMode = true;
    Record(std::move(r));
    QelDebugPrintf(kBoxLogChannel, 0, "BootMode \"%s\" -> %d", titleCp932.c_str(), mode);
    return static_cast<DWORD>(mode);
  } catch (...) {
    return 0;
  }
}

}  // namespace win32

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) noexcept {
  using namespace win32;
  try {
    const std::string captionCp932 = caption ? caption : "Error";
    const std::string textCp932 = text ? text : "";
    BoxButtons buttons;
    if (!BoxButtonsOf(flags, buttons)) {
      QelDebugPrintf(0, 0, "win32: message box \"%s\": button set %u does not exist (flags 0x%X)",
                     captionCp932.c_str(), flags & 0xF, flags);
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string captionUtf8 = Cp932ToUtf8Lossy(captionCp932);
    int answer = 0;
    if (DialogModeGet() == DialogMode::Headless) {
      answer = TakeAnswer(captionUtf8, &buttons.ids);
      if (!answer) {
        answer = buttons.safeId;
        QelDebugPrintf(0, 0, "win32: message box \"%s\" has no scripted answer; answered %d", captionCp932.c_str(),
                       answer);
      }
    } else {
      SdlBoxLayout layout;
      SdlBoxLayoutOf(textCp932.c_str(), captionCp932.c_str(), flags, layout);
      const int hit = ShowSdl(layout);
      answer = hit == kSdlFailed ? 0 : SdlBoxAnswerOf(flags, hit);
    }
    BoxRecord r;
    r.captionUtf8 = captionUtf8;
    r.textUtf8 = Cp932ToUtf8Lossy(textCp932);
    r.flags = flags;
    r.answer = answer;
    r.owned = owner != nullptr;
    Record(std::move(r));
    QelDebugPrintf(kBoxLogChannel, 0, "MessageBox \"%s\" \"%s\" flags 0x%X -> %d", captionCp932.c_str(),
                   OneLine(textCp932).c_str(), flags, answer);
    return answer;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

HWND GetActiveWindow() noexcept { return IsActive() ? QelGetWindowHandle() : nullptr; }
