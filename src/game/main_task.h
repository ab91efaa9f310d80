// The main task "StartFunc": its creation, its first frame (the system data
// and the game's set-up), its frame function (every subsystem's step in a
// fixed order, with the script driver inside it) and its release.
//
// Frame 1 is StartFunc: system.dat is read (or built), access.dat is read and
// AdvGameInit loads the script.  No script word runs in it.  Every later
// frame is StartFuncFrame -> AdvGameFrame -> AdvScriptFrame -> AdvScriptRun.
// op_end calls QelEnd: QEL ends the loop after that frame and calls
// StartFuncRelease, which runs the end routine, releases every subsystem and
// writes the system data back, before QelRun returns.
#pragma once

#include "core/game_task.h"

// The start callback handed to QEL (QelStartParams::start): creates the task
// and makes its block the game's.  1, or 0 when no task could be made.
u32 AdvStartTaskCreate() noexcept;

void StartFunc(void* taskData) noexcept;
void StartFuncFrame(void* taskData) noexcept;
void StartFuncRelease(void* taskData) noexcept;

// Loads the script and sets every subsystem up: 0, or 0x80004005 after its
// message on channel 0 and QelEnd.
constexpr u32 kGameInitFailed = 0x80004005u;
u32 AdvGameInit(GameContext& ctx) noexcept;
// Releases what AdvGameInit made; safe on a context it left half-built.
void AdvGameUninit(GameContext& ctx) noexcept;

// One frame of the game; does nothing until AdvGameInit has completed.
void AdvGameFrame(GameContext& ctx) noexcept;
// The script driver of the frame.
void AdvScriptFrame(GameContext& ctx) noexcept;

// Called once at the very end of the main task's release, with the block as
// the game left it (the memories are still there; code and lists are freed),
// just before QEL frees it.  For the runner's dump and for tests.
using AdvGameEndHook = void (*)(const GameTaskData& task, void* user);
void AdvGameEndHookSet(AdvGameEndHook hook, void* user) noexcept;
