/*
 * Parses, checks and writes Script.src and the four list files as byte spans in memory. A loaded
 * list file goes through PrepareListFile first, which decodes its body in place; CheckListFile and
 * the lookups then expect a plain body. The lookups bound each access by the size of the span and
 * not by the count in the header, and give problems back as text or false without logging. The
 * writers build the same layouts: a blank header, the body, then the count and the optional
 * scrambling.
 */
#include "core/script_files.h"

#include <algorithm>
#include <cstring>

#include "core/scrambler.h"
#include "platform/byte_io.h"

namespace adv {
namespace {

constexpr u8 kScriptMagic[4] = {'S', 'v', '2', '0'};

// Callers make sure that four bytes lie at `at` before they call this.
u32 U32At(std::span<const u8> bytes, std::size_t at) noexcept {
  ByteReader r(bytes);
  r.seek(at);
  return r.u32();
}

// Completes what StartList began. The mark and the count sit in the 16 header bytes, which are not
// scrambled, so ParseListHeader can read both before anything is decoded.
std::vector<u8> FinishList(ByteWriter& w, u32 count, bool scramble) {
  w.patchU32(12, count);
  std::vector<u8> out = w.take();
  if (scramble) {
    out[0] = kScrambledMark;
    AdvDataScramble(out.data() + kListHeaderSize, static_cast<u32>(out.size() - kListHeaderSize));
  }
  return out;
}

// The header is reserved as zeros because FinishList fills in the count at offset 12 once the body
// is written.
ByteWriter StartList() {
  ByteWriter w;
  for (u32 i = 0; i < kListHeaderSize; ++i) w.u8(0);
  return w;
}

std::string Describe(ListKind kind, const std::string& what) { return std::string(ListFileName(kind)) + ": " + what; }

}  // namespace

const char* ParseScriptSrc(std::span<const u8> file, ScriptSrcInfo& info) noexcept {
  info = {};
  if (file.size() < kScriptSrcHeaderSize) return "Script.src is shorter than its 12-byte header";
  ByteReader r(file);
  auto magic = r.bytes(4);
  info.stamp = r.u32();
  info.entry = r.u32();
  // The fields are filled before the checks below, so a file refused by one of them still shows
  // its stamp, entry and word count.
  info.codeWords = static_cast<u32>((file.size() - kScriptSrcHeaderSize) / 4);
  if (std::memcmp(magic.data(), kScriptMagic, 4) != 0) return "Script.src does not begin with \"Sv20\"";
  if (file.size() % 4 != 0) return "Script.src is not a whole number of words";
  if (file.size() > 0xFFFFFFFFu) return "Script.src is larger than 4 GiB";
  if (info.codeWords == 0) return "Script.src holds no code";
  // At least one whole code word is present by now, so this is the offset of the last one. In a
  // 20-byte file the entry may be 12 or 16.
  const u64 last = file.size() - 4;
  if (info.entry < kScriptSrcHeaderSize || info.entry > last) return "the entry of Script.src lies outside the code";
  if ((info.entry - kScriptSrcHeaderSize) % 4 != 0) return "the entry of Script.src is not on a code word";
  return nullptr;
}

const char* ParseListHeader(std::span<const u8> file, ListFileHeader& header) noexcept {
  header = {};
  if (file.size() < kListHeaderSize) return "the list file is shorter than its 16-byte header";
  header.scrambled = file[0] == kScrambledMark;
  header.count = U32At(file, 12);
  return nullptr;
}

// Call this once per loaded buffer: the mark in byte 0 stays set after decoding, so a second call
// would run the descrambler over plain data. The header check comes first and keeps the body
// length from wrapping.
const char* PrepareListFile(std::span<u8> file, ListFileHeader& header) noexcept {
  if (const char* problem = ParseListHeader(file, header)) return problem;
  if (file.size() > 0xFFFFFFFFu) return "the list file is larger than 4 GiB";
  if (header.scrambled)
    AdvDataDescramble(file.data() + kListHeaderSize, static_cast<u32>(file.size() - kListHeaderSize));
  return nullptr;
}

const char* ListFileName(ListKind kind) noexcept {
  switch (kind) {
    case ListKind::kFile: return "File.dat";
    case ListKind::kText: return "Text.dat";
    case ListKind::kMem: return "Mem.dat";
    case ListKind::kPoint: return "Point.dat";
  }
  return "list file";
}

// An empty string means that the file passed. The fixed-size kinds are checked by division;
// Text.dat has entries of varying length and must be walked from start to end.
std::string CheckListFile(ListKind kind, std::span<const u8> file) {
  ListFileHeader header;
  if (const char* problem = ParseListHeader(file, header)) return Describe(kind, problem);
  const std::size_t body = file.size() - kListHeaderSize;
  const u32 recordSize = kind == ListKind::kFile ? kFileRecordSize : 4;
  if (kind != ListKind::kText) {
    if (body % recordSize != 0)
      return Describe(kind, std::to_string(body % recordSize) + " bytes after the last whole record");
    const u64 records = body / recordSize;
    if (records != header.count)
      return Describe(kind, "the header counts " + std::to_string(header.count) + " records, the file holds " +
                                std::to_string(records));
    if (kind == ListKind::kFile) {
      for (u64 i = 1; i < records; ++i) {
        const u8* prev = file.data() + kListHeaderSize + (i - 1) * kFileRecordSize;
        // Each record must be strictly greater than the one before it, which refuses duplicates
        // too. AdvFileListFind needs this order for its binary search.
        if (std::memcmp(prev, prev + kFileRecordSize, kFileRecordSize) >= 0)
          return Describe(kind, "record " + std::to_string(i) + " is out of order");
      }
    }
    return {};
  }
  u64 entries = 0;
  std::size_t pos = kListHeaderSize;
  while (pos < file.size()) {
    // The smallest entry is 5 bytes: textNo and the NUL of an empty text.
    if (file.size() - pos < 5)
      return Describe(kind, "the entry at offset " + std::to_string(pos) + " is cut off by the end of the file");
    const u8* text = file.data() + pos + 4;
    // The search starts after textNo, whose own bytes may be zero. For "ab" at offset 16 the text
    // starts at 20, the NUL is at 22 and the next entry begins at 23.
    const u8* nul = static_cast<const u8*>(std::memchr(text, 0, file.size() - pos - 4));
    if (nul == nullptr)
      return Describe(kind, "the entry at offset " + std::to_string(pos) + " has no terminating NUL");
    pos = static_cast<std::size_t>(nul - file.data()) + 1;
    ++entries;
  }
  if (entries != header.count)
    return Describe(kind, "the header counts " + std::to_string(header.count) + " texts, the file holds " +
                              std::to_string(entries));
  return {};
}

// Bytes after the last whole record are not counted, and a file shorter than the header has 0
// records instead of a wrapped difference.
u32 FileDatRecordCount(std::span<const u8> fileDat) noexcept {
  return fileDat.size() < kListHeaderSize ? 0 : static_cast<u32>((fileDat.size() - kListHeaderSize) / kFileRecordSize);
}
u32 MemDatWordCount(std::span<const u8> memDat) noexcept {
  return memDat.size() < kListHeaderSize ? 0 : static_cast<u32>((memDat.size() - kListHeaderSize) / 4);
}
u32 PointDatLabelCount(std::span<const u8> pointDat) noexcept {
  return pointDat.size() < kListHeaderSize ? 0 : static_cast<u32>((pointDat.size() - kListHeaderSize) / 4);
}

LabelOffset ScriptLabelOffset(std::span<const u8> pointDat, u32 label) noexcept {
  if (label == 0) return {};
  // Label n reads bytes size - 4n .. size - 4n + 3, which must lie after the header.
  if (label > PointDatLabelCount(pointDat)) return {0, "label beyond Point.dat"};
  // Labels count back from the end of the file. In a 28-byte file with three labels, label 1 is
  // read at 24 and label 3 at 16.
  return {U32At(pointDat, pointDat.size() - std::size_t{label} * 4), nullptr};
}

const char* ScriptTextAt(std::span<const u8> textDat, u32 value, std::span<u8> dest) noexcept {
  // Clearing comes first so that each refusal below leaves zeros, and so that the bytes after a
  // short text are zero.
  std::fill(dest.begin(), dest.end(), u8{0});
  if (value == kValueNone || dest.empty()) return nullptr;
  if ((value & kValueRegisterBit) != 0) return "a string register is not a Text.dat value";
  if (value < kListHeaderSize) return value < textDat.size() ? "text offset inside the Text.dat header"
                                                             : "text offset past the end of Text.dat";
  if (value >= textDat.size()) return "text offset past the end of Text.dat";
  // textNo, then the text up to and including its NUL; the file's end cuts it.
  const std::size_t avail = textDat.size() - value;
  std::size_t n = std::min<std::size_t>(avail, 4);
  if (avail > 4) {
    const u8* text = textDat.data() + value + 4;
    const u8* nul = static_cast<const u8*>(std::memchr(text, 0, avail - 4));
    // The length covers textNo, text and NUL: for "ab" at offset 16 the NUL is at 22, so n is 22 +
    // 1 - 16 = 7.
    n = nul != nullptr ? static_cast<std::size_t>(nul - textDat.data()) + 1 - value : avail;
  }
  n = std::min(n, dest.size());
  std::memcpy(dest.data(), textDat.data() + value, n);
  // A text cut by `dest` or by the end of the file has no NUL of its own, so the last byte is
  // forced to 0.
  dest.back() = 0;
  return nullptr;
}

// Unlike ScriptTextAt this copies nothing: view.text points into textDat, which must outlive it.
// Without a NUL the text runs to the end of the file and `terminated` is false.
bool ScriptTextView(std::span<const u8> textDat, u32 offset, TextView& view) noexcept {
  view = {};
  if (offset < kListHeaderSize || offset >= textDat.size() || textDat.size() - offset < 4) return false;
  view.textNo = U32At(textDat, offset);
  const char* text = reinterpret_cast<const char*>(textDat.data()) + offset + 4;
  const std::size_t avail = textDat.size() - offset - 4;
  const void* nul = std::memchr(text, 0, avail);
  view.terminated = nul != nullptr;
  view.text = std::string_view(text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                                    : avail);
  return true;
}

const char* ScriptFileRecord(std::span<const u8> fileDat, u32 value, std::span<u8, 32> dest) noexcept {
  std::fill(dest.begin(), dest.end(), u8{0});
  if (value == kValueNone || value == kValueScratch) return nullptr;
  if ((value & kValueRegisterBit) != 0) return "a string register is not a File.dat value";
  // The check comes before the address is formed. Record 2, for example, starts at 16 + 2 * 32 =
  // 80.
  if (value >= FileDatRecordCount(fileDat)) return "file index beyond File.dat";
  std::memcpy(dest.data(), fileDat.data() + kListHeaderSize + std::size_t{value} * kFileRecordSize, kFileRecordSize);
  return nullptr;
}

bool IsHttpName(std::string_view name) noexcept { return name.starts_with("http"); }

bool FileNameFromText(std::string_view name, std::span<u8, 32> dest) noexcept {
  std::fill(dest.begin(), dest.end(), u8{0});
  // Without a NUL, find gives npos, and the minimum keeps the whole name.
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  // At most 31 bytes are accepted, so the cleared `dest` keeps at least one NUL after the name.
  if (name.size() >= kFileRecordSize) return false;
  std::memcpy(dest.data(), name.data(), name.size());
  // Tested before upper-casing, and only in lower case: "HTTP" is handled as an ordinary file
  // name.
  if (IsHttpName(name)) return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const u8 b = dest[i];
    if (b >= 0x80) {
      // That second byte can lie in a..z: 0x83 0x61 0x62 becomes 0x83 0x61 0x42. If the name ends
      // on a high byte, the extra step only ends the loop.
      ++i;  // the second byte of a double-byte character is never changed
    } else if (b >= 'a' && b <= 'z') {
      dest[i] = static_cast<u8>(b - 'a' + 'A');
    }
  }
  return true;
}

