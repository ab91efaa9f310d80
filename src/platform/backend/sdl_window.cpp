/*
 * Runs the game window: opening and closing it, turning SDL events into frame input, presenting
 * frames, and switching between window and full screen. A frame's path is pump, which offers each
 * event to the edit control first and then to input_, followed by present, which scales the
 * picture and draws the edit control over it. Drawing and mouse mapping both go through
 * PictureRect, so a click lands on the pixel shown under it. The mutex m_ guards mode_, windowed_,
 * client_ and active_, which the accessors copy out. On X11 full screen is checked with the server
 * and replaced by a borderless window when it did not take.
 */
#include "platform/backend/sdl_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/backend/edit_control.h"
#include "platform/backend/sdl_displays.h"
#include "platform/qel/qel_cursor.h"
#include "platform/backend/sdl_overlay.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"

// Last: it brings Xlib and its macros.
#include <SDL_syswm.h>

namespace qel {
namespace {

// SDL's messages are English ASCII; the log takes CP932.
std::string SdlError() { return win32::Utf8ToCp932Lossy(SDL_GetError()); }

// The window of the SdlWindow that is open, for the dialogs.
std::atomic<SDL_Window*> g_gameWindow{nullptr};

#if defined(SDL_VIDEO_DRIVER_X11)
// The few Xlib calls that tell whether a full-screen request took.  SDL
// loads Xlib at run time, so the engine does too: no link to it.
struct Xlib {
  decltype(&::XSync) sync = nullptr;
  decltype(&::XGetGeometry) geometry = nullptr;
  decltype(&::XGetWindowAttributes) attributes = nullptr;
};

// Looked up once, on the first call, and kept for the life of the process. One missing function
// makes the whole set unusable, so callers test a single pointer.
const Xlib* LoadedXlib() noexcept {
  static const Xlib xlib = [] {
    Xlib x;
    void* lib = SDL_LoadObject("libX11.so.6");
    if (lib == nullptr) return x;
    x.sync = reinterpret_cast<decltype(x.sync)>(SDL_LoadFunction(lib, "XSync"));
    x.geometry = reinterpret_cast<decltype(x.geometry)>(SDL_LoadFunction(lib, "XGetGeometry"));
    x.attributes = reinterpret_cast<decltype(x.attributes)>(SDL_LoadFunction(lib, "XGetWindowAttributes"));
    return x;
  }();
  return xlib.sync != nullptr && xlib.geometry != nullptr && xlib.attributes != nullptr ? &xlib : nullptr;
}
#endif

// The window as the X server has it.  SDL's own record takes a full-screen
// request as done, whether or not anything carried it out.
struct XWindowState {
  i32 w = 0;
  i32 h = 0;
  // A window manager holds the root window's substructure redirect: without
  // one nobody acts on a full-screen request.
  bool managed = true;
};

// False off X11, or when Xlib cannot be asked.
bool XStateOf(SDL_Window* window, XWindowState& out) noexcept {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL compares this version with its own before it fills the structure, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  const Xlib* x = LoadedXlib();
  if (x == nullptr) return false;
  Display* display = info.info.x11.display;
  // Waits until the server has handled the requests sent so far, so that the size read next
  // includes them; False keeps the queued events.
  x->sync(display, False);
  ::Window root = 0;
  int gx = 0, gy = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  // Zero is Xlib's failure. The call also yields the root window, which the check for a window
  // manager needs.
  if (x->geometry(display, info.info.x11.window, &root, &gx, &gy, &w, &h, &border, &depth) == 0) return false;
  XWindowAttributes rootAttributes{};
  out.w = static_cast<i32>(w);
  out.h = static_cast<i32>(h);
  // If the root window's attributes cannot be read, a window manager is assumed, which leads to
  // the normal full-screen request.
  out.managed = x->attributes(display, root, &rootAttributes) == 0 ||
                (rootAttributes.all_event_masks & SubstructureRedirectMask) != 0;
  return true;
#else
  (void)window;
  (void)out;
  return false;
#endif
}

// The bounds of the display the window is on.
bool DisplayBoundsOf(SDL_Window* window, SDL_Rect& bounds) noexcept {
  const int display = SDL_GetWindowDisplayIndex(window);
  return display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
}

}  // namespace

// The largest centred rectangle with the logical screen's proportions. For 800 x 600 in 1920 x
// 1080, 1920 * 600 exceeds 1080 * 800, so the width becomes 1080 * 800 / 600 = 1440, with bars of
// 240 at either side.
SDL_Rect LetterboxRect(i32 outW, i32 outH, i32 logicalW, i32 logicalH) noexcept {
  if (outW <= 0 || outH <= 0 || logicalW <= 0 || logicalH <= 0) return {0, 0, std::max(outW, 0), std::max(outH, 0)};
  const i64 ow = outW, oh = outH, lw = logicalW, lh = logicalH;
  SDL_Rect r{0, 0, outW, outH};
  // Comparing the products instead of the ratios keeps this exact, and 64 bits keep them from
  // overflowing.
  if (ow * lh <= oh * lw) {
    // Narrower than the screen (or the same): full width, bars above and below.
    r.h = static_cast<int>(std::max<i64>(ow * lh / lw, 1));
    r.y = (outH - r.h) / 2;
  } else {
    r.w = static_cast<int>(std::max<i64>(oh * lw / lh, 1));
    r.x = (outW - r.w) / 2;
  }
  return r;
}

// Mode 1 stretches to the whole output, 2 takes whole multiples, 3 fills the output and cuts what
// sticks out, and any other value letterboxes. In modes 2 and 3 the rectangle can be larger than
// the output, with a negative origin.
SDL_Rect PictureRect(u32 aspect, i32 outW, i32 outH, i32 logicalW, i32 logicalH) noexcept {
  if (outW <= 0 || outH <= 0 || logicalW <= 0 || logicalH <= 0) return LetterboxRect(outW, outH, logicalW, logicalH);
  switch (aspect) {
    case 1:
      return {0, 0, outW, outH};
    case 2: {
      // 800 x 600 in 1920 x 1080 gives min(2, 1) = 1, a picture of 800 x 600 at (560, 240). The
      // multiple does not go below 1, so a smaller output shows only the middle.
      const i32 k = std::max(1, std::min(outW / logicalW, outH / logicalH));
      const i64 w = i64{logicalW} * k, h = i64{logicalH} * k;
      return {static_cast<int>((outW - w) / 2), static_cast<int>((outH - h) / 2), static_cast<int>(w),
              static_cast<int>(h)};
    }
    case 3: {
      const i64 ow = outW, oh = outH, lw = logicalW, lh = logicalH;
      SDL_Rect r{0, 0, outW, outH};
      if (ow * lh >= oh * lw) {
        // Wider than the screen: full width, the top and bottom cut off.
        r.h = static_cast<int>(std::min<i64>(ow * lh / lw, 1 << 20));
        r.y = (outH - r.h) / 2;
      } else {
        r.w = static_cast<int>(std::min<i64>(oh * lw / lh, 1 << 20));
        r.x = (outW - r.w) / 2;
      }
      return r;
    }
    default:
      return LetterboxRect(outW, outH, logicalW, logicalH);
  }
}

SDL_Point WindowToLogical(i32 x, i32 y, i32 winW, i32 winH, i32 outW, i32 outH, i32 logicalW,
                          i32 logicalH, u32 aspect) noexcept {
  // Window points to output pixels: they differ on a high-density display.
  const double px = winW > 0 && outW > 0 ? static_cast<double>(x) * outW / winW : x;
  const double py = winH > 0 && outH > 0 ? static_cast<double>(y) * outH / winH : y;
  const SDL_Rect r = PictureRect(aspect, outW, outH, logicalW, logicalH);
  if (r.w <= 0 || r.h <= 0) return {x, y};
  // Floor, not a plain cast: a point just left of the picture at -0.4 must become -1, outside,
  // where a cast would give pixel 0. With the picture at 240 and 1440 wide, x = 960 gives 720 *
  // 800 / 1440 = 400.
  const double lx = std::floor((px - r.x) * logicalW / r.w);
  const double ly = std::floor((py - r.y) * logicalH / r.h);
  constexpr double kFar = 1 << 20;
  // Clamped while still a double, because casting a value that does not fit an int is undefined.
  return {static_cast<int>(std::clamp(lx, -kFar, kFar)), static_cast<int>(std::clamp(ly, -kFar, kFar))};
}

namespace {
// C++ division rounds toward zero: -7 / 2 is -3, while the floor is -4. Negative values occur here
// when the picture starts outside the output.
i64 FloorDiv(i64 n, i64 d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0)) ? 1 : 0); }
i64 CeilDiv(i64 n, i64 d) { return -FloorDiv(-n, d); }

