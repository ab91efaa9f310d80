// What differs between running headless and running in real time: the clock,
// frame pacing, and (later) the window, input and audio device.  The interface
// is frame-grained on purpose: nothing per sprite or per pixel goes through a
// virtual call; everything else lives once in the QEL modules.
#pragma once

#include <memory>

#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_types.h"

namespace qel {

// Input gathered for one frame.  Filled by pumpEvents; the input module reads it.
struct InputFrame {};

// What a frame shows.  Filled by the compositor; present() puts it on screen.
struct Frame {};

class Backend {
 public:
  virtual ~Backend() = default;

  // False when the backend cannot run (no window, no device): QelInit fails.
  virtual bool open(const QelStartParams& params) = 0;
  virtual void close() = 0;

  virtual void pumpEvents(InputFrame& input) = 0;
  virtual void present(const Frame& frame) = 0;
  // Ends the frame: waits for the next frame's slot at fps frames per second
  // (fps <= 0: no waiting).
  virtual void pace(i32 fps) = 0;

  // Microseconds since open().  Safe to call from any thread.
  virtual u64 nowMicros() = 0;

  // A virtual clock moves only through pace() and advance(), never by itself;
  // the work process then runs in lockstep with the frame thread.
  virtual bool virtualClock() const = 0;
  // Moves a virtual clock on by ms (the frame thread's Sleep); no effect on a
  // real clock.
  virtual void advance(u32 ms) = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakeRealtimeBackend();

// The backend between QelInit and QelUninit, else null.
Backend* ActiveBackend() noexcept;

}  // namespace qel
