// The work process, jobs on the window thread, and the render lock.
#pragma once

#include "platform/qel/qel_types.h"

BOOL QelAttachWorkProcess(WorkFn fn, void* param) noexcept;
BOOL QelAttachProcess(WorkFn fn, void* param) noexcept;
BOOL QelIsWorkThreadId() noexcept;
void QelRenderLockEnter() noexcept;
void QelRenderLockLeave() noexcept;

// Win32's Sleep: frees the render lock for its duration on the thread that
// holds it; on the headless frame thread it advances the virtual clock.
void Sleep(DWORD ms) noexcept;

namespace qel {
// True while any job is queued or running on the work process.
bool WorkBusy() noexcept;

// Wiring used by the frame loop.
// QelInit: the calling thread becomes the frame thread; lockstep = the worker
// runs only while the frame thread is parked (a virtual-clock backend).
void WorkStart(bool lockstep) noexcept;
// QelUninit: drops queued jobs, lets the running one finish, joins the worker.
void WorkStop() noexcept;
bool IsFrameThread() noexcept;
// Runs the QelAttachProcess jobs queued by other threads (frame start).
void RunWindowJobs() noexcept;
// Between frames: in lockstep, lets the worker run one slice.
void ParkFrameThread() noexcept;
// True when the calling thread holds the render lock.
bool RenderLockHeld() noexcept;
}  // namespace qel
