// Fuzzes the "access.dat" reader.
//
// Whatever the file, the reader stays inside it, and the records it gives
// write out and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/access_data_format.h"

#include "fuzz_support.h"

using adv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<u8> file(data, data + size);
  std::vector<AccessRecord> records;
  u32 refused = 0;
  Check(AccessDataParse(file, records, &refused));
  Check(records.size() + refused == size / kAccessRecordBytes);
  for (const AccessRecord& r : records) Check(std::memchr(r.name, 0, sizeof r.name) != nullptr);

  std::vector<u8> out;
  Check(AccessDataSerialize(records, out));
  Check(out.size() == records.size() * kAccessRecordBytes);
  std::vector<AccessRecord> back;
  u32 refusedAgain = 1;
  Check(AccessDataParse(out, back, &refusedAgain));
  Check(refusedAgain == 0 && back.size() == records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    Check(std::memcmp(back[i].name, records[i].name, sizeof back[i].name) == 0);
    Check(back[i].flag == records[i].flag);
  }
  return 0;
}
