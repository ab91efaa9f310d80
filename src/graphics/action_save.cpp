// The actions block of the save stream, little-endian:
//
//   u32 activeSlot, u32 clearReserved[16], u32 stopFlag[16]
//   per slot 0..15: u32 active; when non-zero:
//     u32 finished, reserved, reserved, startTime, durationOrLoops, mode
//     per line with steps: u32 line index, u32 count, u32 0 (running state),
//                          120 steps of 18 u32 words, used or not
//     u32 0xFFFFFFFF
//
// The line states are not kept: a loaded slot starts its lines again from
// their first steps, its time counted from the load.
#include <cstring>

#include "core/save_buffer.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"

namespace {

constexpr u32 kLinesEnd = 0xFFFFFFFFu;
constexpr u32 kHeadBytes = 4 + kActionSlots * 4 * 2;
constexpr u32 kSlotWordsBytes = 6 * 4;
constexpr u32 kLineBytes = 8 + kActionStepsPerLine * kActionStepWords * 4;
constexpr u32 kModeFirst = 1;
constexpr u32 kModeLast = 3;

bool StepValid(const ActionStep& step) noexcept {
  const u32 kind = step.word[kActionStepKind];
  if (kind >= kActionKinds) return false;
  const u32 target = step.word[0];
  return !AdvActionTargetIsSlot(kind) || target == 0xFFFFFFFFu || target < kGraphicSlotCount;
}

// Reads one line's bytes; false when the stream ends inside them or holds a
// count or a used step no save can.
bool ReadLine(adv::ByteReader& in, ActionLine& line) noexcept {
  line.count = in.u32();
  in.skip(4);
  line.runningState = nullptr;
  for (ActionStep& step : line.steps)
    for (u32& w : step.word) w = in.u32();
  if (!in.ok() || line.count > kActionStepsPerLine) return false;
  for (u32 i = 0; i < line.count; ++i)
    if (!StepValid(line.steps[i])) return false;
  return true;
}

// The one walk of the block: into `out` when given, else only checked.
bool WalkBlock(adv::ByteReader& in, ActionManager* out) noexcept {
  const u32 activeSlot = in.u32();
  u32 clearReserved[kActionSlots], stopFlag[kActionSlots];
  for (u32& v : clearReserved) v = in.u32();
  for (u32& v : stopFlag) v = in.u32();
  if (!in.ok() || activeSlot >= kActionSlots) return false;
  if (out != nullptr) {
    out->activeSlot = activeSlot;
    std::memcpy(out->clearReserved, clearReserved, sizeof clearReserved);
    std::memcpy(out->stopFlag, stopFlag, sizeof stopFlag);
    QelUpdateTime();
  }
  ActionLine scratch;  // a line only checked goes here
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    const u32 active = in.u32();
    if (!in.ok()) return false;
    if (active == 0) continue;
    u32 words[6];
    for (u32& v : words) v = in.u32();
    if (!in.ok() || words[5] < kModeFirst || words[5] > kModeLast) return false;
    ActionSlot* s = out != nullptr ? &out->slots[slot] : nullptr;
    if (s != nullptr) {
      s->active = active;
      s->finished = words[0];
      s->reserved[0] = words[1];
      s->reserved[1] = words[2];
      s->startTime = words[3];
      s->durationOrLoops = words[4];
      s->mode = words[5];
      std::memset(s->lines, 0, sizeof s->lines);
      std::memset(s->lineState, 0, sizeof s->lineState);
      out->pointPushed[slot] = 0;
    }
    for (;;) {
      const u32 index = in.u32();
      if (!in.ok()) return false;
      if (index == kLinesEnd) break;
      if (index >= kActionLines) return false;
      if (!ReadLine(in, s != nullptr ? s->lines[index] : scratch)) return false;
    }
    if (s != nullptr) s->startTime = QeltimeGetTime();
  }
  return true;
}

}  // namespace

void AdvActionSave(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  const ActionManager& m = ctx.actions;
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kHeadBytes);
    w.u32(m.activeSlot);
    for (u32 v : m.clearReserved) w.u32(v);
    for (u32 v : m.stopFlag) w.u32(v);
  }
  for (const ActionSlot& slot : m.slots) {
    AdvSaveBufferWriteU32(s, slot.active);
    if (slot.active == 0) continue;
    {
      adv::SpanWriter w = AdvSaveBufferPiece(s, kSlotWordsBytes);
      w.u32(slot.finished);
      w.u32(slot.reserved[0]);
      w.u32(slot.reserved[1]);
      w.u32(slot.startTime);
      w.u32(slot.durationOrLoops);
      w.u32(slot.mode);
    }
    for (u32 l = 0; l < kActionLines; ++l) {
      const ActionLine& line = slot.lines[l];
      if (line.count == 0) continue;
      adv::SpanWriter w = AdvSaveBufferPiece(s, 4 + kLineBytes);
      w.u32(l);
      w.u32(line.count);
      w.u32(0);  // the running state is not kept
      for (const ActionStep& step : line.steps)
        for (u32 v : step.word) w.u32(v);
    }
    AdvSaveBufferWriteU32(s, kLinesEnd);
  }
}

bool AdvActionBlockValidate(adv::ByteReader& in) noexcept { return WalkBlock(in, nullptr); }

bool AdvActionLoad(GameContext& ctx, adv::ByteReader& in) noexcept {
  // Checked whole first, so that a damaged block changes nothing.
  adv::ByteReader check = in;
  if (!WalkBlock(check, nullptr)) {
    QelDebugPrintf(0, 0, "load error");
    in = check;
    return false;
  }
  return WalkBlock(in, &ctx.actions);
}
