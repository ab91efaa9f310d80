// The glossary ("tips") table: terms with their readings and two texts each,
// read from a comma-separated Shift-JIS file, with two seen-flags per term
// kept in a small file of their own.  Plain functions over plain data, so the
// reader, the kana rows and the sort can be tested and fuzzed on their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

struct TipsRecord {
  i32 number = 0;  // position in the file; kept by the sort
  std::string key;
  std::string reading;
  std::string text2;
  std::string text3;
  i32 kanaRow = 0;  // syllabary row of the reading's first character, -1 none
  u8 flagA = 0;
  u8 flagB = 0;
};

// The process-wide table: empty at start, replaced by every good read.
struct TipsTable {
  i32 count = 0;
  std::string flagPath;  // CP932 Windows path as the script gave it
  std::vector<TipsRecord> records;
};

TipsTable& AdvTipsTable() noexcept;

// Reads every complete record of the file's bytes, numbered in file order;
// an incomplete last record is dropped.  Never reads outside the data.
std::vector<TipsRecord> AdvTipsCsvParse(const u8* data, std::size_t size);

// The syllabary row (0..9) of the reading's first character, -1 when it is
// no kana of the tables (or no double-byte character at all).
i32 AdvTipsKanaRow(std::string_view reading) noexcept;

// Below zero when a sorts before b: character by character, a double-byte
// character as its 16-bit code, a shorter prefix first.
int AdvTipsReadingCompare(std::string_view a, std::string_view b) noexcept;

// Sorts by reading with the table's own exchange double loop: the order of
// equal readings is visible to scripts, so no other sort may stand in.
void AdvTipsSort(std::vector<TipsRecord>& records) noexcept;

// Flag bytes: '0' + flagA, '0' + flagB per record, in table order.  Records
// beyond a short file keep their flags.
void AdvTipsFlagsApply(std::vector<TipsRecord>& records, const u8* data, std::size_t size) noexcept;
std::string AdvTipsFlagsBytes(const std::vector<TipsRecord>& records);
