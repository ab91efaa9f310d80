// SDL's keyboard, mouse and wheel events turned into the frame input the
// headless backend fills from its script: the same key bits, logical mouse
// pixels and wheel notches.
#pragma once

#include <SDL.h>

#include <array>

#include "platform/backend/backend.h"

namespace qel {

class SdlInput {
 public:
  // The logical screen the mouse positions are clamped to; nothing held.
  void reset(i32 logicalW, i32 logicalH) noexcept;
  // Applies one keyboard, mouse or wheel event; others are ignored.  Mouse
  // positions must already be logical (the renderer maps its window's mouse
  // events when it has a logical size).
  void apply(const SDL_Event& event, InputFrame& input) noexcept;
  // Focus gone: every held key and button goes up, as their releases will
  // go to another window.
  void releaseAll(InputFrame& input) noexcept;
  // The mouse left the window.
  static void mouseLeft(InputFrame& input) noexcept;

  // The keys and buttons that give input bits (the entries of held_).
  static constexpr std::size_t kSources = 26;

 private:
  void press(std::size_t source, InputFrame& input) noexcept;
  void release(std::size_t source, InputFrame& input) noexcept;
  void moveTo(i32 x, i32 y, InputFrame& input) const noexcept;

  std::array<bool, kSources> held_{};
  // A Return that went down with Alt was the window-mode key: its release
  // is no Return either.
  std::array<bool, kSources> swallowed_{};
  i32 logicalW_ = 800;
  i32 logicalH_ = 600;
};

// Whether the key of Windows virtual-key code vk is down on SDL's keyboard
// and mouse now: 1 or 0, 0 for a code with no key here.  Mouse buttons,
// Backspace, Tab, Return, Shift/Ctrl/Alt (either side or one), Pause, Caps
// Lock, Escape, Space, Page Up/Down, End, Home, the arrows, Insert, Delete,
// digits, letters, keypad digits and F1..F24.
int SdlAsyncKeyDown(int vk) noexcept;

}  // namespace qel
