// Start-up parameters, the frame loop and tasks.
#pragma once

#include <string>

#include "platform/qel/qel_types.h"

enum class QelBackendKind : u32 { Headless = 0, Realtime = 1 };

// The start-up block.  The fields up to libWord4 are the ones the program
// fills; the rest are ours, filled by QelDefaultCreate.
struct QelStartParams {
  HINSTANCE instance;
  u32 windowMode;  // 0 windowed, 1 full screen
  u32 reserved;
  const char* className;
  const char* title;
  u32 iconId;
  i32 frameRate;
  i32 windowX, windowY, windowW, windowH;
  i32 screenW, screenH;
  u32 libFlags[2];
  u32 (*start)();  // creates the first task; null: QelRun returns at once
  u32 libWord1;
  u32 displayFlags;
  u32 libWord2;
  u32 libWord3;
  u32 libWord4;
  // Ours.
  QelBackendKind backend;
  i32 maxFrames;            // > 0: QelRun ends by itself after that many frames
  u32 clockBaseMs;          // headless: QeltimeGetTime at frame 0
  u32 randomSeed;           // headless: seed of both random streams
  const char* inputScript;  // real (UTF-8) path of an input script (README.md); null = none
};

void QelDefaultCreate(QelStartParams* params) noexcept;
BOOL QelInit(QelStartParams* params) noexcept;
void QelRun() noexcept;
void QelEnd() noexcept;
void QelUninit() noexcept;
void QelGetSystemParameters(QelStartParams* out) noexcept;
void QelFrameRateSet(i32 fps) noexcept;  // 60, or -1 for no pacing
void QelEndUpdate(u32 n) noexcept;

u32 QelTaskCreate(TaskFn exec, TaskFn release, u32 size, void** outData, u32 order, u32 zero,
                  const char* name) noexcept;
void QelTaskChangeNext(TaskFn exec) noexcept;
void QelTaskChangeNextImm(TaskFn exec) noexcept;
void* QelTaskGetTaskData(u32 task) noexcept;
void QelTaskSetTaskData(u32 task) noexcept;
void QelTaskFree(u32 task) noexcept;
void QelTaskReProcess(u32 task) noexcept;

namespace qel {
// What QelDefaultCreate puts into our own fields: the runner's choice of
// backend, frame limit and input script, so that the engine's start-up fills
// its block as it would anywhere and still runs as the runner was told.
struct StartDefaults {
  QelBackendKind backend = QelBackendKind::Headless;
  i32 maxFrames = 0;
  std::string inputScript;  // real (UTF-8) path; empty = none
};
void StartDefaultsSet(const StartDefaults& defaults);
// Frames run since QelInit (0 during the first frame).
u64 FrameNumber() noexcept;
// Frame rate last set (60 or -1).
i32 FrameRate() noexcept;
bool Running() noexcept;
}  // namespace qel
