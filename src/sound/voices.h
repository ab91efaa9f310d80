// Voices and background voices: nine voice slots (0..7 ordinary, 8 the extra
// slot that neither ducks the music nor resumes background voices), ".mix"
// voice lists, character volumes, auto-pan, BGM ducking, eight looping
// background-voice slots keyed to voice names, voice hooks, and the
// background-voice and auto-pan save block.
#pragma once

#include "core/game_context.h"
#include "sound/sound_state.h"

// Voice flags.
inline constexpr u32 kVoiceFlagLoop = 0x1;
inline constexpr u32 kVoiceFlagWait = 0x2;
inline constexpr u32 kVoiceFlagFade = 0x4;
inline constexpr u32 kVoiceFlagPlayWhileSkipping = 0x8;
inline constexpr u32 kVoiceFlagNoCharacterVolume = 0x40;
inline constexpr u32 kVoiceFlagNoAutoPan = 0x80;
inline constexpr u32 kVoiceFlagNoDucking = 0x100;

// Plays name (a voice list "%s.mix" first) into the slot: 0 nothing played,
// 1 skipped, 2 playing.
u32 AdvVoicePlay(GameContext& ctx, u32 slot, const char* name, u32 flags, u32 fade, u32 skipAware) noexcept;
// The two halves of a play, for loads that run away from the frame: the
// files a voice name stands for, read into handles that no slot holds yet,
// and their installing into the slots on the frame thread.
struct VoiceFiles {
  u32 list;   // a voice list's members (slots 0..count-1), else one voice
  u32 count;
  u32 handle[kVoiceOrdinarySlots];  // 0 for a member that did not load
  char name[kVoiceOrdinarySlots][kSoundNameSize];
};
struct VoiceList;
// Loads the members of a list read from "<name>.mix" (upper-cased).
void AdvVoiceListFilesLoad(VoiceList& list, VoiceFiles& out) noexcept;
// Loads one voice; false when it cannot be loaded.
bool AdvVoiceFileLoad(const char* name, VoiceFiles& out) noexcept;
// Releases the handles the files still hold.
void AdvVoiceFilesRelease(VoiceFiles& files) noexcept;
// Moves the handles into the slots (a list into 0..count-1, one voice into
// slot) with character volume, auto-pan, ducking, background-voice pauses
// and the wait mask as the flags say; the slots to start.
u32 AdvVoiceFilesInstall(GameContext& ctx, u32 slot, VoiceFiles& files, u32 flags) noexcept;
// Starts the slots of the mask that hold a sound.
void AdvVoiceSlotsStart(GameContext& ctx, u32 mask, u32 flags, u32 fade) noexcept;

// AdvVoiceCallEnd, the slot (-1: 0..7) released and zeroed, then unless slot
// 8 the background voices resumed.
void AdvVoiceStopSlots(GameContext& ctx, i32 slot) noexcept;
// Teardown and reset: background voices (enable word 1), voice slots, the
// wait mask and the auto-pan table cleared.
void AdvVoiceReleaseAll(GameContext& ctx) noexcept;
// The voice-pack probe and the eight background-voice slots, at set-up.
void AdvVoiceProbeInit(GameContext& ctx) noexcept;
// Zeroes the voice hooks (a reset).
void AdvVoiceHooksReset(GameContext& ctx) noexcept;
// The wait step of voice_play and voice_wait: 1 when a wait was handled.
u32 AdvVoiceWaitUpdate(GameContext& ctx) noexcept;
// A voice_play or voice_wait that armed the wait mask runs again next frame
// (unless fast-forwarding) and yields; the wait step then knows the re-run
// even when something else emptied the mask meanwhile.
void AdvVoiceWaitHold(GameContext& ctx) noexcept;
// With a prefix: pauses the keyed background voices whose key starts the
// name; without (null): resumes them all.
void AdvBgvPauseByName(SoundState& state, const char* name) noexcept;
void AdvVoiceApplyCharacterVolume(SoundState& state, u32 handle, const char* name) noexcept;
void AdvAutoPanLookup(const SoundState& state, const char* name, VoicePanState& pan) noexcept;
void AdvVoiceAutoPanApply(GameContext& ctx, u32 handle, VoicePanState& pan) noexcept;
i32 AdvPanFromX(const SoundState& state, f32 x) noexcept;
i32 AdvPanFromStep(const SoundState& state, i32 step) noexcept;

// Voice hooks: the start routine of the entry matching the text window's
// voice, and its end routine once no voice slot 0..7 plays.
void AdvVoiceCallStart(GameContext& ctx) noexcept;
void AdvVoiceCallEnd(GameContext& ctx) noexcept;

// What the text commands ask of the voices.
// Voice slots 0..7 released and zeroed, the background voices resumed.
void AdvVoiceSlotsRelease(GameContext& ctx) noexcept;
// With the voice-cut switch on: call end and the slots released.
void AdvVoiceCutRelease(GameContext& ctx) noexcept;
// The voice-cut switch (enable_voice_cut), kept in the sound settings.
u32 AdvVoiceCutIs() noexcept;
void AdvVoiceCutSet(u32 on) noexcept;
// Whether a voice in slots 0..7 plays, and whether it can be heard.
bool AdvVoiceSlotsPlayIs(const GameContext& ctx) noexcept;
bool AdvIsVoicePlaying(const GameContext& ctx) noexcept;
bool AdvIsVoiceAudible(const GameContext& ctx) noexcept;
// A voice-pack voice whose probe file was not found.
bool AdvVoiceSpecialMissing(const GameContext& ctx, const char* name) noexcept;
// Whether the character volumes let a text's voice be played.
bool AdvVoiceCharacterPlays(const GameContext& ctx, const char* name) noexcept;

inline constexpr u32 kBgvBlockBytes = 1376;
bool AdvBgvSave(GameContext& ctx) noexcept;
// Reads it back; looping background voices restart.  False only when the
// block is cut short.
bool AdvBgvLoad(GameContext& ctx) noexcept;
