#include "support/ogg_files.h"

#include <cmath>
#include <numbers>

#include "oggenc/ogg_encode.h"

namespace advtest {

std::string OggBytes(const OggSpec& spec) {
  const unsigned long long frames = u64{spec.rate} * spec.ms / 1000;
  return advtools::OggEncode(spec.channels, spec.rate, spec.quality, frames, [&spec](unsigned long long i, unsigned) {
    if (spec.hz == 0) return 0.0f;
    const double t = static_cast<double>(i) / spec.rate;
    return static_cast<float>(spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.hz * t));
  });
}

}  // namespace advtest
