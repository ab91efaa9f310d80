/*
 * Keeps one process-wide list of records in fixed arrays and carries it to and from a text file.
 * An add strips the markup, cuts each field to its array and appends at index count; a delete
 * merely marks the record, so indexes hold until a write leaves it out and a read closes the gap.
 * AdvFavFormat and ParseLine are two halves of one line layout and must change together.
 * AdvFavInit zeroes the maximum, so one has to be set before AdvFavAdd accepts anything.
 */
#include "sound/favourites.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/qel/qel_debug.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "sound/sound_names.h"
#include "sound/voice_list.h"

namespace {

// About 680 KB, too large for a stack. Static storage starts zeroed: no records, no file name,
// maximum 0.
FavStore g_favStore;

// The longest file the reader takes: 1,024 lines of the longest fields
// fit well inside it.
constexpr std::size_t kFavFileMax = 1u << 20;
// Sizes the buffer in FieldNumber and bounds the fields ParseLine passes to it.
constexpr std::size_t kNumberFieldMax = 7;

// The length of the longest prefix of src (at most max bytes) that ends on a
// character boundary.
std::size_t WholeCharacters(const char* src, std::size_t size, std::size_t max) noexcept {
  std::size_t n = 0;
  while (n < size) {
    // A lead byte with nothing after it counts as one byte, so n cannot pass size. With max 4 and
    // one single-byte character followed by two double-byte ones, n goes 1, 3, and stops, since 5
    // is over.
    const std::size_t step = win32::IsCp932Lead(static_cast<unsigned char>(src[n])) && n + 1 < size ? 2 : 1;
    if (n + step > max) break;
    n += step;
  }
  return n;
}

// max counts the terminator and must be at least 1, or max - 1 wraps. The memcpy forbids src and
// dest to overlap.
void CopyBytes(char* dest, std::size_t max, std::string_view src) noexcept {
  const std::size_t n = WholeCharacters(src.data(), src.size(), max - 1);
  std::memcpy(dest, src.data(), n);
  dest[n] = '\0';
}

// Whether s holds a "|" that is a character of its own, not a trail byte.
bool HasBar(const char* s) noexcept {
  for (std::size_t i = 0; s[i] != '\0'; ++i) {
    // A CP932 trail byte can be 0x7C, the code of '|', so both bytes of a pair are stepped over
    // together.
    if (win32::IsCp932Lead(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0') {
      ++i;
    } else if (s[i] == '|') {
      return true;
    }
  }
  return false;
}

// A decimal field as atoi reads it.
i32 FieldNumber(std::string_view field) noexcept {
  // The field is a view into the file data without a NUL, which atoi needs. The caller must have
  // checked its length; an empty field gives 0.
  char digits[kNumberFieldMax + 1];
  std::memcpy(digits, field.data(), field.size());
  digits[field.size()] = '\0';
  return static_cast<i32>(std::atoi(digits));
}

// One line from `p`: the record, and where the next line starts.  False for
// a line of another shape.
bool ParseLine(const char* p, const char* end, FavRecord& out, const char*& next) noexcept {
  // For 000012,1,"A","v01","Hi" the commas are at 6 and 8, the quoted part starts at 9 and the
  // line ends at 23, so the next line starts at 25.
  std::string_view rest(p, static_cast<std::size_t>(end - p));
  const std::size_t comma1 = rest.find(',');
  if (comma1 == std::string_view::npos || comma1 > kNumberFieldMax) return false;
  const std::size_t comma2 = rest.find(',', comma1 + 1);
  if (comma2 == std::string_view::npos || comma2 - comma1 - 1 > kNumberFieldMax) return false;
  // The line ends at CR LF or at the end of the data; the fields sit between
  // its first and last quotes and split at "," so a quote inside the text
  // does not end it.
  std::size_t lineEnd = rest.find("\r\n", comma2 + 1);
  if (lineEnd == std::string_view::npos) lineEnd = rest.size();
  const std::string_view quoted = rest.substr(comma2 + 1, lineEnd - comma2 - 1);
  // The size test keeps a lone quote from passing as both the opening and the closing one, and
  // size() - 2 from wrapping.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  const std::size_t sep1 = inner.find("\",\"");
  if (sep1 == std::string_view::npos) return false;
  // The search resumes three bytes on, past the first separator. The text is whatever follows the
  // second one, so further separators stay inside it.
  const std::size_t sep2 = inner.find("\",\"", sep1 + 3);
  if (sep2 == std::string_view::npos) return false;
  const std::string_view name = inner.substr(0, sep1);
  const std::string_view voice = inner.substr(sep1 + 3, sep2 - sep1 - 3);
  const std::string_view text = inner.substr(sep2 + 3);
  // An overlong field makes the line malformed instead of being cut; equality is refused too, as
  // the terminator needs a byte.
  if (name.size() >= kFavNameSize || voice.size() >= kFavVoiceSize || text.size() >= kFavTextSize) return false;
  for (const std::string_view field : {name, voice, text}) {
    // A NUL inside a field would end the stored string early.
    if (field.find('\0') != std::string_view::npos) return false;
  }
  out = FavRecord{};
  out.number = FieldNumber(rest.substr(0, comma1));
  out.flag = static_cast<u8>(FieldNumber(rest.substr(comma1 + 1, comma2 - comma1 - 1)));
  CopyBytes(out.name, kFavNameSize, name);
  CopyBytes(out.voice, kFavVoiceSize, voice);
  CopyBytes(out.text, kFavTextSize, text);
  // A last line without CR LF sets next to the end of the data, which stops the loop in
  // AdvFavParse.
  next = p + (lineEnd + 2 <= rest.size() ? lineEnd + 2 : rest.size());
  return true;
}

}  // namespace

FavStore& AdvFavStore() noexcept { return g_favStore; }

void AdvFavCopyField(char* dest, std::size_t max, const char* src) noexcept {
  // The scan looks past the max - 1 bytes that can be copied, so that a lead byte in the last
  // place is seen with its trail byte and dropped. Cut at max - 1, it would look like a single
  // byte and be kept as half a character.
  CopyBytes(dest, max, std::string_view(src, strnlen(src, max + 1)));
}

// Scanning bytewise is enough: '<' and '>' lie below 0x40, where CP932 has no trail bytes. It can
// throw on allocation, which AdvFavAdd catches.
std::string AdvFavStripTags(const char* src) {
  std::string out;
  for (const char* p = src; *p != '\0';) {
    if (*p == '<') {
      const char* close = std::strchr(p, '>');
      if (close == nullptr) {
        out.append(p);
        break;
      }
      p = close + 1;
    } else {
      out.push_back(*p++);
    }
  }
  return out;
}

bool AdvFavIndexValid(i32 i) noexcept { return i >= 0 && i < g_favStore.count; }

i32 AdvFavAdd(i32 number, const char* name, const char* voice, const char* text) noexcept {
  FavStore& s = g_favStore;
  // Deleted records still count towards both limits until a sync drops them.
  if (s.count >= kFavRecords || s.count >= s.maximum) return -1;
  if (number < 0) {
    if (s.count == 0) {
      number = 0;
    } else {
      i32 largest = INT_MIN;
      // Deleted records take part as -1: numbers 3, -1 and 7 give 8, and a list of deleted ones
      // alone gives 0. A number chosen by the caller is not checked for duplicates.
      for (i32 i = 0; i < s.count; ++i) largest = s.records[i].number > largest ? s.records[i].number : largest;
      if (largest == INT_MAX) return -1;
      number = largest + 1;
    }
  }
  std::string cleaned;
  try {
    // Stripping comes before the record is touched, so a failed allocation leaves the list as it
    // was, and before the cut, so tags use up none of the 254 bytes.
    cleaned = AdvFavStripTags(text);
  } catch (...) {
    return -1;
  }
  FavRecord& r = s.records[s.count];
  r = FavRecord{};
  r.number = number;
  AdvFavCopyField(r.name, kFavNameSize, name);
  CopyBytes(r.text, kFavTextSize, cleaned);
  AdvFavCopyField(r.voice, kFavVoiceSize, voice);
  ++s.count;
  return number;
}

void AdvFavExpandMix(i32 i) noexcept {
  if (!AdvFavIndexValid(i)) return;
  FavRecord& r = g_favStore.records[i];
  // A bar means the voice was expanded before; going on would take the whole joined string for a
  // list name.
  if (HasBar(r.voice)) return;
  VoiceList list;
  if (!AdvVoiceListLoad(r.voice, list)) return;
  // Built apart from r.voice, as the copy back must not overlap its source. There is room for a
  // bar and a name for each of kVoiceListMembers members.
  char expanded[kFavVoiceSize * 2 + kVoiceListMembers * (kSoundNameSize + 1)];
  std::size_t n = std::strlen(r.voice);
  std::memcpy(expanded, r.voice, n);
  for (u32 m = 0; m < list.count; ++m) {
    char member[kSoundNameSize];
    std::memcpy(member, list.names[m], sizeof member);
    member[kSoundNameSize - 1] = '\0';
    AdvSoundNameUpper(member, kSoundNameSize);
    expanded[n++] = '|';
    const std::size_t len = std::strlen(member);
    std::memcpy(expanded + n, member, len);
    n += len;
  }
  expanded[n] = '\0';
  AdvFavCopyField(r.voice, kFavVoiceSize, expanded);
}

void AdvFavDelete(i32 i) noexcept {
  if (!AdvFavIndexValid(i)) return;
  g_favStore.records[i] = FavRecord{};
  // The number must be set after the clearing, which leaves it 0, a valid number that would be
  // written to the file.
  g_favStore.records[i].number = kFavDeleted;
}

void AdvFavSwap(i32 i, i32 j) noexcept {
  if (!AdvFavIndexValid(i) || !AdvFavIndexValid(j)) return;
  const FavRecord t = g_favStore.records[i];
  g_favStore.records[i] = g_favStore.records[j];
  g_favStore.records[j] = t;
}

i32 AdvFavFindByNumber(i32 number) noexcept {
  for (i32 i = 0; i < g_favStore.count; ++i) {
    if (g_favStore.records[i].number == number) return i;
  }
  return -1;
}

void AdvFavInit(const char* fileName) noexcept {
  // The clearing comes before the name is copied, so fileName must not point into the store.
  std::memset(&g_favStore, 0, sizeof g_favStore);
  if (fileName) AdvFavSetFileName(fileName);
}

void AdvFavSetFileName(const char* fileName) noexcept {
  AdvFavCopyField(g_favStore.fileName, kFavFileNameSize, fileName);
}

std::string AdvFavFormat() {
  std::string out;
  char line[32];
  for (i32 i = 0; i < g_favStore.count; ++i) {
    const FavRecord& r = g_favStore.records[i];
    // Leaves deleted records out, which is how a write and read back drops them.
    if (r.number < 0) continue;
    // Number 12 with flag 1 starts the line as 000012,1 and a comma and quote. Ten digits and a
    // three-digit flag still fit in 32 bytes.
    std::snprintf(line, sizeof line, "%06d,%1d,\"", static_cast<int>(r.number), static_cast<int>(r.flag));
    out += line;
    out += r.name;
    out += "\",\"";
    out += r.voice;
    out += "\",\"";
    out += r.text;
    out += "\"\r\n";
  }
  return out;
}

bool AdvFavWrite() noexcept {
  try {
    const std::string bytes = AdvFavFormat();
    return win32::AtomicWriteFile(g_favStore.fileName, bytes.data(), bytes.size());
  } catch (...) {
    return false;
  }
}

i32 AdvFavParse(const char* data, std::size_t size, bool& malformed) noexcept {
  malformed = false;
  FavStore& s = g_favStore;
  // The old list is given up here, even if the first line proves malformed. The maximum is not
  // consulted, so a file may load more records than it allows; lines past 1024 are ignored without
  // setting malformed.
  s.count = 0;
  const char* p = data;
  const char* end = data + size;
  while (s.count < kFavRecords && p < end) {
    FavRecord r;
    const char* next = p;
    if (!ParseLine(p, end, r, next)) {
      malformed = true;
      break;
    }
    s.records[s.count++] = r;
    p = next;
  }
  return s.count;
}

i32 AdvFavRead() noexcept {
  FavStore& s = g_favStore;
  if (s.fileName[0] == '\0') return -1;
  HANDLE h =
      CreateFileA(s.fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // A longer file is read up to this cap, and a line cut there is judged by ParseLine like
  // another.
  const std::size_t size = high != 0 || low > kFavFileMax ? kFavFileMax : low;
  std::string bytes;
  try {
    bytes.resize(size);
  } catch (...) {
    CloseHandle(h);
    return -1;
  }
  DWORD got = 0;
  // An empty file skips the read and parses zero bytes, giving an empty list and 0, not -1.
  const bool read = size == 0 || ReadFile(h, bytes.data(), static_cast<DWORD>(size), &got, nullptr);
  CloseHandle(h);
  if (!read) return -1;
  bool malformed = false;
  const i32 count = AdvFavParse(bytes.data(), got, malformed);
  if (malformed) QelDebugPrintf(0, 0, "favload error [%s]", s.fileName);
  return count;
}

void AdvFavSync() noexcept {
  if (g_favStore.fileName[0] == '\0') return;
  // Reading after a failed write would replace the list with the older file. After a good one,
  // numbers 5, -1, 9 become 5, 9, and the last record moves from index 2 to 1.
  if (AdvFavWrite()) AdvFavRead();
}
