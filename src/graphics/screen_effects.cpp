// Screen effects (category 16) and their per-frame poll.
//
// Each effect keeps its command's arguments, so that the save block can
// start it again through the same start the command uses.  Particle sprites
// are absolute QEL priorities: snow at 4990/4980/4970 and sakura at
// 5000/4990/4980, between the low and the high layers.
#include "graphics/screen_effects.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/actions.h"
#include "graphics/easing.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/pictures.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_fx.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"

namespace {

// The script passes -1 for this duration; cast to u32 it is the same bits.
constexpr u32 kEndless = 0xFFFFFFFFu;
constexpr u32 kShakeLayers = 64;
// Wind is limited to this on both sides, and the snow's fall speed is worked out from how far the
// wind lies below it.
constexpr i32 kWindMax = 512;
constexpr i32 kSakuraSheetPriority = 5000;
constexpr u32 kSakuraFrames = 8;
// "[%d]スプライトの読み込みに失敗。[%s]" in CP932: the script position and the name.
constexpr char kSnowLoadError[] =
    "[%d]\x83\x58\x83\x76\x83\x89\x83\x43\x83\x67\x82\xCC\x93\xC7\x82\xDD"
    "\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x81\x42[%s]";
// Flash is left out, so it is not saved, and a block with its bit set is rejected on load.
constexpr u32 kSavedEffects = kEffectShake | kEffectSnow | kEffectSakura | kEffectRaster;

// While this is null, sprites come from AdvSpriteLoadThreadSafe.
AdvEffectSpriteLoader g_loader = nullptr;

u32 LoadSprite(const char* name, i32 w, i32 h, i32 z) noexcept {
  return g_loader != nullptr ? g_loader(name, w, h, z) : AdvSpriteLoadThreadSafe(name, w, h, z);
}

void Yield(GameContext& ctx) noexcept { ctx.run.yield.store(1, std::memory_order_relaxed); }

void ScreenSizeOf(i32& w, i32& h) noexcept {
  w = ScreenWidth;
  h = ScreenHeight;
}

// Each effect's bit records whether it holds a script point, so a second call for the same effect
// does nothing and cannot pop a point that belongs to something else.
void PopPoint(GameContext& ctx, u32 bit) noexcept {
  ScreenEffectState& e = ctx.effects;
  if ((e.pointBits & bit) == 0) return;
  AdvScriptPointPop(ctx);
  e.pointBits &= ~bit;
}

// (r mod range) - (range >> 1) in unsigned arithmetic: -half .. range - half - 1.
i32 ShakeOffset(u32 range) noexcept { return static_cast<i32>(QelRandomEx() % range - (range >> 1)); }

// The offset of one picture by direction: 0 y only, 1 x only, 2 both.
void DrawOffset(i32 direction, u32 range, i32 (&out)[2]) noexcept {
  // A direction other than 0, 1 or 2 leaves both axes at 0. For 2 each axis gets its own random
  // draw.
  out[0] = out[1] = 0;
  if (direction == 1 || direction == 2) out[0] = ShakeOffset(range);
  if (direction == 0 || direction == 2) out[1] = ShakeOffset(range);
}

void SetShake(GraphicSlot* slot, const i32 (&offset)[2]) noexcept {
  // Layers without a picture have a null slot, which lets callers pass slots unchecked.
  if (slot == nullptr) return;
  slot->frame.shake[0] = offset[0];
  slot->frame.shake[1] = offset[1];
}

// ---- shake ---------------------------------------------------------------

// The start the command and the load share.
void ShakeStart(GameContext& ctx, i32 direction, i32 amplitude, i32 ms, i32 flags) noexcept {
  ScreenEffectState& e = ctx.effects;
  ShakeEffect& sh = e.shake;
  // The arguments are kept as given, apart from the running start and duration, because the save
  // block writes these.
  sh.direction = direction;
  sh.amplitude = amplitude;
  sh.ms = ms;
  sh.flags = flags;
  const bool finite = static_cast<u32>(ms) != kEndless;
  // Only a finite shake is dropped when effects are disabled or the script is skipping. An endless
  // one starts regardless.
  if (finite && (QelEffectEnableIs() == 0 || AdvSkipIs(ctx) != 0)) {
    QelDebugPrintf(10, 0, "shake off");
    return;
  }
  sh.start = QeltimeGetTime();
  sh.duration = static_cast<u32>(ms);
  sh.state = kEffectRunning;
  e.running |= kEffectShake;
  // A finite shake holds a script point until it ends and makes the script yield. The old point is
  // popped first, so a restart does not stack a second one. An endless shake does neither.
  if (finite) {
    PopPoint(ctx, kEffectPointShake);
    e.pointBits |= kEffectPointShake;
    AdvScriptPointPush(ctx);
    Yield(ctx);
  }
  QelDebugPrintf(10, 0, "shake %d, %d, %d, %d", direction, amplitude, ms, flags);
}

// ---- flash ---------------------------------------------------------------

void FlashRelease(FlashEffect& f) noexcept {
  // Zeroing the record after the release keeps a later call from releasing the same sprite again.
  if (f.sprite != 0) QelSpriteRelease(QelRenderGetActive(), f.sprite);
  f = FlashEffect{};
}

// ---- snow and sakura ------------------------------------------------------

i32 ClampWind(i32 wind) noexcept { return wind < -kWindMax ? -kWindMax : wind > kWindMax ? kWindMax : wind; }

// Skips empty entries, so it also works on a set that was only partly loaded, as when a start
// fails halfway.
void ReleaseSnow(SnowEffect& snow) noexcept {
  const u32 render = QelRenderGetActive();
  for (SnowParticle& p : snow.particles) {
    if (p.sprite != 0) QelSpriteRelease(render, p.sprite);
    p = SnowParticle{};
  }
}

void ReleaseSakura(SakuraEffect& sakura) noexcept {
  const u32 render = QelRenderGetActive();
  for (SakuraParticle& p : sakura.particles) {
    if (p.fall.sprite != 0) QelSpriteRelease(render, p.fall.sprite);
    p = SakuraParticle{};
  }
}

// Where a particle of height h starts and ends its fall (mode 0).  Remainders
// are taken of positive divisors only: a screen too small for one gives 0.
void PlaceFall(SnowParticle& p, i32 w, i32 h, i32 wind, i32 height) noexcept {
  // The landing x covers one and a half screen widths, beginning a quarter to the left. With w =
  // 1280, rx is 0..1919 and driftX is -320..1599. The start lies wind pixels back from it, so the
  // wind is the whole sideways travel.
  const i64 across = i64{w} + (w >> 1);
  const i64 down = 2 * i64{h};
  const i64 rx = across > 0 ? static_cast<i64>(QelRandomEx()) % across : 0;
  p.driftX = static_cast<i32>(rx - ((w >> 1) >> 1));
  p.startX = p.driftX - wind;
  // Starts are spread over two screen heights above the top edge, so that particles arrive at
  // different times. With h = 720 and height 20, startY is between -20 and -1459 and bottom is
  // 740.
  const i64 ry = down > 0 ? static_cast<i64>(QelRandomEx()) % down : 0;
  p.startY = static_cast<i32>(-(ry + height));
  p.bottom = h + height;
}

// The fall time is at least 0: a screen or a particle too small for the
// formula gives a particle that stays where it is.
u32 FallTime(i64 t) noexcept { return t > 0 ? static_cast<u32>(t > 0x7FFFFFFF ? 0x7FFFFFFF : t) : 0; }

u32 SnowStart(GameContext& ctx, i32 graphic, i32 mode, i32 wind, i32 count) noexcept {
  ScreenEffectState& e = ctx.effects;
  SnowEffect& snow = e.snow;
  // The count is compared as unsigned, so a negative one becomes huge and is cut to 255, while 0
  // becomes 1.
  u32 n = static_cast<u32>(count);
  if (n > kSnowParticles) n = kSnowParticles;
  if (n == 0) n = 1;
  wind = ClampWind(wind);
  // Snow has no zero wind: 0 is replaced by 1, and the replaced value is what gets saved.
  if (wind == 0) wind = 1;
  snow.args = {graphic, mode, static_cast<i32>(n), wind};
  // A snow still running or fading is released before its entries are overwritten, or its sprites
  // would be lost.
  if (snow.state != kEffectOff) ReleaseSnow(snow);
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(graphic), 1, name);
  i32 w, h;
  ScreenSizeOf(w, h);
  // Stronger wind makes the snow fall faster. Wind 1 gives calm 511 and a factor of 511 / 51 + 1 =
  // 11; wind 512 gives calm 0 and a factor of 1.
  const i32 calm = kWindMax - std::abs(wind);
  const i32 f = calm / 51 + 1;
  const u32 now = QeltimeGetTime();
  // All 255 sprites are made whatever the count asked for. The count only limits how many are
  // moved and faded each frame.
  for (u32 i = 0; i < kSnowParticles; ++i) {
    // The particles are dealt in turn into three groups, which differ in priority, fall time and
    // picture cell.
    const i32 k = static_cast<i32>(i % 3);
    SnowParticle& p = snow.particles[i];
    p = SnowParticle{};
    p.sprite = LoadSprite(name, w, h, (499 - k) * 10);
    // A failed load undoes the whole snow, including the sprites already made, and clears the
    // running bit that a replaced snow may have left set.
    if (p.sprite == 0) {
      QelDebugPrintf(0, 0, kSnowLoadError, static_cast<int>(ctx.run.pc), name);
      // Nothing of a snow that did not start is left behind.
      ReleaseSnow(snow);
      snow = SnowEffect{};
      e.running &= ~kEffectSnow;
      return 0;
    }
    QelSpriteViewCtrl(p.sprite, 1);
    QelSpriteInfo info{};
    QelSpriteGetInfo(p.sprite, &info);
    const i32 hs = static_cast<i32>(info.textureH);
    // A random starting angle keeps the particles from swaying in step.
    p.phase = QelRandomEx() & 511;
    // Other modes get no place and no fall: all positions and the fall time stay 0, so the
    // particle only sways.
    if (mode != 0) continue;
    PlaceFall(p, w, h, wind, hs);
    // With startY = -100, bottom = 740 and wind 2, calm is 510 and f is 11. Group 0 then takes 840
    // * 11 = 9240 and group 1 takes 510 less, 8730.
    p.fallTime = FallTime((i64{p.bottom} - p.startY) * f - i64{k} * calm);
    p.fallStart = now;
    QelSpriteSetPos(p.sprite, static_cast<float>(p.startX), static_cast<float>(p.startY), 0.0f);
    QelSpriteRectSetPos(p.sprite, k, 0);
  }
  // Set only once every sprite exists, so the poll does not see a half-built snow.
  e.running |= kEffectSnow;
  snow.state = kEffectRunning;
  QelDebugPrintf(10, 0, "snow %s, %d, %d, %d", name, mode, wind, static_cast<i32>(n));
  return 1;
}

