// The profile commands of category 18: the script reads ini files with the
// engine's own reader (the save folder's copy first) and writes them with
// WritePrivateProfileStringA, always into the save folder.
#include "general/ini_commands.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "general/general_commands.h"
#include "general/ini_files.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/profile.h"

namespace {

// "get_private_profile_string はstring型を指定していません。"
constexpr char kNotStringRegister[] =
    "get_private_profile_string"
    " \x82\xcdstring\x8c\x5e\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// Section, key and default texts.
constexpr u32 kNameTextSize = 4096;
// The value of set_private_profile_string: longer texts than the quoting
// limit pass whole.
constexpr u32 kValueTextSize = 65536;
// Longer values are written without quotes.
constexpr std::size_t kQuotedValueMax = 4089;
// The buffer get_private_profile_int reads the value into.
constexpr std::size_t kIntValueSize = 4096;

// Owns the buffer that AdvTextArgFetch fills, header first. The pointer from c_str() is worked out
// from bytes.data(), so it may be used only while the Text is alive.
struct Text {
  std::vector<u8> bytes;
  const char* c_str() const noexcept { return AdvTextArgText(bytes.data()); }
};

// size counts the text alone; the header and one more byte are added, and the fetch is told the
// full length. The vector may throw, so a caller needs a try block: the handlers are noexcept, and
// an escaping exception would end the process.
Text FetchText(GameContext& ctx, u32 value, u32 size) {
  Text t{std::vector<u8>(kTextArgHeaderSize + size + 1)};
  AdvTextArgFetch(ctx, t.bytes.data(), value, static_cast<u32>(t.bytes.size()));
  return t;
}

struct FileName {
  char text[adv::kFileRecordSize + 1];
};

// The buffer is zeroed, one byte longer than a file record, and its last byte is set to NUL again
// after the fetch. A name that fills the whole record therefore still ends, which the string
// searches in NameAllowed rely on.
FileName FetchFile(GameContext& ctx, u32 value) noexcept {
  FileName f{};
  AdvFileArgFetch(ctx, reinterpret_cast<u8*>(f.text), value, 0);
  f.text[adv::kFileRecordSize] = '\0';
  return f;
}

// The script names a file inside the save folder or the game folder: no
// drive, no root, no way up.
bool NameAllowed(const char* command, const char* name) noexcept {
  // "sub/a.ini" passes; "C:a.ini", "..\a.ini" and an empty name do not, and neither does
  // "a..b.ini", as two dots in a row are refused anywhere. In CP932 text the byte search cannot
  // hit half a character: trail bytes start at 0x40, above both ':' and '.'.
  const bool allowed = name[0] != '\0' && name[0] != '\\' && name[0] != '/' && std::strchr(name, ':') == nullptr &&
                       std::strstr(name, "..") == nullptr;
  if (!allowed) QelDebugPrintf(0, 0, "%s : refused file name \"%s\"", command, name);
  return allowed;
}

// False before start-up has chosen a save folder, or when the path does not fit.
bool SavePath(char (&path)[kSaveFolderPathSize], const char* name) noexcept {
  return SaveFolderPath[0] != '\0' && AdvSaveFolderFile(name, path);
}

// The range from tab to CR includes LF, so trimming with this also removes the line ending that
// AdvIniReadValue leaves on a value.
bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading white space, a sign, digits; saturates at the ends of i32.
i32 ParseDecimal(const char* p) noexcept {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  // The sign is consumed whether it is plus or minus, and only one is taken: "--5" stops at the
  // second sign and gives 0.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping at each digit keeps a long run of digits from overflowing. The cap is 2147483648,
    // one above INT_MAX, so that "-2147483648" still comes out exactly, while the same digits
    // without the sign give INT_MAX.
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<i32>(value);
}

// The common end of both set commands; the caller has already popped every value. The script
// learns of a refused name, a missing save folder or a failed write only from the result 0, as the
// handler's return value is 1 in each case.
u32 Write(GameContext& ctx, const char* command, const char* section, const char* key, const char* value,
          u32 fileValue) {
  const FileName file = FetchFile(ctx, fileValue);
  char path[kSaveFolderPathSize];
  // The order matters: path is uninitialised until SavePath succeeds, and the name must pass the
  // check before it is joined to the save folder.
  if (!NameAllowed(command, file.text) || !SavePath(path, file.text)) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  AdvResultSet(ctx, WritePrivateProfileStringA(section, key, value, path) ? 1 : 0);
  return 1;
}

}  // namespace

