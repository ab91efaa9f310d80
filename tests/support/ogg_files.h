// Ogg Vorbis files for tests and benchmarks, encoded with libvorbisenc: a
// tone (or silence) of a given length, rate and channel count, and the page
// surgery that makes odd but legal files out of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

namespace advtest {

struct OggSpec {
  u32 ms = 1000;
  u32 rate = 48000;
  u32 channels = 2;      // 1 or 2
  f32 hz = 440;          // 0 gives silence
  f32 amplitude = 0.5f;  // of full scale
  f32 quality = 0.0f;    // vorbis VBR quality, -0.1 .. 1
};

// The bytes of the file; empty if the encoder refuses the spec.  The same
// spec always gives the same bytes.
std::string OggBytes(const OggSpec& spec = {});

// The file's pages in order, each whole as stored; stops at the first bytes
// that are not a complete page.
std::vector<std::string> OggPages(std::string_view bytes);
// The page moved to another logical stream: the serial replaced and the
// checksum made again.
std::string OggPageWithSerial(std::string_view page, u32 serial);

}  // namespace advtest
