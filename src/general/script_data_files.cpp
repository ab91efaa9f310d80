/*
 * Compiles script text into a binary image and serves the opened images to a script by handle.
 * Compilation cleans the text first, then splits it into pieces, collecting words and string
 * entries apart and joining them at the end. AdvDataFileOpen copies that image into a record on
 * the context's list, so the caller's vector is no longer needed afterwards. AdvDataFileFind turns
 * a handle back into its record, whose position AdvDataFileSeek and AdvDataFileRead share. A word
 * read this way can go to AdvDataFileString, which looks it up in the same record without moving
 * the position.
 */
#include "general/script_data_files.h"

#include <cstring>

#include "core/operands.h"
#include "core/script_memory.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"

namespace {

// LF is missing here because Clean keeps it as a separator; CR counts as blank, so CR LF shrinks
// to LF.
bool IsBlank(u8 c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The clean-up pass: white space outside quotes dropped, empty lines gone,
// "//" comments removed with their line ends, quoted stretches kept whole.
// Ends at the first NUL.
void Clean(const u8* raw, std::size_t size, std::vector<u8>& out) {
  out.clear();
  out.reserve(size);
  bool wroteSinceLf = false;
  std::size_t i = 0;
  while (i < size) {
    const u8 c = raw[i];
    if (c == 0) break;
    if (c == '"') {
      const void* close = std::memchr(raw + i + 1, '"', size - i - 1);
      // An unclosed quote runs to the end of the input, line ends included.
      std::size_t end = close != nullptr ? static_cast<std::size_t>(static_cast<const u8*>(close) - raw) + 1 : size;
      const void* nul = std::memchr(raw + i, 0, end - i);
      const bool stop = nul != nullptr;
      if (stop) end = static_cast<std::size_t>(static_cast<const u8*>(nul) - raw);
      out.insert(out.end(), raw + i, raw + end);
      wroteSinceLf = true;
      if (stop) break;
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < size && raw[i + 1] == '/') {
      // To the line end, which goes with the comment: CR LF, CR or LF.
      i += 2;
      while (i < size && raw[i] != '\r' && raw[i] != '\n' && raw[i] != 0) ++i;
      if (i < size && raw[i] == '\r') ++i;
      // With its line end gone, a commented line runs on into the next: "5, // five", LF, "6"
      // becomes "5,6".
      if (i < size && raw[i] == '\n') ++i;
      continue;
    }
    if (c == '\n') {
      if (wroteSinceLf) out.push_back('\n');
      wroteSinceLf = false;
      ++i;
      continue;
    }
    if (!IsBlank(c)) {
      out.push_back(c);
      wroteSinceLf = true;
    }
    ++i;
  }
}

// An optional sign, then decimal digits up to the first other byte; wraps.
i32 ParseNumber(const u8* p, const u8* end) noexcept {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  u32 value = 0;
  // Unsigned arithmetic keeps overflow defined: "4294967295" gives -1. "12ab" gives 12, and a
  // piece without leading digits gives 0.
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10u + (*p - '0');
  return static_cast<i32>(negative ? 0u - value : value);
}

void PutLe32(std::vector<u8>& v, u32 x) {
  const u8 b[4] = {static_cast<u8>(x), static_cast<u8>(x >> 8), static_cast<u8>(x >> 16), static_cast<u8>(x >> 24)};
  v.insert(v.end(), b, b + 4);
}

bool IsLead(u8 c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Handles are small ids, never 0, never one in use.
u32 g_nextHandle = 1;

}  // namespace

void AdvDataFileCompile(const u8* raw, std::size_t size, std::vector<u8>& image, u32& wordBytes) {
  std::vector<u8> text;
  Clean(raw, size, text);
  std::vector<u8> words;
  std::vector<u8> strings;
  // Enough for one-byte pieces: "1,2,3" has 5 bytes and reserves 12, three words. Empty pieces can
  // need more, and the vector then grows.
  words.reserve(text.size() / 2 * 4 + 4);
  const u8* p = text.data();
  const u8* const end = p + text.size();
  while (p < end) {
    const u8* sep = p;
    while (sep < end && *sep != ',' && *sep != '\n') ++sep;
    // A longer piece keeps its first 512 bytes; the rest up to the separator is dropped.
    const u8* tokenEnd = sep - p > static_cast<std::ptrdiff_t>(kDataFileTokenMax) ? p + kDataFileTokenMax : sep;
    if (p < tokenEnd && *p == '"') {
      const u8* s = p + 1;
      const void* close = std::memchr(s, '"', static_cast<std::size_t>(tokenEnd - s));
      std::size_t n = close != nullptr ? static_cast<std::size_t>(static_cast<const u8*>(close) - s)
                                       : static_cast<std::size_t>(tokenEnd - s);
      if (n > kDataFileStringMax) n = kDataFileStringMax;
      // Offsets count from the start of the string area, as the size of the word array is still
      // unknown. For the strings "ab" and "c" the words are 0x80000000 and 0x80000004: two length
      // bytes and two text bytes precede the second entry.
      PutLe32(words, kDataFileStringBit | static_cast<u32>(strings.size()));
      strings.push_back(static_cast<u8>(n));
      strings.push_back(static_cast<u8>(n >> 8));
      strings.insert(strings.end(), s, s + n);
    } else {
      // An empty piece becomes the word 0, so "1,,2" gives 1, 0, 2; a separator at the very end
      // adds no word.
      PutLe32(words, static_cast<u32>(ParseNumber(p, tokenEnd)));
    }
    p = sep + 1;
  }
  // Taken before the move, which leaves the size of words unspecified.
  wordBytes = static_cast<u32>(words.size());
  image = std::move(words);
  image.insert(image.end(), strings.begin(), strings.end());
}

bool AdvDataFileRead(ScriptDataFile& f, i32* temp, i32 w, i32 n) noexcept {
  // In 64 bits: a negative count or a position near 2^32 must not wrap past the checks.
  if (w < 0 || n < 0 || static_cast<i64>(w) + n > kMemoryFrameWords) return false;
  if (f.pos > f.wordBytes || u64{f.pos} + 4 * static_cast<u64>(n) > f.wordBytes) return false;
  for (i32 i = 0; i < n; ++i) temp[w + i] = static_cast<i32>(adv::detail::LoadLe32(f.data + f.pos + 4 * i));
  f.pos += 4 * static_cast<u32>(n);
  return true;
}

void AdvDataFileSeek(ScriptDataFile& f, i32 k, i32 origin) noexcept {
  // Unsigned, so a negative k steps back by wrapping: -1 gives 0xFFFFFFFC, which added to position
  // 8 leaves 4.
  const u32 step = 4u * static_cast<u32>(k);
  switch (origin) {
    case 0: f.pos = step; break;
    case 1: f.pos += step; break;
    case 2: f.pos = f.totalBytes + step; break;
    default: break;
  }
}

bool AdvDataFileString(const ScriptDataFile& f, u32 word, char* dest, std::size_t capacity) noexcept {
  if (capacity == 0) return false;
  dest[0] = '\0';
  if ((word & kDataFileStringBit) == 0) return false;
  // Negative numbers carry the string bit too; -1 asks for offset 0x7FFFFFFF, which the bounds
  // checks refuse in any image smaller than that. The 64-bit sum cannot wrap past them.
  const u64 at = u64{f.wordBytes} + (word & ~kDataFileStringBit);
  if (at + 2 > f.totalBytes) return false;
  const u32 n = f.data[at] | u32{f.data[at + 1]} << 8;
  if (at + 2 + n > f.totalBytes) return false;
  const char* s = reinterpret_cast<const char*>(f.data + at + 2);
  std::size_t k = 0;
  while (k < n && k + 1 < capacity) {
    // A lead byte that ends the entry counts as one byte, so k never passes n. With capacity 4 and
    // two double-byte characters, the first fits with the NUL and the second would need 5 bytes,
    // so 2 are copied.
    const std::size_t step = IsLead(static_cast<u8>(s[k])) && k + 1 < n ? 2 : 1;
    if (k + step + 1 > capacity) break;
    k += step;
  }
  std::memcpy(dest, s, k);
  dest[k] = '\0';
  return true;
}

u32 AdvDataFileOpen(GameContext& ctx, const std::vector<u8>& image, u32 wordBytes) noexcept {
  if (ctx.openFiles == 0) return 0;
  auto* f = static_cast<ScriptDataFile*>(QelMemoryAlloc(sizeof(ScriptDataFile)));
  if (f == nullptr) return 0;
  // One byte more than the image, so an empty file still gets a block of its own.
  f->data = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(image.size() + 1)));
  if (f->data == nullptr) {
    QelMemoryFree(f);
    return 0;
  }
  if (!image.empty()) std::memcpy(f->data, image.data(), image.size());
  f->pos = 0;
  f->totalBytes = static_cast<u32>(image.size());
  f->wordBytes = wordBytes;
  // The counter may wrap, hence the tests for 0 and for handles still open. The new record is not
  // on the list yet, so it cannot match itself.
  do {
    f->handle = g_nextHandle++;
  } while (f->handle == 0 || AdvDataFileFind(ctx, f->handle) != nullptr);
  // The record is complete before it joins the list; if the push fails, both blocks are still
  // owned here and must be freed.
  if (!QelListPush(ctx.openFiles, f, kDataFileListTag)) {
    QelMemoryFree(f->data);
    QelMemoryFree(f);
    return 0;
  }
  return f->handle;
}

