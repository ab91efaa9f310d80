// The action engine's region of the game context: 16 action slots of 60
// parallel lines of up to 120 steps each, worked in place (about 8.3 MB, so
// a game context lives on the heap).
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kActionSlots = 16;
constexpr u32 kActionLines = 60;
constexpr u32 kActionStepsPerLine = 120;
constexpr u32 kActionKinds = 28;
constexpr u32 kActionStepWords = 18;
constexpr u32 kActionStepKind = 16;      // word of the step's kind, 0..27
constexpr u32 kActionStepDuration = 17;  // word of its duration in ms; 0 takes effect at once

// One step: word 0 the target, words 1..15 the kind's parameters, 16 the
// kind, 17 the duration.  Saved as its 18 words.
struct ActionStep {
  u32 word[kActionStepWords];
};

struct ActionLineState {
  u32 running;     // the step at `current` started and has not ended
  u32 timeCursor;  // ms after startTime at which the started step ends
  u32 current;     // step being run or to start next; count when done
};

struct ActionLine {
  u32 count;           // steps appended, 0..120
  void* runningState;  // what the running step's start returned; null none
  ActionStep steps[kActionStepsPerLine];
};

struct ActionSlot {
  u32 active;
  u32 finished;     // set for one frame when an endless loop completes a pass
  u32 reserved[2];  // zero; carried by the save block
  u32 startTime;
  u32 durationOrLoops;  // modes 1, 2: time limit in ms; mode 3: passes left, 0xFFFFFFFF endless
  u32 mode;             // 1 run, 2 synchronous run, 3 loop run; 0 idle
  ActionLineState lineState[kActionLines];
  ActionLine lines[kActionLines];
};

struct ActionManager {
  u32 activeSlot;  // the slot step commands append to, and slot -1 stands for
  u32 clearReserved[kActionSlots];
  u32 stopFlag[kActionSlots];
  ActionSlot slots[kActionSlots];
  u32 pushedSlotIndex;
  ActionSlot* pushedCopy;  // action_push's held copy (QelMemoryAlloc), null none
  // Not saved: whether a synchronous slot's own script point was pushed, so
  // that its end pops only that one.
  u32 pointPushed[kActionSlots];
};
