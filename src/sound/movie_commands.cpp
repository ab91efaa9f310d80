// The movie commands of category 11: the full-screen movie, the movie
// sprites on layers and the movie sound volume.
//
// Layers are checked unsigned, so a negative layer is out of range like one
// above 127.  The movie-sprite wait keeps the sprite's handle, never a slot
// pointer: handles are never reused, so a layer cleared (or the script reset)
// during the wait leaves nothing dangling, and the next poll, finding the
// sprite on no layer, ends the wait.
#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/layer_record.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_video.h"
#include "sound/music.h"
#include "sound/sound_commands.h"

namespace {

constexpr u32 kWordMovieVolume = 507;  // SystemMemory: volume x 100
constexpr u32 kWordMovieMute = 508;    // SystemMemory: non-zero = muted
constexpr i32 kVolumeMax = 100;

// "msp_play : 初期化していないレイヤーを指定しました。" in CP932.
constexpr char kNotInitialised[] =
    "msp_play : \x8f\x89\x8a\xfa\x89\xbb\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x83\x8c\x83\x43\x83\x84\x81\x5b"
    "\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

// The layer's slot when the layer is in range and holds a picture.
GraphicSlot* LayerSlot(GameContext& ctx, i32 layer) noexcept {
  if (static_cast<u32>(layer) >= kLayerCount) return nullptr;
  return ctx.layers[layer].slot;
}

// The movie sprite of the layer, 0 when the layer holds none.
u32 LayerMovieSprite(GameContext& ctx, i32 layer) noexcept {
  const GraphicSlot* slot = LayerSlot(ctx, layer);
  return slot != nullptr && QelMSpriteCheck(slot->sprite) != 0 ? slot->sprite : 0;
}

// Runs another command's handler on arguments pushed back for it.
u32 RunCommand(GameContext& ctx, const char* name) noexcept {
#ifdef ADV_COMMAND_POP_CHECK
  AdvStackPopScope pops;  // its pops take back what was pushed for it, not this command's arguments
#endif
  CommandHandler h = AdvCommandFind(name);
  return h != nullptr ? h(ctx) : 0;
}

// Drops the extension: the part after the last '.' of the last path element
// (a '.' inside a folder name is left alone).
void CutExtension(char* name) noexcept {
  char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return;
  for (const char* p = dot; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/') return;
  *dot = '\0';
}

// The waited sprite still belongs to a layer: a cleared layer lets its
// sprite go only at the next run, and the wait must not outlast the layer.
bool SpriteOnLayer(const GameContext& ctx, u32 sprite) noexcept {
  for (const LayerRecord& r : ctx.layers)
    if (r.slot != nullptr && r.slot->sprite == sprite) return true;
  return false;
}

i32& Word(GameContext& ctx, u32 n) noexcept { return ctx.memory.SystemMemory[n]; }

void MovieVolumeApply(GameContext& ctx) noexcept {
  QelSoundSetVolume(Word(ctx, kWordMovieMute) != 0 ? 0 : Word(ctx, kWordMovieVolume), kQelSoundMovie);
}

}  // namespace

static u32 movie_play(GameContext& ctx) noexcept {
  const u32 file = static_cast<u32>(AdvStackPop(ctx));
  const u16 flags = static_cast<u16>(AdvStackPop(ctx));
  AdvFileName name;
  AdvFileNameFetch(ctx, file, 1, name);
  CutExtension(name);
  if (FastForwarding(ctx) || MovieSkip != 0) return 1;
  AdvBgmAutoVolume(ctx.sound, 0);
  for (const char* ext : {".wmv", ".mpg"}) {
    char path[sizeof name + 4];
    std::snprintf(path, sizeof path, "%s%s", name, ext);
    if (QelVideoPlay(path, flags) != 0) {
      QelDebugPrintf(10, 0, "movie_play  %s", path);
      ctx.run.yield.store(1);
      return 1;
    }
  }
  QelDebugPrintf(0, 0, "error movie_play [%s]", name);
  ctx.run.yield.store(1);
  return 1;
}

static u32 msp_set(GameContext& ctx) noexcept {
  i32 args[5];
  for (i32& a : args) a = AdvStackPop(ctx);
  const i32 loop = AdvStackPop(ctx);
  const i32 start = AdvStackPop(ctx);
  const i32 end = AdvStackPop(ctx);
  // sp_set_ex pops them back in the same order.
  for (i32 k = 4; k >= 0; --k) AdvStackPush(ctx, args[k]);
  RunCommand(ctx, "sp_set_ex");
  const i32 layer = args[1];
  GraphicSlot* slot = LayerSlot(ctx, layer);
  if (slot == nullptr) {
    AdvResultSet(ctx, 0);
    return 0;
  }
  AdvGraphicSlotSync(ctx, *slot);
  LayerRecord& r = ctx.layers[layer];
  r.flags |= kLayerFlagMovie;
  r.movieParam = static_cast<u32>(loop);
  QelMSpriteSetLoopPoint(slot->sprite, static_cast<u32>(start), static_cast<u32>(end));
  const BOOL played = QelMSpritePlay(slot->sprite, static_cast<u32>(loop));
  const i32 result = FastForwarding(ctx) ? 1 : played;
  AdvResultSet(ctx, result);
  if (result == 0) {
    QelDebugPrintf(0, 0, "error msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
    return 0;
  }
  QelDebugPrintf(10, 0, "msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
  return 1;
}

static u32 msp_cls(GameContext& ctx) noexcept {
  AdvStackPush(ctx, AdvStackPop(ctx));
  RunCommand(ctx, "sp_cls");
  QelDebugPrintf(10, 0, "msp_cls");
  return 1;
}

static u32 msp_wait(GameContext& ctx) noexcept {
  ctx.run.yield.store(1);
  if (ctx.movieSpriteWait != 0) {
    const u32 sprite = ctx.movieSpriteWait;
    // A sprite gone with its layer ends the wait like its end would.
    if (!SpriteOnLayer(ctx, sprite) || QelMSpriteCheck(sprite) == 0 ||
        (QelMSpriteGetState(sprite) & kQelMSpriteEnded) != 0 || AdvSkipIs(ctx) != 0) {
      ctx.movieSpriteWait = 0;
      return 1;
    }
    AdvPcBack(ctx);
    return 1;
  }
  const i32 layer = AdvStackPop(ctx);
  const GraphicSlot* slot = LayerSlot(ctx, layer);
  if (slot == nullptr) return 1;
  if (QelMSpriteCheck(slot->sprite) == 0) {
    QelDebugPrintf(10, 0, "not msp %d", layer);
    return 1;
  }
  ctx.movieSpriteWait = slot->sprite;
  QelMSpriteSetLoop(slot->sprite, 0);
  QelDebugPrintf(10, 0, "msp_wait %d", layer);
  if (!FastForwarding(ctx)) AdvPcBack(ctx);
  return 1;
}

namespace {

// msp_lock and msp_unlock.
u32 LockSet(GameContext& ctx, bool lock, const char* command) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const GraphicSlot* slot = LayerSlot(ctx, layer);
  if (slot == nullptr) return 1;
  if (QelMSpriteCheck(slot->sprite) != 0) {
    if (lock)
      QelMSpriteLock(slot->sprite);
    else
      QelMSpriteUnlock(slot->sprite);
  }
  QelDebugPrintf(10, 0, "%s %d", command, layer);
  return 1;
}

// The layer of msp_get_state and msp_set_volume; the result is -1 when it is
// out of range or empty.
const GraphicSlot* ReportedSlot(GameContext& ctx, i32 layer, const char* command) noexcept {
  if (static_cast<u32>(layer) >= kLayerCount) {
    QelDebugPrintf(0, 0, "error: %s %d", command, layer);
    AdvResultSet(ctx, -1);
    return nullptr;
  }
  const GraphicSlot* slot = ctx.layers[layer].slot;
  if (slot == nullptr) {
    QelDebugPrintf(0, 0, "error: %s %d / no image", command, layer);
    AdvResultSet(ctx, -1);
  }
  return slot;
}

}  // namespace

static u32 msp_lock(GameContext& ctx) noexcept { return LockSet(ctx, true, "msp_lock"); }
static u32 msp_unlock(GameContext& ctx) noexcept { return LockSet(ctx, false, "msp_unlock"); }

static u32 msp_play(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 loop = AdvStackPop(ctx);
  const GraphicSlot* slot = LayerSlot(ctx, layer);
  if (slot == nullptr) return 1;
  if (QelMSpriteCheck(slot->sprite) == 0) {
    QelDebugPrintf(0, 0, "%s", kNotInitialised);
    return 1;
  }
  LayerRecord& r = ctx.layers[layer];
  r.flags |= kLayerFlagMovie;
  r.movieParam = static_cast<u32>(loop);
  QelMSpritePlay(slot->sprite, static_cast<u32>(loop));
  QelDebugPrintf(10, 0, "msp_play %d, %d", layer, loop);
  return 1;
}

static u32 msp_stop(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (static_cast<u32>(layer) >= kLayerCount) return 1;
  if (const u32 sprite = LayerMovieSprite(ctx, layer)) QelMSpriteStop(sprite);
  QelDebugPrintf(10, 0, "msp_stop %d", layer);
  return 1;
}

static u32 movie_set_volume_type(GameContext& ctx) noexcept {
  QelSetVideoVolumeType(static_cast<u32>(AdvStackPop(ctx)));
  return 1;
}

static u32 movie_set_volume(GameContext& ctx) noexcept {
  // Kept to 0..100, so that the stored word is always a volume the mixer takes.
  const i32 v = std::clamp(AdvStackPop(ctx), 0, kVolumeMax);
  Word(ctx, kWordMovieVolume) = v * 100;
  MovieVolumeApply(ctx);
  QelDebugPrintf(10, 0, "movie_set_volume  %d", v * 100);
  return 1;
}

static u32 movie_get_volume(GameContext& ctx) noexcept {
  const i32 v = static_cast<i32>(i64{Word(ctx, kWordMovieVolume)} * 100 / 10000);
  AdvResultSet(ctx, v);
  QelDebugPrintf(10, 0, "[%d] movie_get_volume", v);
  return 1;
}

static u32 movie_mute(GameContext& ctx) noexcept {
  const i32 m = AdvStackPop(ctx);
  Word(ctx, kWordMovieMute) = m;
  MovieVolumeApply(ctx);
  QelDebugPrintf(10, 0, "movie_mute %d", m);
  return 1;
}

static u32 msp_get_state(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const GraphicSlot* slot = ReportedSlot(ctx, layer, "msp_get_state");
  if (slot == nullptr) return 1;
  const bool movie = QelMSpriteCheck(slot->sprite) != 0;
  AdvResultSet(ctx, movie ? static_cast<i32>(QelMSpriteGetState(slot->sprite)) : 0);
  return 1;
}

static u32 msp_set_volume(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 volume = AdvStackPop(ctx);
  const GraphicSlot* slot = ReportedSlot(ctx, layer, "msp_set_volume");
  if (slot == nullptr) return 1;
  if (QelMSpriteCheck(slot->sprite) == 0) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  QelMSpriteSetVolumeEx(slot->sprite, static_cast<u32>(std::clamp(volume, 0, kVolumeMax)));
  AdvResultSet(ctx, 1);
  return 1;
}

void RegisterMovieCommands() noexcept {
  ADV_COMMAND(movie_play);
  ADV_COMMAND(msp_set);
  ADV_COMMAND(msp_cls);
  ADV_COMMAND(msp_wait);
  ADV_COMMAND(msp_lock);
  ADV_COMMAND(msp_unlock);
  ADV_COMMAND(msp_play);
  ADV_COMMAND(msp_stop);
  ADV_COMMAND(movie_set_volume_type);
  ADV_COMMAND(movie_set_volume);
  ADV_COMMAND(movie_get_volume);
  ADV_COMMAND(movie_mute);
  ADV_COMMAND(msp_get_state);
  ADV_COMMAND(msp_set_volume);
}