// Along one axis: of the window points that WindowToLogical maps onto
// logical pixel v, the middle one; where a point is barely smaller than a
// pixel the middle can fall short of the first, which is then taken.
i32 AxisToWindow(i64 v, i64 barStart, i64 picture, i64 logical, i64 win, i64 out) {
  // Without a known size, points and pixels count as equal.
  if (win <= 0 || out <= 0) win = out = 1;
  // Points p with p * out / win - barStart in [v, v + 1) * picture / logical.
  const i64 den = logical * out;
  // Both ends are multiplied by den, so the arithmetic stays in whole numbers. For v = 400 with a
  // 1440 picture at 240 and 1920 points, from / den is 960 and to / den 961.8; the middle, 960.9,
  // rounds down to 960, which WindowToLogical maps back to 400.
  const i64 from = (barStart * logical + v * picture) * win, to = from + picture * win;
  const i64 p = std::max(CeilDiv(from, den), FloorDiv(from + to, 2 * den));
  return static_cast<i32>(std::clamp<i64>(p, -(1 << 20), 1 << 20));
}
}  // namespace

SDL_Point LogicalToWindow(i32 x, i32 y, i32 winW, i32 winH, i32 outW, i32 outH, i32 logicalW,
                          i32 logicalH, u32 aspect) noexcept {
  const SDL_Rect r = PictureRect(aspect, outW, outH, logicalW, logicalH);
  if (r.w <= 0 || r.h <= 0 || logicalW <= 0 || logicalH <= 0) return {x, y};
  return {AxisToWindow(x, r.x, r.w, logicalW, winW, outW), AxisToWindow(y, r.y, r.h, logicalH, winH, outH)};
}

