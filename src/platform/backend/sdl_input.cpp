/*
 * Turns SDL events into the engine's input events and applies them to an InputFrame. Each key or
 * mouse button that gives an input bit has a row in one table, and the row's index is also its
 * slot in held_ and swallowed_, so press and release work on indices. Key pairs such as both Ctrl
 * keys share one bit, which goes up with the last key held. Apart from that event path,
 * SdlAsyncKeyDown answers for a Windows virtual-key code straight from SDL's current state,
 * without regard to held_.
 */
#include "platform/backend/sdl_input.h"

#include <algorithm>

#include "platform/qel/qel_input.h"

namespace qel {
namespace {

// Either key of a pair gives the same bit; the bit is held while any is.
struct Source {
  SDL_Keycode key;  // 0: a mouse button
  u8 button;
  u32 bits;
};

constexpr Source kSourceTable[] = {
    {SDLK_ESCAPE, 0, kQelKeyEscape},
    {SDLK_RETURN, 0, kQelKeyReturn},
    {SDLK_KP_ENTER, 0, kQelKeyReturn},
    {SDLK_SPACE, 0, kQelKeySpace},
    {SDLK_LCTRL, 0, kQelKeyCtrl},
    {SDLK_RCTRL, 0, kQelKeyCtrl},
    {SDLK_LALT, 0, kQelKeyAlt},
    {SDLK_RALT, 0, kQelKeyAlt},
    {SDLK_UP, 0, kQelKeyUp},
    {SDLK_DOWN, 0, kQelKeyDown},
    {SDLK_LEFT, 0, kQelKeyLeft},
    {SDLK_RIGHT, 0, kQelKeyRight},
    {SDLK_F1, 0, kQelKeyF1 << 0},
    {SDLK_F2, 0, kQelKeyF1 << 1},
    {SDLK_F3, 0, kQelKeyF1 << 2},
    {SDLK_F4, 0, kQelKeyF1 << 3},
    {SDLK_F5, 0, kQelKeyF1 << 4},
    {SDLK_F6, 0, kQelKeyF1 << 5},
    {SDLK_F7, 0, kQelKeyF1 << 6},
    {SDLK_F8, 0, kQelKeyF1 << 7},
    {SDLK_F9, 0, kQelKeyF1 << 8},
    {SDLK_PAGEUP, 0, kQelKeyPageUp},
    {SDLK_PAGEDOWN, 0, kQelKeyPageDown},
    {SDLK_BACKSPACE, 0, kQelKeyBackspace},
    {0, SDL_BUTTON_LEFT, kQelKeyClick},
    {0, SDL_BUTTON_RIGHT, kQelKeyRClick},
};
// The header sizes held_ and swallowed_ before the table is known; a row added here without
// raising kSources stops the build instead of indexing past them.
static_assert(std::size(kSourceTable) == SdlInput::kSources);

// One past the last row: a result of KeySource or ButtonSource must be compared with this before
// it indexes held_.
constexpr std::size_t kNone = SdlInput::kSources;

std::size_t KeySource(SDL_Keycode key) {
  for (std::size_t i = 0; i < std::size(kSourceTable); ++i) {
    // The rows of the mouse buttons have key 0, which is also SDLK_UNKNOWN. Without the second
    // test an unknown key would act as the left button.
    if (kSourceTable[i].key == key && key != 0) return i;
  }
  return kNone;
}

std::size_t ButtonSource(u8 button) {
  for (std::size_t i = 0; i < std::size(kSourceTable); ++i) {
    if (kSourceTable[i].key == 0 && kSourceTable[i].button == button) return i;
  }
  return kNone;
}

void Apply(InputEvent::Kind kind, u32 bits, InputFrame& input, i32 x = 0, i32 y = 0) noexcept {
  ApplyInputEvent({.frame = 0, .kind = kind, .bits = bits, .x = x, .y = y, .line = 0, .text = {}}, input);
}

}  // namespace

void SdlInput::reset(i32 logicalW, i32 logicalH) noexcept {
  held_.fill(false);
  swallowed_.fill(false);
  // At least 1, so that the upper bound in moveTo is not below 0; std::clamp is undefined when its
  // bounds are crossed.
  logicalW_ = std::max(logicalW, 1);
  logicalH_ = std::max(logicalH, 1);
}

void SdlInput::press(std::size_t source, InputFrame& input) noexcept {
  // A second press without a release between them gives no second KeyDown.
  if (held_[source]) return;
  held_[source] = true;
  Apply(InputEvent::Kind::KeyDown, kSourceTable[source].bits, input);
}

void SdlInput::release(std::size_t source, InputFrame& input) noexcept {
  if (!held_[source]) return;
  held_[source] = false;
  // The press went out as a window-mode switch and set no bit, so there is no KeyUp to send; only
  // the marks are cleared.
  if (swallowed_[source]) {
    swallowed_[source] = false;
    return;
  }
  const u32 bits = kSourceTable[source].bits;
  // With both Ctrl keys down, letting go of the left one finds the right one still held and leaves
  // the bit alone. A swallowed key does not count, as it never set the bit.
  for (std::size_t i = 0; i < kSources; ++i) {
    if (held_[i] && !swallowed_[i] && kSourceTable[i].bits == bits) return;  // the other key of the pair
  }
  Apply(InputEvent::Kind::KeyUp, bits, input);
}

// Over the bars around the picture the position stays on its edge, so that
// what sits on the screen's edge is still in reach in full screen.
void SdlInput::moveTo(i32 x, i32 y, InputFrame& input) const noexcept {
  Apply(InputEvent::Kind::Mouse, 0, input, std::clamp(x, 0, logicalW_ - 1), std::clamp(y, 0, logicalH_ - 1));
}

// -1 lies outside the range moveTo can give, so it cannot be mistaken for a position on the
// screen.
void SdlInput::mouseLeft(InputFrame& input) noexcept { Apply(InputEvent::Kind::Mouse, 0, input, -1, -1); }

void SdlInput::apply(const SDL_Event& e, InputFrame& input) noexcept {
  switch (e.type) {
    case SDL_KEYDOWN: {
      // The input module makes its own repeats.
      if (e.key.repeat != 0) return;
      const SDL_Keycode key = e.key.keysym.sym;
      // Alt counts from the event's modifiers or from our own held keys. Both Alt keys have a
      // table row, so KeySource cannot give kNone here.
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || held_[KeySource(SDLK_LALT)] || held_[KeySource(SDLK_RALT)];
      // F11 has no table row, so it must be caught before the lookup; its release then finds no
      // source and is dropped.
      if (key == SDLK_F11) {
        Apply(InputEvent::Kind::KeyEx, kQelKeyExWindowMode, input);
        return;
      }
      const std::size_t source = KeySource(key);
      if (source == kNone) return;
      if (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
        // Alt+Return switches the window mode and is no advance.
        if (held_[source]) return;
        held_[source] = true;
        swallowed_[source] = true;
        Apply(InputEvent::Kind::KeyEx, kQelKeyExWindowMode, input);
        return;
      }
      press(source, input);
      return;
    }
    case SDL_KEYUP: {
      const std::size_t source = KeySource(e.key.keysym.sym);
      if (source != kNone) release(source, input);
      return;
    }
    case SDL_MOUSEMOTION:
      moveTo(e.motion.x, e.motion.y, input);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The position goes first, so that the press or release is applied with the mouse already
      // where it happened.
      moveTo(e.button.x, e.button.y, input);
      const std::size_t source = ButtonSource(e.button.button);
      if (source == kNone) return;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        press(source, input);
      } else {
        release(source, input);
      }
      return;
    }
    case SDL_MOUSEWHEEL: {
      // SDL counts away from the player; the engine counts toward him.
      i32 notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? e.wheel.y : -e.wheel.y;
      notches = std::clamp(notches, -32768, 32767);
      if (notches != 0) Apply(InputEvent::Kind::Wheel, 0, input, notches);
      return;
    }
    default:
      return;
  }
}

