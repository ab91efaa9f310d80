/*
 * Builds sound and voice-list files in memory as byte strings, numbers low byte first. A tone is
 * worked out frame by frame behind a 44-byte PCM header. The raw variant puts the same header
 * layout around bytes handed to it, and the 16-bit sample variant goes through that one.
 */
#include "support/sound_files.h"

#include <cmath>
#include <numbers>

namespace advtest {
namespace {

void Put16(std::string& s, u32 v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, u32 v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

std::string WavBytes(const ToneSpec& spec) {
  // The product is taken in 64 bits, since 48000 Hz times 90000 ms is past 32 bits. The defaults
  // give 48000 * 100 / 1000 = 4800 frames.
  const u32 frames = static_cast<u32>(static_cast<u64>(spec.rate) * spec.ms / 1000);
  const u32 bytesPerSample = spec.bits / 8;
  const u32 dataBytes = frames * spec.channels * bytesPerSample;
  std::string s = "RIFF";
  // 36 is what follows this field ahead of the samples: 4 for WAVE, 24 for the format chunk, 8 for
  // the data header.
  Put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);  // PCM
  Put16(s, spec.channels);
  Put32(s, spec.rate);
  Put32(s, spec.rate * spec.channels * bytesPerSample);
  Put16(s, spec.channels * bytesPerSample);
  Put16(s, spec.bits);
  s += "data";
  Put32(s, dataBytes);
  for (u32 i = 0; i < frames; ++i) {
    const double v = spec.hz == 0 ? 0.0
                                  : spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.hz * i / spec.rate);
    for (u32 c = 0; c < spec.channels; ++c) {
      if (spec.bits == 8) {
        // 8-bit samples are unsigned around 128: v = 0.5 gives 191.5, rounded to 192.
        s.push_back(static_cast<char>(static_cast<u8>(std::lround(128.0 + v * 127.0))));
      } else {
        Put16(s, static_cast<u16>(static_cast<i16>(std::lround(v * 32767.0))));
      }
    }
  }
  return s;
}

std::string WavWithData(u32 formatTag, u32 channels, u32 rate, u32 bits, std::string_view data) {
  const u32 block = channels * bits / 8;
  std::string s = "RIFF";
  Put32(s, static_cast<u32>(36 + data.size()));
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, formatTag);
  Put16(s, channels);
  Put32(s, rate);
  Put32(s, rate * block);
  Put16(s, block);
  Put16(s, bits);
  s += "data";
  Put32(s, static_cast<u32>(data.size()));
  s += data;
  return s;
}

std::string WavPcm16(u32 rate, u32 channels, const std::vector<i16>& samples) {
  std::string data;
  for (i16 v : samples) Put16(data, static_cast<u16>(v));
  return WavWithData(1, channels, rate, 16, data);
}

std::string MixBytes(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) {
    std::string field = n.substr(0, 32);
    // A name of 32 characters or more fills the field and leaves no NUL.
    field.resize(32, '\0');
    s += field;
  }
  return s;
}

}  // namespace advtest
