// Tiny sound files for tests: PCM WAVs of a tone (or silence) written into a
// game folder, and ".mix" voice lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

namespace advtest {

struct ToneSpec {
  u32 ms = 100;          // length
  u32 rate = 48000;      // sample rate of the file
  u32 channels = 1;      // 1 or 2
  u32 bits = 16;         // 8 or 16
  f32 hz = 1000;         // 0 gives silence
  f32 amplitude = 0.5f;  // of full scale
};

// The bytes of a PCM WAV (RIFF, "fmt " and "data" chunks) with the tone.
std::string WavBytes(const ToneSpec& spec = {});
// A WAV with the given format fields and data bytes as they are: odd formats,
// lying headers and cut files.
std::string WavWithData(u32 formatTag, u32 channels, u32 rate, u32 bits, std::string_view data);
// A 16-bit PCM WAV of exactly these samples (interleaved when stereo).
std::string WavPcm16(u32 rate, u32 channels, const std::vector<i16>& samples);

// The bytes of a ".mix" voice list: each name in a 32-byte NUL-padded field.
std::string MixBytes(const std::vector<std::string>& names);

}  // namespace advtest
