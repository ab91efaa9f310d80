// The screen effects' region of the game context: shake, flash, snow,
// sakura and the screen-wide raster, zero when off.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kSnowParticles = 255;
constexpr u32 kSakuraParticles = 127;

// Bits of ScreenEffectState::running (and of the save block's mask).
enum : u32 {
  kEffectShake = 1,
  kEffectFlash = 2,
  kEffectSnow = 4,
  kEffectSakura = 8,
  kEffectRaster = 16,
};
// Bits of ScreenEffectState::pointBits: the effect holds a script point.
enum : u32 { kEffectPointShake = 1, kEffectPointFlash = 2 };
// Effect states: 0 off, 1 running, 2 stopping (decaying or fading).
enum : u32 { kEffectOff = 0, kEffectRunning = 1, kEffectStopping = 2 };

struct SnowParticle {
  u32 sprite;
  i32 startX, startY;
  i32 driftX;  // where the fall ends horizontally
  i32 bottom;  // the y where the fall ends
  u32 fallStart;
  u32 fallTime;
  u32 phase;  // sway angle in 1/512 turn
};

struct SakuraParticle {
  SnowParticle fall;
  u32 frameTimer;
  u32 frameInterval;
  u16 frame;  // 0..7
};

struct ShakeEffect {
  u32 state, start, duration;  // duration 0xFFFFFFFF: endless
  i32 direction, amplitude, ms, flags;
};

struct FlashEffect {
  u32 sprite, state, start, duration;
};

// The four command arguments of snow and sakura, as saved.
struct FallArgs {
  i32 graphic, mode, count, wind;
};

struct SnowEffect {
  SnowParticle particles[kSnowParticles];
  u32 state, fadeStart, fadeTime;
  FallArgs args;
};

struct SakuraEffect {
  SakuraParticle particles[kSakuraParticles];
  u32 state, fadeStart, fadeTime;
  FallArgs args;
};

struct RasterScreenEffect {
  u32 state;
  i32 layer, p1, p2, ms;
};

struct ScreenEffectState {
  u32 pointBits;
  u32 running;
  ShakeEffect shake;
  FlashEffect flash;
  SnowEffect snow;
  SakuraEffect sakura;
  RasterScreenEffect raster;
};