void SdlInput::releaseAll(InputFrame& input) noexcept {
  // For a held pair the first release sends nothing, as its partner is still down, and the second
  // one sends the KeyUp.
  for (std::size_t i = 0; i < kSources; ++i) release(i, input);
}

namespace {

// Up to two scancodes a virtual key stands for (either side of a modifier).
struct VkKeys {
  SDL_Scancode a = SDL_SCANCODE_UNKNOWN;
  SDL_Scancode b = SDL_SCANCODE_UNKNOWN;
};

VkKeys KeysOfVk(int vk) noexcept {
  // SDL's scancodes run 1 to 9 and then 0, while virtual keys start at 0, so 0 is taken apart:
  // 0x33 gives SDL_SCANCODE_1 + 2, the key 3. The keypad digits below need the same.
  if (vk >= 0x30 && vk <= 0x39) return {vk == 0x30 ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + vk - 0x31)};
  if (vk >= 0x41 && vk <= 0x5A) return {static_cast<SDL_Scancode>(SDL_SCANCODE_A + vk - 0x41)};
  if (vk >= 0x60 && vk <= 0x69) {
    return {vk == 0x60 ? SDL_SCANCODE_KP_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + vk - 0x61)};
  }
  if (vk >= 0x70 && vk <= 0x7B) return {static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + vk - 0x70)};
  // F13 does not follow F12 in SDL's scancodes, so the function keys need two ranges.
  if (vk >= 0x7C && vk <= 0x87) return {static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + vk - 0x7C)};
  switch (vk) {
    case 0x08: return {SDL_SCANCODE_BACKSPACE};
    case 0x09: return {SDL_SCANCODE_TAB};
    case 0x0D: return {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER};
    case 0x10: return {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT};
    case 0x11: return {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL};
    case 0x12: return {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT};
    case 0x13: return {SDL_SCANCODE_PAUSE};
    case 0x14: return {SDL_SCANCODE_CAPSLOCK};
    case 0x1B: return {SDL_SCANCODE_ESCAPE};
    case 0x20: return {SDL_SCANCODE_SPACE};
    case 0x21: return {SDL_SCANCODE_PAGEUP};
    case 0x22: return {SDL_SCANCODE_PAGEDOWN};
    case 0x23: return {SDL_SCANCODE_END};
    case 0x24: return {SDL_SCANCODE_HOME};
    case 0x25: return {SDL_SCANCODE_LEFT};
    case 0x26: return {SDL_SCANCODE_UP};
    case 0x27: return {SDL_SCANCODE_RIGHT};
    case 0x28: return {SDL_SCANCODE_DOWN};
    case 0x2D: return {SDL_SCANCODE_INSERT};
    case 0x2E: return {SDL_SCANCODE_DELETE};
    case 0xA0: return {SDL_SCANCODE_LSHIFT};
    case 0xA1: return {SDL_SCANCODE_RSHIFT};
    case 0xA2: return {SDL_SCANCODE_LCTRL};
    case 0xA3: return {SDL_SCANCODE_RCTRL};
    case 0xA4: return {SDL_SCANCODE_LALT};
    case 0xA5: return {SDL_SCANCODE_RALT};
    default: return {};
  }
}

}  // namespace

int SdlAsyncKeyDown(int vk) noexcept {
  if (vk == 0x01 || vk == 0x02 || vk == 0x04) {
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    const Uint32 mask = vk == 0x01 ? SDL_BUTTON_LMASK : vk == 0x02 ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK;
    return (buttons & mask) != 0 ? 1 : 0;
  }
  const VkKeys keys = KeysOfVk(vk);
  // Every known code fills a first, so an unknown a means that no key stands for vk.
  if (keys.a == SDL_SCANCODE_UNKNOWN) return 0;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (state == nullptr) return 0;
  // The bound check comes before the read: count is the length of SDL's array, which holds the
  // state as of the last event pump.
  const auto down = [&](SDL_Scancode c) { return c != SDL_SCANCODE_UNKNOWN && c < count && state[c] != 0; };
  return down(keys.a) || down(keys.b) ? 1 : 0;
}

}  // namespace qel
