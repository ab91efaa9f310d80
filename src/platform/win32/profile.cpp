// The Win32 profile functions over CP932 ini files.
//
// A file is read whole and seen as lines (CR LF, LF or CR).  Names compare
// without ASCII case, the two bytes of a CP932 character exactly; there is no
// comment syntax.  The writer edits the bytes in place, so every line it does
// not rewrite stays exactly as it was, and replaces the file atomically so a
// reader sees the old file or the new one, never a half-written one.
#include "platform/win32/profile.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/atomic_write.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/log_sink.h"

namespace {

// Bigger files are not ini files; reading one is refused rather than
// pulling it into memory.
constexpr std::size_t kReadCap = 16u << 20;
// The writer never makes a file bigger than this.
constexpr std::size_t kWriteCap = 1u << 20;

struct Line {
  std::size_t start, end, next;  // text [start, end), next line at `next`
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    std::size_t end = i;
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i += 2;
      else ++i;
    }
    lines.push_back({start, end, i});
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c; }

// ASCII letters without case; a CP932 pair byte for byte.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (win32::IsCp932Lead(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Fold(ca) != Fold(cb)) return false;
  }
  return true;
}

// Position of the last "]" that is not the second byte of a CP932 pair.
std::size_t LastCloseBracket(std::string_view s) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (win32::IsCp932Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == ']') found = i;
  }
  return found;
}

// True when the name ends in a CP932 lead byte with no second byte.  Written
// before a header's "]", the reader takes the "]" as that second byte and
// never finds the section again; keys are held to whole characters alike.
bool EndsInLoneLead(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!win32::IsCp932Lead(static_cast<unsigned char>(s[i]))) ++i;
    else if (i + 1 == s.size()) return true;
    else i += 2;
  }
  return false;
}

// The section name of a header line ("[" name "]" ...), or nullopt.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = LastCloseBracket(line);
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view name, value;
};
std::optional<KeyLine> KeyOf(std::string_view line) {
  line = Trim(line);
  const std::size_t eq = line.find('=');  // "=" is never the second byte of a pair
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Where a section's lines lie: header at index `header`, its own lines
// (header + 1 .. end - 1).  header == lines.size() when there is no such
// section.
struct SectionSpan {
  std::size_t header, end;
};
SectionSpan FindSection(std::string_view text, const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = HeaderName(text.substr(lines[i].start, lines[i].end - lines[i].start));
    if (!name || !SameName(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !HeaderName(text.substr(lines[end].start, lines[end].end - lines[end].start))) ++end;
    return {i, end};
  }
  return {lines.size(), lines.size()};
}

std::size_t FindKey(std::string_view text, const std::vector<Line>& lines, SectionSpan span, std::string_view key) {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    auto k = KeyOf(text.substr(lines[i].start, lines[i].end - lines[i].start));
    if (k && SameName(k->name, key)) return i;
  }
  return lines.size();
}

// A bare file name lies in the Windows folder, as on Windows.
std::string ProfilePath(const char* file) {
  if (std::strchr(file, '\\') || std::strchr(file, '/') || std::strchr(file, ':')) return file;
  return std::string("C:\\Windows\\") + file;
}

enum class ReadResult { Ok, Missing, Failed };

