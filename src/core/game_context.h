// GameContext: the game state every command handler gets as its only
// argument.  One plain struct, zero-filled when it is made; each subsystem owns
// its region and later ones add theirs.
#pragma once

#include <type_traits>

#include "core/advance_bits.h"
#include "core/run_context.h"
#include "core/script_lists.h"
#include "core/script_memory.h"
#include "core/shared_word.h"
#include "graphics/layer_record.h"
#include "platform/qel/qel_types.h"
#include "text/player_name.h"
#include "sound/sound_state.h"
#include "text/text_window_record.h"

constexpr u32 kSaveBufferSize = 0x200000;  // the save buffer and the previous-state buffer, each

// What the save subsystem keeps beside its buffers.
struct SaveState {
  u32 thumbnailOn;
  u32 thumbnailWidth;   // ScreenWidth / 10
  u32 thumbnailHeight;  // ScreenHeight / 10
  u32 thumbnailSize;    // width x height x 4 bytes
  u8* saveBuffer;       // kSaveBufferSize bytes: the snapshot a save writes
  u8* previousBuffer;   // kSaveBufferSize bytes: the state before the last snapshot
  u8* thumbnail;        // thumbnailSize bytes
  u8* thumbnailWork;    // made when a thumbnail is taken; freed with the others
  u32 resumePc;        // script position at which a loaded snapshot resumes
  i32 afterLoadLabel;  // code offset of the routine run after a load; -1 none
  u32 snapshotValid;
  u32 savePointLock;   // non-zero: no snapshot at messages and save points
  u32 position;        // write and read position in the save buffer
  u32 size;            // valid bytes when the buffer is read
  u32 previousRawSize;  // 0: no previous state
  u32 previousPackedSize;  // bytes used in the previous-state buffer
  u32 title;           // save_set_title's value
  u32 mosaic;          // thumbnails are made with a mosaic
  u32 overflow;        // a piece of the snapshot being written did not fit
  u32 snapshotLength;  // length of the last valid snapshot; file reads leave it alone
  // The save screen: save texts are wrapped to textWidth x textHeight and
  // drawn in this font.
  i32 textWidth, textHeight;
  u16 fontSize, fontType, fontEffect;
  u32 fontColour, fontEdgeColour;
};

struct ButtonManager {
  u32 invalidStart;  // start of the input-invalid time (QeltimeGetTime)
  u32 invalidTime;   // its length in ms; 0 none
  u32 runSkip;       // btn_run_skip: the frame driver does not run the button tasks
  u32 clickOnRelease;  // a click counts in the frame it is released, not pressed
};

struct SystemButtonSlot {
  u32 set;
  u32 enabled;
  u32 heldMask;
  u32 routine;  // code offset of the slot's label; 0 none
};
constexpr u32 kSystemButtonSlots = 32;

// One backlog line.  Its save form is these fields in order, little-endian,
// 492 bytes.
constexpr u32 kHistoryEntries = 128;
constexpr u32 kHistoryNameSize = 64;
constexpr u32 kHistoryTextSize = 384;
constexpr u32 kHistoryVoiceSize = 32;
struct HistoryEntry {
  char name[kHistoryNameSize];  // Shift-JIS; the bytes 0x00 0x81 mark a line without speaker
  char text[kHistoryTextSize];
  char voice[kHistoryVoiceSize];  // empty: none
  u32 point;        // script position of the line
  u32 historyFile;  // SystemMemory word 509 when the line was added
  u32 faceFlag;     // the face-on switch when the line was committed
};
static_assert(sizeof(HistoryEntry) == 492);

struct HistoryState {
  u32 recordingOff;  // nonzero: no lines are added
  u32 jumpRoutine;  // history_set_jump_button: code offset run at the end of a history skip; 0 none
  i32 count;        // entries in use, 0..kHistoryEntries
  u32 open;         // the history window is open
  HistoryEntry entries[kHistoryEntries];  // 0 the newest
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
  AdvBeginSkip beginSkip;  // begin_skip's on word and key state
};

struct ThreadBlock {
  u32 exists;
  u32 enabled;
  u32 depth;   // runs started and not yet returned
  u32 target;  // code offset (from base) where a run starts
  u32 label;
};

// Engine messages: eight numbered slots parts of the engine post into; the
// script's message routine runs the next frame and fetches them.
constexpr u32 kMessageSlots = 8;
struct MessageSlot {
  u32 posted;
  u32 param;
};
struct MessageBlock {
  u32 pending;  // a slot was posted since the routine last ran
  u32 target;   // code offset (from base) of the message routine; 0 none
  MessageSlot slots[kMessageSlots];
};

// What the system data files keep per script: two access bits per File.dat
// record, one read bit per text, and the access records of files named by a
// string rather than through File.dat.
struct AccessState {
  u32 list;            // QEL list of AccessRecord, newest at the head
  u8* accessStates;    // two bits per File.dat record
  u8* readTexts;       // one bit per text
  u32 accessStatesSize;  // bytes
  u32 readTextsSize;     // bytes
};

// The main task's own words: how far the first frame got, and what the
// runner and the tests observe.
struct FrameDriverState {
  u32 ready;           // AdvGameInit completed: frames may run the game
  u32 initFailed;      // the first frame stopped the game (system data or AdvGameInit)
  u32 systemDataReady; // system.dat was read or built: release writes it back
  u32 frames;          // main-task frames run, the first one included
  u32 lastKeyEx;       // QelInputGetKeyEx of the previous frame: the window key is an edge
};

// How often the entry points of subsystems not built yet were called; they
// have no state of their own yet, so this is what there is to observe.
struct PendingSubsystemCalls {
  u32 drawQueueFlush;
  u32 forceRunNoWait;
  // The frame's steps after the script driver, and the driver's own.
  u32 graphicSlotFrameOffsetClear;
  u32 actionUpdate;
  u32 animeUpdate;
  u32 layerUpdateFrame;
  u32 childButtonFollow;
  u32 graphicSlotSync;
  u32 effectPoll;
  u32 buttonTask;
  u32 systemButtonTask;
  u32 textWaitUpdate;
  // Release and reset.
  u32 textWindowRelease;
  u32 buttonReleaseAll;
  u32 actionUninitAll;
  u32 layerResetAll;
  u32 animeFreeAll;
  u32 selectRelease;
  u32 effectReset;
  u32 graphicDatLoad;
  u32 graphicDatFree;
};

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
