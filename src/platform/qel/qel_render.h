// The render (the screen sprites are composed onto), frame capture and
// screenshots.
//
// The frame is the active render's sprites composed at the logical screen
// size as RGBA8,
// top row first, opaque, cleared to black.  The real-time backend composes
// every frame; the headless one only when something reads a frame: a test
// capture, a screenshot, the back-buffer copy.
#pragma once

#include <cstddef>
#include <string>

#include "platform/backend/backend.h"
#include "platform/qel/qel_types.h"

// A render handle (never reused), 0 when none can be made ("render init
// error" for the engine).
u32 QelRenderInit() noexcept;
// Releases the render and every sprite made on it.  0 and unknown handles do
// nothing.
void QelRenderUninit(u32 render) noexcept;
void QelRenderSetActive(u32 render) noexcept;
// The render frames show; sprites made with render 0 belong to it.
u32 QelRenderGetActive() noexcept;
// We draw in 2D: 0 unless a test says otherwise (qel_device.h).
BOOL Qel3DIs() noexcept;

namespace qel {

// The logical screen: QelStartParams screenW x screenH (800 x 600 before
// QelInit).
void ScreenSize(i32& width, i32& height) noexcept;

// The active render's scene as it is now, composed under the render lock.
// Without an active render: an empty frame (width 0).
Frame CaptureFrame();
// The same into an existing frame (its buffer is reused); false without a
// render or memory.
bool ComposeInto(Frame& frame) noexcept;

// Calls use with a frame of the active render's scene as it is now, the same
// pixels ComposeInto would give, under the render lock.  The scene is not
// composed again when the frame last composed for display (RenderFrameEnd's)
// or by an earlier call shows exactly it: the same draw items from the same
// textures at the same versions, and no full-screen effect running.  False
// (use not called) without an active render or memory.
bool ReadScene(void (*use)(const Frame& frame, void* context), void* context) noexcept;

// Keeps the active render's scene as it is now, so that ReadHeldScene can
// later give the frame it shows now, whatever is drawn, moved or released
// meanwhile (textures are copied out at their first change while held).
// Replaces an earlier hold.  False (nothing held) without an active render
// or memory, or while a full-screen effect runs.
bool HoldScene() noexcept;
// Calls use with the held scene composed, under the render lock, and ends
// the hold.  False (use not called) when nothing is held: none was taken,
// or it was lost (out of memory, its render released).
bool ReadHeldScene(void (*use)(const Frame& frame, void* context), void* context) noexcept;
// Ends the hold, composing nothing.
void DropHeldScene() noexcept;

// Writes a frame as an 8-bit RGBA PNG at a real (UTF-8) path, through a
// temporary file renamed over the target.  False (and nothing written) on
// failure.
bool WritePng(const Frame& frame, const std::string& realPath);

// Asks for the frame whose number (qel::FrameNumber(), 0 = the first frame)
// is frameNumber to be written as a PNG at realPath once that frame's tasks
// have run.  Several requests may name the same frame.  A failed write is
// logged on channel 0 and counted.
void RequestScreenshot(u64 frameNumber, std::string realPath);
// Requests not yet written (their frame has not been reached).
std::size_t PendingScreenshots() noexcept;
// Screenshots that could not be written, since the process started.
std::size_t FailedScreenshots() noexcept;

// Frames composed since the process started (tests: the headless backend
// must not compose frames nobody reads).
u64 CompositionCount() noexcept;

// Frame loop: after the tasks of frame n, under the render lock.  Composes
// into frame when composeAlways (a backend that shows frames) or when a
// screenshot wants frame n, and writes those screenshots.  With keep (the
// frame loop's own frame, which lives until the next call), ReadScene may
// use the composed frame until the next call.
void RenderFrameEnd(u64 frameNumber, Frame& frame, bool composeAlways, bool keep = false) noexcept;

}  // namespace qel
