// The string commands of category 18: the register ring, wsprint, copying,
// appending, measuring, reading, searching and shaping the sixteen string
// registers.  Every write stays inside its register (2,046 bytes and the
// terminator) and every read inside its fetch buffer, whatever numbers the
// script passes.
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "general/general_commands.h"
#include "general/wsprint_format.h"
#include "platform/qel/qel_debug.h"

namespace {

#define ADV_NOT_STRING                                                                                \
  " : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" \
  "B"

constexpr u32 kTextBufferSize = 4096;    // most commands' fetch buffer
constexpr u32 kSubstrBufferSize = 2048;  // substr and get_str_char: zero-filled
constexpr u32 kNeedleBufferSize = 32;    // str_indexof's needle
constexpr u32 kRegisterRoom = kStringRegisterSize - 1;

void TypeError(const char* command) noexcept { QelDebugPrintf(0, 0, "%s" ADV_NOT_STRING, command); }

// A destination register 0..15; the scratch string and anything else are
// null.  Its last byte is always the terminator, even after a damaged load.
char* Destination(GameContext& ctx, u32 value) noexcept {
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, value);
  if (reg.size != kStringRegisterSize) return nullptr;
  reg.text[kRegisterRoom] = '\0';
  return reg.text;
}

std::size_t RegisterLength(const char* text) noexcept { return strnlen(text, kStringRegisterSize); }

template <u32 Size>
struct TextBuffer {
  u8 bytes[Size];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
  char* data() noexcept { return reinterpret_cast<char*>(bytes + kTextArgHeaderSize); }
};

// A fetched text; the fetch leaves the last byte 0, so it is always terminated.
template <u32 Size = kTextBufferSize>
void Fetch(GameContext& ctx, TextBuffer<Size>& buffer, u32 value) noexcept {
  AdvTextArgFetch(ctx, buffer.bytes, value, Size);
}

bool IsLead(u8 c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The longest prefix of text[0..n) of at most room bytes that does not end
// inside a double-byte character.
std::size_t FitLength(const char* text, std::size_t n, std::size_t room) noexcept {
  if (n <= room) return n;
  std::size_t i = 0;
  while (i < room) {
    const std::size_t step = IsLead(static_cast<u8>(text[i])) ? 2 : 1;
    if (i + step > room) break;
    i += step;
  }
  return i;
}

u8 Lower(u8 c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<u8>(c + 32) : c; }
void LowerAll(char* text) noexcept {
  for (; *text != '\0'; ++text) *text = static_cast<char>(Lower(static_cast<u8>(*text)));
}

// strcpy and strcpyf: exactly `length` bytes, the source's bytes and then
// NULs; -1 the source's length with no NUL.  Lengths are held to the
// register's room so byte 2,046 stays its terminator.
void CopyInto(char* dest, const char* src, i32 length) noexcept {
  const std::size_t n = std::strlen(src);
  if (length == -1) {
    std::memcpy(dest, src, FitLength(src, n, kRegisterRoom));
    return;
  }
  if (length < 0) return;
  const std::size_t want =
      static_cast<std::size_t>(length) < kRegisterRoom ? static_cast<std::size_t>(length) : kRegisterRoom;
  // A length the script chose is copied to the byte; only the cut at the
  // register's end keeps a double-byte character whole.
  const bool capped = static_cast<std::size_t>(length) > kRegisterRoom;
  const std::size_t copied = capped ? FitLength(src, n, want) : (n < want ? n : want);
  std::memcpy(dest, src, copied);
  std::memset(dest + copied, 0, want - copied);
}

void AppendInto(char* dest, const char* src) noexcept {
  const std::size_t have = RegisterLength(dest);
  if (have >= kRegisterRoom) return;
  const std::size_t n = FitLength(src, std::strlen(src), kRegisterRoom - have);
  std::memcpy(dest + have, src, n);
  dest[have + n] = '\0';
}

i32 SignedByte(char c) noexcept { return static_cast<i32>(static_cast<signed char>(c)); }

u32 PopU(GameContext& ctx) noexcept { return static_cast<u32>(AdvStackPop(ctx)); }

}  // namespace

// ---------------------------------------------------------------- the ring

static u32 string(GameContext& ctx) noexcept {
  AdvStackPop(ctx);
  ScriptMemory& m = ctx.memory;
  const u32 i = m.ringIndex % kStringRegisterCount;
  std::memset(m.strings[i], 0, kStringRegisterSize);
  m.ringIndex = (i + 1) % kStringRegisterCount;
  QelDebugPrintf(10, 0, "string %d", static_cast<int>(i));
  AdvResultSet(ctx, static_cast<i32>(kStringRegisterBit | i));
  return 1;
}