bool MemDatWord(std::span<const u8> memDat, u32 n, u32& word) noexcept {
  word = 0;
  if (n >= MemDatWordCount(memDat)) return false;
  word = U32At(memDat, kListHeaderSize + std::size_t{n} * 4);
  return true;
}

// `entry` is a byte offset from the start of the file, so the first code word is 12. Nothing is
// checked here; ParseScriptSrc refuses an entry outside the code and a file without code.
std::vector<u8> WriteScriptSrc(u32 stamp, u32 entry, std::span<const u32> code) {
  ByteWriter w;
  w.bytes(kScriptMagic);
  w.u32(stamp);
  w.u32(entry);
  for (u32 word : code) w.u32(word);
  return w.take();
}

// Records are written in the order given, so the caller must sort them bytewise and without
// duplicates for CheckListFile and AdvFileListFind.
std::vector<u8> WriteFileDat(std::span<const FileRecord> records, bool scramble) {
  ByteWriter w = StartList();
  for (const FileRecord& r : records) w.bytes(r);
  return FinishList(w, static_cast<u32>(records.size()), scramble);
}

std::vector<u8> WriteTextDat(std::span<const TextEntry> entries, bool scramble, std::vector<u32>* offsets) {
  ByteWriter w = StartList();
  if (offsets != nullptr) offsets->clear();
  for (const TextEntry& e : entries) {
    // Taken before the entry is written, so it is the value ScriptTextAt accepts for this text.
    // The first is 16; after a text "ab" the next is 23.
    if (offsets != nullptr) offsets->push_back(static_cast<u32>(w.size()));
    w.u32(e.textNo);
    w.text(e.text);
    w.u8(0);
  }
  return FinishList(w, static_cast<u32>(entries.size()), scramble);
}

