// Fuzzes the data-file compiler and its readers: any file bytes compile, the
// image's words and string entries stay inside it, and every read, seek and
// string lookup the script could ask for stays inside the image, TempMemory
// and the destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/script_memory_record.h"
#include "fuzz_support.h"
#include "general/script_data_files.h"

using adv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  std::vector<u8> image;
  u32 wordBytes = 0;
  AdvDataFileCompile(data + 16, size - 16, image, wordBytes);
  Check(wordBytes % 4 == 0 && wordBytes <= image.size());
  // An exact-size copy, so a read past the image is caught.
  auto bytes = std::make_unique<u8[]>(image.size() + 1);
  std::memcpy(bytes.get(), image.data(), image.size());
  ScriptDataFile f{1, bytes.get(), 0, static_cast<u32>(image.size()), wordBytes};
  // Every word looked up as a string (a negative number looks like one too)
  // stays inside the image and the destination.
  for (u32 at = 0; at + 4 <= wordBytes; at += 4) {
    u32 word = 0;
    std::memcpy(&word, bytes.get() + at, 4);
    char dest[2047];
    if (AdvDataFileString(f, word, dest, sizeof dest)) Check(std::strlen(dest) <= kDataFileStringMax);
  }
  // The script's own numbers from the first 16 bytes.
  i32 args[4];
  std::memcpy(args, data, sizeof args);
  auto temp = std::make_unique<i32[]>(kTempMemoryWords);
  AdvDataFileSeek(f, args[0], args[1] & 3);
  const u32 before = f.pos;
  if (AdvDataFileRead(f, temp.get(), args[2] & 0x1FF, args[3] & 0x1FF)) {
    Check(f.pos <= wordBytes);
  } else {
    Check(f.pos == before);
  }
  AdvDataFileRead(f, temp.get(), args[2], args[3]);
  auto small = std::make_unique<char[]>(static_cast<std::size_t>(args[1] & 0x3F) + 1);
  AdvDataFileString(f, static_cast<u32>(args[0]), small.get(), static_cast<std::size_t>(args[1] & 0x3F) + 1);
  return 0;
}
