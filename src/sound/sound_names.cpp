/*
 * Copies, measures, compares and upper-cases sound names without splitting two-byte characters.
 * The copy tests the Shift-JIS lead ranges, while the case-folding code takes any byte of 0x80 or
 * more as the first of a pair.
 */
#include "sound/sound_names.h"

#include <cstring>

namespace {

bool LeadByte(unsigned char c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char Upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void AdvSoundNameCopy(char (&dst)[kSoundNameSize], const char* src) noexcept {
  std::memset(dst, 0, sizeof dst);
  if (src == nullptr) return;
  std::size_t n = 0;
  while (n < kSoundNameSize - 1 && src[n] != '\0') {
    // With a lead byte at index 30 the trail would land on 31, the terminator's place, so the copy
    // ends with 30 bytes.
    if (LeadByte(static_cast<unsigned char>(src[n]))) {
      // A lead byte whose trail would not fit (or is missing) is dropped.
      if (n + 1 >= kSoundNameSize - 1 || src[n + 1] == '\0') break;
      n += 2;
      continue;
    }
    ++n;
  }
  std::memcpy(dst, src, n);
}

std::size_t AdvSoundNameLength(const char (&field)[kSoundNameSize]) noexcept {
  std::size_t n = 0;
  while (n < kSoundNameSize - 1 && field[n] != '\0') ++n;
  return n;
}

bool AdvSoundPrefixIs(const char (&prefix)[kSoundNameSize], const char* name, bool foldCase) noexcept {
  if (name == nullptr) return false;
  const std::size_t n = AdvSoundNameLength(prefix);
  bool exactNext = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char p = prefix[i];
    const char c = name[i];
    // The name is shorter than the prefix; stopping here also keeps the loop from reading past its
    // NUL.
    if (c == '\0') return false;
    if (!foldCase || exactNext) {
      if (p != c) return false;
      exactNext = false;
      continue;
    }
    if (Upper(p) != Upper(c)) return false;
    // A trail byte can have the value of an ASCII letter, and folding it would match two different
    // characters.
    exactNext = static_cast<unsigned char>(p) >= 0x80;
  }
  return true;
}

void AdvSoundNameUpper(char* name, std::size_t size) noexcept {
  if (name == nullptr) return;
  for (std::size_t i = 0; i < size && name[i] != '\0'; ++i) {
    if (static_cast<unsigned char>(name[i]) >= 0x80) {
      ++i;  // the trail byte stays as it is
      continue;
    }
    name[i] = Upper(name[i]);
  }
}
