// The game window of the real-time backend: an SDL window whose renderer
// shows the compositor's frame through a streaming texture, scaled to fit
// with bars, and whose events become frame input.
#pragma once

#include <SDL.h>

#include <mutex>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/sdl_input.h"
#include "platform/win32/monitors.h"

namespace qel {

// Where the logical screen goes in a renderer output of outW x outH pixels:
// as large as fits with its aspect kept, centred between bars.
SDL_Rect LetterboxRect(i32 outW, i32 outH, i32 logicalW, i32 logicalH) noexcept;
// The same for an aspect mode (QelChangeAspectMode): 0 the letterbox above,
// 1 the whole output, 2 the largest whole-number scale that fits (at least
// 1), centred, 3 as large as covers the output, centred and cut off.
SDL_Rect PictureRect(u32 aspect, i32 outW, i32 outH, i32 logicalW, i32 logicalH) noexcept;

// A mouse position in window points as a logical pixel, for a window of
// winW x winH points whose renderer output is outW x outH pixels.  Over the
// bars it lies outside the logical screen.
SDL_Point WindowToLogical(i32 x, i32 y, i32 winW, i32 winH, i32 outW, i32 outH, i32 logicalW,
                          i32 logicalH, u32 aspect = 0) noexcept;

// The inverse: a window point amid those over logical pixel (x, y), which
// WindowToLogical maps back to (x, y) wherever a window point is no larger
// than a logical pixel.
SDL_Point LogicalToWindow(i32 x, i32 y, i32 winW, i32 winH, i32 outW, i32 outH, i32 logicalW,
                          i32 logicalH, u32 aspect = 0) noexcept;

class SdlWindow {
 public:
  SdlWindow() = default;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow() { close(); }

  // Starts SDL video and opens the window the block describes: its title
  // (CP932), windowed placement, mode and logical screen.  False, after a
  // line on channel 0, when there is no display or no renderer.
  bool open(const QelStartParams& params) noexcept;
  void close() noexcept;

  // Frame thread.  Applies the window's events to the frame's input; a
  // request to close the window ends the game (QelEnd).
  void pump(InputFrame& input) noexcept;
  // Shows the frame; an empty one shows the last frame again.
  void present(const Frame& frame) noexcept;
  // Waits for the display's refresh when presenting (off while not paced).
  void setVsync(bool on) noexcept;
  bool setMode(u32 mode) noexcept;
  // Moves the pointer over logical pixel (x, y).  The motion event that
  // this makes is not applied: the caller sets the exact position.
  void warpMouse(i32 x, i32 y) noexcept;

  // Any thread.
  u32 mode() const noexcept;
  WindowPlacement windowed() const noexcept;
  WindowPlacement client() const noexcept;
  bool active() const noexcept;
  SDL_Renderer* renderer() const noexcept { return renderer_; }

  // Frame thread: the text-entry dialog in a loop of its own over the last
  // frame; a request to quit meanwhile is a Cancel and is posted again.
  backend::EditDialogResult editDialog(backend::EditDialogFields& f, backend::EditDialogProc& proc) noexcept;

 private:
  void onWindowEvent(const SDL_WindowEvent& event, InputFrame& input) noexcept;
  // The edit control's share of the events: true when it took the event.
  bool editControlEvent(const SDL_Event& event) noexcept;
  // Text input on exactly while the control has the focus with its input
  // method open; the caret tells the input method where to put its window.
  void syncTextInput() noexcept;
  // Output pixels per window point.
  float outputScale() const noexcept;
  // Clears the output and draws the last frame letterboxed; the output's size.
  SDL_Point drawLastFrame() noexcept;
  // Mouse event positions from window points to logical pixels.
  void mapMouse(SDL_Event& event) const noexcept;
  // Desktop full screen, or, where nothing honours that request (X11
  // without a window manager), a borderless window over the display.
  bool enterFullScreen() noexcept;
  // After SDL took the window to full screen: when the window did not
  // really grow, covers the display with it instead.
  void settleFullScreen() noexcept;
  void coverDisplay(const SDL_Rect& bounds) noexcept;
  // Reads the client area back from SDL (frame thread).
  void refreshClient() noexcept;
  bool minimized() const noexcept;
  // What the script changed since the last frame: title, windowed size,
  // cursor picture, and the cursor hidden after its idle time.
  void applyRequests() noexcept;
  void applyCursor() noexcept;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 id_ = 0;
  bool videoStarted_ = false;
  bool vsync_ = false;
  bool hasFrame_ = false;
  bool sizeWarned_ = false;
  // Full screen is our own borderless window over the display, not SDL's.
  bool covering_ = false;
  i32 logicalW_ = 0;
  i32 logicalH_ = 0;
  SdlInput input_;
  // The window point of the last warp, until its motion event comes.
  bool warpPending_ = false;
  SDL_Point warpPoint_{};
  // Generations of the requests already applied.
  u32 titleGeneration_ = 0;
  u32 sizeGeneration_ = 0;
  u32 cursorGeneration_ = 0;
  SDL_Cursor* cursor_ = nullptr;  // the script's picture; null: the system arrow
  Uint64 lastMotionTicks_ = 0;
  bool cursorShown_ = true;
  // Text input switched on for the edit control, and a composition in it.
  bool textInput_ = false;
  bool composing_ = false;
  SDL_Rect caret_{};
  // The monitor list before the window put SDL's displays in: it comes
  // back when the window closes, so that what follows sees no display
  // that belonged to this run.
  std::vector<win32::DisplayMonitor> monitorsBefore_;
  bool monitorsReplaced_ = false;

  mutable std::mutex m_;  // guards what other threads read
  u32 mode_ = 0;
  WindowPlacement windowed_;
  WindowPlacement client_;
  bool active_ = false;
};

// The game window while one is open, else null: message boxes are parented
// to it.  Any thread.
SDL_Window* SdlGameWindow() noexcept;

}  // namespace qel