// Builds video, monitor list, window, renderer and texture in that order. A failure after video
// has started ends in close, which copes with whatever exists by then; true means that all of it
// is there.
bool SdlWindow::open(const QelStartParams& p) noexcept {
  close();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    QelDebugPrintf(0, 0, "QelInit: no display for the game window (%s)", SdlError().c_str());
    return false;
  }
  videoStarted_ = true;
  if (!SdlVideoHasDisplay()) {
    QelDebugPrintf(0, 0, "QelInit: no display for the game window (SDL found only its %s driver)",
                   SDL_GetCurrentVideoDriver());
    close();
    return false;
  }
  // The old list is saved only when it was replaced, and the flag tells close whether there is
  // something to put back.
  monitorsReplaced_ = SdlDisplaysToMonitors(&monitorsBefore_);

  LogicalSizeOf(p, logicalW_, logicalH_);
  // A width or height of zero or less means the logical size.
  const WindowPlacement asked{.x = p.windowX,
                              .y = p.windowY,
                              .w = p.windowW > 0 ? p.windowW : logicalW_,
                              .h = p.windowH > 0 ? p.windowH : logicalH_};
  const std::string title = p.title != nullptr ? p.title : "";
  std::string titleUtf8;
  try {
    titleUtf8 = win32::Cp932ToUtf8Lossy(title);
    WindowTitleSet(title);
  } catch (...) {
    // Out of memory: an untitled window.
  }
  const u32 mode = p.windowMode != 0 ? 1 : 0;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (mode != 0) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(titleUtf8.c_str(), asked.x, asked.y, asked.w, asked.h, flags);
  if (window_ == nullptr) {
    QelDebugPrintf(0, 0, "QelInit: the game window cannot be opened (%s)", SdlError().c_str());
    close();
    return false;
  }
  id_ = SDL_GetWindowID(window_);

  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Without an accelerated renderer the software one still shows the game.
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    QelDebugPrintf(0, 0, "QelInit: no renderer for the game window (%s)", SdlError().c_str());
    close();
    return false;
  }
  SDL_RendererInfo info{};
  // Taken from what the renderer reports, as the flag in the request does not prove that it waits
  // for the display.
  vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  covering_ = false;
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) settleFullScreen();
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, logicalW_, logicalH_);
  if (texture_ == nullptr) {
    QelDebugPrintf(0, 0, "QelInit: no %dx%d screen texture (%s)", logicalW_, logicalH_, SdlError().c_str());
    close();
    return false;
  }
  // The frame replaces what is under it, whatever its alpha bytes hold.
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
  // Black until the first frame.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);

  input_.reset(logicalW_, logicalH_);
  warpPending_ = false;
  hasFrame_ = false;
  sizeWarned_ = false;
  {
    std::lock_guard lk(m_);
    // Judged by the outcome, not by the request: a covering window counts as full screen although
    // SDL's flag is clear.
    mode_ = covering_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0 ? 1 : 0;
    windowed_ = asked;
    // A freshly opened window comes up in front with the focus.
    active_ = true;
  }
  if (mode == 0) {
    // Where the desktop actually put it.
    i32 x = asked.x, y = asked.y;
    // SDL is asked before the lock is taken, so m_ is held only for the two assignments.
    SDL_GetWindowPosition(window_, &x, &y);
    std::lock_guard lk(m_);
    windowed_.x = x;
    windowed_.y = y;
  }
  refreshClient();
  // Requests from before this window are not its own; the cursor is set
  // afresh by QelInit.
  titleGeneration_ = WindowTitleGeneration();
  sizeGeneration_ = WindowSizeRequested().generation;
  cursorGeneration_ = 0;
  lastMotionTicks_ = SDL_GetTicks64();
  cursorShown_ = true;
  // Published last, when the window is complete; the release store pairs with the acquire load in
  // SdlGameWindow.
  g_gameWindow.store(window_, std::memory_order_release);
  return true;
}

