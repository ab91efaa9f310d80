#include "sound/sound_state.h"

#include "core/game_context.h"
#include "core/system_data_format.h"
#include "sound/music.h"
#include "sound/sound_effects.h"
#include "sound/voices.h"

// Not built yet.
void AdvSoundConfigRead(SoundState&, const SystemSoundSettings&) noexcept {}
void AdvSoundConfigWrite(const SoundState&, SystemSoundSettings&) noexcept {}
void AdvSoundConfigDefault(SoundState&) noexcept {}
u32 AdvSoundLoad(const char*, i32, const u32*) noexcept { return 0; }
void AdvSoundVolumeApply(const SoundState&, u32) noexcept {}
void AdvSoundFrameUpdate(GameContext& ctx) noexcept { ++ctx.pending.soundFrameUpdate; }
void AdvSoundDebugViewsSet(GameContext&) noexcept {}
void AdvSoundReset(GameContext& ctx) noexcept {
  AdvSeReleaseAll(ctx);
  AdvBgmReleaseAll(ctx);
  AdvVoiceReleaseAll(ctx);
}
namespace {
u32 g_voiceAsync = 0;
}
void AdvVoiceAsyncSet(u32 on) noexcept { g_voiceAsync = on; }
u32 AdvVoiceAsyncIs() noexcept { return g_voiceAsync; }
