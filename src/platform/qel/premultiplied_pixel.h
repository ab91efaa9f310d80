// One straight BGRA pixel's channels in premultiplied form and back, with
// the rounding every premultiplied average in the image operations uses.
#pragma once

#include <algorithm>

#include "platform/qel/compositor.h"
#include "platform/qel/qel_types.h"

namespace qel::pm {

// Channels b, g, r, a.
struct Pm {
  u32 c[4];
};

inline Pm ToPm(u32 p) noexcept {
  using compose::Mul255;
  const u32 a = p >> 24;
  return {{Mul255(p & 255, a), Mul255((p >> 8) & 255, a), Mul255((p >> 16) & 255, a), a}};
}

inline u32 FromPm(u32 b, u32 g, u32 r, u32 a) noexcept {
  if (a == 0) return 0;
  auto un = [a](u32 v) { return std::min<u32>(255, (v * 255 + a / 2) / a); };
  return a << 24 | un(r) << 16 | un(g) << 8 | un(b);
}

}  // namespace qel::pm
