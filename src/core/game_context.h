// GameContext: the game state every command handler gets as its only
// argument.  One plain struct, zero-filled when it is made; each subsystem owns
// its region and later ones add theirs.
#pragma once

#include <atomic>

#include "core/run_context.h"
#include "core/script_lists.h"
#include "core/script_memory.h"
#include "platform/qel/qel_types.h"

// What the save subsystem keeps beside its buffers.
struct SaveState {
  u32 thumbnailOn;
  u32 resumePc;        // script position at which a loaded snapshot resumes
  i32 afterLoadLabel;  // code offset of the routine run after a load; -1 none
  u32 snapshotValid;
  u32 savePointLock;   // non-zero: no snapshot at messages and save points
  u32 position;        // write and read position in the save buffer
  u32 size;            // valid bytes when the buffer is read
  u32 previousRawSize;  // 0: no previous state
};

struct ButtonManager {
  u32 invalidStart;  // start of the input-invalid time (QeltimeGetTime)
  u32 invalidTime;   // its length in ms; 0 none
};

struct SystemButtonSlot {
  u32 set;
  u32 enabled;
  u32 heldMask;
  u32 routine;  // code offset of the slot's label; 0 none
};
constexpr u32 kSystemButtonSlots = 32;

struct HistoryState {
  u32 jumpRoutine;  // history_set_jump_button: code offset run at the end of a history skip; 0 none
};

struct SavePoint {
  u32 pc;
  u32 words[2];
};

struct RunRequest {
  u32 collecting;
  u32 mode;
  u32 no;
  u32 time;
  u32 param;
};

// The interaction flags, in their documented order.
struct InteractionFlags {
  u32 keyCancelMask2;
  u32 pushedKeys;
  u8 skipMode;
  u32 autoMode;
  u32 sceneSkip;
  u32 sceneSkipTarget;
  u32 historySkip;
  u32 historySkipTarget;
  u32 returnDropCount;  // frame pairs the next op_ret pops (lpop)
  SavePoint savePoint;
  u32 loadWords[2];
  u32 backlogRows[4];
  RunRequest runRequest;
  u32 reservedWord;
  u32 beginSkip;
  u32 beginSkipKeyState;
};

struct ThreadBlock {
  u32 exists;
  u32 enabled;
  u32 depth;   // runs started and not yet returned
  u32 target;  // code offset (from base) where a run starts
  u32 label;
};

// How often the entry points of subsystems not built yet were called; they
// have no state of their own yet, so this is what there is to observe.
struct PendingSubsystemCalls {
  u32 snapshotWrite;
  u32 snapshotRead;
  u32 historyFileSave;
  u32 drawQueueFlush;
  u32 forceRunNoWait;
};

struct GameContext {
  u32 renderHandle;
  SaveState save;
  ButtonManager buttons;
  SystemButtonSlot systemButtons[kSystemButtonSlots];
  HistoryState history;
  ScriptListFiles lists;
  ScriptMemory memory;
  u32 openFiles;  // QEL list of files opened by the script
  RunContext run;
  u32 curPc;  // position of the word being run
  u32 callList;  // QEL list: DataEntry and DrawQueueEntry
  u32 layerPriorityBase;
  u32 keyCancelMask1;
  InteractionFlags flags;
  ThreadBlock thread;
  u32 forceNoWait;  // the draw queue's force-no-wait flag

  // The interpreter's own words.
  u32 advanceBits;      // AdvanceBits from input; the input subsystem keeps it
  u32 wordBudget;       // words one AdvScriptRun call may run; 0 = kScriptWordBudget
  u32 budgetLogged;     // the runaway log fired and no call has ended normally since
  u32 endCalled;        // op_end ran during the current call
  std::atomic<u32> workerBusy;  // from async_begin until the work loop has returned
  std::atomic<u32> workStop;    // asks the work loop to return (end of the game)
  i32 operandSink;              // what an out-of-range operand addresses: reads 0, writes are lost
  char stringSink[kStringRegisterSize];  // the same for a string register out of range
  PendingSubsystemCalls pending;
};

// The game's context.  QelTaskGetTaskData takes a lock, and AdvSkipIs runs
// after every word, so the address is kept here when the context is made.
inline GameContext* g_advGameContext = nullptr;
inline GameContext* AdvGameContextGet() noexcept { return g_advGameContext; }
inline void AdvGameContextSet(GameContext* ctx) noexcept { g_advGameContext = ctx; }

// TaskRunState: who runs script code now (0 main script, 1 script thread,
// 2 button routine, 3 system-button routine, 4 work process).
constexpr u32 kRunStateMain = 0;
constexpr u32 kRunStateThread = 1;
constexpr u32 kRunStateButton = 2;
constexpr u32 kRunStateSystemButton = 3;
constexpr u32 kRunStateWorkProcess = 4;
void AdvRunStateSet(u32 state) noexcept;
u32 AdvRunStateGet() noexcept;

// Full reset of the game state for a new game or a load.  Regions that do not
// exist yet are reset by their subsystems when they are added.
void AdvScriptReset(GameContext& ctx) noexcept;