// Also used on a half-opened window, and may run twice: each handle is tested and then reset.
void SdlWindow::close() noexcept {
  SDL_Window* mine = window_;
  // Clears the shared pointer only while it still names this window, so closing one SdlWindow does
  // not hide another's.
  g_gameWindow.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
  if (cursor_ != nullptr) {
    // SDL's own cursor takes over before ours is freed, so the current cursor is not a freed one.
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(cursor_);
    cursor_ = nullptr;
  }
  // The hidden state belongs to SDL, not to the window, so it has to be undone while video is
  // still running.
  if (!cursorShown_ && videoStarted_) SDL_ShowCursor(SDL_ENABLE);
  cursorShown_ = true;
  // Texture before renderer before window: destroying the renderer frees its textures too, and the
  // pointer would then be stale.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  id_ = 0;
  covering_ = false;
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
  if (monitorsReplaced_) {
    try {
      win32::SetDisplayMonitors(std::move(monitorsBefore_));
    } catch (...) {
      // Out of memory: SDL's displays stay listed.
    }
  }
  monitorsReplaced_ = false;
  monitorsBefore_.clear();
  std::lock_guard lk(m_);
  active_ = false;
}

namespace {

// The input method puts its candidate window at the caret, in window points.
void SetTextInputRectAt(const SDL_Rect& caret, float outputScale) {
  // Output pixels divided by pixels per point: at scale 2 a caret at x = 300, 40 high, becomes 150
  // and 20.
  SDL_Rect at{static_cast<int>(static_cast<float>(caret.x) / outputScale),
              static_cast<int>(static_cast<float>(caret.y) / outputScale), 1,
              static_cast<int>(static_cast<float>(caret.h) / outputScale)};
  SDL_SetTextInputRect(&at);
}

}  // namespace

float SdlWindow::outputScale() const noexcept {
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  // 1.0 when the output cannot be measured or the window has no width, so that callers can divide
  // by the result. The horizontal ratio serves for both axes.
  if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ww <= 0) return 1.0f;
  return static_cast<float>(ow) / static_cast<float>(ww);
}

void SdlWindow::syncTextInput() noexcept {
  const backend::EditControlView view = backend::EditControlSnapshot();
  // Text input is on only while the control exists, has the focus and its input method is open.
  // SDL is called on a change of that state, not on every pump.
  const bool want = view.exists && view.focused && view.imeOpen;
  if (want && !textInput_) SDL_StartTextInput();
  if (!want && textInput_) {
    SDL_StopTextInput();
    // Stopping drops an unfinished composition; a flag left set would block Backspace the next
    // time.
    composing_ = false;
  }
  textInput_ = want;
  if (want) {
    SetTextInputRectAt(caret_, outputScale());
  }
}

// A click inside the control gives it the focus, one outside takes it away
// and goes to the game; while it has the focus, keys and text are its own.
bool SdlWindow::editControlEvent(const SDL_Event& e) noexcept {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.windowID != id_ || e.button.button != SDL_BUTTON_LEFT) return false;
      const bool inside = backend::EditControlHit(e.button.x, e.button.y);
      backend::EditControlFocus(inside);
      // Done at once, not at the next pump, because key events waiting behind this click are
      // routed by textInput_.
      syncTextInput();
      return inside;
    }
    case SDL_MOUSEBUTTONUP:
      // The release of a click the control took is its own too. After a click outside, textInput_
      // is off and the release goes to the game.
      return e.button.windowID == id_ && e.button.button == SDL_BUTTON_LEFT && textInput_ &&
             backend::EditControlHit(e.button.x, e.button.y);
    case SDL_KEYDOWN:
      if (!textInput_) return false;
      // During a composition Backspace edits the input method's text, not what is already in the
      // control.
      if (e.key.keysym.sym == SDLK_BACKSPACE && !composing_) backend::EditControlBackspace();
      // Other keys are taken as well, so typing does not steer the game. Key releases still pass,
      // so a key held since before the focus can go up.
      return true;
    case SDL_TEXTEDITING:
      if (!textInput_) return false;
      backend::EditControlCompose(e.edit.text);
      composing_ = e.edit.text[0] != '\0';
      return true;
    case SDL_TEXTINPUT:
      if (!textInput_) return false;
      // composing_ must be passed before it is cleared below; the empty composition then removes
      // the text that has just been committed.
      backend::EditControlType(e.text.text, composing_);
      backend::EditControlCompose("");
      composing_ = false;
      return true;
    default:
      return false;
  }
}

