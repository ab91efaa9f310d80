#include "platform/backend/sdl_window.h"

#include <atomic>
#include <string>

#include "platform/backend/sdl_displays.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"

namespace qel {
namespace {

// SDL's messages are English ASCII; the log takes CP932.
std::string SdlError() { return win32::Utf8ToCp932Lossy(SDL_GetError()); }

// The window of the SdlWindow that is open, for the dialogs.
std::atomic<SDL_Window*> g_gameWindow{nullptr};

}  // namespace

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
  monitorsReplaced_ = SdlDisplaysToMonitors(&monitorsBefore_);

  LogicalSizeOf(p, logicalW_, logicalH_);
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
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    QelDebugPrintf(0, 0, "QelInit: no renderer for the game window (%s)", SdlError().c_str());
    close();
    return false;
  }
  SDL_RendererInfo info{};
  vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  // The picture keeps its aspect, centred between bars.
  if (SDL_RenderSetLogicalSize(renderer_, logicalW_, logicalH_) != 0) {
    QelDebugPrintf(0, 0, "QelInit: the screen cannot be scaled to the window (%s)", SdlError().c_str());
  }
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, logicalW_, logicalH_);
  if (texture_ == nullptr) {
    QelDebugPrintf(0, 0, "QelInit: no %dx%d screen texture (%s)", logicalW_, logicalH_, SdlError().c_str());
    close();
    return false;
  }
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
  // Black until the first frame.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);

  input_.reset(logicalW_, logicalH_);
  hasFrame_ = false;
  sizeWarned_ = false;
  {
    std::lock_guard lk(m_);
    mode_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0 ? 1 : 0;
    windowed_ = asked;
    // A freshly opened window comes up in front with the focus.
    active_ = true;
  }
  if (mode == 0) {
    // Where the desktop actually put it.
    i32 x = asked.x, y = asked.y;
    SDL_GetWindowPosition(window_, &x, &y);
    std::lock_guard lk(m_);
    windowed_.x = x;
    windowed_.y = y;
  }
  refreshClient();
  g_gameWindow.store(window_, std::memory_order_release);
  return true;
}

void SdlWindow::close() noexcept {
  SDL_Window* mine = window_;
  g_gameWindow.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  id_ = 0;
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

void SdlWindow::pump(InputFrame& input) noexcept {
  if (window_ == nullptr) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    switch (e.type) {
      case SDL_QUIT:
        QelEnd();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == id_) onWindowEvent(e.window, input);
        break;
      // Mouse positions are in the window's own logical pixels: only ours count.
      case SDL_MOUSEMOTION:
        if (e.motion.windowID == id_) input_.apply(e, input);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == id_) input_.apply(e, input);
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.windowID == id_) input_.apply(e, input);
        break;
      default:
        input_.apply(e, input);
        break;
    }
  }
}

bool SdlWindow::minimized() const noexcept {
  return window_ == nullptr || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlWindow::onWindowEvent(const SDL_WindowEvent& e, InputFrame& input) noexcept {
  switch (e.event) {
    case SDL_WINDOWEVENT_MOVED: {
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
  std::lock_guard lk(m_);
  client_ = c;
}

void SdlWindow::present(const Frame& frame) noexcept {
  if (renderer_ == nullptr) return;
  if (frame.width != 0) {
    const std::size_t bytes = static_cast<std::size_t>(logicalW_) * static_cast<std::size_t>(logicalH_) * 4;
    if (frame.width == logicalW_ && frame.height == logicalH_ && frame.rgba.size() >= bytes) {
      if (SDL_UpdateTexture(texture_, nullptr, frame.rgba.data(), logicalW_ * 4) == 0) hasFrame_ = true;
    } else if (!sizeWarned_) {
      sizeWarned_ = true;
      QelDebugPrintf(0, 0, "present: a %dx%d frame for the %dx%d screen is not shown", frame.width, frame.height,
                     logicalW_, logicalH_);
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (hasFrame_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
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
  if (mode != 0 && !minimized()) {
    // The place to come back to.
    i32 x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    std::lock_guard lk(m_);
    windowed_.x = x;
    windowed_.y = y;
  }
  if (SDL_SetWindowFullscreen(window_, mode != 0 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    QelDebugPrintf(0, 0, "QelWindowChangeMode: %s cannot be set (%s)", mode != 0 ? "full screen" : "a window",
                   SdlError().c_str());
    return false;
  }
  WindowPlacement back;
  {
    std::lock_guard lk(m_);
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

SDL_Window* SdlGameWindow() noexcept { return g_gameWindow.load(std::memory_order_acquire); }

}  // namespace qel