ScriptDataFile* AdvDataFileFind(GameContext& ctx, u32 handle) noexcept {
  if (handle == 0 || ctx.openFiles == 0) return nullptr;
  QelListIter it{};
  for (void* p = QelListFind(ctx.openFiles, kDataFileListTag, &it); p != nullptr; p = QelListFindNext(&it)) {
    auto* f = static_cast<ScriptDataFile*>(p);
    if (f->handle == handle) return f;
  }
  return nullptr;
}

void AdvDataFileClose(GameContext& ctx, ScriptDataFile* f) noexcept {
  if (f == nullptr) return;
  // Unlinked before it is freed, so a later search cannot reach a dead record; the caller's
  // pointer is invalid from here on.
  QelListDelete(ctx.openFiles, f);
  QelMemoryFree(f->data);
  QelMemoryFree(f);
}

void AdvOpenFileListRelease(GameContext& ctx) noexcept {
  if (ctx.openFiles == 0) return;
  // Entries are popped whatever their tag and treated as ScriptDataFile, so the list must hold
  // nothing else.
  while (void* entry = QelListPopFirst(ctx.openFiles)) {
    auto* f = static_cast<ScriptDataFile*>(entry);
    QelMemoryFree(f->data);
    QelMemoryFree(f);
  }
  QelListRelease(ctx.openFiles);
  // Makes a second release do nothing, and AdvDataFileOpen and AdvDataFileFind return 0 and null
  // until a new list is set.
  ctx.openFiles = 0;
}
