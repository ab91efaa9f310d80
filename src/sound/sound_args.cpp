/*
 * Turns script arguments into file names and volumes. The set and mute commands pop a value, store
 * it in the slot and only then apply it to QEL, because the apply step reads the stored record;
 * get only converts and returns.
 */
#include "sound/sound_args.h"

#include <algorithm>
#include <limits>

#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"

SoundFileName AdvSoundFileNameFetch(GameContext& ctx, u32 value, u32 mark) noexcept {
  SoundFileName n{};
  AdvFileArgFetch(ctx, reinterpret_cast<u8*>(n.text), value, mark);
  n.text[kSoundNameSize] = '\0';
  return n;
}

i32 AdvSoundSaturate(i64 v) noexcept {
  // A script volume of 30000000 times 100 is 3000000000, which becomes 2147483647 instead of
  // wrapping negative.
  return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

u32 AdvSoundVolumeSetCommand(GameContext& ctx, u32 slot, const char* trace) noexcept {
  SoundState& s = ctx.sound;
  s.volumes.volume[slot] = AdvSoundTimes100(AdvStackPop(ctx));
  AdvSoundVolumeApply(s, slot);
  QelDebugPrintf(10, 0, trace, s.volumes.volume[slot]);
  return 1;
}

u32 AdvSoundVolumeGetCommand(GameContext& ctx, u32 slot, const char* trace) noexcept {
  const i32 v = AdvSoundPercent(ctx.sound.volumes.volume[slot]);
  AdvResultSet(ctx, v);
  QelDebugPrintf(10, 0, trace, v);
  return 1;
}

u32 AdvSoundMuteCommand(GameContext& ctx, u32 slot, const char* trace) noexcept {
  SoundState& s = ctx.sound;
  const i32 m = AdvStackPop(ctx);
  // The sense flips here: argument 0 stores 1 (audible), any other stores 0.
  s.volumes.enable[slot] = m == 0 ? 1 : 0;
  AdvSoundVolumeApply(s, slot);
  QelDebugPrintf(10, 0, trace, m);
  return 1;
}