u32 SakuraStart(GameContext& ctx, i32 graphic, i32 mode, i32 wind, i32 count) noexcept {
  ScreenEffectState& e = ctx.effects;
  SakuraEffect& sakura = e.sakura;
  u32 n = static_cast<u32>(count);
  if (n > kSakuraParticles) n = kSakuraParticles;
  if (n == 0) n = 1;
  wind = ClampWind(wind);
  // Unlike snow, sakura accepts a wind of 0, which gives a straight fall apart from the sway.
  sakura.args = {graphic, mode, static_cast<i32>(n), wind};
  if (sakura.state != kEffectOff) ReleaseSakura(sakura);
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(graphic), 1, name);
  i32 w, h;
  ScreenSizeOf(w, h);
  const u32 render = QelRenderGetActive();
  // The sheet is loaded once as a source for the copies below and is not kept as a particle.
  const u32 sheet = LoadSprite(name, w, h, kSakuraSheetPriority);
  if (sheet == 0) {
    QelDebugPrintf(0, 0, "sakura graphic load error [%s]", name);
    // Any earlier sakura was already released above, so zeroing the record loses no sprite.
    sakura = SakuraEffect{};
    e.running &= ~kEffectSakura;
    return 0;
  }
  QelSpriteInfo info{};
  QelSpriteGetInfo(sheet, &info);
  const i32 sheetW = static_cast<i32>(info.textureW);
  const i32 sheetH = static_cast<i32>(info.textureH);
  // A cell height of 0 or beyond the sheet takes the whole sheet: one row.
  i32 cellH = static_cast<i32>(info.shownH);
  if (cellH <= 0 || cellH > sheetH) cellH = sheetH;
  // A sheet 400 high with cells of 100 has 4 rows. The result is at least 1, since it divides the
  // random number below.
  i32 rows = cellH > 0 ? sheetH / cellH : 1;
  if (rows < 1) rows = 1;
  const u32 now = QeltimeGetTime();
  for (u32 i = 0; i < kSakuraParticles; ++i) {
    const i32 k = static_cast<i32>(i % 3);
    // The three groups are drawn at 0.5, 0.75 and 1.0 of the cell's size.
    const float s = 1.0f - static_cast<float>(2 - k) * 0.25f;
    SakuraParticle& p = sakura.particles[i];
    p = SakuraParticle{};
    const i32 row = static_cast<i32>(static_cast<i64>(QelRandomEx()) % rows);
    // A copy takes one whole row, chosen at random. With cells 100 high, row 2 covers y 200 to
    // 300. The frames lie side by side along it and are stepped through by the update.
    const QelRect src{0, row * cellH, sheetW, row * cellH + cellH};
    const QelRect dst{0, 0, AdvTruncToI32(static_cast<float>(sheetW) * s),
                      AdvTruncToI32(static_cast<float>(cellH) * s)};
    p.fall.sprite = QelSpriteCopy(render, sheet, &src, &dst, (500 - k) * 10);
    QelSpriteViewCtrl(p.fall.sprite, 1);
    p.fall.phase = QelRandomEx() & 511;
    if (mode == 0) {
      PlaceFall(p.fall, w, h, wind, cellH);
      // Here wind does not change the speed. A fall of 840 takes 8400 for group 0 and 1024 less
      // for each further group, so 6352 for group 2.
      p.fall.fallTime = FallTime((i64{p.fall.bottom} - p.fall.startY) * 10 - 1024 * i64{k});
      QelSpriteSetPos(p.fall.sprite, static_cast<float>(p.fall.startX), static_cast<float>(p.fall.startY), 0.0f);
    }
    p.frame = 0;
    // Each particle animates at its own pace, 50 to 99 between frames.
    p.frameInterval = static_cast<u32>(50 + static_cast<i64>(QelRandomEx()) % 50);
    p.frameTimer = now;
    p.fall.fallStart = now;
  }
  // The sheet may go only now, after the last copy has been taken from it.
  QelSpriteRelease(render, sheet);
  e.running |= kEffectSakura;
  sakura.state = kEffectRunning;
  QelDebugPrintf(10, 0, "sakura %s, %d, %d, %d", name, mode, wind, static_cast<i32>(n));
  return 1;
}

