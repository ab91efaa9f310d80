// Message boxes and the first-run window over one primitive, the dialogs'
// box: a title, a text and buttons.  Here is what Windows makes of them: the
// buttons, icon, default and escape answer of a flag word, the answer a box
// gives, and the log and record of every box.
#include "platform/win32/message_box.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/log_sink.h"

namespace win32 {

namespace {

// Channel of the box log, with the debug window "output".
constexpr std::uint32_t kBoxLogChannel = 16;
// Oldest records are dropped beyond this many.
constexpr std::size_t kMaxRecords = 1024;

// The first-run window's own texts.
constexpr const char* kBootText = "初起動時のウインドウモードを設定します。";
constexpr const char* kBootFullScreen = "フルスクリーンでゲームを開始する。";
constexpr const char* kBootOk = "OK";
// These ids are what the box reports back. BootModeAsk compares the answer with 1 alone, so OK, a
// closed window and a box nobody answered all come out as windowed.
constexpr int kBootFullScreenId = 1;
constexpr int kBootOkId = 0;

// mu guards list. Record, BoxRecords and BoxRecordsClear each take it, so boxes from several
// threads can be recorded while a test reads.
struct Records {
  std::mutex mu;
  std::deque<BoxRecord> list;
};

Records& TheRecords() {
  static Records r;
  return r;
}

// Takes the record by value so that callers can move their strings in. The trim runs under the
// same lock as the push: the 1025th record pushes the first one out, and no reader sees the list
// over its limit.
void Record(BoxRecord r) {
  Records& s = TheRecords();
  std::lock_guard lock(s.mu);
  s.list.push_back(std::move(r));
  while (s.list.size() > kMaxRecords) s.list.pop_front();
}

// One log line per box: line breaks of the text shown as "\n".
std::string OneLine(std::string_view cp932) {
  // Going byte by byte works on CP932 because its trail bytes start at 0x40, so 0x0A and 0x0D are
  // never half of a character. A "\r\n" pair comes out as one "\n".
  std::string out;
  for (char c : cp932) {
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out.push_back(c);
  }
  return out;
}

backend::DialogIcon IconOf(UINT flags) {
  // The icon number is bits 4 to 7 of the flag word: MB_ICONWARNING, 0x30, gives 3.
  switch ((flags >> 4) & 0xF) {
    case 1:
      return backend::DialogIcon::Error;
    case 2:
      return backend::DialogIcon::Question;
    case 3:
      return backend::DialogIcon::Warning;
    case 4:
      return backend::DialogIcon::Information;
    default:
      return backend::DialogIcon::None;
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

}  // namespace

bool BoxButtonsOf(UINT flags, BoxButtons& out) {
  // Cleared first, so a caller that gets false holds no ids and zeros, not an earlier answer.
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
      // escapeId stays 0 here, so safeId below becomes the last button, IDIGNORE. Yes/No works the
      // same way and ends with IDNO.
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
  // Bits 8 and 9 are the position of the default. MB_YESNO with MB_DEFBUTTON3 is 0x204: position
  // 2, but only two buttons, so IDYES. front() needs a non-empty list, which each accepted case
  // above fills.
  out.defaultId = def < out.ids.size() ? out.ids[def] : out.ids.front();
  out.safeId = out.escapeId ? out.escapeId : out.ids.back();
  return true;
}

// Turns the flag word into plain data through BoxButtonsOf. One button may carry both keys: with
// MB_OK the default and the escape answer are both IDOK.
bool BoxOf(LPCSTR text, LPCSTR caption, UINT flags, backend::DialogBox& out) {
  out = backend::DialogBox{};
  BoxButtons b;
  if (!BoxButtonsOf(flags, b)) return false;
  out.icon = IconOf(flags);
  out.titleUtf8 = Cp932ToUtf8Lossy(caption ? caption : "Error");
  out.textUtf8 = Cp932ToUtf8Lossy(text ? text : "");
  for (int id : b.ids)
    out.buttons.push_back(
        {.id = id, .labelUtf8 = ButtonLabel(id), .returnKey = id == b.defaultId, .escapeKey = id == b.escapeId,
         .scriptedAnswer = id});
  return true;
}

// Works the buttons out again from the flags, so it needs the same flag word BoxOf was given.
// MB_YESNO with a closed box gives IDNO (7). A reported id that is not in the set gives 0, which
// MessageBoxA returns as its failure value.
int BoxAnswerOf(UINT flags, int pressed) {
  BoxButtons b;
  if (!BoxButtonsOf(flags, b)) return 0;
  if (pressed == backend::kDialogClosed || pressed == backend::kDialogUnanswered) return b.safeId;
  for (int id : b.ids)
    if (id == pressed) return id;
  return 0;
}

backend::DialogBox BootModeBoxOf(const char* title) {
  backend::DialogBox out;
  out.icon = backend::DialogIcon::Information;
  out.titleUtf8 = Cp932ToUtf8Lossy(title ? title : "");
  // The texts of this window go into the UTF-8 fields as they are; only the title arrives in CP932
  // and needs converting.
  out.textUtf8 = kBootText;
  out.buttons.push_back({.id = kBootFullScreenId,
                         .labelUtf8 = kBootFullScreen,
                         .returnKey = false,
                         .escapeKey = false,
                         .scriptedAnswer = IDYES});
  // Escape closes, which is windowed too; so is any answer but yes.
  out.buttons.push_back({.id = kBootOkId,
                         .labelUtf8 = kBootOk,
                         .returnKey = true,
                         .escapeKey = true,
                         .scriptedAnswer = backend::kAnyScriptedAnswer});
  return out;
}

void DialogModeSet(DialogMode mode) noexcept {
  backend::UseDialogs(mode == DialogMode::Sdl ? backend::SdlDialogs() : backend::HeadlessDialogs());
}

DialogMode DialogModeGet() noexcept {
  // Compares addresses, not contents: any active dialogs object other than the SDL one counts as
  // Headless.
  return &backend::ActiveDialogs() == &backend::SdlDialogs() ? DialogMode::Sdl : DialogMode::Headless;
}

void DialogAnswerPush(int answer, const std::string& captionUtf8) noexcept {
  backend::ScriptedAnswerPush(answer, captionUtf8);
}

void DialogAnswersClear() noexcept { backend::ScriptedAnswersClear(); }

std::vector<BoxRecord> BoxRecords() {
  Records& s = TheRecords();
  // The copy is made under the lock, so the caller can walk it while further boxes are recorded.
  std::lock_guard lock(s.mu);
  return {s.list.begin(), s.list.end()};
}

void BoxRecordsClear() noexcept {
  Records& s = TheRecords();
  std::lock_guard lock(s.mu);
  s.list.clear();
}

DWORD BootModeAsk(const char* title, int, int) noexcept {
  try {
    const std::string titleCp932 = title ? title : "";
    // The box has no place of its own on the desktop; SDL centres it.
    const backend::DialogBox box = BootModeBoxOf(titleCp932.c_str());
    // The id is turned into the window mode here, before recording, so the record and the log hold
    // 0 or 1 and not a button or scripted answer id.
    const int mode = backend::ActiveDialogs().box(box) == kBootFullScreenId ? 1 : 0;  // unanswered: windowed
    BoxRecord r;
    r.captionUtf8 = box.titleUtf8;
    r.textUtf8 = kBootText;
    r.answer = mode;
    r.bootMode = true;
    Record(std::move(r));
    LogPrintf(kBoxLogChannel, "BootMode \"%s\" -> %d", titleCp932.c_str(), mode);
    return static_cast<DWORD>(mode);
  } catch (...) {
    // The function is noexcept, so an exception that got out would end the program. Failing, for
    // instance on memory, means windowed mode.
    return 0;
  }
}

}  // namespace win32

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) noexcept {
  using namespace win32;
  try {
    // Null is replaced before anything else, because the log lines below print these CP932 copies
    // while the box holds UTF-8.
    const std::string captionCp932 = caption ? caption : "Error";
    const std::string textCp932 = text ? text : "";
    backend::DialogBox box;
    if (!BoxOf(textCp932.c_str(), captionCp932.c_str(), flags, box)) {
      // A button set of 7, for example, ends here: nothing is shown or recorded, only logged.
      LogPrintf(0, "win32: message box \"%s\": button set %u does not exist (flags 0x%X)", captionCp932.c_str(),
                flags & 0xF, flags);
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // No lock of this file is held while the box is open. A modal box can stay up for long, and
    // Record takes its lock only after the answer is in.
    const int pressed = backend::ActiveDialogs().box(box);
    const int answer = BoxAnswerOf(flags, pressed);
    if (pressed == backend::kDialogUnanswered)
      LogPrintf(0, "win32: message box \"%s\" has no scripted answer; answered %d", captionCp932.c_str(), answer);
    BoxRecord r;
    // Moving the strings out is fine because the box has been answered and is not read again.
    r.captionUtf8 = std::move(box.titleUtf8);
    r.textUtf8 = std::move(box.textUtf8);
    r.flags = flags;
    r.answer = answer;
    r.owned = owner != nullptr;
    Record(std::move(r));
    LogPrintf(kBoxLogChannel, "MessageBox \"%s\" \"%s\" flags 0x%X -> %d", captionCp932.c_str(),
              OneLine(textCp932).c_str(), flags, answer);
    return answer;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
