// Fuzzes the glossary reader on any file bytes: every field stays inside the
// data, the kana rows and the sort take whatever readings come out, and the
// flag bytes of any file apply to the records without a read past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "ui/tips_table.h"

using adv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte splits the input into the glossary and a flag file.
  if (size < 1) return 0;
  const std::size_t flagBytes = std::min<std::size_t>(data[0], size - 1);
  const std::size_t csvBytes = size - 1 - flagBytes;
  // Exact-size copies, so a read past either is caught.
  auto csv = std::make_unique<u8[]>(csvBytes + 1);
  std::memcpy(csv.get(), data + 1, csvBytes);
  auto flags = std::make_unique<u8[]>(flagBytes + 1);
  std::memcpy(flags.get(), data + 1 + csvBytes, flagBytes);

  std::vector<TipsRecord> records = AdvTipsCsvParse(csv.get(), csvBytes);
  std::size_t total = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TipsRecord& r = records[i];
    Check(r.number == static_cast<i32>(i));
    total += r.key.size() + r.reading.size() + r.text2.size() + r.text3.size();
    const i32 row = AdvTipsKanaRow(r.reading);
    Check(row >= -1 && row <= 9);
  }
  // Fields only ever hold bytes of the data (a lone lead byte at the end is
  // its own byte).
  Check(total <= csvBytes);
  AdvTipsFlagsApply(records, flags.get(), flagBytes);
  if (records.size() <= 256) AdvTipsSort(records);
  for (std::size_t i = 1; i < records.size() && records.size() <= 256; ++i) {
    Check(AdvTipsReadingCompare(records[i - 1].reading, records[i].reading) <= 0);
  }
  Check(AdvTipsFlagsBytes(records).size() == records.size() * 2);
  return 0;
}
