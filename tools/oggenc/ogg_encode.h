// Ogg Vorbis encoding of float samples, for the tools that make sound files
// (the demo's sounds, test and benchmark fixtures).  Deterministic: a fixed
// stream serial, so the same samples give the same bytes.
#pragma once

#include <functional>
#include <string>

namespace advtools {

// Encodes `frames` sample frames of `channels` channels at `rate` Hz with VBR
// quality -0.1..1.  sample(frame, channel) gives each sample, -1..1.  Empty
// when the encoder refuses the parameters.
std::string OggEncode(unsigned channels, unsigned rate, float quality, unsigned long long frames,
                      const std::function<float(unsigned long long frame, unsigned channel)>& sample);

}  // namespace advtools