static u32 get_private_profile_string(GameContext& ctx) noexcept {
  // All five values are popped before the first test, so the early exit below leaves the stack as
  // the normal path does.
  const u32 sectionValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 keyValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 defaultValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 destValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 fileValue = static_cast<u32>(AdvStackPop(ctx));
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, destValue);
  if (!reg.text) {
    QelDebugPrintf(0, 0, "%s", kNotStringRegister);
    AdvResultSet(ctx, -1);
    return 1;
  }
  try {
    const Text section = FetchText(ctx, sectionValue, kNameTextSize);
    const Text key = FetchText(ctx, keyValue, kNameTextSize);
    const Text def = FetchText(ctx, defaultValue, kNameTextSize);
    const FileName file = FetchFile(ctx, fileValue);
    char path[kSaveFolderPathSize] = "";  // a refused name reads nothing: the default
    if (NameAllowed("get_private_profile_string", file.text)) AdvIniResolvePath(path, file.text);
    // The value is written straight into the string register. A line holding "abc" in quotes gives
    // abc and the result 3, which undoes the quoting of set_private_profile_string.
    const u32 len = AdvIniGetString(section.c_str(), key.c_str(), def.c_str(), reg.text, reg.size, path);
    AdvResultSet(ctx, static_cast<i32>(len));
  } catch (...) {
    // Only the fetches above can allocate, and they come before the register is written, so its
    // old text is still there when the result is -1.
    QelDebugPrintf(0, 0, "get_private_profile_string : out of memory");
    AdvResultSet(ctx, -1);
  }
  return 1;
}

static u32 get_private_profile_int(GameContext& ctx) noexcept {
  const u32 sectionValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 keyValue = static_cast<u32>(AdvStackPop(ctx));
  const i32 defaultNumber = AdvStackPop(ctx);
  const u32 fileValue = static_cast<u32>(AdvStackPop(ctx));
  // The default stands unless a value is really parsed: a refused name, a missing key, an empty
  // value and a failed allocation all end with it.
  i32 result = defaultNumber;
  try {
    const Text section = FetchText(ctx, sectionValue, kNameTextSize);
    const Text key = FetchText(ctx, keyValue, kNameTextSize);
    const FileName file = FetchFile(ctx, fileValue);
    if (NameAllowed("get_private_profile_int", file.text)) {
      char path[kSaveFolderPathSize];
      AdvIniResolvePath(path, file.text);
      // The zero fill is needed: AdvIniReadValue returns 1 for an empty value without touching the
      // buffer, and the length of 0 found below then keeps the default.
      std::vector<char> value(kIntValueSize, '\0');
      if (AdvIniReadValue(section.c_str(), key.c_str(), value.data(), value.size(), path) != 0) {
        std::size_t len = std::strlen(value.data());
        while (len > 0 && IsSpace(value[len - 1])) value[--len] = '\0';
        // "-12" followed by CR LF gives -12. Text that does not start with a number gives 0, not
        // the default.
        if (len > 0) result = ParseDecimal(value.data());
      }
    }
  } catch (...) {
    QelDebugPrintf(0, 0, "get_private_profile_int : out of memory");
  }
  AdvResultSet(ctx, result);
  return 1;
}

static u32 set_private_profile_string(GameContext& ctx) noexcept {
  const u32 sectionValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 keyValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 valueValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 fileValue = static_cast<u32>(AdvStackPop(ctx));
  try {
    const Text section = FetchText(ctx, sectionValue, kNameTextSize);
    const Text key = FetchText(ctx, keyValue, kNameTextSize);
    const Text value = FetchText(ctx, valueValue, kValueTextSize);
    std::string text = value.c_str();
    // A line break would write further lines into the file (text from a
    // download, say, could add keys): only the first line is written.
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk != std::string::npos) {
      QelDebugPrintf(0, 0, "set_private_profile_string : value of [%s] %s cut at its first line break",
                     section.c_str(), key.c_str());
      // The cut comes before the quoting, otherwise it would take the closing quote away with the
      // rest.
      text.resize(brk);
    }
    // Quotes preserve blanks at both ends, which the reader would otherwise trim. A text of 4089
    // bytes is written as 4091; one of 4090 goes out bare.
    if (text.size() <= kQuotedValueMax) text = "\"" + text + "\"";
    return Write(ctx, "set_private_profile_string", section.c_str(), key.c_str(), text.c_str(), fileValue);
  } catch (...) {
    QelDebugPrintf(0, 0, "set_private_profile_string : out of memory");
    AdvResultSet(ctx, 0);
    return 1;
  }
}

static u32 set_private_profile_int(GameContext& ctx) noexcept {
  const u32 sectionValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 keyValue = static_cast<u32>(AdvStackPop(ctx));
  const i32 number = AdvStackPop(ctx);
  const u32 fileValue = static_cast<u32>(AdvStackPop(ctx));
  try {
    const Text section = FetchText(ctx, sectionValue, kNameTextSize);
    const Text key = FetchText(ctx, keyValue, kNameTextSize);
    // The longest number, -2147483648, takes 11 characters and the NUL. It is written without
    // quotes, so ParseDecimal meets the sign or a digit at once.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    return Write(ctx, "set_private_profile_int", section.c_str(), key.c_str(), text, fileValue);
  } catch (...) {
    QelDebugPrintf(0, 0, "set_private_profile_int : out of memory");
    AdvResultSet(ctx, 0);
    return 1;
  }
}

void RegisterIniCommands() noexcept {
  ADV_COMMAND(get_private_profile_string);
  ADV_COMMAND(get_private_profile_int);
  ADV_COMMAND(set_private_profile_string);
  ADV_COMMAND(set_private_profile_int);
}
