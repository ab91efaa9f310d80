// SDL dialogs: SDL message boxes, parented to the game window while it is
// open, and SDL's displays.  SDL shows a message box before SDL_Init too,
// which start-up needs.
#include "platform/backend/sdl_dialogs.h"

#include "platform/backend/sdl_displays.h"
#include "platform/backend/sdl_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log_sink.h"

namespace backend {
namespace {

Uint32 IconFlag(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Error:
      return SDL_MESSAGEBOX_ERROR;
    case DialogIcon::Warning:
      return SDL_MESSAGEBOX_WARNING;
    case DialogIcon::Question:
    case DialogIcon::Information:
      return SDL_MESSAGEBOX_INFORMATION;
    case DialogIcon::None:
      break;
  }
  // Zero adds no bit when the result goes into the box's flags, so a box with no icon still shows.
  return 0;
}

class SdlDialogsImpl final : public Dialogs {
 public:
  int box(const DialogBox& box) override {
    // Declared here because the box data only points into it: it has to outlive the
    // SDL_ShowMessageBox call.
    std::vector<SDL_MessageBoxButtonData> buttons;
    const SDL_MessageBoxData data = SdlMessageBoxOf(box, qel::SdlGameWindow(), buttons);
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) < 0) {
      win32::LogPrintf(0, "win32: the message box cannot be shown: %s",
                       win32::Utf8ToCp932Lossy(SDL_GetError()).c_str());
      return kDialogFailed;
    }
    // SDL reports -1 when the box goes away with no button chosen, so a button whose id is -1
    // would read as closed.
    return hit == -1 ? kDialogClosed : hit;
  }

  bool primaryDisplay(RECT& bounds) override {
    i32 x = 0, y = 0, w = 0, h = 0;
    if (!qel::SdlPrimaryDisplayBounds(x, y, w, h)) return false;
    // RECT holds edges, not a size: a display at x 1920 that is 1280 wide gives left 1920 and
    // right 3200. On failure the caller's bounds stay as they were.
    bounds = {x, y, x + w, y + h};
    return true;
  }
};

}  // namespace

SDL_MessageBoxData SdlMessageBoxOf(const DialogBox& box, SDL_Window* parent,
                                   std::vector<SDL_MessageBoxButtonData>& buttons) {
  buttons.clear();
  buttons.reserve(box.buttons.size());
  for (const DialogButton& b : box.buttons) {
    // Zeroed first, since the flags are only ORed in below.
    SDL_MessageBoxButtonData d{};
    d.buttonid = b.id;
    d.text = b.labelUtf8.c_str();
    if (b.returnKey) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b.escapeKey) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(d);
  }
  SDL_MessageBoxData data{};
  data.flags = IconFlag(box.icon);
#if SDL_VERSION_ATLEAST(2, 0, 12)
  data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;  // the box's order on every platform
#endif
  data.window = parent;
  data.title = box.titleUtf8.c_str();
  data.message = box.textUtf8.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  // Taken after the last push_back, since growth could move the array. Changing the vector or the
  // box's strings before the box is shown would leave these pointers dangling.
  data.buttons = buttons.data();
  return data;
}

Dialogs& SdlDialogs() noexcept {
  static SdlDialogsImpl d;
  return d;
}

}  // namespace backend
