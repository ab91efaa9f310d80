// The word scrambler of the list files ("$" bodies), graphic.dat and
// access.dat.  Every writer and reader of those files uses these three
// constants; changing one makes every scrambled file ever written unreadable,
// which is why a known-answer test holds them fixed.
#pragma once

#include "platform/qel/qel_types.h"

// Rotation of word i's lowest byte is (kScrambleCounterStart + i) mod 8.
inline constexpr u32 kScrambleCounterStart = 3;
inline constexpr u32 kScrambleKey1 = 0x6D2B79F5u;
inline constexpr u32 kScrambleKey2 = 0x1B873593u;

// Both work on whole little-endian words counted from buf[0]; the last
// len % 4 bytes stay as they are, and fewer than 4 bytes are left alone.
//
// Decode, per word: rotate the lowest byte left by the counter, then XOR
// with key 1 and with key 2.  Encode runs the inverse steps in reverse order.
void AdvDataDescramble(u8* buf, u32 len) noexcept;
void AdvDataScramble(u8* buf, u32 len) noexcept;
