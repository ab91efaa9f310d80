#include "ui/tips_table.h"

#include <algorithm>
#include <utility>

namespace {

// Six tables of 49 characters, ten rows of five (the last four), a full-width
// space where a row has no character; the row is the byte offset / 10.
constexpr std::string_view kKanaTables[] = {
#include "ui/tips_kana_tables.inc"
};
constexpr std::size_t kKanaTableBytes = 98;

bool IsDouble(u8 c) noexcept { return c >= 0x80; }

// One field of the reader.  `pos` ends after the field's terminator.
class FieldReader {
 public:
  FieldReader(const u8* data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool done() const noexcept { return pos_ >= size_; }

  std::string next() {
    std::string field;
    bool seenWide = false;  // a double-byte character or a quote was seen
    bool forced = false;    // the byte after a comment is content whatever it is
    while (pos_ < size_) {
      const u8 c = data_[pos_];
      if (!forced) {
        if (c == ',' || c == '\r') break;
        if (c == '/' && pos_ + 1 < size_ && data_[pos_ + 1] == '/') {
          skipComment();
          forced = true;
          continue;
        }
      }
      forced = false;
      if (c == '"') {
        seenWide = true;
        ++pos_;
      } else if (IsDouble(c)) {
        seenWide = true;
        field.push_back(static_cast<char>(c));
        // A lead byte as the file's last byte stands alone.
        if (pos_ + 1 < size_) field.push_back(static_cast<char>(data_[pos_ + 1]));
        pos_ += 2;
      } else if ((c == ' ' || c == 0x08) && !seenWide) {
        ++pos_;
      } else {
        field.push_back(static_cast<char>(c));
        ++pos_;
      }
    }
    take(',');
    take('\r');
    take('\n');
    return field;
  }

 private:
  void take(u8 c) noexcept {
    if (pos_ < size_ && data_[pos_] == c) ++pos_;
  }

  // Up to and including the next LF, then one CR and one LF.
  void skipComment() noexcept {
    while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
    take('\n');
    take('\r');
    take('\n');
  }

  const u8* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The code units of a reading: a single byte as itself, a pair as its
// 16-bit code (a lead byte at the very end as itself).
u32 UnitAt(std::string_view s, std::size_t& i) noexcept {
  const u8 c = static_cast<u8>(s[i]);
  if (IsDouble(c) && i + 1 < s.size()) {
    const u32 unit = (u32{c} << 8) | static_cast<u8>(s[i + 1]);
    i += 2;
    return unit;
  }
  ++i;
  return c;
}

}  // namespace

TipsTable& AdvTipsTable() noexcept {
  static TipsTable table;
  return table;
}

std::vector<TipsRecord> AdvTipsCsvParse(const u8* data, std::size_t size) {
  std::vector<TipsRecord> records;
  if (data == nullptr) return records;
  FieldReader reader(data, size);
  std::string fields[4];
  int have = 0;
  while (!reader.done()) {
    fields[have++] = reader.next();
    if (have < 4) continue;
    have = 0;
    TipsRecord r;
    r.number = static_cast<i32>(records.size());
    r.key = std::move(fields[0]);
    r.reading = std::move(fields[1]);
    r.text2 = std::move(fields[2]);
    r.text3 = std::move(fields[3]);
    records.push_back(std::move(r));
  }
  return records;
}

i32 AdvTipsKanaRow(std::string_view reading) noexcept {
  // Only a double-byte first character is looked for, and only at character
  // starts: a lone "A" would otherwise match the second byte of a katakana.
  if (reading.size() < 2 || !IsDouble(static_cast<u8>(reading[0]))) return -1;
  const std::string_view first = reading.substr(0, 2);
  for (std::string_view table : kKanaTables) {
    for (std::size_t at = 0; at + 2 <= table.size() && at < kKanaTableBytes; at += 2) {
      if (table.substr(at, 2) == first) return static_cast<i32>(at / 10);
    }
  }
  return -1;
}

int AdvTipsReadingCompare(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const u32 x = UnitAt(a, i);
    const u32 y = UnitAt(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

namespace {

// A reading's code units as 16-bit big-endian pairs: byte order then is
// unit order, so a plain byte comparison (shorter prefix first) compares
// readings as AdvTipsReadingCompare does.
std::string SortKeyOf(std::string_view s) {
  std::string key;
  key.reserve(s.size() * 2);
  for (std::size_t i = 0; i < s.size();) {
    const u32 unit = UnitAt(s, i);
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  return key;
}

// What the loop moves: the key's first eight bytes decide most comparisons.
struct SortSlot {
  u64 head;
  u32 index;
};

}  // namespace

void AdvTipsSort(std::vector<TipsRecord>& records) noexcept {
  const std::size_t n = records.size();
  try {
    // The loop runs on small slots and the records move once at the end: the
    // same comparisons at the same positions give the same permutation.
    std::vector<std::string> keys(n);
    std::vector<SortSlot> slots(n);
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = SortKeyOf(records[i].reading);
      u64 head = 0;
      for (std::size_t b = 0; b < 8; ++b) head = (head << 8) | (b < keys[i].size() ? static_cast<u8>(keys[i][b]) : 0);
      slots[i] = {head, static_cast<u32>(i)};
    }
    auto below = [&](const SortSlot& a, const SortSlot& b) {
      if (a.head != b.head) return a.head < b.head;
      return keys[a.index] < keys[b.index];
    };
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (j != i && below(slots[i], slots[j])) std::swap(slots[i], slots[j]);
      }
    }
    std::vector<TipsRecord> sorted;
    sorted.reserve(n);
    for (const SortSlot& slot : slots) sorted.push_back(std::move(records[slot.index]));
    records = std::move(sorted);
    return;
  } catch (...) {
    // Out of memory: the same loop on the records themselves.
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      if (AdvTipsReadingCompare(records[i].reading, records[j].reading) < 0) std::swap(records[i], records[j]);
    }
  }
}

void AdvTipsFlagsApply(std::vector<TipsRecord>& records, const u8* data, std::size_t size) noexcept {
  if (data == nullptr) return;
  const std::size_t whole = std::min(records.size(), size / 2);
  for (std::size_t i = 0; i < whole; ++i) {
    records[i].flagA = static_cast<u8>(data[2 * i] - '0');
    records[i].flagB = static_cast<u8>(data[2 * i + 1] - '0');
  }
  // An odd last byte still carries the first flag of its record.
  if (whole < records.size() && size % 2 == 1) {
    records[whole].flagA = static_cast<u8>(data[size - 1] - '0');
  }
}

std::string AdvTipsFlagsBytes(const std::vector<TipsRecord>& records) {
  std::string out;
  out.reserve(records.size() * 2);
  for (const TipsRecord& r : records) {
    out.push_back(static_cast<char>('0' + r.flagA));
    out.push_back(static_cast<char>('0' + r.flagB));
  }
  return out;
}
