/*
 * Keeps one text field's state behind a mutex: setters place, show and focus it, typing edits its
 * text, and readers get a copy taken under the lock. Typed UTF-8 is decoded, widened if asked,
 * converted to CP932 one character at a time and cut to the room left. Until a control is created,
 * and again after it is destroyed, text, composition and focus stay empty, so late calls leave
 * nothing for the next control.
 */
#include "platform/backend/edit_control.h"

#include <algorithm>
#include <mutex>

#include "platform/qel/qel_debug.h"
#include "platform/win32/codepage.h"

namespace backend {
namespace {

struct State {
  std::mutex m;
  EditControlView view;
  // Kept outside the view, so snapshots do not carry it; typing reads it to decide on widening.
  u32 conversion = 0;
  u32 beeps = 0;
};

State& S() {
  static State s;
  return s;
}

// One code point of UTF-8 at i (moved past it); 0xFFFD for a bad sequence.
u32 NextCodePoint(std::string_view s, std::size_t& i) noexcept {
  // The caller guarantees i < s.size(). At least this byte is consumed even when it is bad, so a
  // decoding loop always ends.
  const auto c = static_cast<u8>(s[i++]);
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (more < 0 || c >= 0xF8) return 0xFFFD;
  // The mask keeps the lead byte's payload: E3 81 82 has more = 2, so E3 & 0x0F = 3, and the two
  // rounds below give 0xC1, then 0x3042.
  u32 cp = c & (0x3F >> more);
  for (; more > 0; --more) {
    // The byte that breaks a sequence is not consumed; the next call starts on it, so a valid
    // character after a cut-off one survives.
    if (i >= s.size() || (static_cast<u8>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<u8>(s[i++]) & 0x3F);
  }
  return cp;
}

std::string Utf8Of(u32 cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

}  // namespace

std::string TypedToCp932(std::string_view utf8, bool widen) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    u32 cp = NextCodePoint(utf8, i);
    if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) continue;
    if (widen && cp == 0x20) cp = 0x3000;
    // Full-width forms run parallel to ASCII: 'A' 0x41 + 0xFEE0 = 0xFF21.
    if (widen && cp >= 0x21 && cp <= 0x7E) cp += 0xFEE0;
    std::string one;
    // Converting singly lets one unmappable character drop out without losing its neighbours.
    if (win32::Utf8ToCp932(Utf8Of(cp), one)) out += one;
  }
  return out;
}

std::size_t Cp932FitLength(std::string_view s, std::size_t room) noexcept {
  std::size_t i = 0;
  while (i < s.size() && s[i] != '\0') {
    const std::size_t step = win32::IsCp932Lead(static_cast<unsigned char>(s[i])) ? 2 : 1;
    // With room 3 and two double-byte characters, i stops at 2. A lead byte without its second
    // byte at the end is left out too.
    if (i + step > room || i + step > s.size()) break;
    i += step;
  }
  return i;
}

bool EditControlCreate(const EditControlLayout& layout) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (s.view.exists) return false;
  // A fresh view starts hidden, unfocused and empty; the beep count runs on across controls.
  s.view = EditControlView{};
  s.view.exists = true;
  s.view.layout = layout;
  s.conversion = 0;
  return true;
}

void EditControlMove(const EditControlLayout& layout) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (s.view.exists) s.view.layout = layout;
}

void EditControlDestroy() noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  s.view = EditControlView{};
  s.conversion = 0;
}

void EditControlShow(bool visible) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (s.view.exists) s.view.visible = visible;
}

void EditControlSetText(std::string_view cp932) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (!s.view.exists) return;
  try {
    s.view.text.assign(cp932.substr(0, Cp932FitLength(cp932, kEditControlBytes)));
  } catch (...) {
    s.view.text.clear();
  }
}

std::string EditControlText() {
  State& s = S();
  std::lock_guard lock(s.m);
  return s.view.text;
}

void EditControlImeOpen(bool open) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (s.view.exists) s.view.imeOpen = open;
}

void EditControlConversion(u32 mode) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (s.view.exists) s.conversion = mode;
}

void EditControlBeep() noexcept {
  {
    State& s = S();
    std::lock_guard lock(s.m);
    ++s.beeps;
  }
  // Logged after the inner block has released the mutex, so no other caller waits on the log.
  QelDebugPrintf(10, 0, "MessageBeep");
}

u32 EditControlBeeps() noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  return s.beeps;
}

EditControlView EditControlSnapshot() {
  State& s = S();
  std::lock_guard lock(s.m);
  return s.view;
}

void EditControlType(std::string_view utf8, bool fromComposition) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (!s.view.exists) return;
  const bool widen = (s.conversion & kEditConversionFullShape) != 0 && !fromComposition;
  try {
    const std::string cp932 = TypedToCp932(utf8, widen);
    // The min keeps the unsigned subtraction from wrapping. At 31 bytes the room is 1, so a
    // double-byte character adds nothing.
    const std::size_t room = kEditControlBytes - std::min(s.view.text.size(), kEditControlBytes);
    s.view.text.append(cp932, 0, Cp932FitLength(cp932, room));
  } catch (...) {
    // Out of memory: what was typed so far stays.
  }
}

// Going backwards would be ambiguous, since a CP932 second byte can have the value of a lead byte
// or of an ASCII letter. For 41 82 A0, last ends at 1 and only 41 stays; empty text stays empty.
void EditControlBackspace() noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  std::string& t = s.view.text;
  // The start of the last character: walk from the front, pairs whole.
  std::size_t last = 0, i = 0;
  while (i < t.size()) {
    last = i;
    i += win32::IsCp932Lead(static_cast<unsigned char>(t[i])) && i + 1 < t.size() ? 2 : 1;
  }
  t.resize(last);
}

void EditControlCompose(std::string_view utf8) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  if (!s.view.exists) return;
  try {
    s.view.compositionUtf8.assign(utf8);
  } catch (...) {
    s.view.compositionUtf8.clear();
  }
}

void EditControlFocus(bool focused) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  s.view.focused = s.view.exists && focused;
  // An unfinished composition does not outlive the focus.
  if (!s.view.focused) s.view.compositionUtf8.clear();
}

bool EditControlHit(i32 x, i32 y) noexcept {
  State& s = S();
  std::lock_guard lock(s.m);
  const EditControlLayout& l = s.view.layout;
  // Right and bottom edges are exclusive: x = 10, w = 100 hits 10 to 109.
  return s.view.exists && s.view.visible && x >= l.x && y >= l.y && x < l.x + l.w && y < l.y + l.h;
}

}  // namespace backend