// One frame of a particle's fall and sway.  A fall time of 0 (modes other
// than 0, or a screen too small) keeps it where it is, swaying.
void MoveParticle(SnowParticle& p, u32 now) noexcept {
  // Unsigned subtraction stays right when the clock wraps past its 32-bit end.
  const u32 elapsed = now - p.fallStart;
  const u32 t = elapsed < p.fallTime ? elapsed : p.fallTime;
  // The sway angle advances by one per call, not with the clock, so a full turn takes 512 frames.
  const u32 a = p.phase & 511;
  ++p.phase;
  const float f = p.fallTime != 0 ? static_cast<float>(t) / static_cast<float>(p.fallTime) : 1.0f;
  const float across = static_cast<float>(i64{p.driftX} - p.startX);
  const float down = static_cast<float>(i64{p.bottom} - p.startY);
  // The sprite's position was set once at the start; only the offset from it changes. With wind
  // 100 and half the fall done, x is 50 plus a sway of up to 50 either way.
  QelSpriteSetOffsetPos(p.sprite, AdvTruncToI32(across * f) - AdvTruncToI32(SineTable512[a] * -50.0f),
                        AdvTruncToI32(down * f));
  // The fall begins again from the same starting point, so a particle repeats its own path.
  if (p.fallTime != 0 && t >= p.fallTime) p.fallStart = now;
}

