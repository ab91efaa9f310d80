// The one edit control the game can put over its window (the player-name
// entry): a rectangle in client pixels, a CP932 text of at most 32 bytes,
// focus, an input-method switch and the text being composed.  It is no
// sprite: the SDL window draws it over the composed frame when it presents,
// and a headless run types into it from the input script.  Any thread: the
// state sits behind one mutex.
#pragma once

#include <string>
#include <string_view>

#include "platform/qel/qel_types.h"

namespace backend {

// The control never holds more: the size of the name it edits.
constexpr std::size_t kEditControlBytes = 32;
// The full-shape bit of a conversion mode: typed ASCII becomes full width.
constexpr u32 kEditConversionFullShape = 0x08;

struct EditControlLayout {
  i32 x = 0, y = 0, w = 0, h = 0;  // client pixels of the game window
  i32 fontHeight = 0;              // pixels
  bool mincho = false;             // the mincho face, else the gothic one
};

struct EditControlView {
  bool exists = false;
  bool visible = false;
  bool focused = false;
  bool imeOpen = false;
  EditControlLayout layout;
  std::string text;             // CP932
  std::string compositionUtf8;  // being composed, shown at the caret
};

// False when a control exists already (there is one at a time).
bool EditControlCreate(const EditControlLayout& layout) noexcept;
void EditControlMove(const EditControlLayout& layout) noexcept;
void EditControlDestroy() noexcept;
void EditControlShow(bool visible) noexcept;
// Cut at kEditControlBytes on a character boundary.
void EditControlSetText(std::string_view cp932) noexcept;
std::string EditControlText();
// The input method: open or closed, and its conversion mode.
void EditControlImeOpen(bool open) noexcept;
void EditControlConversion(u32 mode) noexcept;
// A short warning tone: counted and logged.
void EditControlBeep() noexcept;
u32 EditControlBeeps() noexcept;

EditControlView EditControlSnapshot();

// What the player does.  Typed text is UTF-8: with full shape on, ASCII
// typed outside a composition is widened (blank to the ideographic space);
// characters CP932 lacks and control characters are dropped; what would pass
// kEditControlBytes is dropped.
void EditControlType(std::string_view utf8, bool fromComposition) noexcept;
// Removes the last character (a double-byte one whole).
void EditControlBackspace() noexcept;
void EditControlCompose(std::string_view utf8) noexcept;
void EditControlFocus(bool focused) noexcept;
// Whether client pixel (x, y) lies inside the visible control.
bool EditControlHit(i32 x, i32 y) noexcept;

// Typed UTF-8 as CP932: control characters and what CP932 lacks dropped;
// with widen, printable ASCII becomes full width and a blank U+3000.
std::string TypedToCp932(std::string_view utf8, bool widen);

// The longest prefix of at most `room` bytes that does not end inside a
// double-byte character.
std::size_t Cp932FitLength(std::string_view cp932, std::size_t room) noexcept;

}  // namespace backend
