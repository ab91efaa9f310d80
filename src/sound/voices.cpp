#include "sound/voices.h"

void AdvVoiceReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.voiceReleaseAll; }

void AdvVoiceProbeInit(GameContext& ctx) noexcept { ++ctx.pending.voiceProbe; }

void AdvVoiceHooksReset(GameContext&) noexcept {}

namespace {
u32 g_voiceCut = 0;
}

void AdvVoiceCallEnd(GameContext&) noexcept {}

void AdvVoiceCallStart(GameContext&) noexcept {}

void AdvVoiceSlotsRelease(GameContext&) noexcept {}

void AdvVoiceCutRelease(GameContext& ctx) noexcept {
  if (g_voiceCut == 0) return;
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
}

u32 AdvVoiceCutIs() noexcept { return g_voiceCut; }

void AdvVoiceCutSet(u32 on) noexcept { g_voiceCut = on; }

bool AdvVoiceSlotsPlayIs(const GameContext&) noexcept { return false; }

bool AdvIsVoiceAudible(const GameContext&) noexcept { return true; }

bool AdvVoiceSpecialMissing(const GameContext&, const char*) noexcept { return false; }

bool AdvVoiceCharacterPlays(const GameContext&, const char*) noexcept { return true; }

u32 AdvVoicePlay(GameContext&, u32, const char*, u32, u32, u32) noexcept { return 0; }