static u32 string_shift(GameContext& ctx) noexcept {
  const i32 n = AdvStackPop(ctx);
  ScriptMemory& m = ctx.memory;
  const u32 old = m.ringIndex;
  u32 j = 0;
  if (n != 0) {
    // In 64 bits and by remainder, so INT_MIN neither overflows nor loops.
    constexpr i64 count = kStringRegisterCount;
    j = static_cast<u32>(((static_cast<i64>(old % kStringRegisterCount) + n) % count + count) % count);
    m.ringIndex = j;
    std::memset(m.strings[j], 0, kStringRegisterSize);
  }
  QelDebugPrintf(10, 0, "string %d : prevno=%d => actno=%d", static_cast<int>(n), static_cast<int>(old),
                 static_cast<int>(j));
  AdvResultSet(ctx, n == 0 ? 0 : static_cast<i32>(kStringRegisterBit | j));
  return 1;
}

static u32 get_active_string_add_no(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "get_active_string_add_no => %d", static_cast<int>(ctx.memory.ringIndex));
  AdvResultSet(ctx, static_cast<i32>(ctx.memory.ringIndex));
  return 1;
}

static u32 is_string(GameContext& ctx) noexcept {
  AdvResultSet(ctx, (PopU(ctx) & kStringRegisterBit) != 0 ? 1 : 0);
  return 1;
}

static u32 is_scene_skip(GameContext& ctx) noexcept {
  AdvResultSet(ctx, ctx.flags.sceneSkip != 0 ? 1 : 0);
  return 1;
}

// ---------------------------------------------------------------- wsprint

namespace {

struct WsprintFetch {
  GameContext* ctx;
  TextBuffer<kWsprintBufferSize> text;
  AdvFileName name;
};

const char* WsprintText(void* user, u32 value) {
  auto* f = static_cast<WsprintFetch*>(user);
  Fetch(*f->ctx, f->text, value);
  return f->text.c_str();
}

const char* WsprintFile(void* user, u32 value) {
  auto* f = static_cast<WsprintFetch*>(user);
  AdvFileNameFetch(*f->ctx, value, 0, f->name);
  return f->name;
}

}  // namespace

static u32 wsprint(GameContext& ctx) noexcept {
  const u32 destValue = PopU(ctx);
  const u32 formatValue = PopU(ctx);
  i32 values[kWsprintValueCount];
  for (i32& v : values) v = AdvStackPop(ctx);
  TextBuffer<kWsprintBufferSize> format;
  Fetch(ctx, format, formatValue);
  WsprintFetch fetch;  // its buffers are filled by each fetch, never cleared here
  fetch.ctx = &ctx;
  char result[kWsprintBufferSize];
  AdvWsprintFormat(format.c_str(), values, {&fetch, WsprintText, WsprintFile}, result, sizeof result);
  char* dest = Destination(ctx, destValue);
  if (dest == nullptr) {
    TypeError("wsprint");
    return 1;
  }
  AdvStringRegisterStore({dest, kStringRegisterSize}, result);
  return 1;
}

// ---------------------------------------------------------------- copy and append

namespace {

enum class Source { Text, File };
enum class Write { Copy, Append };

// strcpy, strcpyf, strcat and strcatf: the destination, the source, and for
// a copy its length.
u32 CopyCommand(GameContext& ctx, const char* command, Source source, Write write) noexcept {
  const u32 destValue = PopU(ctx);
  const u32 srcValue = PopU(ctx);
  const i32 length = write == Write::Copy ? AdvStackPop(ctx) : 0;
  char* dest = Destination(ctx, destValue);
  if (dest == nullptr) {
    TypeError(command);
    return 1;
  }
  TextBuffer<kTextBufferSize> text;
  AdvFileName name;
  const char* src = name;
  if (source == Source::File) {
    AdvFileNameFetch(ctx, srcValue, 0, name);
  } else {
    Fetch(ctx, text, srcValue);
    src = text.c_str();
  }
  if (write == Write::Copy) {
    CopyInto(dest, src, length);
  } else {
    AppendInto(dest, src);
  }
  return 1;
}

}  // namespace

static u32 cmd_strcpy(GameContext& ctx) noexcept { return CopyCommand(ctx, "strcpy", Source::Text, Write::Copy); }
static u32 strcpyf(GameContext& ctx) noexcept { return CopyCommand(ctx, "strcpyf", Source::File, Write::Copy); }
static u32 cmd_strcat(GameContext& ctx) noexcept { return CopyCommand(ctx, "strcat", Source::Text, Write::Append); }
static u32 strcatf(GameContext& ctx) noexcept { return CopyCommand(ctx, "strcatf", Source::File, Write::Append); }

