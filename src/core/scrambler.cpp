#include "core/scrambler.h"

namespace {

constexpr u8 RotateLeft(u8 b, u32 n) noexcept {
  n &= 7;
  return n == 0 ? b : static_cast<u8>(b << n | b >> (8 - n));
}
constexpr u8 RotateRight(u8 b, u32 n) noexcept {
  n &= 7;
  return n == 0 ? b : static_cast<u8>(b >> n | b << (8 - n));
}

// Byte by byte instead of through a u32 load: the buffer may be unaligned
// and the result must not depend on the host's byte order.
inline u32 Load(const u8* p) noexcept {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}
inline void Store(u8* p, u32 v) noexcept {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

}  // namespace

void AdvDataDescramble(u8* buf, u32 len) noexcept {
  if (buf == nullptr) return;
  const u32 words = len / 4;
  for (u32 i = 0; i < words; ++i) {
    u8* p = buf + std::size_t{i} * 4;
    u32 w = Load(p);
    w = (w & 0xFFFFFF00u) | RotateLeft(static_cast<u8>(w), kScrambleCounterStart + i);
    w ^= kScrambleKey1;
    w ^= kScrambleKey2;
    Store(p, w);
  }
}

void AdvDataScramble(u8* buf, u32 len) noexcept {
  if (buf == nullptr) return;
  const u32 words = len / 4;
  for (u32 i = 0; i < words; ++i) {
    u8* p = buf + std::size_t{i} * 4;
    u32 w = Load(p);
    w ^= kScrambleKey2;
    w ^= kScrambleKey1;
    w = (w & 0xFFFFFF00u) | RotateRight(static_cast<u8>(w), kScrambleCounterStart + i);
    Store(p, w);
  }
}
