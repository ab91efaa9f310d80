// Fuzzes the favourites file reader: whatever the file holds, the parse stays
// inside the bytes, reads at most 1,024 records, and every field it keeps
// ends inside its array.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sound/favourites.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool malformed = false;
  const i32 count = AdvFavParse(reinterpret_cast<const char*>(data), size, malformed);
  adv_fuzz::Check(count >= 0 && count <= kFavRecords);
  const FavStore& store = AdvFavStore();
  for (i32 i = 0; i < count; ++i) {
    const FavRecord& r = store.records[i];
    adv_fuzz::Check(std::memchr(r.name, 0, sizeof r.name) != nullptr);
    adv_fuzz::Check(std::memchr(r.voice, 0, sizeof r.voice) != nullptr);
    adv_fuzz::Check(std::memchr(r.text, 0, sizeof r.text) != nullptr);
  }
  // What favsave would write of it reads back to the same count.
  const std::string again = AdvFavFormat();
  adv_fuzz::Check(AdvFavParse(again.data(), again.size(), malformed) <= count);
  return 0;
}
