/*
 * Turns the game's modes and one input snapshot into the word of advance bits, and keeps the two
 * latches that carry a press beyond its own frame. AdvSkipBits gathers the bits from the input,
 * feeds the advance bit into the latches, then merges back what they hold. The latches are shared
 * between threads, and relaxed order is used throughout, so no other data may be published through
 * them.
 */
#include "core/advance_bits.h"

#include "platform/qel/qel_frame.h"

AdvClickLatch g_advClickLatch;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

void AdvClickLatchReset(AdvClickLatch& latch, bool textEndedToo) noexcept {
  latch.enabled.store(0, kRelaxed);
  latch.latched.store(0, kRelaxed);
  latch.output.store(1, kRelaxed);
  if (textEndedToo) {
    latch.textEnded[0].store(0, kRelaxed);
    latch.textEnded[1].store(0, kRelaxed);
  }
}

void AdvBeginSkipSet(AdvBeginSkip& beginSkip, u32 on) noexcept {
  beginSkip.keyState.store(0, kRelaxed);
  beginSkip.on.store(on, kRelaxed);
}

u32 AdvBeginSkipKeyGet(const AdvBeginSkip& beginSkip) noexcept {
  return beginSkip.on.load(kRelaxed) != 0 ? beginSkip.keyState.load(kRelaxed) : 0;
}

// With the latch enabled, bits 8 and then 0 leave 8 latched; once enabled is 0, the next call
// clears it. Any run state but 0 leaves the latch as it is.
void AdvSkipLatchUpdate(AdvClickLatch& latch, u32 bits, u32 runState) noexcept {
  if (runState != 0) return;
  if (latch.enabled.load(kRelaxed) != 0) {
    // A locked OR only when it adds a bit: a held latch is the common case.
    if ((latch.latched.load(kRelaxed) & bits) != bits) latch.latched.fetch_or(bits, kRelaxed);
  } else if (latch.latched.load(kRelaxed) != 0) {
    // Only a latch that holds something is written: the common case stays a
    // read, and the frame thread and the work process do not trade the line.
    latch.latched.store(0, kRelaxed);
  }
}

u32 AdvSkipBits(const AdvanceModes& modes, const qel::InputSnapshot& input,
                AdvClickLatch& latch) noexcept {
  // Both skips return before the input is looked at, so neither latch changes during a
  // fast-forward. Scene skip wins when both are set.
  if (modes.sceneSkip != 0) return kAdvanceBitsSceneSkip;
  if (modes.historySkip != 0) return kAdvanceBitsHistorySkip;
  u32 bits = modes.skipMode != 0 ? kAdvanceBitSkipMode : 0;
  // The wheel is read as a signed 16-bit value: 0x0078 is 120 and advances, 0xFF88 is -120 and
  // does not. A wheel step reaches the click latch but not the begin-skip key state, which is set
  // from keys alone.
  if (static_cast<i16>(static_cast<u16>(input.wheel)) > 0) bits |= kAdvanceBitAdvance;
  u32 keys = modes.clickOnRelease != 0 ? input.pull : input.push;
  AdvBeginSkip* beginSkip = modes.beginSkip;
  if ((keys & kAdvanceKeys) != 0 && (input.on & kQelKeyAlt) == 0) {
    bits |= kAdvanceBitAdvance;
    if (beginSkip != nullptr && beginSkip->on.load(kRelaxed) != 0 &&
        (beginSkip->keyState.load(kRelaxed) & kAdvanceBitAdvance) == 0) {
      beginSkip->keyState.fetch_or(kAdvanceBitAdvance, kRelaxed);
    }
  }
  if ((input.on & kQelKeyCtrl) != 0) bits |= kAdvanceBitSkipKey;
  if (modes.runState == 0) {
    // Masked to the advance bit, so that skip mode or a held Ctrl is not latched and kept after it
    // ends.
    AdvSkipLatchUpdate(latch, bits & kAdvanceBitAdvance, 0);
    if (latch.output.load(kRelaxed) != 0 && latch.enabled.load(kRelaxed) != 0) {
      bits |= latch.latched.load(kRelaxed);
    }
  }
  if (beginSkip != nullptr && beginSkip->on.load(kRelaxed) != 0) bits |= beginSkip->keyState.load(kRelaxed);
  return bits;
}

void AdvFrameRateUpdate(u32 bits) noexcept { QelFrameRateSet(bits != 0 ? -1 : 60); }