static u32 substr(GameContext& ctx) noexcept {
  const u32 destValue = PopU(ctx);
  const u32 srcValue = PopU(ctx);
  const i32 start = AdvStackPop(ctx);
  const i32 length = AdvStackPop(ctx);
  char* dest = Destination(ctx, destValue);
  if (dest == nullptr) {
    TypeError("substr");
    return 1;
  }
  TextBuffer<kSubstrBufferSize> src;
  Fetch(ctx, src, srcValue);  // zero-filled by the fetch
  constexpr u32 textBytes = kSubstrBufferSize - kTextArgHeaderSize;
  if (start < 0 || static_cast<u32>(start) >= kSubstrBufferSize) {
    dest[0] = '\0';
    return 1;
  }
  const i64 textLength = static_cast<i64>(std::strlen(src.c_str()));
  const i64 want = length == -1 ? textLength - start : length;
  if (want < 0) {
    dest[0] = '\0';
    return 1;
  }
  const std::size_t n = static_cast<std::size_t>(want < kRegisterRoom ? want : kRegisterRoom);
  // Bytes past the fetched text are the buffer's zeros, and past the buffer zeros too.
  const std::size_t from = static_cast<std::size_t>(start);
  const std::size_t available = from < textBytes ? textBytes - from : 0;
  const std::size_t copied = FitLength(src.c_str() + from, n < available ? n : available, n);
  if (copied > 0) std::memcpy(dest, src.c_str() + from, copied);
  std::memset(dest + copied, 0, n - copied);
  dest[n] = '\0';
  return 1;
}

static u32 cat_str_char(GameContext& ctx) noexcept {
  const u32 regValue = PopU(ctx);
  const i32 byte = AdvStackPop(ctx);
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, regValue);
  if (reg.text == nullptr) {
    TypeError("cat_str_char");
    AdvResultSet(ctx, -1);
    return 1;
  }
  const std::size_t have = strnlen(reg.text, reg.size);
  if (have + 1 < reg.size) {
    reg.text[have] = static_cast<char>(byte & 0xFF);
    reg.text[have + 1] = '\0';
  }
  AdvResultSet(ctx, 0);
  return 1;
}

// ---------------------------------------------------------------- measure and read

static u32 cmd_strlen(GameContext& ctx) noexcept {
  TextBuffer<kTextBufferSize> text;
  Fetch(ctx, text, PopU(ctx));
  const std::size_t n = std::strlen(text.c_str());
  QelDebugPrintf(10, 0, "[%d]strlen %s", static_cast<int>(n), text.c_str());
  AdvResultSet(ctx, static_cast<i32>(n));
  return 1;
}

static u32 strlenf(GameContext& ctx) noexcept {
  AdvFileName name;
  AdvFileNameFetch(ctx, PopU(ctx), 0, name);
  const std::size_t n = std::strlen(name);
  QelDebugPrintf(10, 0, "[%d]strlenf %s", static_cast<int>(n), name);
  AdvResultSet(ctx, static_cast<i32>(n));
  return 1;
}

static u32 get_char(GameContext& ctx) noexcept {
  const u32 regValue = PopU(ctx);
  const i32 position = AdvStackPop(ctx);
  AdvStackPop(ctx);  // the double-byte flag: a lead byte reads as itself either way
  const char* text = Destination(ctx, regValue);
  if (text == nullptr) {
    TypeError("get_char");
    return 1;
  }
  const i32 length = static_cast<i32>(RegisterLength(text));
  if (position < 0 || position > length) {
    QelDebugPrintf(0, 0,
                   "get_char : \x95\xb6\x8e\x9a\x82\xcc\x88\xca\x92u\x8ew\x92\xe8\x82\xaa\x83I\x81[\x83o\x81[\x82\xb5"
                   "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
                   "B[%d/%d]",
                   static_cast<int>(position), static_cast<int>(length));
    return 1;
  }
  AdvResultSet(ctx, position == length ? 0 : SignedByte(text[position]));
  return 1;
}

static u32 get_str_char(GameContext& ctx) noexcept {
  const u32 textValue = PopU(ctx);
  const u32 position = PopU(ctx);
  if (position >= kSubstrBufferSize) {
    QelDebugPrintf(0, 0, "get_str_char : string position error");
    AdvResultSet(ctx, -1);
    return 0;
  }
  TextBuffer<kSubstrBufferSize> text;
  Fetch(ctx, text, textValue);
  // The last four positions lie past the buffer's text bytes: zeros, as past the text's end.
  const u32 textBytes = kSubstrBufferSize - kTextArgHeaderSize;
  AdvResultSet(ctx, position < textBytes ? SignedByte(text.c_str()[position]) : 0);
  return 1;
}

