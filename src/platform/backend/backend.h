// What differs between running headless and running in real time: the clock,
// frame pacing, the window, its input and the audio device.  The interface
// is frame-grained on purpose: nothing per sprite or per pixel goes through a
// virtual call; everything else lives once in the QEL modules.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/edit_dialog.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_types.h"
#include "platform/win32/gesture_info_record.h"

namespace backend {
class Dialogs;
}

namespace qel {

// Input gathered for one frame.  The frame loop calls newFrame, then
// pumpEvents applies the frame's events; the input module turns the result
// into the snapshot every thread reads.  The held word and the mouse
// position carry over from frame to frame.
struct InputFrame {
  u32 keyDown = 0;  // key bits that went down during the frame
  u32 keyUp = 0;    // key bits that went up during the frame
  u32 keyHeld = 0;  // key bits held after the frame's events
  u32 keyEx = 0;    // extended bits pushed this frame (kQelKeyExWindowMode)
  i32 wheel = 0;    // notches this frame; positive = toward the player
  i32 mouseX = -1;  // logical pixels; -1 unknown or outside the window
  i32 mouseY = -1;
  // Gestures of this frame, in order; more than fit in one frame are dropped.
  static constexpr u32 kMaxGestures = 8;
  GESTUREINFO gestures[kMaxGestures] = {};
  u32 gestureCount = 0;

  void newFrame() noexcept {
    keyDown = keyUp = keyEx = 0;
    wheel = 0;
    gestureCount = 0;
  }
};

// A mouse move the program asked for during a frame (QelCursorSetPos): the
// next frame's input starts from it, before that frame's own events.
struct MouseWarp {
  bool pending = false;
  i32 x = 0;
  i32 y = 0;

  void set(i32 toX, i32 toY) noexcept {
    pending = true;
    x = toX;
    y = toY;
  }
  void applyTo(InputFrame& input) noexcept {
    if (!pending) return;
    input.mouseX = x;
    input.mouseY = y;
    pending = false;
  }
};

// A timed event of a headless input script: applied at the start of its frame,
// in script order.
struct InputEvent {
  enum class Kind : u8 { KeyDown, KeyUp, Mouse, Wheel, KeyEx, Gesture, Type, Erase };
  u64 frame = 0;
  Kind kind = Kind::KeyDown;
  u32 bits = 0;    // KeyDown, KeyUp, KeyEx; Gesture: the gesture id (3..7)
  i32 x = 0;       // Mouse, Gesture: the position; Wheel: x is the notches; Erase: x characters
  i32 y = 0;
  u64 arguments = 0;  // Gesture: the gesture's argument word
  u32 sequence = 0;   // Gesture: its number among the script's gestures, from 1
  u32 line = 0;    // script line it came from
  std::string text;  // Type: UTF-8 typed into the edit control
};

// An "edit" line of an input script: the answer for the next text-entry
// dialog, OK with a text or Cancel, in script order.
struct InputEditAnswer {
  bool ok = false;
  std::string textUtf8;  // "\n" in the script is a line break here
  u32 line = 0;
};

// A "box" line of an input script: the answer for a message box (IDOK ...),
// for the box with that caption when one is given.  Boxes are answered in
// script order, not in frames.
struct InputBoxAnswer {
  int answer = 0;
  std::string captionUtf8;  // empty: any box
  u32 line = 0;             // script line it came from
};

// Parses an input script (the format is in README.md, "Input scripts").
// False with "line N: what is wrong" in error at the first bad line; events
// come out sorted by frame, script order kept within a frame.  Box and edit
// lines go to boxes and edits, in script order, when given, and are checked
// either way.
bool ParseInputScript(std::string_view text, std::vector<InputEvent>& events, std::string& error,
                      std::vector<InputBoxAnswer>* boxes = nullptr, std::vector<InputEditAnswer>* edits = nullptr);
// Applies one event to a frame's input; typing goes to the edit control.
void ApplyInputEvent(const InputEvent& event, InputFrame& frame) noexcept;

// Plays an input script frame by frame: all the input of a headless run; a
// window adds its own events after the script's.
class InputScriptPlayer {
 public:
  // Loads the script at a real (UTF-8) path.  False when it cannot be read or
  // has a bad line, after saying why on channel 0.
  bool load(const char* path) noexcept;
  void clear() noexcept;
  // The next frame's events, in script order.
  void pump(InputFrame& input) noexcept;

