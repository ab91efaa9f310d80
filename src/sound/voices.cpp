#include "sound/voices.h"

// Not built yet.
void AdvVoiceReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.voiceReleaseAll; }
void AdvVoiceProbeInit(GameContext& ctx) noexcept { ++ctx.pending.voiceProbe; }
void AdvVoiceHooksReset(GameContext&) noexcept {}
void AdvVoiceStopSlots(GameContext&, i32) noexcept {}
u32 AdvVoiceWaitUpdate(GameContext&) noexcept { return 0; }
void AdvBgvPauseByName(SoundState&, const char*) noexcept {}
void AdvVoiceApplyCharacterVolume(SoundState&, u32, const char*) noexcept {}
void AdvAutoPanLookup(const SoundState&, const char*, VoicePanState&) noexcept {}
void AdvVoiceAutoPanApply(GameContext&, u32, VoicePanState&) noexcept {}
i32 AdvPanFromX(const SoundState&, f32) noexcept { return 0; }
i32 AdvPanFromStep(const SoundState&, i32) noexcept { return 0; }
void AdvVoiceCallEnd(GameContext&) noexcept {}
void AdvVoiceCallStart(GameContext&) noexcept {}
void AdvVoiceSlotsRelease(GameContext&) noexcept {}
void AdvVoiceCutRelease(GameContext& ctx) noexcept {
  if (ctx.sound.voiceCut == 0) return;
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
}
u32 AdvVoiceCutIs() noexcept {
  const GameContext* ctx = AdvGameContextGet();
  return ctx != nullptr ? ctx->sound.voiceCut : 0;
}
void AdvVoiceCutSet(u32 on) noexcept {
  if (GameContext* ctx = AdvGameContextGet()) ctx->sound.voiceCut = on;
}
bool AdvVoiceSlotsPlayIs(const GameContext&) noexcept { return false; }
bool AdvIsVoicePlaying(const GameContext&) noexcept { return false; }
bool AdvIsVoiceAudible(const GameContext&) noexcept { return true; }
bool AdvVoiceSpecialMissing(const GameContext&, const char*) noexcept { return false; }
bool AdvVoiceCharacterPlays(const GameContext&, const char*) noexcept { return true; }
u32 AdvVoicePlay(GameContext&, u32, const char*, u32, u32, u32) noexcept { return 0; }
bool AdvBgvSave(GameContext&) noexcept { return true; }
bool AdvBgvLoad(GameContext&) noexcept { return true; }
