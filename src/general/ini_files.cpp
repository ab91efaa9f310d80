// The engine's own ini reader.
//
// Its rules are not those of the Win32 profile functions, and games rely on
// them: a section header is found wherever a "[" stands while looking for
// it, by a case-sensitive prefix compare; a key is found in any line whose
// name part (everything before the first "=", across line ends) contains it;
// an empty value leaves the default.  Two things are tightened: a name part
// that equals the key exactly wins over an earlier line that only contains
// it (so a key written after a longer one that holds it reads back), and a
// CR ends an empty value like a LF does.
#include "general/ini_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"

namespace {

// The name part is compared from a copy of at most this many bytes.
constexpr std::size_t kNamePartSize = 4096;
// Files above this are not ini files; they are not read into memory.
constexpr u32 kIniFileCap = 16u << 20;

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Offset just past the line ending at or after pos (CR LF counts 2).
std::size_t SkipLine(const char* text, std::size_t size, std::size_t pos) {
  while (pos < size && text[pos] != '\r' && text[pos] != '\n') ++pos;
  if (pos < size) pos += (text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n') ? 2 : 1;
  return pos;
}

// Bytes of src (up to n) that fit in a buffer of `capacity` with its NUL,
// never splitting a CP932 pair.
std::size_t FitLength(const char* src, std::size_t n, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t len = 0;
  while (len < n) {
    const std::size_t step = (win32::IsCp932Lead(static_cast<unsigned char>(src[len])) && len + 1 < n) ? 2 : 1;
    if (len + step > capacity - 1) break;
    len += step;
  }
  return len;
}

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

// Offset of the value (the byte after its "=") of the key inside the
// section body starting at `body`; kNoKey when there is none.
std::size_t FindKey(const char* key, const char* text, std::size_t size, std::size_t body) {
  char name[kNamePartSize];
  const std::size_t keyLen = std::strlen(key);
  std::size_t substring = kNoKey;  // the first line that only contains the key
  std::size_t pos = body;
  while (pos < size) {
    const char c = text[pos];
    if (c == '\r' || c == '\n') {
      ++pos;
      continue;
    }
    if (c == ';') {
      pos = SkipLine(text, size, pos);
      continue;
    }
    if (c == '[') break;
    // The name part runs to the first "=", line ends and all; only its first
    // bytes are kept, the scan goes on to the "=".
    std::size_t kept = 0;
    while (pos < size && text[pos] != '=') {
      const std::size_t step = (win32::IsCp932Lead(static_cast<unsigned char>(text[pos])) && pos + 1 < size) ? 2 : 1;
      if (kept + step < kNamePartSize) {
        std::memcpy(name + kept, text + pos, step);
        kept += step;
      }
      pos += step;
    }
    name[kept] = '\0';
    if (pos >= size) break;  // no "=" before the end: no key
    ++pos;                   // past the "="
    if (std::strstr(name, key) != nullptr) {
      if (TrimBlank(std::string_view(name, std::strlen(name))) == std::string_view(key, keyLen)) return pos;
      if (substring == kNoKey) substring = pos;
    }
    pos = SkipLine(text, size, pos);
  }
  return substring;
}

}  // namespace

std::size_t AdvIniFindSection(const char* section, const char* text, std::size_t size) noexcept {
  if (!section || !text) return size;
  std::string header;
  try {
    header = std::string("[") + section + "]";
  } catch (...) {
    return size;
  }
  const std::size_t L = header.size();
  std::size_t pos = 0;
  while (pos < size) {
    const char c = text[pos];
    if (c == ';') {
      pos = SkipLine(text, size, pos);
    } else if (c == '[') {
      if (size - pos >= L && std::memcmp(text + pos, header.data(), L) == 0) return SkipLine(text, size, pos + L);
      pos = SkipLine(text, size, pos);
    } else {
      ++pos;
    }
  }
  return size;
}

u32 AdvIniValueFromText(const char* section, const char* key, const char* text, std::size_t size, char* dest,
                        std::size_t destSize) noexcept {
  if (!section || !key || !text) return 0;
  const std::size_t body = AdvIniFindSection(section, text, size);
  if (body >= size) return 0;
  std::size_t pos = FindKey(key, text, size, body);
  if (pos == kNoKey) return 0;
  // White space after the "=" is skipped; a line ending (or the end of the
  // text) met there means the value is empty.
  while (pos < size && IsSpace(static_cast<unsigned char>(text[pos])) && text[pos] != '\r' && text[pos] != '\n') ++pos;
  if (pos < size && text[pos] != '\r' && text[pos] != '\n' && dest && destSize) {
    const std::size_t end = SkipLine(text, size, pos);
    const std::size_t n = FitLength(text + pos, end - pos, destSize);
    std::memcpy(dest, text + pos, n);
    dest[n] = '\0';
  }
  return 1;
}

u32 AdvIniReadValue(const char* section, const char* key, char* dest, std::size_t destSize,
                    const char* file) noexcept {
  if (!section || !key || !file) return 0;
  QelFileInfo info{};
  HANDLE h = QelFileCreate(file, &info);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const u32 size = info.size;
  if (size > kIniFileCap) {
    QelDebugPrintf(0, 0, "ini file \"%s\" is too big (%u bytes)", file, size);
    CloseHandle(h);
    return 0;
  }
  char* text = static_cast<char*>(QelMemoryAlloc(size + 1));
  if (!text) {
    CloseHandle(h);
    return 0;
  }
  u32 total = 0;
  while (total < size) {
    DWORD got = 0;
    if (!ReadFile(h, text + total, size - total, &got, nullptr) || got == 0) break;
    total += got;
  }
  CloseHandle(h);
  text[total] = '\0';

  const u32 found = AdvIniValueFromText(section, key, text, total, dest, destSize);
  QelMemoryFree(text);
  return found;
}

u32 AdvIniGetString(const char* section, const char* key, const char* defaultValue, char* dest,
                    std::size_t destSize, const char* file) noexcept {
  if (!dest || destSize == 0) return 0;
  const char* def = defaultValue ? defaultValue : "";
  const std::size_t n = FitLength(def, std::strlen(def), destSize);
  std::memmove(dest, def, n);
  dest[n] = '\0';
  AdvIniReadValue(section, key, dest, destSize, file);
  std::size_t len = std::strlen(dest);
  while (len > 0 && IsSpace(static_cast<unsigned char>(dest[len - 1]))) dest[--len] = '\0';
  if (len >= 2 && dest[0] == '"' && dest[len - 1] == '"') {
    std::memmove(dest, dest + 1, len - 2);
    len -= 2;
    dest[len] = '\0';
  }
  return static_cast<u32>(len);
}

void AdvIniResolvePath(char* dest, const char* name) noexcept {
  if (!dest) return;
  dest[0] = '\0';
  if (!name) return;
  auto tryFolder = [&](const char* folder) {
    if (!folder || !*folder) return false;
    char path[kSaveFolderPathSize];
    const int n = std::snprintf(path, sizeof path, "%s\\%s", folder, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    std::memcpy(dest, path, static_cast<std::size_t>(n) + 1);
    return true;
  };
  if (tryFolder(SaveFolderPath) || tryFolder(QelGetFilePath())) return;
  const std::size_t n = FitLength(name, std::strlen(name), kSaveFolderPathSize);
  std::memcpy(dest, name, n);
  dest[n] = '\0';
}
