// Fuzzes the picture table "graphic.dat": loading whole files (plain or "$"
// scrambled) and looking names up in every group.
//
// Lookups use names of every first byte and the keys the input's records
// would have, so that groups the index claims are walked.  Whatever the
// index says, a lookup reads only inside the file and every name it hands
// back is NUL-terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/pictures.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;

void CheckRecord(const GraphicDatRecord& r) {
  Check(strnlen(r.key, sizeof r.key) < sizeof r.key);
  Check(strnlen(r.file, sizeof r.file) < sizeof r.file);
  Check(strnlen(r.anime, sizeof r.anime) < sizeof r.anime);
}

void Lookup(const char* name) {
  GraphicDatRecord r;
  std::memset(&r, 0xAA, sizeof r);
  if (AdvGraphicDatFind(name, &r) == 0) {
    Check(r.flags == 0 && r.key[0] == '\0');
    return;
  }
  CheckRecord(r);
  Check(std::memcmp(r.key, name, strnlen(name, 32)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const u32 loaded = AdvGraphicDatLoadBytes(data, static_cast<u32>(size));
  Check(loaded == (size >= kGraphicDatRecordsAt ? 1u : 0u));

  char name[33] = {};
  for (u32 c = 0; c < 256; ++c) {
    name[0] = static_cast<char>(c);
    Lookup(name);
  }
  // The raw keys of the first records (scrambled files give other keys,
  // which only miss).
  for (std::size_t at = kGraphicDatRecordsAt; at + 32 <= size && at < kGraphicDatRecordsAt + 16 * 132; at += 132) {
    std::memcpy(name, data + at, 32);
    name[32] = '\0';
    Lookup(name);
  }
  AdvGraphicDatFreeTable();
  return 0;
}
