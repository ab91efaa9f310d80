// Fuzzes the sound decoders with whole files: the WAV chunk walk and sample
// conversion, and the Ogg Vorbis open and decode.  Every accepted file must
// decode to finite samples without reading out of bounds, and seeks must
// stay within the file.  Then the mixer plays it looped at an odd rate, so
// its window and loop arithmetic meet whatever the decoder gives.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/sound_decode.h"
#include "platform/qel/sound_mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::SetKeepTraces(false);
  qel::LogClear();  // the refusal lines would fill the log ring
  std::string why;
  auto src = qel::OpenSoundSource(qel::MemoryStream({data, size}), "fuzz", &why);
  if (!src) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (src->channels() < 1 || src->channels() > 2 || src->rate() < qel::kSoundMinRate ||
      src->rate() > qel::kSoundMaxRate)
    __builtin_trap();
  std::vector<float> buf(2 * 1024);
  // Enough to cover any small input; a huge declared length is not decoded whole.
  std::uint64_t total = 0;
  for (int i = 0; i < 256; ++i) {
    std::uint32_t got = src->read(buf.data(), 1024);
    if (got > 1024) __builtin_trap();
    for (std::uint32_t j = 0; j < 2 * got; ++j)
      if (!std::isfinite(buf[j])) __builtin_trap();
    total += got;
    if (got == 0) break;
  }
  if (src->codec() == qel::SoundCodec::Wav && total > src->length()) __builtin_trap();
  // Back to the middle and on: the loop path.
  if (src->seek(src->length() / 2)) src->read(buf.data(), 1024);
  src->seek(src->length() + 1000);
  src->read(buf.data(), 1024);

  auto again = qel::OpenSoundSource(qel::MemoryStream({data, size}), "fuzz", nullptr);
  if (!again) __builtin_trap();  // the same bytes opened a moment ago
  const std::uint64_t length = again->length();
  const double rate = again->rate() * (1.0 + static_cast<double>(size % 7) / 5.0);
  qel::Voice voice;
  qel::VoiceAttach(voice, std::move(again), length / 3, length - length / 4);
  qel::VoiceStart(voice, true, 300);
  std::vector<float> out(2 * 4096, 0.0f);
  for (int block = 0; block < 3 && voice.phase != qel::VoicePhase::Stopped; ++block) {
    std::fill(out.begin(), out.end(), 0.0f);
    qel::VoiceMix(voice, out.data(), 4096, qel::VoiceStep(rate), 0.7f, 0.9f);
    for (float v : out)
      if (!std::isfinite(v)) __builtin_trap();
  }
  return 0;
}