std::vector<u8> WriteMemDat(std::span<const u32> words, bool scramble) {
  ByteWriter w = StartList();
  for (u32 word : words) w.u32(word);
  return FinishList(w, static_cast<u32>(words.size()), scramble);
}

std::vector<u8> WritePointDat(std::span<const u32> labelOffsets, bool scramble) {
  ByteWriter w = StartList();
  // Written backwards to match ScriptLabelOffset: labelOffsets[0] is label 1 and must be the last
  // word. {0, 40, 96} is stored as 96, 40, 0, and label 2, eight bytes before the end, reads 40.
  for (std::size_t i = labelOffsets.size(); i-- > 0;) w.u32(labelOffsets[i]);
  return FinishList(w, static_cast<u32>(labelOffsets.size()), scramble);
}

}  // namespace adv

// Binary search over the half-open range lo..hi, giving the record index or -1. All 32 bytes are
// compared, so `name` must be padded and upper-cased as FileNameFromText leaves it, and the body
// must already be decoded.
i32 AdvFileListFind(std::span<const u8> fileDat, std::span<const u8, 32> name) noexcept {
  u32 lo = 0;
  u32 hi = adv::FileDatRecordCount(fileDat);
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    const u8* record = fileDat.data() + adv::kListHeaderSize + std::size_t{mid} * adv::kFileRecordSize;
    const int c = std::memcmp(record, name.data(), adv::kFileRecordSize);
    if (c == 0) return static_cast<i32>(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}