 private:
  std::vector<InputEvent> events_;
  std::size_t next_ = 0;
  u64 frame_ = 0;
};

// What a frame shows.  Filled by the compositor; present() puts it on screen.
// Empty (width 0) when nothing was composed for the frame.
struct Frame {
  i32 width = 0;
  i32 height = 0;
  std::vector<u8> rgba;  // width * height * 4: R, G, B, A (255), top row first
};

// A window's client area: desktop position and size in real pixels.
struct WindowPlacement {
  i32 x = 0;
  i32 y = 0;
  i32 w = 0;
  i32 h = 0;

  bool operator==(const WindowPlacement&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // False when the backend cannot run (no window, no device): QelInit fails.
  virtual bool open(const QelStartParams& params) = 0;
  virtual void close() = 0;

  virtual void pumpEvents(InputFrame& input) = 0;
  // Frame thread: the mouse stands at logical (x, y), inside the screen,
  // from the next pumpEvents on until the player moves it; a window moves
  // its pointer there too.
  virtual void warpMouse(i32 x, i32 y) = 0;
  // Whether the key of Windows virtual-key code vk is down now: 1 or 0, or
  // -1 when the backend has no state of its own for it (the held key word
  // answers then).  Safe to call from any thread.
  virtual int asyncKeyDown(int vk) const {
    (void)vk;
    return -1;
  }
  // A touch device is present.  Safe to call from any thread.
  virtual bool touchPresent() const { return false; }
  virtual void present(const Frame& frame) = 0;
  // Whether present() shows frames, so that every frame must be composed; a
  // backend without a screen composes only when a frame is read.
  virtual bool showsFrames() const { return false; }
  // Ends the frame: waits for the next frame's slot at fps frames per second
  // (fps <= 0: no waiting).
  virtual void pace(i32 fps) = 0;

  // Microseconds since open().  Safe to call from any thread.
  virtual u64 nowMicros() = 0;

  // A virtual clock moves only through pace() and advance(), never by itself;
  // the work process then runs in lockstep with the frame thread.
  virtual bool virtualClock() const = 0;
  // Moves a virtual clock on by ms (the frame thread's Sleep); no effect on a
  // real clock.
  virtual void advance(u32 ms) = 0;

  // The game window (headless: a virtual one).  The getters are safe from
  // any thread; setWindowMode runs on the frame thread.
  virtual u32 windowMode() const = 0;  // 0 windowed, 1 full screen
  // False when the mode could not be applied (said why on channel 0).
  virtual bool setWindowMode(u32 mode) = 0;
  // The windowed client area; in full screen the last one before it.
  virtual WindowPlacement windowedPlacement() const = 0;
  // The client area as it is now (full screen: the display).
  virtual WindowPlacement clientArea() const = 0;
  virtual bool windowActive() const = 0;  // it has the focus

  // Frame thread: runs the modal text-entry dialog; no frame runs meanwhile.
  // Without a window it takes the scripted answers.
  virtual backend::EditDialogResult editDialog(backend::EditDialogFields& f, backend::EditDialogProc& proc) {
    return backend::EditDialogRunScripted(f, proc);
  }

  // Kept by the window functions: the clock time of the last completed mode
  // change in this run, 0 for none.
  std::atomic<u32> modeChangeTime{0};
};

// The logical screen of a start block, as the compositor draws it.
inline void LogicalSizeOf(const QelStartParams& p, i32& w, i32& h) noexcept {
  const bool ok = p.screenW > 0 && p.screenW <= 16384 && p.screenH > 0 && p.screenH <= 16384;
  w = ok ? p.screenW : 800;
  h = ok ? p.screenH : 600;
}

std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakeRealtimeBackend();

// The dialogs of a run on this backend: what it asks the desktop, also
// before QelInit.
backend::Dialogs& DialogsOf(QelBackendKind kind) noexcept;

// The backend between QelInit and QelUninit, else null.
Backend* ActiveBackend() noexcept;

}  // namespace qel
