// Fuzzes the movie reader with whole files: the demuxer over our byte
// stream and the decode of the first pictures to BGRA.  Every accepted movie
// must give pictures of the size it announced within the size cap, with
// times that never run back; a few pictures are decoded, so no input runs
// long.
#include <cstddef>
#include <cstdint>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::SetKeepTraces(false);
  qel::LogClear();
  qel::VideoDecoderPtr d = qel::VideoOpenMemory(data, size, true);
  if (!d) return 0;
  qel::VideoPicture p;
  std::int64_t last = -1;
  for (int i = 0; i < 8 && qel::VideoDecodeNext(*d, p); ++i) {
    if (p.width <= 0 || p.height <= 0 || p.width > kQelVideoMaxSide || p.height > kQelVideoMaxSide) __builtin_trap();
    if (p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) __builtin_trap();
    if (p.ptsMicros <= last || p.endMicros <= p.ptsMicros) __builtin_trap();
    last = p.ptsMicros;
  }
  return 0;
}
