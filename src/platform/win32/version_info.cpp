// The version block: "version.txt" of the game folder, parsed once, turned
// into a self-describing byte block that the caller copies and then queries.
//
// Block layout (little-endian): "AVIB", u32 total size, u32 flags (bit 0: a
// translation is given), u16 language, u16 code page, 8 bytes of the string
// table's key (lower-case hex, no NUL), u32 string count, then per string:
// u32 key size, key bytes + NUL, u32 value size, value bytes + NUL (sizes
// count the NUL).  VerQueryValueA hands out pointers into the caller's copy.
#include "platform/win32/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "platform/byte_io.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/log_sink.h"
#include "platform/win32/paths.h"
#include "platform/win32/resolver.h"
#include "platform/win32/system_info.h"

namespace {

constexpr std::uint32_t kMagic = 0x42495641;  // "AVIB"
// 28 bytes, the offset of the first string entry. It is also the smallest total size
// VerQueryValueA accepts.
constexpr std::size_t kHeaderSize = 4 + 4 + 4 + 2 + 2 + 8 + 4;
constexpr std::size_t kMaxFileSize = 64 * 1024;
// Build refuses to make a larger block and VerQueryValueA refuses to read one, so the two must
// share this limit.
constexpr std::size_t kMaxBlockSize = 1024 * 1024;
// Language 0x0411 followed by code page 0x03a4, which is 932. Build starts from the same two
// numbers, and they must stay in step with this text.
constexpr const char* kDefaultTranslation = "041103a4";

// Three states: not present (no version file), present but not readable (`bytes` stays empty), and
// both set. The program's name is kept apart from the flags because it is needed in all three.
struct Block {
  bool present = false;   // the game has a version file
  bool readable = false;  // and every value converted
  std::vector<std::uint8_t> bytes;
  std::string exeName;  // CP932
};

// The mutex guards the block. Install swaps it and Copy reads it, so queries work on their own
// copy.
struct State {
  std::mutex mu;
  Block block;
};

State& state() {
  static State s;
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Works on UTF-8 as well: the bytes of multi-byte characters are 0x80 or above and cannot match a
// blank.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "03a4" runs through 0, 3, 58 and 932. `out` is written for any run of hex digits, even one of
// the wrong length, so only a true result makes it meaningful.
bool ParseHex4(std::string_view s, std::uint16_t& out) {
  std::uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  out = static_cast<std::uint16_t>(v);
  return s.size() == 4;
}

// A file name of its own, nothing that walks out of the program folder.
bool PlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A trail byte may have the value of "\", so the pair is skipped as one character and not
    // taken for a separator.
    if (win32::IsCp932Lead(c) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    // Control characters are rejected first; that covers NUL, for which strchr would find the
    // terminator of its list.
    if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

void LogBad(int line, const char* what) {
  if (line > 0)
    win32::LogPrintf(0, "win32: version.txt line %d: %s", line, what);
  else
    win32::LogPrintf(0, "win32: version.txt: %s", what);
}

// The text of a version file -> its block.  A value that does not convert
// leaves the block present but unreadable.
Block Build(std::string_view text) {
  Block b;
  b.present = true;
  // ReadSmallFile applies the same limit to files, but text given to VersionInfoSetText or
  // VersionBlockFromText arrives here unchecked.
  if (text.size() > kMaxFileSize) {
    LogBad(0, "larger than 64 KiB");
    b.exeName = "game.exe";
    return b;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  bool readable = true;
  // True from the start: a file without a Translation line still reports the default pair. Only an
  // empty value turns it off.
  bool haveTranslation = true;
  std::uint16_t language = 0x0411, codePage = 0x03a4;
  std::string tableKey = kDefaultTranslation;
  std::vector<std::pair<std::string, std::string>> strings;  // CP932
  std::string exeNameUtf8;
  bool haveExeName = false;

  int lineNo = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line without a newline this goes one past the end of the text, which still ends
    // the loop.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimBlanks(line).empty()) continue;
    // Splits at the first "=", so a value may contain further ones.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      LogBad(lineNo, "no \"=\"; line ignored");
      continue;
    }
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);  // leading blanks belong to it (" SVGA")
    if (key.empty()) {
      LogBad(lineNo, "empty key; line ignored");
      continue;
    }
    if (EqualNoCase(key, "Translation")) {
      const std::string_view hex = TrimBlanks(value);
      if (hex.empty()) {
        haveTranslation = false;  // explicitly none
        // The string table needs a key even without a translation, so queries for strings still
        // work under the default one.
        tableKey = kDefaultTranslation;
      } else if (hex.size() == 8 && ParseHex4(hex.substr(0, 4), language) && ParseHex4(hex.substr(4), codePage)) {
        haveTranslation = true;
        tableKey.clear();
        // The key is stored in lower case whatever the file uses: "040904E4" gives language
        // 0x0409, code page 0x04E4 and the key "040904e4".
        for (char c : hex) tableKey.push_back(Lower(c));
      } else {
        LogBad(lineNo, "Translation is not 8 hex digits");
        // Parsing goes on after an error, so that later bad lines are logged and the program's
        // name can still be found.
        readable = false;
      }
      continue;
    }
    std::string cpKey, cpValue;
    if (!win32::Utf8ToCp932(key, cpKey) || !win32::Utf8ToCp932(value, cpValue)) {
      LogBad(lineNo, "not convertible to CP932");
      readable = false;
    }
    // ExeName names the program and is not added to the strings, so VerQueryValueA does not find
    // it.
    if (EqualNoCase(key, "ExeName")) {
      exeNameUtf8 = std::string(value);
      haveExeName = true;
      continue;
    }
    bool replaced = false;  // a key given twice: the later line wins
    // Keys are matched without case because VerQueryValueA looks them up that way. A replaced
    // entry keeps its place and the spelling of its first key.
    for (auto& [k, v] : strings)
      if (EqualNoCase(k, cpKey)) {
        v = cpValue;
        replaced = true;
      }
    if (!replaced) strings.emplace_back(std::move(cpKey), std::move(cpValue));
  }

  // The program's file name: ExeName, else OriginalFilename, else "game.exe".
  std::string exe;
  if (haveExeName) {
    exe = win32::Utf8ToCp932Lossy(exeNameUtf8);
  } else {
    for (const auto& [k, v] : strings)
      if (EqualNoCase(k, "OriginalFilename")) exe = v;
  }
  // The name is appended to the program folder by GetModuleFileNameA, so a separator or ".." in it
  // would lead elsewhere.
  if (!exe.empty() && !PlainFileName(exe)) {
    LogBad(0, "the program's file name is not a plain file name; \"game.exe\" is used");
    exe.clear();
  }
  b.exeName = exe.empty() ? std::string("game.exe") : exe;
  // The name is already set at this point, so a file with bad values still names the program.
  if (!readable) return b;

  adv::ByteWriter w;
  w.u32(kMagic);
  w.u32(0);  // size, patched below
  w.u32(haveTranslation ? 1u : 0u);
  w.u16(language);
  w.u16(codePage);
  w.text(tableKey);
  w.u32(static_cast<std::uint32_t>(strings.size()));
  for (const auto& [k, v] : strings) {
    // Both sizes include the NUL. The single line "A=B" adds 4 + 2 + 4 + 2 = 12 bytes to the 28 of
    // the header, 40 in all.
    w.u32(static_cast<std::uint32_t>(k.size() + 1));
    w.text(k);
    w.u8(0);
    w.u32(static_cast<std::uint32_t>(v.size() + 1));
    w.text(v);
    w.u8(0);
  }
  if (w.size() > kMaxBlockSize) {
    LogBad(0, "too large");
    return b;
  }
  // Offset 4 is the size field after the magic number. VerQueryValueA takes its reading limit from
  // it, so it must be patched after the last string is written.
  w.patchU32(4, static_cast<std::uint32_t>(w.size()));
  b.bytes = w.take();
  // Set last, so that a readable block is one whose bytes are complete.
  b.readable = true;
  return b;
}

// Takes the block by value: it is built before the lock is taken, and the lock covers only the
// move.
void Install(Block b) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.block = std::move(b);
}