// The fading colour of the particles; true when the fade has ended.
bool FadeColour(u32 fadeStart, u32 fadeTime, u32 now, u32& colour) noexcept {
  const u32 elapsed = now - fadeStart;
  const u32 t = elapsed < fadeTime ? elapsed : fadeTime;
  // A zero fade time would divide by zero below. It leaves the colour opaque and counts as ended
  // at once.
  if (fadeTime == 0) {
    colour = 0xFFFFFFFFu;
  } else {
    // Alpha goes from 255 down to 0. With a fade time of 200 and 50 elapsed it is 0.75 * 255, cut
    // to 191, so the colour is 0xBFFFFFFF.
    const u32 alpha =
        static_cast<u32>(AdvTruncToI32((1.0f - static_cast<float>(t) / static_cast<float>(fadeTime)) * 255.0f)) & 255;
    colour = alpha << 24 | 0xFFFFFFu;
  }
  return t >= fadeTime;
}

// One frame of a fading snow or sakura: the first n particles take the
// fade's colour; once it has ended the particles are released and the
// effect zeroed (true).
template <typename Effect, typename SpriteOf, typename Release>
bool FadeStep(Effect& e, u32 n, u32 now, SpriteOf spriteOf, Release release) noexcept {
  if (e.state != kEffectStopping) return false;
  u32 colour = 0;
  const bool ended = FadeColour(e.fadeStart, e.fadeTime, now, colour);
  // The colour goes only to the particles in use, but the release below covers the whole array.
  for (u32 i = 0; i < n; ++i) QelSpriteSetColor(spriteOf(e.particles[i]), colour);
  if (!ended) return false;
  release(e);
  // Zeroing also sets the state to off, so the next start does not release the particles again.
  e = Effect{};
  return true;
}

