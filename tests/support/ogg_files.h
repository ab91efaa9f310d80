// Ogg Vorbis files for tests and benchmarks, encoded with libvorbisenc: a
// tone (or silence) of a given length, rate and channel count.
#pragma once

#include <string>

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

}  // namespace advtest