Block Copy() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.block;
}

// The block is served for the program's own file only.
bool IsProgramPath(LPCSTR path) {
  if (!path) return false;
  char own[1024];
  // GetModuleFileNameA asks VersionInfoExeName, which locks the state mutex. This must therefore
  // run before that mutex is taken, or the thread would deadlock with itself.
  const DWORD n = GetModuleFileNameA(nullptr, own, sizeof own);
  // A result equal to the buffer size means the path was cut, and a cut path must not match.
  return n > 0 && n < sizeof own && EqualNoCase(path, std::string_view(own, n));
}

// Reads a whole small regular file; false when it is missing or unreadable.
bool ReadSmallFile(int dirFd, const std::string& name, std::string& out, bool& tooLarge) {
  tooLarge = false;
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Checked before reading, so that an oversized file is not read at all.
  if (ok && static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    tooLarge = true;
    ok = false;
  }
  if (ok) {
    out.clear();
    char buf[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      // A signal interrupted the read before any data arrived; it is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      out.append(buf, static_cast<std::size_t>(got));
      // The file may have grown since fstat, so the limit is applied again to the bytes really
      // read.
      if (out.size() > kMaxFileSize) {
        tooLarge = true;
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) noexcept {
  try {
    // The handle carries no information; GetFileVersionInfoA ignores the argument that receives
    // it.
    if (handle) *handle = 0;
    if (!IsProgramPath(path)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    const Block b = Copy();
    if (!b.present) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    // An unreadable block still has a size: the failure shows when it is read.
    return b.readable ? static_cast<DWORD>(b.bytes.size()) : static_cast<DWORD>(kHeaderSize);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) noexcept {
  try {
    if (!data) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!IsProgramPath(path)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    const Block b = Copy();
    if (!b.present) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    if (!b.readable) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    // The caller is expected to pass the size from GetFileVersionInfoSizeA. A block installed
    // between the two calls may be larger, and this test catches that.
    if (size < b.bytes.size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(data, b.bytes.data(), b.bytes.size());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* out, UINT* len) noexcept {
  // Cleared first, so that each failure leaves a null pointer and a zero length.
  if (out) *out = nullptr;
  if (len) *len = 0;
  if (!block || !subBlock || !out || !len) return FALSE;
  const auto* base = static_cast<const std::uint8_t*>(block);
  // Only the first 8 bytes are read until the magic number and the total size have been checked.
  // The real reader below is then limited to that size.
  adv::ByteReader head(std::span<const std::uint8_t>(base, 8));
  if (head.u32() != kMagic) return FALSE;
  const std::uint32_t total = head.u32();
  if (total < kHeaderSize || total > kMaxBlockSize) return FALSE;
  adv::ByteReader r(std::span<const std::uint8_t>(base, total));
  r.skip(8);
  const bool haveTranslation = (r.u32() & 1) != 0;
  // Offset 12, where language and code page lie side by side, so a pointer to it serves as the
  // pair.
  const std::size_t translationAt = r.pos();
  r.skip(4);
  const std::string_view tableKey = r.text(8);
  const std::uint32_t count = r.u32();
  if (!r.ok()) return FALSE;

  // "\A\B\C" -> {A, B, C}; leading and doubled separators are tolerated.
  std::vector<std::string_view> parts;
  for (std::string_view rest(subBlock); !rest.empty();) {
    const std::size_t cut = rest.find('\\');
    const std::string_view part = rest.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    // No separator was left, so the part just added was the last one.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }

  if (parts.size() == 2 && EqualNoCase(parts[0], "VarFileInfo") && EqualNoCase(parts[1], "Translation")) {
    if (!haveTranslation) return FALSE;
    *out = const_cast<std::uint8_t*>(base + translationAt);
    *len = 4;  // bytes: one (language, code page) pair
    return TRUE;
  }
  // The table is found only under the block's own key, so callers normally query the translation
  // first and build the path from it.
  if (parts.size() != 3 || !EqualNoCase(parts[0], "StringFileInfo") || !EqualNoCase(parts[1], tableKey))
    return FALSE;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    const std::uint32_t keySize = r.u32();
    const std::string_view key = r.text(keySize);
    const std::uint32_t valueSize = r.u32();
    const std::size_t valueAt = r.pos();
    r.skip(valueSize);
    // Both sizes count a NUL, so zero is malformed. Rejecting it also keeps keySize - 1 below from
    // wrapping around.
    if (!r.ok() || keySize == 0 || valueSize == 0) return FALSE;
    // The stored NUL is left out of the comparison but counted in the returned length: the value
    // "1.0" reports 4.
    if (EqualNoCase(key.substr(0, keySize - 1), parts[2])) {
      *out = const_cast<std::uint8_t*>(base + valueAt);
      *len = valueSize;
      return TRUE;
    }
  }
  return FALSE;
}

namespace win32 {

void VersionInfoLoad() noexcept {
  try {
    const std::string& folder = OsGetConfig().gameFolder;
    Block b;
    // Without a version file this name is installed with a block that is not present.
    b.exeName = "game.exe";
    detail::Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name, text;
    bool tooLarge = false;
    // The file is opened by the name the lookup stores in `name`, not by the literal asked for.
    if (dir.valid() && detail::LookupExisting(dir.get(), "version.txt", name)) {
      if (ReadSmallFile(dir.get(), name, text, tooLarge)) {
        b = Build(text);
      } else {
        // There, but not readable as a version file: the block cannot be read.
        LogBad(0, tooLarge ? "larger than 64 KiB" : "cannot be read");
        b.present = true;
      }
    }
    Install(std::move(b));
  } catch (...) {
    // An empty block needs no allocation. Its empty name is replaced in VersionInfoExeName.
    Install(Block{});
  }
}

// Goes through the same parser as the file, so line numbers in the log refer to this text.
void VersionInfoSetText(const std::string& utf8) noexcept {
  try {
    Install(Build(utf8));
  } catch (...) {
    Install(Block{});
  }
}

void VersionInfoSetMissing() noexcept {
  try {
    Block b;
    b.exeName = "game.exe";
    // If making the name throws, this is not reached and the earlier block stays installed.
    Install(std::move(b));
  } catch (...) {
  }
}

// Does not touch the installed block. On a false result `block` is left empty, not unchanged.
bool VersionBlockFromText(std::string_view utf8, std::vector<std::uint8_t>& block) {
  Block b = Build(utf8);
  block = std::move(b.bytes);
  return b.readable;
}

// Returns a copy, so a later Install cannot invalidate it. The fallback covers the time before the
// first load and a load that ran out of memory.
std::string VersionInfoExeName() {
  std::string name = Copy().exeName;
  return name.empty() ? std::string("game.exe") : name;
}

}  // namespace win32
