// The edit command of category 18: a modal dialog asks the player for a free
// text, shows a live count against a limit, and the confirmed text goes into
// a string register.  The field's buffer holds 1,023 bytes and its
// terminator, whatever limit the script gives.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/backend/edit_control.h"
#include "platform/backend/edit_dialog.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/codepage.h"
#include "platform/win32/debug_output.h"
#include "ui/edit_dialog_commands.h"

namespace {

constexpr u32 kTextBufferSize = 4096;
// Marks an operand as a string register, with the index in the bits below: 0x10000003 is register
// 3. Another high bit left set makes the index too large, and edit refuses it.
constexpr u32 kStringBit = 0x10000000u;

// The literal is split before the B because a hex escape takes every hex digit after it: joined,
// \x81 and B would form one escape too large for a char.
#define ADV_NOT_STRING                                                                                \
  " : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" \
  "B"

struct TextBuffer {
  u8 bytes[kTextBufferSize];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
};

// Kept between calls, as the dialog's process-wide strings are.
struct EditState {
  std::string text;
  std::string title;
  i32 limit = 0;
};

EditState& State() {
  static EditState s;
  return s;
}

// Feeds the dialog from the shared state: init fills the fields once, changed renews the counter
// after an edit. It keeps only a reference, so the EditState must outlive the dialog run.
class Proc final : public backend::EditDialogProc {
 public:
  explicit Proc(const EditState& s) : s_(s) {}

  void init(backend::EditDialogFields& f) override {
    f.caption = s_.title;
    f.text = s_.text.substr(0, backend::Cp932FitLength(s_.text, backend::kEditDialogBytes));
    char line[64];
    // Only the plain count and limit are written here; okEnabled stays as the dialog set it until
    // changed() runs.
    std::snprintf(line, sizeof line, "%d/%d", AdvEditCountChars(f.text), s_.limit);
    f.counter = line;
  }

  void changed(backend::EditDialogFields& f) override {
    f.counter = AdvEditCounterText(AdvEditCountChars(f.text), s_.limit, f.okEnabled);
  }

 private:
  const EditState& s_;
};

}  // namespace

// Bytes 41 82 A0 0D 0A count 1 + 2 + 0 + 1 = 4.
i32 AdvEditCountChars(std::string_view text) noexcept {
  i32 count = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const auto c = static_cast<u8>(text[i]);
    if (c == '\r') continue;
    if (c >= 0x80) {
      count += 2;
      // Steps over the second byte only when there is one, so a NUL right after a high byte still
      // ends the loop.
      if (i + 1 < text.size() && text[i + 1] != '\0') ++i;
      continue;
    }
    ++count;
  }
  return count;
}

std::string AdvEditCounterText(i32 count, i32 limit, bool& okEnabled) {
  char line[96];
  if (count <= limit) {
    std::snprintf(line, sizeof line, "%d/%d", count, limit);
    // An empty text is within the limit but cannot be confirmed. With a limit of 5, a count of 5
    // enables OK, while 7 gives "7/5(over 2)" and disables it.
    okEnabled = count != 0;
  } else {
    std::snprintf(line, sizeof line, "%d/%d(over %d)", count, limit, count - limit);
    okEnabled = false;
  }
  return line;
}

std::string AdvEditExpandLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const auto c = static_cast<u8>(text[i]);
    // Double-byte pairs are copied whole before the backslash tests, since a CP932 trail byte can
    // be 0x5C, the code of a backslash.
    if (win32::IsCp932Lead(c) && i + 1 < text.size() && text[i + 1] != '\0') {
      out += text[i];
      out += text[++i];
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\0') {
      // Taking both bytes keeps an escaped backslash from starting a line break: two backslashes
      // and an n come out unchanged.
      out += text[i];
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

static u32 edit(GameContext& ctx) noexcept {
  // The script's operands come off in the order destination, title, initial text, limit. All four
  // are popped before the destination is checked, so a refusal leaves the stack as a success does.
  const u32 dest = static_cast<u32>(AdvStackPop(ctx));
  TextBuffer title;
  AdvTextArgFetch(ctx, title.bytes, static_cast<u32>(AdvStackPop(ctx)), kTextBufferSize);
  TextBuffer initial;
  AdvTextArgFetch(ctx, initial.bytes, static_cast<u32>(AdvStackPop(ctx)), kTextBufferSize);
  const i32 limit = AdvStackPop(ctx);
  // Only registers 0..15 exist: any other index would write past them.
  if ((dest & kStringBit) == 0 || (dest & ~kStringBit) >= kStringRegisterCount) {
    QelDebugPrintf(0, 0, "edit" ADV_NOT_STRING);
    AdvResultSet(ctx, 0);
    return 1;
  }
  EditState& s = State();
  backend::EditDialogFields f;
  // The handler is noexcept, so a failed string allocation must be caught here; it gives the
  // script result 0 and no dialog opens.
  try {
    s.limit = limit;
    s.text = AdvEditExpandLineBreaks(initial.c_str());
    s.title = title.c_str();
  } catch (...) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  Proc proc(s);
  const backend::EditDialogResult r = backend::EditDialogRun(f, proc);
  if (r != backend::EditDialogResult::Ok) {
    QelDebugPrintf(10, 0, "cansel edit");
    AdvResultSet(ctx, 0);
    return 1;
  }
  // OK reads the field with room for limit bytes, never more than the
  // buffer holds; a negative limit reads nothing.
  const std::size_t room = limit <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(limit),
                                                                  backend::kEditDialogBytes);
  try {
    s.text = f.text.substr(0, backend::Cp932FitLength(f.text, room));
  } catch (...) {
    s.text.clear();
  }
  // Building the debug line may fail for lack of memory; that loses only the output, and the text
  // is still stored below.
  try {
    const std::string line = s.text + "\n";
    OutputDebugStringA(("************************* tweet string **************\n" + line + line).c_str());
  } catch (...) {
  }
  // s.text holds the cut text, so the store and the log line must both come before the clear.
  AdvStringRegisterStore(AdvStringRegisterRef(ctx, dest), s.text.c_str());
  QelDebugPrintf(10, 0, "edit %s", s.text.c_str());
  s.text.clear();
  AdvResultSet(ctx, 1);
  return 1;
}

void RegisterEditDialogCommands() noexcept { ADV_COMMAND(edit); }
