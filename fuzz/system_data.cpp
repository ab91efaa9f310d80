// Fuzzes the "system.dat" reader.
//
// Input: two little-endian u16 counts (Text.dat, File.dat), then the file.
// Whatever the file, the reader stays inside it and gives arrays at least as
// large as the counts need; what it gives writes out and reads back whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/system_data_format.h"

#include "fuzz_support.h"

using adv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const u32 textCount = u32{data[0]} | u32{data[1]} << 8;
  const u32 fileCount = u32{data[2]} | u32{data[3]} << 8;
  // An exact copy, so that a read past the file is a read past the heap block.
  const std::vector<u8> file(data + 4, data + size);

  SystemData d;
  const SystemDataParseResult r = SystemDataParse(file, 0x1234, textCount, fileCount, d);
  Check(r.status != SystemDataStatus::NoMemory);
  Check((r.status == SystemDataStatus::Ok) == (r.reason == nullptr));
  Check(d.readText.size() >= SystemReadTextBytes(textCount));
  Check(d.access.size() >= SystemAccessBytes(fileCount));
  Check(d.readText.size() <= file.size() + SystemReadTextBytes(textCount));
  Check(d.access.size() <= file.size() + SystemAccessBytes(fileCount));

  std::vector<u8> out;
  Check(SystemDataSerialize(d, out));
  Check(out.size() == kSystemDataMinBytes + d.readText.size() + d.access.size());
  SystemData back;
  const SystemDataParseResult again = SystemDataParse(out, 0x5678, textCount, fileCount, back);
  Check(again.status == SystemDataStatus::Ok);
  Check(back == d);

  // Bit accesses at the array's edges and far beyond it.
  for (u32 n : {0u, textCount, static_cast<u32>(d.readText.size()) * 8, 0xFFFFFFFFu}) {
    SystemReadBitSet(d.readText, n);
    SystemReadBitTest(d.readText, n);
  }
  for (u32 n : {0u, fileCount, static_cast<u32>(d.access.size()) * 4, 0xFFFFFFFFu}) {
    SystemAccessStateApply(d.access, n, AccessTransition::MarkUsed);
    SystemAccessStateGet(d.access, n);
  }
  return 0;
}
