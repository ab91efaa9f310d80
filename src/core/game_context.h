// GameContext: the game state every command handler gets as its only
// argument.  One plain struct, zero-filled when it is made.  Each region is
// a struct of its own in <folder>/<name>_record.h of the floor that owns it,
// data only, so that this list of members may include every floor's records.
#pragma once

#include <type_traits>

#include "core/access_record.h"
#include "core/interaction_record.h"
#include "core/message_record.h"
#include "core/pending_calls_record.h"
#include "core/run_context.h"
#include "core/script_lists_record.h"
#include "core/script_memory_record.h"
#include "core/shared_word.h"
#include "core/thread_record.h"
#include "game/frame_driver_record.h"
#include "general/gesture_record.h"
#include "graphics/action_record.h"
#include "graphics/layer_record.h"
#include "graphics/screen_effect_record.h"
#include "platform/qel/qel_types.h"
#include "save/save_record.h"
#include "sound/sound_record.h"
#include "text/history_record.h"
#include "text/player_name_record.h"
#include "text/text_window_record.h"
#include "text/wait_record.h"
#include "ui/button_record.h"
#include "ui/select_record.h"

struct GameContext {
  u32 renderHandle;
  SaveState save;
  ButtonManager buttons;
  SystemButtonSlot systemButtons[kSystemButtonSlots];
  HistoryState history;
  SoundState sound;
  ScriptListFiles lists;
  ScriptMemory memory;
  u32 openFiles;  // QEL list of files opened by the script
  RunContext run;
  u32 curPc;  // position of the word being run
  u32 callList;  // QEL list: DataEntry and DrawQueueEntry
  LayerRecord layers[kLayerCount];
  FaceSlot faces[kFaceSlotCount];
  i32 layerPriorityBase;
  u32 keyCancelMask1;
  InteractionFlags flags;
  ThreadBlock thread;
  u32 movieSpriteWait;  // movie sprite the script waits for
  u32 runStartTime;     // start of the running `run` transition (QeltimeGetTime)
  u32 runDuration;      // its length in ms
  MessageBlock messages;
  AccessState access;
  u32 forceNoWait;  // the draw queue's force-no-wait flag
  PlayerName playerName;  // the name texts show for "/n"
  TextWindow text;  // the message window
  SelectState select;  // the open choice
  ActionManager actions;  // the action slots
  ScreenEffectState effects;  // shake, flash, snow, sakura, screen raster
  WaitState wait;  // the wait commands' running wait
  GestureBlock gestures;  // gesture routines and the last gesture

  // The interpreter's own words.
  u32 wordBudget;       // words one AdvScriptRun call may run; 0 = kScriptWordBudget
  u32 budgetLogged;     // the runaway log fired and no call has ended normally since
  u32 endCalled;        // op_end ran during the current call
  SharedWord workerBusy;  // from async_begin until the work loop has returned
  SharedWord workStop;    // asks the work loop to return (end of the game)
  i32 operandSink;              // what an out-of-range operand addresses: reads 0, writes are lost
  char stringSink[kStringRegisterSize];  // the same for a string register out of range
  PendingSubsystemCalls pending;
  FrameDriverState driver;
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

// QEL zero-fills the block the context lives in and runs no constructor:
// all-zero must be the valid initial state of every member.
static_assert(std::is_trivially_default_constructible_v<GameContext>);
static_assert(std::is_trivially_destructible_v<GameContext>);
