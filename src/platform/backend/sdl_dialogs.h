// The SDL side of the dialogs (dialogs.h), as data for tests.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/backend/dialogs.h"

namespace backend {

// The SDL message box that shows a box, parented to `parent` (null: a box of
// its own).  Buttons in the box's order; the Return and Escape keys go to the
// buttons that carry them; SDL has no question icon, so a question shows the
// information icon.  Its texts point into `box`, its buttons into `buttons`.
SDL_MessageBoxData SdlMessageBoxOf(const DialogBox& box, SDL_Window* parent,
                                   std::vector<SDL_MessageBoxButtonData>& buttons);

}  // namespace backend
