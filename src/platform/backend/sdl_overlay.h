// What the SDL window draws over the game's frame: the edit control of the
// name entry and the text-entry dialog.  Coordinates are renderer output
// pixels; texts are CP932 in the CJK gothic or mincho face.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/backend/edit_control.h"
#include "platform/backend/edit_dialog.h"

namespace qel {

// Draws one line with its top-left at (x, y), clipped to clipW pixels wide
// (0: no clip); returns its width.
i32 SdlDrawText(SDL_Renderer* r, const std::string& cp932, i32 x, i32 y, i32 size, bool mincho, SDL_Color colour,
                i32 clipW = 0) noexcept;

// The control at its client rectangle, scaled by the output's pixels per
// window point; the caret sits after the text and what is being composed.
// Returns the caret's rectangle in output pixels.
SDL_Rect SdlDrawEditControl(SDL_Renderer* r, const backend::EditControlView& view, float scale) noexcept;

// The dialog's parts, centred in an output of outW x outH pixels.
struct SdlEditDialogLayout {
  SDL_Rect panel, caption, field, counter, ok, cancel;
  i32 fontSize = 14;
};
SdlEditDialogLayout SdlEditDialogLayoutOf(i32 outW, i32 outH) noexcept;
// Returns the caret's rectangle.
SDL_Rect SdlDrawEditDialog(SDL_Renderer* r, const SdlEditDialogLayout& l, const backend::EditDialogFields& f,
                           const std::string& compositionUtf8) noexcept;

}  // namespace qel
