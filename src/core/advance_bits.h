// The advance bits: whether the player advances this frame (a click, a key,
// the wheel), whether skip mode or the skip key is on, and whether a scene or
// history skip fast-forwards the script.  Computed from the game's modes and
// the frame's input snapshot, after every script word and from the work
// process, so it is a handful of loads and no call into the platform.
#pragma once

#include <atomic>

#include "core/begin_skip_record.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_types.h"

inline constexpr u32 kAdvanceBitSkipMode = 0x01;
inline constexpr u32 kAdvanceBitSkipKey = 0x04;
inline constexpr u32 kAdvanceBitAdvance = 0x08;
inline constexpr u32 kAdvanceBitsSceneSkip = 0xFFFFFFDFu;    // every bit but 0x20
inline constexpr u32 kAdvanceBitsHistorySkip = 0xFFFFFFEFu;  // every bit but 0x10
inline constexpr u32 kAdvanceBitsFastForward = 0x30;         // either kind of skip

// Input bits that advance: Return, Space, the left button.
inline constexpr u32 kAdvanceKeys = kQelKeyReturn | kQelKeySpace | kQelKeyClick;

// The text window's click latch, process-wide: a click made while a message
// that does not wait runs is kept (latched) and keeps counting as an advance
// until the next message or click wait resets it.  Written by commands on
// the work process while the frame thread reads it: atomics.
struct AdvClickLatch {
  std::atomic<u32> enabled{0};
  std::atomic<u32> latched{0};
  std::atomic<u32> output{1};
  std::atomic<u32> clickThrough{0};  // only set_click_through changes it
  // Set together when a self-ending text ended without a click in that frame.
  std::atomic<u8> textEnded[2]{};
};

// The process's latch.
extern AdvClickLatch g_advClickLatch;

// Reset: enabled 0, latched 0, output 1; clickThrough keeps its value.
void AdvClickLatchReset(AdvClickLatch& latch, bool textEndedToo) noexcept;

// begin_skip's latch (core/begin_skip_record.h), in the game's interaction
// flags.  On or off; the key state starts again from 0 either way.
void AdvBeginSkipSet(AdvBeginSkip& beginSkip, u32 on) noexcept;
// The key state while begin-skip is on, else 0.
u32 AdvBeginSkipKeyGet(const AdvBeginSkip& beginSkip) noexcept;

// The game's words the bits depend on.
struct AdvanceModes {
  u32 sceneSkip;        // non-zero: a scene skip runs
  u32 historySkip;      // non-zero: a history skip runs
  u32 skipMode;         // the skip-mode byte
  u32 clickOnRelease;   // the button manager's flag: a click counts when released
  u32 runState;         // TaskRunState: only the main script (0) arms and uses the click latch
  AdvBeginSkip* beginSkip;  // the game's begin-skip latch; null: none
};

// The AdvanceBits word for this moment.  Updates the click latch (in run
// state 0) and the begin-skip key state as a side effect.
u32 AdvSkipBits(const AdvanceModes& modes, const qel::InputSnapshot& input,
                AdvClickLatch& latch) noexcept;

// In run state 0: latched |= bits while enabled, else latched = 0.
void AdvSkipLatchUpdate(AdvClickLatch& latch, u32 bits, u32 runState) noexcept;

// Unpaced while any bit is set, 60 frames per second otherwise.
void AdvFrameRateUpdate(u32 bits) noexcept;