static u32 strgetcf(GameContext& ctx) noexcept {
  const u32 fileValue = PopU(ctx);
  const i32 position = AdvStackPop(ctx);
  const i32 count = AdvStackPop(ctx);
  // The name sits at the start of a 4,096-byte buffer whose other bytes are
  // zeros: a byte past the name reads 0, with no buffer to clear.
  AdvFileName name;
  AdvFileNameFetch(ctx, fileValue, 0, name);
  const auto at = [&](i64 i) noexcept -> char { return i < static_cast<i64>(sizeof name) ? name[i] : '\0'; };
  // Out of the buffer, or a negative count: 0 as for a non-digit, unlogged.
  if (position < 0 || count < 0 || static_cast<i64>(position) + count >= kTextBufferSize) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  i32 result;
  if (count == 0) {
    result = SignedByte(at(position));
  } else {
    if (static_cast<std::size_t>(position) + count < sizeof name) name[position + count] = '\0';
    u32 value = 0;
    for (i64 i = position; i < static_cast<i64>(position) + count; ++i) {
      const u8 c = static_cast<u8>(at(i));
      if (c < '0' || c > '9') {
        AdvResultSet(ctx, 0);
        return 1;
      }
      value = value * 10u + (c - '0');
    }
    result = static_cast<i32>(value);
  }
  QelDebugPrintf(10, 0, "[%d]strgetcf %s, %d, %d", static_cast<int>(result), name, static_cast<int>(position),
                 static_cast<int>(count));
  AdvResultSet(ctx, result);
  return 1;
}

// ---------------------------------------------------------------- search and compare

static u32 str_indexof(GameContext& ctx) noexcept {
  const u32 hayValue = PopU(ctx);
  const u32 needleValue = PopU(ctx);
  const i32 index = AdvStackPop(ctx);
  const i32 length = AdvStackPop(ctx);
  // The needle buffer holds the text number and 27 bytes: a longer needle is cut there.
  TextBuffer<kNeedleBufferSize> needle{};
  Fetch(ctx, needle, needleValue);
  TextBuffer<kTextBufferSize> fetched;
  const char* hay;
  std::size_t hayLimit = kTextBufferSize;
  if ((hayValue & kStringRegisterBit) != 0) {
    const u32 n = hayValue & ~kStringRegisterBit;
    if (n >= kStringRegisterCount) {
      QelDebugPrintf(0, 0, "error str_indexof(), stringno=%d overflow", static_cast<int>(n));
      AdvResultSet(ctx, -1);
      return 0;
    }
    hay = ctx.memory.strings[n];
    hayLimit = kStringRegisterSize;
  } else {
    Fetch(ctx, fetched, hayValue);
    hay = fetched.c_str();
  }
  AdvResultSet(ctx, -1);
  if (index < 0) {
    QelDebugPrintf(0, 0, "error str_indexof(), index < 0");
    return 0;
  }
  const i64 textLength = static_cast<i64>(strnlen(hay, hayLimit));
  const i64 range = length == -1 ? textLength - index : length;
  if (range < 0) {
    QelDebugPrintf(0, 0, "error str_indexof(), length < 0");
    return 0;
  }
  if (textLength - index < range) {
    QelDebugPrintf(0, 0, "error str_indexof(), index over");
    return 0;
  }
  char window[kTextBufferSize];
  std::memcpy(window, hay + index, static_cast<std::size_t>(range));
  window[range] = '\0';
  const char* found = std::strstr(window, needle.c_str());
  if (found != nullptr) AdvResultSet(ctx, index + static_cast<i32>(found - window));
  return 1;
}

static u32 str_contains_nocase(GameContext& ctx) noexcept {
  AdvFileName hay, needle;
  AdvFileNameFetch(ctx, PopU(ctx), 0, hay);
  AdvFileNameFetch(ctx, PopU(ctx), 0, needle);
  LowerAll(hay);
  LowerAll(needle);
  AdvResultSet(ctx, std::strstr(hay, needle) != nullptr ? 1 : 0);
  return 1;
}

static u32 str_compare_nocase(GameContext& ctx) noexcept {
  TextBuffer<kTextBufferSize> a, b;
  Fetch(ctx, a, PopU(ctx));
  Fetch(ctx, b, PopU(ctx));
  LowerAll(a.data());
  LowerAll(b.data());
  AdvResultSet(ctx, std::strcmp(a.c_str(), b.c_str()) == 0 ? 0 : 1);
  return 1;
}