u32 Count(const FallArgs& args, u32 max) noexcept {
  // Compared as unsigned, so the result can never index past the particle array, even for a
  // negative count.
  const u32 n = static_cast<u32>(args.count);
  return n > max ? max : n;
}

// ---- raster ----------------------------------------------------------------

void RasterStart(GameContext& ctx, i32 layer, i32 p1, i32 p2, i32 ms) noexcept {
  ScreenEffectState& e = ctx.effects;
  // The arguments are kept for the save block, which starts the raster again from them.
  e.raster = {kEffectRunning, layer, p1, p2, ms};
  e.running |= kEffectRaster;
  // Turns the layer number into a sprite priority: with a base of 0, layer 10 gives 4989. Higher
  // layers get lower numbers. The sum is done in 64 bits so that it cannot overflow.
  const u32 priority = static_cast<u32>(static_cast<i64>(ctx.layerPriorityBase) - layer + 4999);
  // p1 and p2 are hundredths, so 50 is passed as 0.5.
  const QelFxParams params{static_cast<u32>(ms), static_cast<float>(static_cast<u32>(p1)) * 0.01f,
                           static_cast<float>(static_cast<u32>(p2)) * 0.01f};
  QelSetFxEffect(&priority, kQelFxScreen, kQelFxStart, static_cast<u32>(ms), &params);
  QelDebugPrintf(10, 0, "raster %d, %d, %d, %d", layer, p1, p2, ms);
  Yield(ctx);
}

// ---- save stream -------------------------------------------------------------

void PutWords(SaveState& s, std::initializer_list<i32> words) noexcept {
  for (i32 v : words) AdvSaveBufferWriteU32(s, static_cast<u32>(v));
}

// Four arguments in pop order, as every command here but effect_stop takes.
using FourArgs = std::array<i32, 4>;
FourArgs PopFour(GameContext& ctx) noexcept {
  FourArgs a;
  // The first element is the value on top of the stack, so the array order is the order the
  // commands name their arguments in.
  for (i32& v : a) v = AdvStackPop(ctx);
  return a;
}

}  // namespace

// ---- commands ------------------------------------------------------------------

static u32 effect_stop(GameContext& ctx) noexcept {
  const i32 mask = AdvStackPop(ctx);
  i32 time = AdvStackPop(ctx);
  // While skipping, the time becomes 0, so snow, sakura and shake end at the next poll instead of
  // fading.
  if (AdvSkipIs(ctx) != 0) {
    time = 0;
    QelDebugPrintf(10, 0, "effect_stop skip");
  } else {
    QelDebugPrintf(10, 0, "effect_stop %d, %d", mask, time);
  }
  ScreenEffectState& e = ctx.effects;
  const u32 now = QeltimeGetTime();
  if ((mask & kEffectShake) != 0) {
    PopPoint(ctx, kEffectPointFlash);
    // The decay is timed afresh from now, starting at the full amplitude. This is also how an
    // endless shake gets an end. Its script point is given up here and not when the decay
    // finishes.
    if (e.shake.state == kEffectRunning) {
      e.shake.state = kEffectStopping;
      e.shake.start = now;
      e.shake.duration = static_cast<u32>(time);
      PopPoint(ctx, kEffectPointShake);
    }
  }
  // Only a running effect is stopped, so a second stop does not start the fade over. The running
  // bit stays set, because the poll still has to carry out the fade and release the sprites.
  if ((mask & kEffectSnow) != 0 && e.snow.state == kEffectRunning) {
    e.snow.state = kEffectStopping;
    e.snow.fadeTime = static_cast<u32>(time);
    e.snow.fadeStart = now;
  }
  if ((mask & kEffectSakura) != 0 && e.sakura.state == kEffectRunning) {
    e.sakura.state = kEffectStopping;
    e.sakura.fadeTime = static_cast<u32>(time);
    e.sakura.fadeStart = now;
  }
  if ((mask & kEffectRaster) != 0 && e.raster.state == kEffectRunning) {
    e.raster.state = kEffectStopping;
    const u32 layer = static_cast<u32>(e.raster.layer);
    QelSetFxEffect(&layer, kQelFxScreen, kQelFxEnd, static_cast<u32>(time), nullptr);
  }
  return 1;
}

