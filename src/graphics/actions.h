// The action engine: 16 action slots whose lines of steps move, fade, turn,
// scale, shake and recolour graphic slots over time.  Every frame the
// running steps write the target's per-frame offsets; an ended step adds its
// final value to the pending deltas, which are folded into the base when a
// slot ends.
#pragma once

#include "core/game_context.h"

namespace adv {
class ByteReader;
class SpanWriter;
}  // namespace adv

// ---- the kind tables ----------------------------------------------------------
//
// Four parallel tables of 28 entries, indexed by the step's kind; a null
// entry: the kind has no such function.
//  start:  a copy of the step -> its state object (QelMemoryAlloc, zero
//          filled), kActionMarker for a kind that did its work at once, or
//          null when it could not start (it is tried again next frame).
//  update: once per frame while the step's time has not run out.
//  end:    once when its time has run out (stop 0: the final value goes to
//          the pending deltas) or its slot ends while it runs (stop = the
//          slot's stop flag; non-zero: the value reached now); frees the
//          state object.  Never called with kActionMarker.
//  apply:  adds the whole change of a step that never started to the
//          pending deltas (its slot ended without the stop flag).
using ActionStartFn = void* (*)(GameContext& ctx, const ActionStep& step) noexcept;
using ActionUpdateFn = void (*)(GameContext& ctx, void* state) noexcept;
using ActionEndFn = void (*)(GameContext& ctx, void* state, u32 stop) noexcept;
using ActionApplyFn = void (*)(GameContext& ctx, const ActionStep& step) noexcept;

struct ActionKindTable {
  ActionStartFn start[kActionKinds];
  ActionUpdateFn update[kActionKinds];
  ActionEndFn end[kActionKinds];
  ActionApplyFn apply[kActionKinds];
};

// The non-empty state of a step that keeps no state object (its start did
// its work at once); never freed.
inline char g_actionMarkerByte;
inline void* const kActionMarker = &g_actionMarkerByte;

// The game's tables (kinds 0..15 and 16..27 filled by their own files).
const ActionKindTable& AdvActionKindTable() noexcept;
// Tests put a probe table in its place; null puts the game's back.
void AdvActionKindTableSet(const ActionKindTable* table) noexcept;

// ---- the engine -----------------------------------------------------------------

// Steps every active slot, each frame, after the script work and the sound.
void AdvActionUpdate(GameContext& ctx) noexcept;
// Starts a slot whose durationOrLoops and mode are set: active, start time now.
void AdvActionSlotStart(GameContext& ctx, u32 slot) noexcept;
// Ends a slot at once (stop flag rules), folds every pending delta, pops a
// synchronous slot's script point, and clears the slot.
void AdvActionUninit(GameContext& ctx, u32 slot) noexcept;
// Ends every action and zeroes the manager (the end of the game, a reset).
void AdvActionUninitAll(GameContext& ctx) noexcept;
// True while any slot runs in synchronous mode: the script then waits and
// only the text window's wait step runs.
bool AdvActionSyncIs(const GameContext& ctx) noexcept;
// Ends and clears the slots set_action_clear marked (a message advanced).
void AdvActionClearReserved(GameContext& ctx) noexcept;
// Ends a slot when it runs, and clears it (steps and stop flag) either way.
void AdvActionSlotEnd(GameContext& ctx, u32 slot) noexcept;
// "<action list>" and the active slots on channel 0.
void AdvActionDebugList(const GameContext& ctx) noexcept;

// Appends a step to a line of a slot; false (nothing changed) for a slot or
// line out of range or a full line.  The step commands' one way in.
bool AdvActionStepAppend(GameContext& ctx, u32 slot, u32 line, const ActionStep& step) noexcept;

// The save block: written under the save buffer's fit rule; the reader
// checks every count, index, kind, mode and target and stays inside the
// stream (false: "load error" logged, the manager left idle).  Validate is
// the same walk without changing anything, for the snapshot's check.
void AdvActionSave(GameContext& ctx) noexcept;
bool AdvActionLoad(GameContext& ctx, adv::ByteReader& in) noexcept;
bool AdvActionBlockValidate(adv::ByteReader& in) noexcept;

// Whether a kind's word 0 is a graphic slot's pool index (-1: no object);
// the others hold a picture number, a layer, a sound channel or nothing,
// checked when the step starts.
bool AdvActionTargetIsSlot(u32 kind) noexcept;

// Shared by the kinds: linear progress min(1, min(t, d) / d), 1 for d = 0,
// in single precision with t and d unsigned; and the rounding bias of an
// integer parameter (+0.5 for v >= 0, -0.5 below).
float AdvActionProgress(u32 t, u32 d) noexcept;
inline float AdvActionBias(i32 v) noexcept { return v >= 0 ? 0.5f : -0.5f; }
// Truncation toward zero; NaN or out of the i32 range gives INT32_MIN.
i32 AdvTruncToI32(double v) noexcept;
