// Keys, mouse, wheel and touch.
//
// Input is sampled once per frame, before the tasks run, into a snapshot that
// every thread may read (the work process asks for the advance bits too).
// Within a frame every read sees the same values; reads are a few atomic
// loads, never a syscall or a lock.
#pragma once

#include "platform/qel/qel_types.h"

// The key word.  Bits the engine relies on, with the physical key that gives
// each one.
inline constexpr u32 kQelKeyEscape = 0x1;
inline constexpr u32 kQelKeyReturn = 0x2;
inline constexpr u32 kQelKeySpace = 0x4;
inline constexpr u32 kQelKeyCtrl = 0x8;  // the skip key, held
inline constexpr u32 kQelKeyAlt = 0x20;  // held: suppresses advancing (so Alt+Return does not advance)
inline constexpr u32 kQelKeyUp = 0x80;
inline constexpr u32 kQelKeyDown = 0x100;
inline constexpr u32 kQelKeyLeft = 0x200;
inline constexpr u32 kQelKeyRight = 0x400;
inline constexpr u32 kQelKeyF1 = 0x800;  // F1..F9: 0x800 << 0 .. 0x800 << 8
inline constexpr u32 kQelKeyPageUp = 0x100000;
inline constexpr u32 kQelKeyPageDown = 0x200000;
inline constexpr u32 kQelKeyBackspace = 0x400000;
inline constexpr u32 kQelKeyClick = 0x800000;     // left mouse button
inline constexpr u32 kQelKeyRClick = 0x1000000;   // right mouse button
inline constexpr u32 kQelKeyTap = 0x40000000;     // touch tap
// Extended word: the window-mode key (Alt+Return, F11).
inline constexpr u32 kQelKeyExWindowMode = 0x8;

// Keys that pulse in the push word while held: a held Return advances text
// after text, held cursor keys walk through a choice.  Buttons, modifiers,
// Escape and the function keys do not repeat.
inline constexpr u32 kQelKeyRepeatMask = kQelKeyReturn | kQelKeySpace | kQelKeyUp | kQelKeyDown |
                                         kQelKeyLeft | kQelKeyRight | kQelKeyPageUp |
                                         kQelKeyPageDown | kQelKeyBackspace;
// The first pulse comes this long after the press, then one every interval.
inline constexpr u32 kQelKeyRepeatDelayMs = 500;
inline constexpr u32 kQelKeyRepeatIntervalMs = 50;

u32 QelInputGetKeyPush() noexcept;   // bits that went down this frame, plus repeat pulses
u32 QelInputGetKeyPull() noexcept;   // bits that went up this frame
u32 QelInputGetKeyOn() noexcept;     // bits held now
u32 QelInputGetKeyOnEx() noexcept;   // bits held now, even after QelInputClear
u32 QelInputGetKeyEx() noexcept;     // extended bits pushed this frame
i32 QelInputGetMouseX() noexcept;    // logical pixels; -1 unknown or outside
i32 QelInputGetMouseY() noexcept;
// Low 16 bits: the signed count of notches this frame, positive = toward the
// player (advance); read it as i16.  The high bits are 0.
u32 QelInputGetWheel() noexcept;
// Drops this frame's input: push, pull, on, the extended word and the wheel
// read 0 for the rest of the frame.  The mouse position and OnEx stay.
void QelInputClear() noexcept;
// Moves the mouse cursor to logical (x, y) (clamped to the screen): from the
// next frame the mouse reads there until the player moves it; in a window
// the pointer itself moves.
void QelCursorSetPos(i32 x, i32 y) noexcept;
// Held keys start their repeat delay afresh.
void QelInputKeyRepeatClear() noexcept;
// From now on mask1 bits vanish from push, pull, on and OnEx, and mask2 bits
// from the extended word, until the next call.
void QelInputKeyCancel(u32 mask1, u32 mask2) noexcept;

struct GESTUREINFO;
using QelGestureFn = void (*)(const GESTUREINFO*);

BOOL QelIsTouch() noexcept;               // a touch device is present
void QelTouchEnable(u32 on) noexcept;     // 0: taps are ignored (on at start)
void QelTouchMode(u32 on) noexcept;       // 1: a tap also acts as a click (off at start)
u32 QelIsTouchMode() noexcept;
// The callback is called on the frame thread when input is sampled, once per
// gesture event.
void QelSetGesture(QelGestureFn callback) noexcept;

// The Windows function: bit 15 set (a negative value) while the key of
// virtual-key code vk is down, else 0; 0 for a code nothing maps.  A window
// answers from the keyboard itself; headless runs from the held key word
// (mouse buttons, Return, Space, Ctrl, Alt, Escape, cursor keys, Page Up and
// Down, Backspace, F1..F9).
SHORT GetAsyncKeyState(int vk) noexcept;

namespace qel {

// The key-word bit a virtual-key code holds, 0 for none.
u32 KeyWordBitOfVirtualKey(int vk) noexcept;

struct InputFrame;

// One frame's input as the getters above answer it, cancel masks applied.
struct InputSnapshot {
  u32 push;
  u32 pull;
  u32 on;
  u32 onEx;
  u32 keyEx;
  u32 wheel;  // as QelInputGetWheel
  i32 mouseX;
  i32 mouseY;

  bool operator==(const InputSnapshot&) const = default;
};

// All of this frame's input at once, consistent even while the frame thread
// publishes the next frame.
InputSnapshot InputRead() noexcept;

// Wiring used by the frame loop.
// QelInit and QelUninit: no input, no masks, touch settings back to their defaults.
void InputReset() noexcept;
// Frame start, after the backend pumped its events: publishes the snapshot.
// nowMs drives the key repeat.
void InputSample(const InputFrame& frame, u64 nowMs) noexcept;
// After InputSample, on the frame thread: hands each of the frame's gestures
// to the QelSetGesture callback (none while touch input is off).
void InputGesturesDeliver(const InputFrame& frame) noexcept;
// The callback QelSetGesture stored, or null.
QelGestureFn InputGestureCallback() noexcept;

}  // namespace qel