static u32 shake(GameContext& ctx) noexcept {
  const FourArgs a = PopFour(ctx);  // direction, amplitude, ms, flags
  ShakeStart(ctx, a[0], a[1], a[2], a[3]);
  return 1;
}

static u32 flush(GameContext& ctx) noexcept {
  const auto [red, green, blue, ms] = PopFour(ctx);
  ScreenEffectState& e = ctx.effects;
  // The script still yields when the flash is dropped.
  if (QelEffectEnableIs() == 0 || AdvSkipIs(ctx) != 0) {
    QelDebugPrintf(10, 0, "flush off");
    Yield(ctx);
    return 1;
  }
  // The colour is opaque, with each component cut to 8 bits: red 255, green 128, blue 0 gives
  // 0xFFFF8000.
  const u32 colour = 0xFF000000u | static_cast<u32>(red & 255) << 16 | static_cast<u32>(green & 255) << 8 |
                     static_cast<u32>(blue & 255);
  FlashEffect& f = e.flash;
  // A flash still showing gives up its sprite before the handle is overwritten.
  if (f.sprite != 0) QelSpriteRelease(QelRenderGetActive(), f.sprite);
  i32 w, h;
  ScreenSizeOf(w, h);
  f.sprite = QelSpriteCreate(QelRenderGetActive(), w, h, 0);
  QelSpriteViewCtrl(f.sprite, 1);
  QelSpritePaint(f.sprite, nullptr, colour);
  f.duration = static_cast<u32>(ms);
  f.start = QeltimeGetTime();
  f.state = 1;
  // The point of a replaced flash is popped before the new one is pushed, so a flash holds at most
  // one.
  PopPoint(ctx, kEffectPointFlash);
  e.running |= kEffectFlash;
  e.pointBits |= kEffectPointFlash;
  AdvScriptPointPush(ctx);
  QelDebugPrintf(10, 0, "flush 0x%06X", colour);
  Yield(ctx);
  return 1;
}

static u32 snow(GameContext& ctx) noexcept {
  const FourArgs a = PopFour(ctx);  // graphic, mode, wind, count
  // A failed load makes the command return 0, unlike the other effect commands, which return 1
  // even when they do nothing.
  return SnowStart(ctx, a[0], a[1], a[2], a[3]);
}

static u32 sakura(GameContext& ctx) noexcept {
  const FourArgs a = PopFour(ctx);  // graphic, mode, wind, count
  return SakuraStart(ctx, a[0], a[1], a[2], a[3]);
}

static u32 raster(GameContext& ctx) noexcept {
  const FourArgs a = PopFour(ctx);  // layer, p1, p2, ms
  RasterStart(ctx, a[0], a[1], a[2], a[3]);
  return 1;
}

void RegisterScreenEffectCommands() noexcept {
  ADV_COMMAND(effect_stop);
  ADV_COMMAND(shake);
  ADV_COMMAND(flush);
  ADV_COMMAND(snow);
  ADV_COMMAND(sakura);
  ADV_COMMAND(raster);
}

// ---- per frame -------------------------------------------------------------------

u32 AdvEffectShakeUpdate(GameContext& ctx) noexcept {
  ShakeEffect& sh = ctx.effects.shake;
  // The range is twice the amplitude because offsets are centred on 0: amplitude 10 gives a range
  // of 20 and offsets from -10 to 9. It is 64-bit so that doubling cannot overflow.
  i64 range = 2 * i64{sh.amplitude};
  const u32 elapsed = QeltimeGetTime() - sh.start;
  const u32 t = elapsed < sh.duration ? elapsed : sh.duration;
  const bool withBase = (sh.flags & 1) != 0;
  if (sh.duration != kEndless) {
    // A duration of 0 has to end here, before it is used as a divisor below.
    if (sh.duration == 0 || t >= sh.duration || AdvSkipIs(ctx) != 0) {
      const i32 zero[2] = {0, 0};
      // Every slot is put back to 0, locked layers included, so no picture stays displaced after
      // the shake.
      for (u32 i = 0; i < kShakeLayers; ++i) SetShake(ctx.layers[i].slot, zero);
      if (withBase) SetShake(ctx.text.baseSlot, zero);
      PopPoint(ctx, kEffectPointShake);
      sh = ShakeEffect{};
      return 1;
    }
    // The shake fades in a straight line. Amplitude 10 over 1000 has a range of 10 at 500, so
    // offsets run from -5 to 4.
    range = AdvTruncToI32((1.0f - static_cast<float>(t) / static_cast<float>(sh.duration)) * static_cast<float>(range));
  }
  // Signed: a negative amplitude shakes as little as the smallest range.
  if (range < 1) range = 1;
  if (range > 0x7FFFFFFF) range = 0x7FFFFFFF;
  const u32 r = static_cast<u32>(range);
  i32 offset[2];
  if (withBase && ctx.text.baseSlot != nullptr) {
    DrawOffset(sh.direction, r, offset);
    SetShake(ctx.text.baseSlot, offset);
  }
  // With this flag one offset is drawn per frame and the layers move together. Without it each
  // layer gets its own. The text base has a separate draw in both cases.
  const bool common = (sh.flags & 2) != 0;
  if (common) DrawOffset(sh.direction, r, offset);
  for (u32 i = 0; i < kShakeLayers; ++i) {
    LayerRecord& layer = ctx.layers[i];
    // A locked layer keeps the offset it has.
    if (layer.slot == nullptr || (layer.flags & kLayerFlagShakeLocked) != 0) continue;
    if (!common) DrawOffset(sh.direction, r, offset);
    SetShake(layer.slot, offset);
  }
  return 0;
}

