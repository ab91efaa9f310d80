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
}  // namespace qel