// The whole file.  Missing when the file (not its folder) does not exist.
ReadResult ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? ReadResult::Missing : ReadResult::Failed;
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  if (high != 0 || size > kReadCap) {
    win32::LogPrintf(0, "profile: \"%s\" is too big for an ini file", path.c_str());
    CloseHandle(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return ReadResult::Failed;
  }
  out.resize(size);
  DWORD total = 0;
  while (total < size) {
    DWORD got = 0;
    if (!ReadFile(h, out.data() + total, size - total, &got, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      SetLastError(err);
      return ReadResult::Failed;
    }
    if (got == 0) break;
    total += got;
  }
  out.resize(total);
  CloseHandle(h);
  return ReadResult::Ok;
}

// The value of [section] key, quotes and all removed; nullopt when the file,
// the section or the key is missing.
std::optional<std::string> LookUp(LPCSTR section, LPCSTR key, LPCSTR file) {
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::string text;
  const ReadResult r = ReadWhole(ProfilePath(file), text);
  if (r != ReadResult::Ok) {
    if (r == ReadResult::Missing) SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  const std::vector<Line> lines = SplitLines(text);
  const SectionSpan span = FindSection(text, lines, Trim(section));
  if (span.header == lines.size()) return std::nullopt;
  const std::size_t at = FindKey(text, lines, span, Trim(key));
  if (at == lines.size()) return std::nullopt;
  const std::string_view line = std::string_view(text).substr(lines[at].start, lines[at].end - lines[at].start);
  std::string_view value = KeyOf(line)->value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// At most size - 1 bytes and a NUL, never ending inside a CP932 pair.
DWORD CopyOut(std::string_view src, LPSTR buffer, DWORD size) {
  std::size_t n = 0;
  while (n < src.size()) {
    const std::size_t step = (win32::IsCp932Lead(static_cast<unsigned char>(src[n])) && n + 1 < src.size()) ? 2 : 1;
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(buffer, src.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

BOOL Refuse(const char* why, LPCSTR section, LPCSTR key) {
  win32::LogPrintf(0, "WritePrivateProfileStringA: %s ([%s] %s)", why, section ? section : "", key ? key : "");
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

bool HasLineBreak(LPCSTR s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file) noexcept {
  if (!buffer || size == 0) return 0;
  if (!section || !key) {  // the name lists: nothing here asks for them
    buffer[0] = '\0';
    return 0;
  }
  try {
    if (std::optional<std::string> value = LookUp(section, key, file)) return CopyOut(*value, buffer, size);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  std::string_view def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return CopyOut(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) noexcept {
  char text[64];
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, file) == 0) return static_cast<UINT>(defaultValue);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  UINT value = 0;  // wraps modulo 2^32, as Windows does
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<UINT>(*p - '0');
  return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) noexcept {
  if (!section) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!*file) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return Refuse("a line break in the section, key or value", section, key);
  }
  if (LastCloseBracket(section) != std::string_view::npos) return Refuse("\"]\" in the section", section, key);
  if (EndsInLoneLead(Trim(section))) return Refuse("a section ending in half a CP932 character", section, key);
  if (key) {
    const std::string_view k = Trim(key);
    if (k.empty() || k.front() == '[' || k.front() == ';' || k.find('=') != std::string_view::npos) {
      return Refuse("a key that is empty, starts with \"[\" or \";\", or holds \"=\"", section, key);
    }
    if (EndsInLoneLead(k)) return Refuse("a key ending in half a CP932 character", section, key);
  }
  try {
    const std::string path = ProfilePath(file);
    std::string text;
    const ReadResult r = ReadWhole(path, text);
    if (r == ReadResult::Failed) return FALSE;  // a missing folder reads ERROR_PATH_NOT_FOUND
    const bool existed = r == ReadResult::Ok;

    const std::string_view sectionName = Trim(section);
    const std::vector<Line> lines = SplitLines(text);
    const SectionSpan span = FindSection(text, lines, sectionName);
    const bool haveSection = span.header < lines.size();
    bool changed = false;

    if (!key) {  // delete the section
      if (haveSection) {
        const std::size_t from = lines[span.header].start;
        const std::size_t to = span.end < lines.size() ? lines[span.end].start : text.size();
        text.erase(from, to - from);
        changed = true;
      }
    } else {
      const std::string_view keyName = Trim(key);
      const std::size_t at = haveSection ? FindKey(text, lines, span, keyName) : lines.size();
      if (!value) {  // delete the key
        if (at < lines.size()) {
          text.erase(lines[at].start, lines[at].next - lines[at].start);
          changed = true;
        }
      } else {
        std::string entry(keyName);
        entry += '=';
        entry += value;
        if (at < lines.size()) {
          // The caller's spelling of the key, so a case-sensitive reader
          // finds it under the name the caller uses.
          text.replace(lines[at].start, lines[at].end - lines[at].start, entry);
        } else if (haveSection) {
          std::size_t last = span.header;
          for (std::size_t i = span.header + 1; i < span.end; ++i) {
            if (!Trim(std::string_view(text).substr(lines[i].start, lines[i].end - lines[i].start)).empty()) last = i;
          }
          std::string insert;
          if (lines[last].next == lines[last].end) insert = "\r\n";  // the file's last line had no line ending
          insert += entry;
          insert += "\r\n";
          text.insert(lines[last].next, insert);
        } else {
          if (!text.empty() && text.back() != '\r' && text.back() != '\n') text += "\r\n";
          text += '[';
          text += sectionName;
          text += "]\r\n";
          text += entry;
          text += "\r\n";
        }
        changed = true;
      }
    }
    if (text.size() > kWriteCap) return Refuse("the file would pass 1 MiB", section, key);
    if (!changed && existed) return TRUE;
    if (!win32::AtomicWriteFile(path.c_str(), text.data(), text.size())) return FALSE;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