u32 AdvEffectSnowUpdate(GameContext& ctx) noexcept {
  SnowEffect& snow = ctx.effects.snow;
  const u32 now = QeltimeGetTime();
  const u32 n = Count(snow.args, kSnowParticles);
  const auto sprite = [](const SnowParticle& p) { return p.sprite; };
  // Returning 1 tells the poll to clear the running bit. The record is zero by then, so nothing
  // may be moved afterwards.
  if (FadeStep(snow, n, now, sprite, ReleaseSnow)) return 1;
  // A fading snow keeps falling until the fade has ended.
  for (u32 i = 0; i < n; ++i) MoveParticle(snow.particles[i], now);
  return 0;
}

u32 AdvEffectSakuraUpdate(GameContext& ctx) noexcept {
  SakuraEffect& sakura = ctx.effects.sakura;
  const u32 now = QeltimeGetTime();
  const u32 n = Count(sakura.args, kSakuraParticles);
  const auto sprite = [](const SakuraParticle& p) { return p.fall.sprite; };
  if (FadeStep(sakura, n, now, sprite, ReleaseSakura)) return 1;
  for (u32 i = 0; i < n; ++i) {
    SakuraParticle& p = sakura.particles[i];
    // At most one frame is advanced per call, so after a long pause the animation goes on from
    // where it was and does not catch up.
    if (now - p.frameTimer >= p.frameInterval) {
      // The mask wraps frame 7 back to 0.
      p.frame = static_cast<u16>((p.frame + 1) & (kSakuraFrames - 1));
      QelSpriteRectSetPos(p.fall.sprite, p.frame, 0);
      p.frameTimer = now;
    }
    MoveParticle(p.fall, now);
  }
  return 0;
}

u32 AdvEffectPoll(GameContext& ctx) noexcept {
  ++ctx.pending.effectPoll;
  ScreenEffectState& e = ctx.effects;
  // The running bits decide which effects are visited. A start sets its bit, and the bit is
  // cleared when the effect has ended, not when it is told to stop.
  if (e.running == 0) return 0;
  if ((e.running & kEffectShake) != 0 && AdvEffectShakeUpdate(ctx) == 1) e.running &= ~kEffectShake;
  if ((e.running & kEffectFlash) != 0 && QeltimeGetTime() - e.flash.start >= e.flash.duration) {
    FlashRelease(e.flash);
    PopPoint(ctx, kEffectPointFlash);
    e.running &= ~kEffectFlash;
    // The end of a flash is the only case that returns 1. Snow, sakura and raster are then not
    // updated until the next poll; shake has already had its turn.
    return 1;
  }
  if ((e.running & kEffectSnow) != 0 && AdvEffectSnowUpdate(ctx) == 1) e.running &= ~kEffectSnow;
  if ((e.running & kEffectSakura) != 0 && AdvEffectSakuraUpdate(ctx) == 1) e.running &= ~kEffectSakura;
  // A stopping raster is released only after the platform reports the effect finished, so its
  // fade-out is not cut short.
  if ((e.running & kEffectRaster) != 0 && e.raster.state == kEffectStopping &&
      QelGetFxEffectState(nullptr, kQelFxSelectScreen) == 0) {
    QelReleaseFxEffect(nullptr, kQelFxSelectScreen);
    e.running &= ~kEffectRaster;
  }
  return 0;
}