void SdlWindow::pump(InputFrame& input) noexcept {
  if (window_ == nullptr) return;
  syncTextInput();
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    // What the control took must not reach the game as well.
    if (editControlEvent(e)) continue;
    switch (e.type) {
      case SDL_QUIT:
        QelEnd();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == id_) onWindowEvent(e.window, input);
        break;
      // Mouse positions are in the window's own points: only ours count.
      case SDL_MOUSEMOTION:
        if (e.motion.windowID == id_) {
          lastMotionTicks_ = SDL_GetTicks64();
          // Only an exact match counts as the warp's own event. Mapping it back could round to a
          // neighbouring pixel, so it is dropped; any other motion is handled normally and leaves
          // the warp pending.
          if (warpPending_ && e.motion.x == warpPoint_.x && e.motion.y == warpPoint_.y) {
            // Our own warp: the input already stands on its exact pixel.
            warpPending_ = false;
            break;
          }
          // Rewrites the event's position in place, as SdlInput expects logical pixels.
          mapMouse(e);
          input_.apply(e, input);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == id_) {
          mapMouse(e);
          input_.apply(e, input);
        }
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.windowID == id_) input_.apply(e, input);
        break;
      default:
        input_.apply(e, input);
        break;
    }
  }
  // After the events: a pointer that just moved shows at once.
  applyRequests();
}

void SdlWindow::applyRequests() noexcept {
  // Each request carries a generation number. A difference means something new since the last
  // pump; of several requests in between only the latest is seen.
  const u32 title = WindowTitleGeneration();
  if (title != titleGeneration_) {
    // Noted before the attempt, so a title that fails to convert is not tried again on every pump.
    titleGeneration_ = title;
    try {
      SDL_SetWindowTitle(window_, win32::Cp932ToUtf8Lossy(WindowTitle()).c_str());
    } catch (...) {
      // Out of memory: the old title stays.
    }
  }
  const WindowSizeRequest size = WindowSizeRequested();
  if (size.generation != sizeGeneration_) {
    sizeGeneration_ = size.generation;
    bool windowed = false;
    {
      std::lock_guard lk(m_);
      // The size to come back to is stored in either mode.
      windowed_.w = size.w;
      windowed_.h = size.h;
      windowed = mode_ == 0;
    }
    // In full screen the size waits for the way back (setMode).
    if (windowed) {
      SDL_SetWindowSize(window_, size.w, size.h);
      refreshClient();
    }
  }
  const u32 cursor = CursorGeneration();
  if (cursor != cursorGeneration_) {
    cursorGeneration_ = cursor;
    applyCursor();
  }
  const u32 hideMs = QelCursorGetAutoHideTime();
  // 0 turns hiding off. With 3000 the cursor goes once 3000 ms have passed since the last motion
  // over this window, and the next motion brings it back.
  const bool show = hideMs == 0 || SDL_GetTicks64() - lastMotionTicks_ < hideMs;
  if (show != cursorShown_) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    cursorShown_ = show;
  }
}

void SdlWindow::applyCursor() noexcept {
  CursorPicture picture;
  try {
    picture = CursorRead();
  } catch (...) {
    return;  // out of memory: the cursor stays
  }
  SDL_Cursor* next = nullptr;
  if (!picture.arrow) {
    // 0xAARRGGBB words are SDL's packed ARGB8888.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), picture.width, picture.height,
                                                              32, picture.width * 4, SDL_PIXELFORMAT_ARGB8888);
    // The surface only borrows picture.pixels, so picture has to live until the cursor is made;
    // freeing the surface leaves the pixels alone.
    if (surface != nullptr) {
      next = SDL_CreateColorCursor(surface, picture.hotX, picture.hotY);
      SDL_FreeSurface(surface);
    }
    if (next == nullptr) {
      QelDebugPrintf(0, 0, "QelSetCursor: the window cannot show \"%s\" as its cursor (%s)", picture.name.c_str(),
                     SdlError().c_str());
      // The cursor shown before stays, and cursor_ still owns it.
      return;
    }
  }
  // The new cursor is set before the old one is freed. For the arrow next is null, and SDL's
  // default cursor is not ours to free.
  SDL_SetCursor(next != nullptr ? next : SDL_GetDefaultCursor());
  if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
  cursor_ = next;
}

