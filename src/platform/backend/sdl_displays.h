// The desktop's displays as SDL reports them.
#pragma once

#include <vector>

#include "platform/qel/qel_types.h"
#include "platform/win32/monitors.h"

namespace qel {

// After SDL video started: whether it shows on a desktop.  SDL falls back
// to its offscreen driver when there is no display; that counts only when
// asked for by name (SDL_VIDEODRIVER), as tests do.
bool SdlVideoHasDisplay() noexcept;

// Replaces the Win32 monitor list with SDL's displays (display 0 is the
// primary one); left alone when it already holds them, so that monitor
// handles stay valid.  SDL video must be running.  True when it replaced
// the list, with the list before in `before` when given.
bool SdlDisplaysToMonitors(std::vector<win32::DisplayMonitor>* before = nullptr) noexcept;

// The bounds of display 0.  Starts SDL video for the question only when it is
// not running (and stops it again); false when there is no display to ask.
bool SdlPrimaryDisplayBounds(i32& x, i32& y, i32& w, i32& h) noexcept;

}  // namespace qel