static u32 strreplace(GameContext& ctx) noexcept {
  const u32 regValue = PopU(ctx);
  AdvFileName search, replacement;
  AdvFileNameFetch(ctx, PopU(ctx), 0, search);
  AdvFileNameFetch(ctx, PopU(ctx), 0, replacement);
  char* text = Destination(ctx, regValue);
  if (text == nullptr) {
    TypeError("strreplace");
    return 1;
  }
  const std::size_t oldLength = RegisterLength(text);
  char* at = std::strstr(text, search);
  if (at == nullptr) return 1;
  const std::size_t offset = static_cast<std::size_t>(at - text);
  const std::size_t n = FitLength(replacement, std::strlen(replacement), kRegisterRoom - offset);
  std::memcpy(at, replacement, n);
  // Past the old end the old terminator is gone: a new one keeps stale bytes out.
  if (offset + n >= oldLength) text[offset + n] = '\0';
  return 1;
}

// ---------------------------------------------------------------- shape

static u32 strslim(GameContext& ctx) noexcept {
  char* text = Destination(ctx, PopU(ctx));
  if (text == nullptr) {
    TypeError("strslim");
    AdvResultSet(ctx, 0);
    return 1;
  }
  char before[kStringRegisterSize];
  const std::size_t n = RegisterLength(text) < kRegisterRoom ? RegisterLength(text) : kRegisterRoom;
  std::memcpy(before, text, n);
  before[n] = '\0';
  std::size_t kept = 0;
  bool inTag = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = before[i];
    if (inTag) {
      inTag = c != '>';
    } else if (c == '<') {
      inTag = true;  // an unclosed tag drops the rest
    } else {
      text[kept++] = c;
    }
  }
  text[kept] = '\0';
  QelDebugPrintf(10, 0, "strslim [%s][%s]", before, text);
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 strcut(GameContext& ctx) noexcept {
  const u32 regValue = PopU(ctx);
  const i32 n = AdvStackPop(ctx);
  char* text = Destination(ctx, regValue);
  if (text == nullptr) {
    TypeError("strcut");
    AdvResultSet(ctx, 0);
    return 1;
  }
  const std::size_t length = std::strlen(text);
  // The count looks at the byte after the current one: a following byte of
  // 0x80 or above or a CR makes a two-byte step.  That byte is not the NUL,
  // so a two-byte step never passes the terminator.
  i32 count = 0;
  if (length > 0) {
    std::size_t pos = 0;
    do {
      const u8 next = static_cast<u8>(text[pos + 1]);
      pos += next >= 0x80 || next == 0x0D ? 2 : 1;
      ++count;
    } while (text[pos] != '\0');
  }
  if (count > n && n >= 0) {
    const i64 twice = 2 * static_cast<i64>(n);
    if (twice < static_cast<i64>(length)) {
      const i64 cut = static_cast<u8>(text[twice]) >= 0x80 ? twice : twice + 1;
      if (cut < static_cast<i64>(length)) text[cut] = '\0';
    }
  }
  QelDebugPrintf(10, 0, "strcut [%s][%d]", text, static_cast<int>(n));
  AdvResultSet(ctx, count);
  return 1;
}

// strcpy, strcat and strlen are bound by name: their handlers carry a prefix
// so they do not overload the C functions.
void RegisterStringCommands() noexcept {
  ADV_COMMAND(string);
  ADV_COMMAND(string_shift);
  ADV_COMMAND(get_active_string_add_no);
  ADV_COMMAND(is_string);
  ADV_COMMAND(is_scene_skip);
  ADV_COMMAND(wsprint);
  AdvCommandBind("strcpy", &cmd_strcpy);
  ADV_COMMAND(strcpyf);
  AdvCommandBind("strcat", &cmd_strcat);
  ADV_COMMAND(strcatf);
  ADV_COMMAND(substr);
  ADV_COMMAND(cat_str_char);
  AdvCommandBind("strlen", &cmd_strlen);
  ADV_COMMAND(strlenf);
  ADV_COMMAND(get_char);
  ADV_COMMAND(get_str_char);
  ADV_COMMAND(strgetcf);
  ADV_COMMAND(str_indexof);
  ADV_COMMAND(str_contains_nocase);
  ADV_COMMAND(str_compare_nocase);
  ADV_COMMAND(strreplace);
  ADV_COMMAND(strslim);
  ADV_COMMAND(strcut);
}