// Through the letterbox of the window's size now, the one present draws.
void SdlWindow::mapMouse(SDL_Event& e) const noexcept {
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) {
    // Without an output size, points and pixels are taken as the same.
    ow = ww;
    oh = wh;
  }
  // Motion and button events keep their position in different members of the union, so the event
  // type picks the one to rewrite.
  Sint32* x = e.type == SDL_MOUSEMOTION ? &e.motion.x : &e.button.x;
  Sint32* y = e.type == SDL_MOUSEMOTION ? &e.motion.y : &e.button.y;
  const SDL_Point p = WindowToLogical(*x, *y, ww, wh, ow, oh, logicalW_, logicalH_, QelCheckAspectMode());
  *x = p.x;
  *y = p.y;
}

void SdlWindow::warpMouse(i32 x, i32 y) noexcept {
  if (window_ == nullptr) return;
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) {
    ow = ww;
    oh = wh;
  }
  // The point is kept so that pump can recognise the motion event the warp causes.
  warpPoint_ = LogicalToWindow(x, y, ww, wh, ow, oh, logicalW_, logicalH_, QelCheckAspectMode());
  warpPending_ = true;
  SDL_WarpMouseInWindow(window_, warpPoint_.x, warpPoint_.y);
}

bool SdlWindow::minimized() const noexcept {
  // No window counts as minimized too.
  return window_ == nullptr || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlWindow::onWindowEvent(const SDL_WindowEvent& e, InputFrame& input) noexcept {
  switch (e.event) {
    case SDL_WINDOWEVENT_MOVED: {
      // Only an ordinary window's position is worth coming back to. The mode_ test below also
      // keeps out a covering window, which has no full-screen flag in SDL.
      const bool windowed = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0;
      if (windowed && !minimized()) {
        std::lock_guard lk(m_);
        if (mode_ == 0) {
          windowed_.x = e.data1;
          windowed_.y = e.data2;
        }
      }
      refreshClient();
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      refreshClient();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      SdlInput::mouseLeft(input);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
      std::lock_guard lk(m_);
      active_ = true;
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      input_.releaseAll(input);
      std::lock_guard lk(m_);
      active_ = false;
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      QelEnd();
      break;
    default:
      break;
  }
}

void SdlWindow::refreshClient() noexcept {
  if (window_ == nullptr) return;
  WindowPlacement c;
  SDL_GetWindowPosition(window_, &c.x, &c.y);
  SDL_GetWindowSize(window_, &c.w, &c.h);
  // The rectangle is gathered first and stored in one go, so a reader of client() does not see
  // half of an update.
  std::lock_guard lk(m_);
  client_ = c;
}

SDL_Point SdlWindow::drawLastFrame() noexcept {
  // The output's size now, not as of the last size event: a full-screen
  // switch may not have been pumped yet, or may not be what was asked.
  int ow = logicalW_, oh = logicalH_;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) SDL_GetWindowSize(window_, &ow, &oh);
  SDL_RenderSetViewport(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // Before the first frame the output is simply black.
  if (hasFrame_) {
    const SDL_Rect to = PictureRect(QelCheckAspectMode(), ow, oh, logicalW_, logicalH_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
  }
  // The size drawn for goes back to the caller, so the dialog is laid out for the same output.
  return {ow, oh};
}

void SdlWindow::present(const Frame& frame) noexcept {
  if (renderer_ == nullptr) return;
  // A frame of width 0 brings no picture; the last one is drawn again.
  if (frame.width != 0) {
    const std::size_t bytes = static_cast<std::size_t>(logicalW_) * static_cast<std::size_t>(logicalH_) * 4;
    // SDL gets a bare pointer and reads the whole screen from it, 1,920,000 bytes at 800 x 600, so
    // the buffer's size is checked here.
    if (frame.width == logicalW_ && frame.height == logicalH_ && frame.rgba.size() >= bytes) {
      if (SDL_UpdateTexture(texture_, nullptr, frame.rgba.data(), logicalW_ * 4) == 0) hasFrame_ = true;
    } else if (!sizeWarned_) {
      sizeWarned_ = true;
      QelDebugPrintf(0, 0, "present: a %dx%d frame for the %dx%d screen is not shown", frame.width, frame.height,
                     logicalW_, logicalH_);
    }
  }
  drawLastFrame();
  try {
    const backend::EditControlView view = backend::EditControlSnapshot();
    // Drawn after the picture so that it lies on top. The next pump's syncTextInput passes the
    // saved caret to the input method.
    if (view.exists && view.visible) caret_ = SdlDrawEditControl(renderer_, view, outputScale());
  } catch (...) {
    // Out of memory for the snapshot: the control shows again next frame.
  }
  SDL_RenderPresent(renderer_);
}

namespace {

// Removes the field's last character: a CR LF and a double-byte character whole.
void EraseLast(std::string& t) {
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) {
    t.resize(t.size() - 2);
    return;
  }
  // Walks from the start, because a CP932 trail byte can look like a lead byte and the end alone
  // does not tell where a character begins. For 41 83 4C last ends at 1, so both bytes of the
  // final character go.
  std::size_t last = 0, i = 0;
  while (i < t.size()) {
    last = i;
    i += win32::IsCp932Lead(static_cast<unsigned char>(t[i])) && i + 1 < t.size() ? 2 : 1;
  }
  t.resize(last);
}

void Append(std::string& t, const std::string& add) {
  // Text already at or over the limit leaves room 0, without the subtraction wrapping around.
  const std::size_t room = backend::kEditDialogBytes - std::min(t.size(), backend::kEditDialogBytes);
  t.append(add, 0, backend::Cp932FitLength(add, room));
}

// The right and bottom edges lie outside, as usual for an SDL_Rect.
bool Inside(const SDL_Rect& r, i32 x, i32 y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace

backend::EditDialogResult SdlWindow::editDialog(backend::EditDialogFields& f, backend::EditDialogProc& proc) noexcept {
  // Without a window the dialog is answered by the scripted run. Otherwise this is a modal loop
  // with its own event handling: draw, wait, handle what is queued, draw again, until a button,
  // Escape or quit ends it.
  if (renderer_ == nullptr) return backend::EditDialogRunScripted(f, proc);
  using backend::EditDialogResult;
  try {
    proc.init(f);
  } catch (...) {
    return EditDialogResult::Cancel;
  }
  // The edit control may have text input on already; in that case it must stay on after the
  // dialog.
  const bool hadTextInput = textInput_;
  SDL_StartTextInput();
  std::string composition;
  bool quit = false;
  EditDialogResult result = EditDialogResult::Cancel;
  bool done = false;
  SdlEditDialogLayout layout;
  SDL_Rect caret{};
  try {
    while (!done) {
      const SDL_Point out = drawLastFrame();
      layout = SdlEditDialogLayoutOf(out.x, out.y);
      caret = SdlDrawEditDialog(renderer_, layout, f, composition);
      SDL_RenderPresent(renderer_);
      SetTextInputRectAt(caret, outputScale());

      SDL_Event e;
      // After 50 ms without an event the dialog is drawn again, so the output is refreshed even
      // when nobody types.
      if (SDL_WaitEventTimeout(&e, 50) == 0) continue;
      do {
        bool changed = false;
        switch (e.type) {
          case SDL_QUIT:
            quit = true;
            done = true;
            break;
          case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            // Keys belong to the input method during a composition; Escape then cancels that and
            // not the dialog.
            if (!composition.empty()) break;
            if (key == SDLK_ESCAPE) {
              done = true;
            } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT) == 0) {
              // A multi-line field takes Return as a line break.
              if (f.text.size() + 2 <= backend::kEditDialogBytes) f.text += "\r\n";
              changed = true;
            } else if (key == SDLK_BACKSPACE) {
              EraseLast(f.text);
              changed = true;
            } else if (ctrl && key == SDLK_v && SDL_HasClipboardText()) {
              char* clip = SDL_GetClipboardText();
              if (clip != nullptr) {
                std::string lines;
                // Gives every line break the field's form: "a\nb" and "a\r\nb" both become
                // "a\r\nb", since CR is dropped and put back before each LF.
                for (const char* c = clip; *c != '\0'; ++c) {
                  if (*c == '\n') lines += '\r';
                  if (*c != '\r') lines += *c;
                }
                SDL_free(clip);
                Append(f.text, win32::Utf8ToCp932Lossy(lines));
                changed = true;
              }
            }
            break;
          }
          case SDL_TEXTEDITING:
            composition = e.edit.text;
            break;
          case SDL_TEXTINPUT:
            composition.clear();
            Append(f.text, backend::TypedToCp932(e.text.text, false));
            changed = true;
            break;
          case SDL_MOUSEBUTTONDOWN: {
            if (e.button.button != SDL_BUTTON_LEFT) break;
            const float s = outputScale();
            // The event is in window points and the layout in output pixels, so the click is
            // scaled before the comparison.
            const i32 x = static_cast<i32>(static_cast<float>(e.button.x) * s);
            const i32 y = static_cast<i32>(static_cast<float>(e.button.y) * s);
            if (Inside(layout.ok, x, y) && f.okEnabled) {
              result = EditDialogResult::Ok;
              done = true;
            } else if (Inside(layout.cancel, x, y)) {
              // The result still holds Cancel from the start, as it does for Escape and quit.
              done = true;
            }
            break;
          }
          default:
            break;
        }
        // Called after each edit and before the next event, so the fields are up to date when a
        // click on OK is judged.
        if (changed) proc.changed(f);
      } while (!done && SDL_PollEvent(&e) == 1);
    }
  } catch (...) {
    result = EditDialogResult::Cancel;
  }
  if (!hadTextInput) SDL_StopTextInput();
  // The quit event was consumed here, so it is put back for pump, which ends the engine. Pushed
  // inside the loop, it would have been read right back.
  if (quit) {
    SDL_Event again{};
    again.type = SDL_QUIT;
    SDL_PushEvent(&again);
  }
  return result;
}

void SdlWindow::setVsync(bool on) noexcept {
  if (renderer_ == nullptr || on == vsync_) return;
  // A renderer that cannot switch keeps what it has; asking again each frame
  // would change nothing.
  SDL_RenderSetVSync(renderer_, on ? 1 : 0);
  vsync_ = on;
}

bool SdlWindow::setMode(u32 mode) noexcept {
  if (window_ == nullptr) return false;
  mode = mode != 0 ? 1 : 0;
  if (this->mode() == mode) return true;
  // Read before the switch, because afterwards the position is that of the full screen. The size
  // needs no saving: windowed_ has it from open and from size requests.
  if (mode != 0 && !minimized()) {
    // The place to come back to.
    i32 x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    std::lock_guard lk(m_);
    windowed_.x = x;
    windowed_.y = y;
  }
  bool ok = true;
  if (mode != 0) {
    ok = enterFullScreen();
  } else if (covering_) {
    // This window never became full screen for SDL, so only its border has to return; size and
    // place follow below.
    covering_ = false;
    SDL_SetWindowBordered(window_, SDL_TRUE);
  } else {
    ok = SDL_SetWindowFullscreen(window_, 0) == 0;
  }
  if (!ok) {
    QelDebugPrintf(0, 0, "QelWindowChangeMode: %s cannot be set (%s)", mode != 0 ? "full screen" : "a window",
                   SdlError().c_str());
    return false;
  }
  WindowPlacement back;
  {
    std::lock_guard lk(m_);
    // Changed only after success, so a failed switch leaves the old mode in force.
    mode_ = mode;
    back = windowed_;
  }
  if (mode == 0) {
    // Not every video driver gives the old size and place back by itself.
    SDL_SetWindowSize(window_, back.w, back.h);
    SDL_SetWindowPosition(window_, back.x, back.y);
  }
  refreshClient();
  return true;
}

bool SdlWindow::enterFullScreen() noexcept {
  XWindowState x;
  SDL_Rect bounds{};
  // All three must hold: the X server answers, no window manager runs, and the display's bounds
  // are known. Otherwise the normal request is made.
  if (XStateOf(window_, x) && !x.managed && DisplayBoundsOf(window_, bounds)) {
    // Nobody would act on the request, and SDL would take it as done.
    coverDisplay(bounds);
    return true;
  }
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
  settleFullScreen();
  return true;
}

void SdlWindow::settleFullScreen() noexcept {
  SDL_Rect bounds{};
  // Without bounds there is nothing to compare with, so the request is taken as it stands.
  if (!DisplayBoundsOf(window_, bounds)) return;
  // A window manager takes a moment to act on the request.
  const Uint64 deadline = SDL_GetTicks64() + 250;
  for (;;) {
    XWindowState x;
    if (!XStateOf(window_, x)) return;  // SDL's record is the truth there
    if (x.w >= bounds.w && x.h >= bounds.h) return;
    // Without a window manager waiting would change nothing, so the fallback comes at once.
    if (!x.managed || SDL_GetTicks64() >= deadline) break;
    SDL_Delay(10);
  }
  // SDL must first see an ordinary window again; otherwise the size and position set next would
  // not apply to what is on screen.
  SDL_SetWindowFullscreen(window_, 0);
  coverDisplay(bounds);
}

// Full screen by hand: a borderless window laid over the display, for example at (1920, 0) for one
// right of a 1920-wide display. covering_ tells setMode and open that this stands for full screen.
void SdlWindow::coverDisplay(const SDL_Rect& bounds) noexcept {
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
  covering_ = true;
}

u32 SdlWindow::mode() const noexcept {
  std::lock_guard lk(m_);
  return mode_;
}

WindowPlacement SdlWindow::windowed() const noexcept {
  std::lock_guard lk(m_);
  return windowed_;
}

WindowPlacement SdlWindow::client() const noexcept {
  std::lock_guard lk(m_);
  return client_;
}

bool SdlWindow::active() const noexcept {
  std::lock_guard lk(m_);
  return active_;
}

// Null while no window is open. The SdlWindow keeps ownership, and its close destroys the window
// behind this pointer.
SDL_Window* SdlGameWindow() noexcept { return g_gameWindow.load(std::memory_order_acquire); }

}  // namespace qel
