// Voices and background voices.  Not built yet.
#pragma once

#include "core/game_context.h"

void AdvVoiceReleaseAll(GameContext& ctx) noexcept;
// The special voice probe and the eight background-voice slots, at set-up.
void AdvVoiceProbeInit(GameContext& ctx) noexcept;
// Zeroes the voice hooks (a reset).
void AdvVoiceHooksReset(GameContext& ctx) noexcept;

// What the text window and the message commands ask of the voices; inert
// until the voice side exists (nothing plays, every voice is audible).
void AdvVoiceCallEnd(GameContext& ctx) noexcept;
void AdvVoiceCallStart(GameContext& ctx) noexcept;
// Voice slots 0..7 released and zeroed, the background voices resumed.
void AdvVoiceSlotsRelease(GameContext& ctx) noexcept;
// With the voice-cut switch on: call end and the slots released.
void AdvVoiceCutRelease(GameContext& ctx) noexcept;
// The voice-cut switch (enable_voice_cut).
u32 AdvVoiceCutIs() noexcept;
void AdvVoiceCutSet(u32 on) noexcept;
// Whether a voice in slots 0..7 plays, and whether it can be heard.
bool AdvVoiceSlotsPlayIs(const GameContext& ctx) noexcept;
bool AdvIsVoiceAudible(const GameContext& ctx) noexcept;
// A special-prefix voice whose probe file was not found.
bool AdvVoiceSpecialMissing(const GameContext& ctx, const char* name) noexcept;
// Whether the character volumes let the voice be played.
bool AdvVoiceCharacterPlays(const GameContext& ctx, const char* name) noexcept;
// Plays name into the slot; 0 when it does not play.
u32 AdvVoicePlay(GameContext& ctx, u32 slot, const char* name, u32 flags, u32 fade, u32 skipAware) noexcept;