void AdvEffectReset(GameContext& ctx) noexcept {
  ScreenEffectState& e = ctx.effects;
  if (e.flash.sprite != 0) FlashRelease(e.flash);
  // The bit is still set while an effect fades, so a reset in the middle of a fade also releases
  // the sprites.
  if ((e.running & kEffectSnow) != 0) ReleaseSnow(e.snow);
  if ((e.running & kEffectSakura) != 0) ReleaseSakura(e.sakura);
  if ((e.running & kEffectRaster) != 0) QelReleaseFxEffect(nullptr, kQelFxSelectScreen);
  if (e.pointBits != 0 && (AdvSkipIs(ctx) & kAdvanceFastForward) == 0) AdvScriptPointPop(ctx);
  // Must come last: it wipes the sprite handles and bits that the releases above depend on.
  std::memset(&e, 0, sizeof e);
}

// ---- save block --------------------------------------------------------------------

void AdvEffectSave(GameContext& ctx) noexcept {
  const ScreenEffectState& e = ctx.effects;
  SaveState& s = ctx.save;
  u32 mask = 0;
  // Stopping effects are not saved, so an effect that was fading is absent after a load.
  if (e.shake.state == kEffectRunning) mask |= kEffectShake;
  if (e.snow.state == kEffectRunning) mask |= kEffectSnow;
  if (e.sakura.state == kEffectRunning) mask |= kEffectSakura;
  if (e.raster.state == kEffectRunning) mask |= kEffectRaster;
  AdvSaveBufferWriteU32(s, mask);
  // The original duration is written, not the time left, so a finite shake saved halfway is
  // started with its full length on load.
  if ((mask & kEffectShake) != 0) PutWords(s, {e.shake.direction, e.shake.amplitude, e.shake.ms, e.shake.flags});
  for (const auto& [bit, a] : {std::pair{kEffectSnow, e.snow.args}, std::pair{kEffectSakura, e.sakura.args}})
    if ((mask & bit) != 0) PutWords(s, {a.graphic, a.mode, a.count, a.wind});
  if ((mask & kEffectRaster) != 0) PutWords(s, {e.raster.layer, e.raster.p1, e.raster.p2, e.raster.ms});
}

bool AdvEffectBlockValidate(adv::ByteReader& in) noexcept {
  const u32 mask = in.u32();
  if (!in.ok() || (mask & ~kSavedEffects) != 0) return false;
  // Each bit stands for one record of four words, 16 bytes. A mask of 17, shake and raster, is
  // followed by 32 bytes.
  return in.skip(16 * static_cast<std::size_t>(__builtin_popcount(mask)));
}

void AdvEffectLoad(GameContext& ctx, adv::ByteReader& in) noexcept {
  const u32 mask = in.u32();
  // Everything is checked before the first start, so a short or malformed block starts no effect
  // at all.
  if (!in.ok() || (mask & ~kSavedEffects) != 0 ||
      in.remaining() < 16 * static_cast<std::size_t>(__builtin_popcount(mask))) {
    QelDebugPrintf(0, 0, "load error");
    return;
  }
  // Records hold the arguments as saved: snow and sakura keep count before
  // wind, which their commands pop the other way round.
  auto record = [&in]() {
    FourArgs a;
    // Each record is read in full before its effect starts, so a snow whose picture fails to load
    // does not put the records after it out of step. The order of the blocks below must match the
    // save.
    for (i32& v : a) v = in.i32();
    return a;
  };
  if ((mask & kEffectShake) != 0) {
    const FourArgs a = record();  // direction, amplitude, ms, flags
    ShakeStart(ctx, a[0], a[1], a[2], a[3]);
  }
  if ((mask & kEffectSnow) != 0) {
    const FourArgs a = record();  // graphic, mode, count, wind
    // Indices 3 and 2 are swapped on purpose: the start takes wind before count.
    SnowStart(ctx, a[0], a[1], a[3], a[2]);
  }
  if ((mask & kEffectSakura) != 0) {
    const FourArgs a = record();
    SakuraStart(ctx, a[0], a[1], a[3], a[2]);
  }
  if ((mask & kEffectRaster) != 0) {
    const FourArgs a = record();  // layer, p1, p2, ms
    RasterStart(ctx, a[0], a[1], a[2], a[3]);
  }
}

// Passing null goes back to the default loader. Sprites already loaded are not affected.
void AdvEffectSpriteLoaderSet(AdvEffectSpriteLoader loader) noexcept { g_loader = loader; }
