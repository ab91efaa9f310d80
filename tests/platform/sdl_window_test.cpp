// The real-time backend's window on SDL's offscreen (or dummy) video driver:
// the window the start block asks for, frames on screen, SDL events as frame
// input in logical pixels, mode changes, and what the window functions
// report.  Every test leaves SDL shut down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/sdl_window.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_cursor.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/monitors.h"
#include "qel_test_tasks.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

using qeltest::Spawn;

// Sets an environment variable for a scope, restoring the old value.
class EnvScope {
 public:
  // The old value is copied into a string before the change, because setenv and unsetenv may
  // invalidate the pointer getenv gave. had_ tells a variable that was empty from one that was not
  // set, so each comes back as it was. A null value removes the variable. The name is kept as a
  // pointer, so it must outlive the scope; the callers here pass literals.
  EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, at the end of some other scope.
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The first of SDL's display-less drivers that starts here, or null.
const char* DisplaylessDriver() {
  // The probe runs once per process, at the first call, and the static keeps its answer.
  // SDL_VideoInit takes the driver's name directly, so SDL_VIDEODRIVER has no say here. A driver
  // that starts is shut down again at once, which leaves SDL as the tests expect to find it. The
  // names are literals, so the returned pointer stays valid.
  static const char* driver = [] () -> const char* {
    for (const char* name : {"offscreen", "dummy"}) {
      if (SDL_VideoInit(name) == 0) {
        SDL_VideoQuit();
        SDL_Quit();
        return name;
      }
    }
    SDL_Quit();
    return nullptr;
  }();
  return driver;
}

// "テスト Demo" in CP932 and UTF-8.
constexpr const char* kTitleCp932 = "\x83\x65\x83\x58\x83\x67 Demo";
// In both strings the blank after the last escape ends it: D is a hexadecimal digit and would
// otherwise be read as part of the escape.
constexpr const char* kTitleUtf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 Demo";

// Fixture for runs with a real SDL window. A test adjusts params, then either calls QelInit and
// works on the window directly, or goes through Init and QelRun to act from inside frames. Play
// wraps the second way for tests that feed events and check the input each frame saw.
class SdlWindowTest : public qeltest::QelSession {
 protected:
  // The skip leaves SetUp and the test body out, but TearDown still runs, so that has to work with
  // video_ empty. The 1280x720 screen sits in a 2560x1440 window: unless a test changes this, one
  // logical pixel is two window points each way, and window point 400 is logical 200.
  void SetUp() override {
    QelSession::SetUp();
    if (DisplaylessDriver() == nullptr) GTEST_SKIP() << "SDL has neither its offscreen nor its dummy video driver";
    video_.push_back(std::make_unique<EnvScope>("SDL_VIDEODRIVER", DisplaylessDriver()));
    video_.push_back(std::make_unique<EnvScope>("SDL_AUDIODRIVER", "dummy"));
    // The software renderer draws in main memory, so reading pixels back does not depend on a
    // graphics card.
    video_.push_back(std::make_unique<EnvScope>("SDL_RENDER_DRIVER", "software"));
    video_.push_back(std::make_unique<EnvScope>("SDL_FRAMEBUFFER_ACCELERATION", "0"));
    params.backend = QelBackendKind::Realtime;
    params.title = kTitleCp932;
    params.screenW = 1280;
    params.screenH = 720;
    params.windowX = 30;
    params.windowY = 40;
    params.windowW = 2560;
    params.windowH = 1440;
    params.frameRate = -1;  // unpaced: the tests run as fast as frames present
  }
  // The two mode-change switches and the monitor list are put back because tests here change them.
  // The check that SDL is down comes after the base class's teardown, and the environment goes
  // back last, once nothing here needs the chosen drivers any more. The four variables differ, so
  // the order in which their scopes end does not matter.
  void TearDown() override {
    QelSession::TearDown();
    QelWindowChangeEnable(1);
    QelDisableChangeWindowMode(0);
    win32::SetDisplayMonitors({});
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL left running";
    video_.clear();
  }

  SDL_Window* Window() { return qel::SdlGameWindow(); }
  // The id exists once QelInit has opened the window, and the event helpers below stamp it on what
  // they build. Events therefore have to be built after QelInit: with no window SDL gives 0, which
  // names none.
  Uint32 WindowId() { return SDL_GetWindowID(Window()); }

  // Sets the task every frame runs, then QelInit: QelRun takes the start
  // function from the block QelInit kept.
  bool Init(std::function<void()> each = {}) {
    // The task function is copied into the start function, since the start function is called
    // later, from QelRun, when this parameter is gone. What the caller's lambda captured by
    // reference must still live until QelRun returns.
    qeltest::StartFn() = [each] {
      Spawn({.exec = each});
      return 1u;
    };
    params.start = qeltest::StartTrampoline;
    return QelInit(&params) == TRUE;
  }

  // Runs frames 0..last: build (called once the window is open) gives the
  // events that frame n pumps.  Returns the input each frame's task saw.
  std::vector<qel::InputSnapshot> Play(const std::function<std::map<u64, std::vector<SDL_Event>>()>& build,
                                       u64 last) {
    // Both containers are filled through references from the task below. That works because QelRun
    // is called and returns inside this function.
    std::vector<qel::InputSnapshot> seen;
    std::map<u64, std::vector<SDL_Event>> events;
    // The loop copies each event because SDL_PushEvent takes a pointer to a non-const one. A frame
    // without an entry in the map pushes nothing.
    auto push = [&](u64 frame) {
      auto it = events.find(frame);
      if (it == events.end()) return;
      for (SDL_Event e : it->second) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    // Frames count from 0, so last = 4 runs five frames and gives five snapshots.
    params.maxFrames = static_cast<i32>(last + 1);
    if (!Init([&] {
          // A frame's events are pumped before its tasks run, so the task of frame n reads its own
          // input first and then queues the events for frame n + 1. Frame 0 has no task before it;
          // its events are pushed by hand ahead of QelRun.
          seen.push_back(qel::InputRead());
          push(qel::FrameNumber() + 1);
        })) {
      ADD_FAILURE() << "QelInit failed";
      return seen;
    }
    // Built after Init, because the events carry the window's id. The task already refers to this
    // map and finds it filled by the time the first frame runs.
    events = build();
    push(0);
    QelRun();
    return seen;
  }

  // SDL_Event is a union that type selects from, so it is zeroed first and then just the key
  // member is filled. The modifiers are given apart from the key: pushing an Alt press does not
  // set mod on a later Return, so a test for Alt+Return passes it itself. A repeat of 1 marks the
  // auto-repeat of a held key.
  SDL_Event Key(Uint32 type, SDL_Keycode key, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = WindowId();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
  }
  // Window 0 stands for the game window, since SDL gives no window that id. Positions are window
  // points, not logical pixels.
  SDL_Event Motion(i32 x, i32 y, Uint32 window = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window != 0 ? window : WindowId();
    e.motion.x = x;
    e.motion.y = y;
    return e;
  }
  // A button event carries its own position, so a click can move the mouse without a motion event
  // before it.
  SDL_Event Button(Uint32 type, Uint8 button, i32 x, i32 y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = WindowId();
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  // In SDL a positive y is a turn away from the user, and a flipped direction says that the sign
  // was already inverted by the system's scroll setting.
  SDL_Event Wheel(i32 y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = WindowId();
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
  }
  // What data1 and data2 hold depends on the event: for a move they are the new x and y, and the
  // focus and leave events here keep them at 0.
  SDL_Event WindowEvent(Uint8 what, i32 data1 = 0, i32 data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
  }

  // Held by pointer because an EnvScope can be neither copied nor moved, which a growing vector
  // would need.
  std::vector<std::unique_ptr<EnvScope>> video_;
};

// ---- the window ------------------------------------------------------------------

TEST_F(SdlWindowTest, OpensTheWindowTheBlockAsksForAndShutsSdlDownAfter) {
  // On failure the message shows the last log line; back() on an empty list would be undefined,
  // hence the check.
  ASSERT_TRUE(QelInit(&params)) << (qel::LogLines(0).empty() ? "" : qel::LogLines(0).back());
  SDL_Window* w = Window();
  ASSERT_NE(w, nullptr);
  // One title, two encodings: SDL is handed UTF-8, while the engine goes on reporting the CP932
  // bytes it was given.
  EXPECT_STREQ(SDL_GetWindowTitle(w), kTitleUtf8);
  EXPECT_EQ(qel::WindowTitle(), kTitleCp932);
  EXPECT_NE(QelGetWindowHandle(), nullptr);
  EXPECT_NE(QelGetInstanceHandle(), nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);

  i32 cw = 0, ch = 0, x = -1, y = -1;
  QelGetWindowSize(&cw, &ch);
  QelWindowGetPos(&x, &y);
  EXPECT_EQ(cw, 2560);
  EXPECT_EQ(ch, 1440);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(IsActive(), TRUE);
  EXPECT_EQ(QelCheckWindowMode(), 0u);

  // The monitor list now holds SDL's displays.
  SDL_Rect bounds{};
  // Sizes are compared rather than corners, so the check holds wherever the display lies on the
  // desktop.
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  std::vector<win32::DisplayMonitor> monitors = win32::DisplayMonitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].monitor.right - monitors[0].monitor.left, bounds.w);
  EXPECT_EQ(monitors[0].monitor.bottom - monitors[0].monitor.top, bounds.h);

  QelUninit();
  EXPECT_EQ(QelGetWindowHandle(), nullptr);
  EXPECT_EQ(qel::SdlGameWindow(), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
  // The run's displays go with its window.
  monitors = win32::DisplayMonitors();
  // With the run over, the list is back to a single monitor that ends at 1280, 720, whatever SDL's
  // display measured.
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].monitor.right, 1280);
  EXPECT_EQ(monitors[0].monitor.bottom, 720);
}

TEST_F(SdlWindowTest, StartsInFullScreenWhenTheBlockSaysSo) {
  params.windowMode = 1;
  ASSERT_TRUE(QelInit(&params));
  // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so a nonzero result
  // accepts either kind of full screen.
  EXPECT_NE(SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  EXPECT_EQ(QelCheckWindowMode(), 1u);
  // The windowed placement is still the block's.
  QelStartParams now;
  QelGetSystemParameters(&now);
  EXPECT_EQ(now.windowMode, 1u);
  EXPECT_EQ(now.windowX, 30);
  EXPECT_EQ(now.windowY, 40);
  EXPECT_EQ(now.windowW, 2560);
  EXPECT_EQ(now.windowH, 1440);
}

TEST_F(SdlWindowTest, WithoutAVideoDriverQelInitFailsAndSaysWhy) {
  // This scope nests inside the fixture's scope for the same variable. It ends with the test body
  // and puts the working driver back before TearDown runs.
  EnvScope none("SDL_VIDEODRIVER", "no-such-driver");
  EXPECT_FALSE(QelInit(&params));
  EXPECT_EQ(qeltest::ErrorsContaining("no display for the game window"), 1);
  EXPECT_EQ(QelGetWindowHandle(), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(SdlWindowTest, SdlsOwnFallbackWithoutADisplayIsNoDisplay) {
  // Without a display SDL falls back to its offscreen driver by itself: the
  // game would run in a window nobody sees, so QelInit refuses it.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "a direct-rendering device could serve as a display";
  // With no driver named SDL goes through its own list, and without DISPLAY its X11 driver has no
  // server to reach. The other two scopes take away what a developer's desktop would otherwise
  // offer.
  EnvScope any("SDL_VIDEODRIVER", nullptr);
  EnvScope x11("DISPLAY", nullptr);
  EnvScope wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(QelInit(&params));
  EXPECT_EQ(qeltest::ErrorsContaining("no display for the game window"), 1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

// ---- frames on screen --------------------------------------------------------------

// Left half red, right half blue.
qel::Frame HalfAndHalf(i32 w, i32 h) {
  qel::Frame f;
  f.width = w;
  f.height = h;
  // The cast comes first so that the product is worked out in size_t and not in 32 bits.
  f.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (i32 y = 0; y < h; ++y) {
    for (i32 x = 0; x < w; ++x) {
      u8* p = &f.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      // The seam lies at w / 2: in a 1280 wide frame column 639 is red and 640 blue. With an odd
      // width the middle column is blue.
      p[0] = x < w / 2 ? 255 : 0;
      p[1] = 0;
      p[2] = x < w / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return f;
}

// The whole window's pixels as R, G, B, A bytes, bars included.
std::vector<u8> ReadWindow(SDL_Renderer* r, int& w, int& h) {
  // Both sizes are output pixels, which can differ from window points. The scaling reset below
  // stays on the renderer, and the full-screen test presents again after such a read and expects a
  // fitted picture, so present has to set up its own placement each time.
  SDL_GetRendererOutputSize(r, &w, &h);
  // Unscaled, so that the read covers the window and not just the picture.
  SDL_RenderSetLogicalSize(r, 0, 0);
  SDL_RenderSetScale(r, 1.0f, 1.0f);
  SDL_RenderSetViewport(r, nullptr);
  std::vector<u8> pixels(static_cast<std::size_t>(w) * h * 4);
  // SDL_PIXELFORMAT_RGBA32 means the byte order R, G, B, A on either endianness, which is what At
  // indexes by. A failed read gives an empty vector, and the callers skip with SDL's error text.
  if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0) pixels.clear();
  return pixels;
}

// Whole ints and not bytes, so that a failed comparison prints 255,0,0 and not raw characters.
// GoogleTest finds the operator below because it is in the same namespace.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// There is no range check: the point must lie inside the size that ReadWindow gave. Alpha is
// dropped.
Rgb At(const std::vector<u8>& px, int w, int x, int y) {
  const u8* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(SdlWindowTest, APresentedFrameFillsTheWindowAtTwiceItsSize) {
  ASSERT_TRUE(QelInit(&params));
  // The frame goes straight to the backend, with no QelRun around it, so the window shows just
  // this picture.
  qel::ActiveBackend()->present(HalfAndHalf(1280, 720));
  int w = 0, h = 0;
  std::vector<u8> px = ReadWindow(SDL_GetRenderer(Window()), w, h);
  if (px.empty()) GTEST_SKIP() << "this renderer cannot read back: " << SDL_GetError();
  ASSERT_EQ(w, 2560);
  ASSERT_EQ(h, 1440);
  EXPECT_EQ(At(px, w, 4, 4), (Rgb{255, 0, 0}));
  // At twice the size the seam falls at window column 1280. The samples at 1270 and 1290 come from
  // frame columns 635 and 645 and keep ten pixels clear of it, so blending along the seam cannot
  // change them.
  EXPECT_EQ(At(px, w, 1270, 1435), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(px, w, 1290, 4), (Rgb{0, 0, 255}));
  EXPECT_EQ(At(px, w, 2555, 1435), (Rgb{0, 0, 255}));
}

TEST_F(SdlWindowTest, AWiderAspectGetsBarsAndAnEmptyFrameShowsTheLastOneAgain) {
  params.windowW = 2560;
  params.windowH = 1600;  // 16:10 around a 16:9 screen: 80 px bars above and below
  ASSERT_TRUE(QelInit(&params));
  qel::ActiveBackend()->present(HalfAndHalf(1280, 720));
  qel::ActiveBackend()->present(qel::Frame{});
  int w = 0, h = 0;
  std::vector<u8> px = ReadWindow(SDL_GetRenderer(Window()), w, h);
  if (px.empty()) GTEST_SKIP() << "this renderer cannot read back: " << SDL_GetError();
  ASSERT_EQ(h, 1600);
  // The picture covers rows 80 to 1519. Rows 40 and 1560 are in the bars; rows 90 and 1510 lie
  // just inside the picture and show that the first frame is still up after the empty one.
  EXPECT_EQ(At(px, w, 100, 40), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(px, w, 2400, 1560), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(px, w, 100, 90), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(px, w, 2400, 1510), (Rgb{0, 0, 255}));
}

TEST_F(SdlWindowTest, AFrameOfAnotherSizeIsNotShownAndSaidOnce) {
  ASSERT_TRUE(QelInit(&params));
  // Both frames are refused, yet one error is logged: at frame rate a repeated message would flood
  // the log.
  qel::ActiveBackend()->present(HalfAndHalf(640, 480));
  qel::ActiveBackend()->present(HalfAndHalf(640, 480));
  EXPECT_EQ(qeltest::ErrorsContaining("frame for the 1280x720 screen is not shown"), 1);
}

TEST_F(SdlWindowTest, TheLetterboxFollowsTheOutputSizeNotTheWindowAskedFor) {
  struct Case {
    i32 outW, outH;
    SDL_Rect want;
  };
  // The tighter side sets the scale and the spare space is halved. For 1920x1200 the width gives a
  // height of 1920 * 720 / 1280 = 1080, and (1200 - 1080) / 2 = 60. For 1366x768 the height is
  // tighter: 768 * 1280 / 720 = 1365.3, cut to 1365, and half of the one spare pixel rounds to x =
  // 0. For 1x1 the height would come to 0 and is raised to 1.
  const std::vector<Case> cases = {
      {2560, 1440, {0, 0, 2560, 1440}},   // the same aspect: no bars
      {1920, 1200, {0, 60, 1920, 1080}},  // 16:10: bars above and below
      {1024, 768, {0, 96, 1024, 576}},    // 4:3
      {2560, 1080, {320, 0, 1920, 1080}}, // wider: bars left and right
      {1366, 768, {0, 0, 1365, 768}},     // a pixel short of 16:9: the spare column stays black
      {1, 1, {0, 0, 1, 1}},               // never smaller than a pixel
      {0, 0, {0, 0, 0, 0}},               // a minimised window
  };
  for (const Case& c : cases) {
    const SDL_Rect r = qel::LetterboxRect(c.outW, c.outH, 1280, 720);
    EXPECT_EQ(r.x, c.want.x) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.y, c.want.y) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.w, c.want.w) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.h, c.want.h) << c.outW << "x" << c.outH;
  }
}

TEST_F(SdlWindowTest, MousePointsMapThroughTheLetterboxOfTheRealOutput) {
  auto at = [](i32 x, i32 y, i32 winW, i32 winH, i32 outW, i32 outH) {
    // The expected values follow from three steps: window point to output pixel, minus the
    // picture's corner, divided by the scale. Results round down, also below zero: on the
    // 2560x1080 display x = 100 is 220 pixels left of the picture, and -220 / 1.5 = -146.7 gives
    // -147. Rounding toward zero would count a strip of the bar as column 0.
    const SDL_Point p = qel::WindowToLogical(x, y, winW, winH, outW, outH, 1280, 720);
    return std::pair{p.x, p.y};
  };
  // A 1920x1200 display: the picture is 1920x1080 from y 60, 1.5 times the screen.
  EXPECT_EQ(at(960, 540, 1920, 1200, 1920, 1200), (std::pair{640, 320}));
  EXPECT_EQ(at(0, 60, 1920, 1200, 1920, 1200), (std::pair{0, 0}));
  // The last pixel of the picture: 1919 / 1.5 = 1279.3 and (1139 - 60) / 1.5 = 719.3, both cut to
  // the screen's last column and row.
  EXPECT_EQ(at(1919, 1139, 1920, 1200, 1920, 1200), (std::pair{1279, 719}));
  // Over the bars: outside the screen, for the input to keep on its edge.
  EXPECT_EQ(at(480, 30, 1920, 1200, 1920, 1200), (std::pair{320, -20}));
  EXPECT_EQ(at(480, 1170, 1920, 1200, 1920, 1200), (std::pair{320, 740}));
  // Side bars on a wider display.
  EXPECT_EQ(at(100, 540, 2560, 1080, 2560, 1080), (std::pair{-147, 360}));
  // A high-density display: window points are half the output's pixels.
  EXPECT_EQ(at(640, 360, 1280, 720, 2560, 1440), (std::pair{640, 360}));
  // (320, 180) is output pixel (640, 360), and the picture is drawn at twice the screen's size, so
  // the two factors cancel out.
  EXPECT_EQ(at(320, 180, 1280, 720, 2560, 1440), (std::pair{320, 180}));
}

TEST_F(SdlWindowTest, LogicalPixelsMapToWindowPointsThatMapBack) {
  struct Case {
    i32 winW, winH, outW, outH;
  };
  const Case cases[] = {
      {2560, 1440, 2560, 1440},  // twice the screen
      {1280, 720, 1280, 720},    // the screen's own size
      {1920, 1200, 1920, 1200},  // 1.5 times, bars above and below
      {2560, 1080, 2560, 1080},  // side bars
      {1280, 720, 2560, 1440},   // high density: a point is two pixels
      {1283, 977, 1283, 977},    // odd sizes
  };
  for (const Case& c : cases) {
    // Counted rather than checked point by point, so a broken mapping gives one failure per window
    // size and not thousands.
    int mismatches = 0;
    for (i32 y = 0; y < 720; y += 7) {
      for (i32 x = 0; x < 1280; x += 7) {
        // The way back can be exact because each case has at least one window point per logical
        // pixel. In a smaller window neighbouring logical pixels share a point, which the cursor
        // test below has to deal with.
        const SDL_Point w = qel::LogicalToWindow(x, y, c.winW, c.winH, c.outW, c.outH, 1280, 720);
        const SDL_Point back = qel::WindowToLogical(w.x, w.y, c.winW, c.winH, c.outW, c.outH, 1280, 720);
        mismatches += back.x != x || back.y != y;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.winW << "x" << c.winH << " of " << c.outW << "x" << c.outH;
  }
  const SDL_Point p = qel::LogicalToWindow(100, 200, 2560, 1440, 2560, 1440, 1280, 720);
  // Logical column 100 covers window points 200 and 201. The answer is 201, the middle of the
  // pixel at 100.5 * 2, and 201 / 2 is cut back to 100.
  EXPECT_EQ(std::pair(p.x, p.y), std::pair(201, 401));
}

TEST_F(SdlWindowTest, CursorSetPosMovesThePointerAndTheInputFromTheNextFrame) {
  struct Case {
    i32 windowW, windowH;
    i32 x, y;                      // where the cursor is set
    std::pair<int, int> pointer;   // where the pointer goes, in window points
    std::pair<i32, i32> moved;     // the player's move to window point (600, 300)
  };
  const Case cases[] = {
      {2560, 1440, 100, 200, {201, 401}, {300, 150}},
      // Half the screen: a window point covers two logical pixels, and the
      // warp's own motion event must not round the position.
      {640, 360, 101, 201, {51, 101}, {1200, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowW);
    params.windowW = c.windowW;
    params.windowH = c.windowH;
    params.maxFrames = 7;
    std::vector<std::pair<i32, i32>> seen;
    std::pair<int, int> pointer{-1, -1};
    ASSERT_TRUE(Init([&] {
      const u64 frame = qel::FrameNumber();
      seen.emplace_back(QelInputGetMouseX(), QelInputGetMouseY());
      if (frame == 1) {
        // In the 640x360 window logical 101 becomes window point 51, which maps back to 102. The
        // motion event pushed below carries that point, so the input must keep the position that
        // was set and not recompute it from the event.
        QelCursorSetPos(c.x, c.y);
        // What a desktop's driver sends for the warp (the offscreen one
        // sends it for no window).
        SDL_Event e = Motion(c.pointer.first, c.pointer.second);
        EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      }
      // SDL_PushEvent does not touch SDL's own mouse state, so this reads where the warp really
      // put the pointer.
      if (frame == 2) SDL_GetMouseState(&pointer.first, &pointer.second);
      if (frame == 4) {
        SDL_Event e = Motion(600, 300);
        EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      }
    }));
    QelRun();
    const std::pair<i32, i32> set{c.x, c.y};
    // One entry per frame: nothing known in frames 0 and 1, the set position from frame 2, the
    // frame after the call, and the player's move in frame 5, pumped after its push in frame 4.
    // That move is read by the mapping again: 600 / 2 = 300 in the large window, 600 * 2 = 1200 in
    // the small one.
    EXPECT_EQ(seen, (std::vector<std::pair<i32, i32>>{{-1, -1}, {-1, -1}, set, set, set, c.moved, c.moved}));
    EXPECT_EQ(pointer, c.pointer);
    // Each case needs a window of its own size, so this one is closed before the next QelInit.
    QelUninit();
  }
}

// The offscreen driver's display, to which full screen grows the window.
bool OffscreenDisplayIs(i32 w, i32 h) {
  // SDL's video must be running when this is called; if the bounds cannot be read the answer is
  // false and the caller skips.
  SDL_Rect b{};
  return SDL_GetDisplayBounds(0, &b) == 0 && b.w == w && b.h == h;
}

TEST_F(SdlWindowTest, InFullScreenTheFrameFillsTheDisplayBetweenBars) {
  // QelInit comes before the display check because SDL reports no bounds until it has started.
  ASSERT_TRUE(QelInit(&params));
  if (!OffscreenDisplayIs(1024, 768)) GTEST_SKIP() << "the display is not the 1024x768 these pixels are for";
  qel::ActiveBackend()->present(HalfAndHalf(1280, 720));
  QelWindowChangeMode(1);
  ASSERT_EQ(QelCheckWindowMode(), 1u);
  // No event pumped since the switch: the frame goes by the output's size now.
  qel::ActiveBackend()->present(qel::Frame{});
  int w = 0, h = 0;
  std::vector<u8> px = ReadWindow(SDL_GetRenderer(Window()), w, h);
  if (px.empty()) GTEST_SKIP() << "this renderer cannot read back: " << SDL_GetError();
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  // 1024x576 from y 96.
  EXPECT_EQ(At(px, w, 4, 90), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(px, w, 1020, 680), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(px, w, 4, 100), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(px, w, 500, 668), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(px, w, 524, 100), (Rgb{0, 0, 255}));
  EXPECT_EQ(At(px, w, 1020, 668), (Rgb{0, 0, 255}));

  // Back in the window, the picture fills it again.
  QelWindowChangeMode(0);
  qel::ActiveBackend()->present(qel::Frame{});
  // ReadWindow writes the new output size into w and h, so the checks below see the window's size
  // again and not the display's.
  px = ReadWindow(SDL_GetRenderer(Window()), w, h);
  ASSERT_EQ(w, 2560);
  ASSERT_EQ(h, 1440);
  EXPECT_EQ(At(px, w, 4, 4), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(px, w, 2555, 1435), (Rgb{0, 0, 255}));
}

// ---- events as input -----------------------------------------------------------------

using Events = std::map<u64, std::vector<SDL_Event>>;

TEST_F(SdlWindowTest, KeysGiveTheirBits) {
  struct Case {
    SDL_Keycode key;
    u32 bit;
  };
  const std::vector<Case> cases = {
      {SDLK_ESCAPE, kQelKeyEscape},      {SDLK_RETURN, kQelKeyReturn},    {SDLK_KP_ENTER, kQelKeyReturn},
      {SDLK_SPACE, kQelKeySpace},        {SDLK_LCTRL, kQelKeyCtrl},       {SDLK_RCTRL, kQelKeyCtrl},
      {SDLK_LALT, kQelKeyAlt},           {SDLK_RALT, kQelKeyAlt},         {SDLK_UP, kQelKeyUp},
      {SDLK_DOWN, kQelKeyDown},          {SDLK_LEFT, kQelKeyLeft},        {SDLK_RIGHT, kQelKeyRight},
      {SDLK_F1, kQelKeyF1},              {SDLK_F5, kQelKeyF1 << 4},       {SDLK_F9, kQelKeyF1 << 8},
      {SDLK_PAGEUP, kQelKeyPageUp},      {SDLK_PAGEDOWN, kQelKeyPageDown}, {SDLK_BACKSPACE, kQelKeyBackspace},
      {SDLK_a, 0},                       {SDLK_F10, 0},
  };
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        // Key i goes down in frame 2i + 1 and up in frame 2i + 2, so no two keys are held together
        // and each bit can be checked alone. For key 3 that is frames 7 and 8. Frame 0 and the
        // last frame get no events.
        for (std::size_t i = 0; i < cases.size(); ++i) {
          ev[2 * i + 1].push_back(Key(SDL_KEYDOWN, cases[i].key));
          ev[2 * i + 2].push_back(Key(SDL_KEYUP, cases[i].key));
        }
        return ev;
      },
      2 * cases.size() + 1);
  ASSERT_EQ(seen.size(), 2 * cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const qel::InputSnapshot& down = seen[2 * i + 1];
    const qel::InputSnapshot& up = seen[2 * i + 2];
    // push holds the bits that went down in this frame, on those that are held, and pull those
    // that were let go. For a key with bit 0 the same lines prove that it leaves all three empty.
    // The function keys' bits are consecutive, so F5 is F1 shifted by 4.
    EXPECT_EQ(down.push, cases[i].bit) << "key " << SDL_GetKeyName(cases[i].key);
    EXPECT_EQ(down.on, cases[i].bit) << "key " << SDL_GetKeyName(cases[i].key);
    EXPECT_EQ(up.pull, cases[i].bit) << "key " << SDL_GetKeyName(cases[i].key);
    EXPECT_EQ(up.on, 0u) << "key " << SDL_GetKeyName(cases[i].key);
    EXPECT_EQ(down.keyEx, 0u);
  }
}

TEST_F(SdlWindowTest, EitherCtrlHoldsSkipUntilBothAreUpAndRepeatsAreNotPresses) {
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Key(SDL_KEYDOWN, SDLK_LCTRL)};
        // The bit is already set by the left key, so neither the second Ctrl nor the repeat may
        // count as a new press.
        ev[2] = {Key(SDL_KEYDOWN, SDLK_RCTRL), Key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL, 1)};
        ev[3] = {Key(SDL_KEYUP, SDLK_LCTRL)};
        ev[4] = {Key(SDL_KEYUP, SDLK_RCTRL)};
        return ev;
      },
      4);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].push, kQelKeyCtrl);
  EXPECT_EQ(seen[2].push, 0u);
  // The left key is up but the right one is still down: the shared bit stays, and no release is
  // reported before frame 4.
  EXPECT_EQ(seen[3].on, kQelKeyCtrl);
  EXPECT_EQ(seen[3].pull, 0u);
  EXPECT_EQ(seen[4].on, 0u);
  EXPECT_EQ(seen[4].pull, kQelKeyCtrl);
}

TEST_F(SdlWindowTest, AltReturnAndF11AreTheWindowModeKeyAndAltReturnIsNoReturn) {
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT)};
        ev[2] = {Key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT)};
        // The Return that switched the mode was not recorded as held, so its key-up must not show
        // as a release; Alt's does.
        ev[3] = {Key(SDL_KEYUP, SDLK_RETURN, KMOD_LALT), Key(SDL_KEYUP, SDLK_LALT)};
        ev[4] = {Key(SDL_KEYDOWN, SDLK_F11)};
        ev[5] = {Key(SDL_KEYUP, SDLK_F11)};
        // The modifier alone tells: Alt held in another window, Return here.
        ev[6] = {Key(SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_RALT)};
        ev[7] = {Key(SDL_KEYUP, SDLK_KP_ENTER)};
        return ev;
      },
      7);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[1].push, kQelKeyAlt);
  EXPECT_EQ(seen[2].keyEx, kQelKeyExWindowMode);
  EXPECT_EQ(seen[2].push, 0u);
  EXPECT_EQ(seen[2].on, kQelKeyAlt);
  EXPECT_EQ(seen[3].pull, kQelKeyAlt) << "the Return never went down";
  EXPECT_EQ(seen[4].keyEx, kQelKeyExWindowMode);
  EXPECT_EQ(seen[4].push, 0u);
  // The window mode flag belongs to the press and is gone by the frame of the release.
  EXPECT_EQ(seen[5].keyEx, 0u);
  EXPECT_EQ(seen[6].keyEx, kQelKeyExWindowMode);
  EXPECT_EQ(seen[6].push, 0u);
  EXPECT_EQ(seen[7].pull, 0u);
}

TEST_F(SdlWindowTest, MousePositionsAreLogicalPixelsOfThe2xWindow) {
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Motion(200, 100)};
        ev[2] = {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 300)};
        ev[3] = {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 402, 300)};
        ev[4] = {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2558, 1438)};
        ev[5] = {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2558, 1438)};
        ev[6] = {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 10)};
        ev[7] = {WindowEvent(SDL_WINDOWEVENT_LEAVE)};
        // Another window's motion is in its own pixels: not ours.
        ev[8] = {Motion(10, 10, WindowId() + 100)};
        return ev;
      },
      8);
  ASSERT_EQ(seen.size(), 9u);
  // -1 means that no position is known, before the first motion as well as after the pointer has
  // left in frame 7.
  EXPECT_EQ(seen[0].mouseX, -1);
  EXPECT_EQ(seen[1].mouseX, 100);
  EXPECT_EQ(seen[1].mouseY, 50);
  EXPECT_EQ(seen[2].push, kQelKeyClick);
  EXPECT_EQ(seen[2].mouseX, 200);
  EXPECT_EQ(seen[2].mouseY, 150);
  EXPECT_EQ(seen[3].pull, kQelKeyClick);
  EXPECT_EQ(seen[3].mouseX, 201);
  EXPECT_EQ(seen[4].push, kQelKeyRClick);
  // The far corner: 2558 / 2 = 1279 and 1438 / 2 = 719, the screen's last pixel.
  EXPECT_EQ(seen[4].mouseX, 1279);
  EXPECT_EQ(seen[4].mouseY, 719);
  EXPECT_EQ(seen[5].pull, kQelKeyRClick);
  EXPECT_EQ(seen[6].push, 0u) << "the middle button gives no bit";
  EXPECT_EQ(seen[6].mouseX, 5);
  EXPECT_EQ(seen[7].mouseX, -1);
  EXPECT_EQ(seen[7].mouseY, -1);
  // The position was unknown before the foreign event; had that been taken, this would be 10 / 2 =
  // 5.
  EXPECT_EQ(seen[8].mouseX, -1);
}

TEST_F(SdlWindowTest, OverTheBarsThePositionStaysOnThePicturesEdge) {
  params.windowH = 1600;  // bars of 80 real pixels above and below
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Motion(1280, 80 + 200)};
        ev[2] = {Motion(1280, 20)};
        ev[3] = {Motion(600, 1590)};
        return ev;
      },
      3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].mouseX, 640);
  // The bar comes off before the scaling: (280 - 80) / 2 = 100. Window row 20 would be -30 and is
  // held at 0, row 1590 would be 755 and is held at 719, while x goes on following the mouse.
  EXPECT_EQ(seen[1].mouseY, 100);
  EXPECT_EQ(seen[2].mouseX, 640);
  EXPECT_EQ(seen[2].mouseY, 0);
  EXPECT_EQ(seen[3].mouseX, 300);
  EXPECT_EQ(seen[3].mouseY, 719);
}

TEST_F(SdlWindowTest, InFullScreenMousePositionsFollowTheDisplaysLetterbox) {
  bool sized = false;
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        // The switch is made in the build step because it needs the open window and has to come
        // before the first events are pumped. The display is measured here too, as SDL is running
        // by now.
        QelWindowChangeMode(1);
        sized = OffscreenDisplayIs(1024, 768);
        Events ev;
        // 1024x576 from y 96: 0.8 display pixels a logical one.
        ev[1] = {Motion(512, 384)};
        ev[2] = {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 96)};
        ev[3] = {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1023, 671)};
        ev[4] = {Motion(100, 20)};  // the bar above
        return ev;
      },
      4);
  // GTEST_SKIP returns from the function it stands in, so it cannot be used in the lambda; the
  // flag brings the answer out here.
  if (!sized) GTEST_SKIP() << "the display is not the 1024x768 these positions are for";
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].mouseX, 640);
  EXPECT_EQ(seen[1].mouseY, 360);
  EXPECT_EQ(seen[2].push, kQelKeyClick);
  EXPECT_EQ(seen[2].mouseX, 0);
  EXPECT_EQ(seen[2].mouseY, 0);
  EXPECT_EQ(seen[3].pull, kQelKeyClick);
  // At 0.8 display pixels to a logical one some logical pixels have no display pixel: 1023 / 0.8 =
  // 1278.75 gives 1278, and (671 - 96) / 0.8 = 718.75 gives 718.
  EXPECT_EQ(seen[3].mouseX, 1278);
  EXPECT_EQ(seen[3].mouseY, 718);
  EXPECT_EQ(seen[4].mouseX, 125);
  EXPECT_EQ(seen[4].mouseY, 0);
}

TEST_F(SdlWindowTest, TheWheelCountsTowardThePlayer) {
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Wheel(-1)};                             // scrolled down: toward the player
        ev[2] = {Wheel(2)};                              // up, two notches
        ev[3] = {Wheel(-1, SDL_MOUSEWHEEL_FLIPPED)};     // natural scrolling: SDL reports it inverted
        ev[4] = {Wheel(-1), Wheel(-2)};
        return ev;
      },
      4);
  ASSERT_EQ(seen.size(), 5u);
  // The cast reads the field as a signed 16-bit count, so turns away from the player compare as
  // negative numbers. The count is SDL's y with its sign turned, and turned once more for a
  // flipped event. Events of one frame add up: 1 + 2 = 3.
  EXPECT_EQ(static_cast<i16>(seen[1].wheel), 1);
  EXPECT_EQ(static_cast<i16>(seen[2].wheel), -2);
  EXPECT_EQ(static_cast<i16>(seen[3].wheel), -1);
  EXPECT_EQ(static_cast<i16>(seen[4].wheel), 3);
  EXPECT_EQ(seen[0].wheel, 0u);
}

TEST_F(SdlWindowTest, LosingTheFocusReleasesWhatIsHeld) {
  std::vector<qel::InputSnapshot> seen = Play(
      [&] {
        Events ev;
        ev[1] = {Key(SDL_KEYDOWN, SDLK_RETURN), Key(SDL_KEYDOWN, SDLK_LCTRL),
                 Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10)};
        // No key-up or button-up is sent. Keys let go while another window has the focus report to
        // that window, so without a release here they would stay held for good.
        ev[2] = {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)};
        ev[3] = {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)};
        return ev;
      },
      3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].on, kQelKeyReturn | kQelKeyCtrl | kQelKeyClick);
  EXPECT_EQ(seen[2].on, 0u);
  // The forced release is reported like a real one, so tasks that wait for pull see it.
  EXPECT_EQ(seen[2].pull, kQelKeyReturn | kQelKeyCtrl | kQelKeyClick);
}

TEST_F(SdlWindowTest, FocusEventsDriveIsActive) {
  std::vector<BOOL> active;
  // Declared ahead of Init because the task refers to it, and filled in afterwards, when the
  // window's id is known.
  SDL_Event gained{};
  params.maxFrames = 3;
  ASSERT_TRUE(Init([&] {
    active.push_back(IsActive());
    if (qel::FrameNumber() == 0) SDL_PushEvent(&gained);
  }));
  EXPECT_EQ(IsActive(), TRUE);
  SDL_Event lost = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  gained = WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  SDL_PushEvent(&lost);
  QelRun();
  // The loss is queued before QelRun and pumped for frame 0; the gain is pushed from frame 0's
  // task and so shows in frame 1.
  EXPECT_EQ(active, (std::vector<BOOL>{FALSE, TRUE, TRUE}));
}

TEST_F(SdlWindowTest, ClosingTheWindowEndsTheGame) {
  // A backstop: if the close request were ignored, the run would still end and the count below
  // would be wrong.
  params.maxFrames = 1000;
  u64 frames = 0;
  ASSERT_TRUE(Init([&] {
    ++frames;
    if (qel::FrameNumber() == 2) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }));
  QelRun();
  EXPECT_EQ(frames, 3u) << "the frame after the close request does not run its tasks";
}

// ---- window mode and placement ---------------------------------------------------------

TEST_F(SdlWindowTest, ModeChangesAreRefusedWhileDisabledAndAppliedOtherwise) {
  ASSERT_TRUE(QelInit(&params));
  SDL_Window* w = Window();
  // Asks SDL for the real state, so that it can be compared with what QelCheckWindowMode claims.
  auto fullScreen = [&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; };

  // Two independent switches with opposite senses: 1 refuses in QelDisableChangeWindowMode, 0
  // refuses in QelWindowChangeEnable. Each is tried with the other one open, so each has to refuse
  // by itself.
  QelDisableChangeWindowMode(1);
  QelWindowChangeMode(1);
  EXPECT_FALSE(fullScreen());
  EXPECT_EQ(QelCheckWindowMode(), 0u);
  QelDisableChangeWindowMode(0);
  QelWindowChangeEnable(0);
  QelWindowChangeMode(1);
  EXPECT_FALSE(fullScreen());
  // A refused change leaves no time behind either; 0 means that the mode has not changed yet.
  EXPECT_EQ(QelGetChangeWindowModeTime(), 0u);

  QelWindowChangeEnable(1);
  QelWindowChangeMode(1);
  EXPECT_TRUE(fullScreen());
  EXPECT_EQ(QelCheckWindowMode(), 1u);
  EXPECT_EQ(QelGetChangeWindowModeTime(), QeltimeGetTime());
  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
  i32 cw = 0, ch = 0;
  QelGetWindowSize(&cw, &ch);
  EXPECT_EQ(cw, display.w);
  EXPECT_EQ(ch, display.h);
  // In full screen the placement to keep is the windowed one.
  QelStartParams now;
  QelGetSystemParameters(&now);
  EXPECT_EQ(now.windowMode, 1u);
  EXPECT_EQ(now.windowX, 30);
  EXPECT_EQ(now.windowY, 40);
  EXPECT_EQ(now.windowW, 2560);
  EXPECT_EQ(now.windowH, 1440);

  QelWindowChangeMode(0);
  EXPECT_FALSE(fullScreen());
  EXPECT_EQ(QelCheckWindowMode(), 0u);
  QelGetWindowSize(&cw, &ch);
  EXPECT_EQ(cw, 2560);
  EXPECT_EQ(ch, 1440);
}

TEST_F(SdlWindowTest, AModeChangeFromAnotherThreadIsAppliedOnTheFrameThread) {
  // Frames run until the change shows (the thread may take a while to
  // start): the waiting thread needs a frame to hand its job to.
  params.maxFrames = 3000;
  std::thread other;
  std::vector<u32> modes;
  ASSERT_TRUE(Init([&] {
    modes.push_back(QelCheckWindowMode());
    // Started from frame 1, so that frame 0 records the mode before the change. The call comes
    // from a thread that does not run the frames.
    if (qel::FrameNumber() == 1) other = std::thread([] { QelWindowChangeMode(1); });
    // Ends the run as soon as the change shows, instead of using up all 3000 frames.
    if (modes.back() == 1) QelEnd();
  }));
  QelRun();
  // Two recorded frames prove that frame 1 ran and the thread was started; joining one that was
  // not would throw.
  ASSERT_GE(modes.size(), 2u);
  if (modes.back() != 1) {
    // Its job never ran: the thread waits for a frame that will not come.
    other.detach();
    FAIL() << "the mode change was not applied in " << modes.size() << " frames";
  }
  // A std::thread that is still joinable when destroyed ends the program, so both ways out deal
  // with it first.
  other.join();
  EXPECT_EQ(modes.front(), 0u);
  EXPECT_EQ(modes.back(), 1u);
}

TEST_F(SdlWindowTest, TheSystemParametersFollowTheWindowWhenItMoves) {
  params.maxFrames = 2;
  ASSERT_TRUE(Init());
  // The window is moved through SDL, behind the engine's back, and the event that tells of it is
  // pushed by hand. The size has to stay as the block gave it.
  SDL_SetWindowPosition(Window(), 50, 60);
  SDL_Event moved = WindowEvent(SDL_WINDOWEVENT_MOVED, 50, 60);
  SDL_PushEvent(&moved);
  QelRun();
  QelStartParams now;
  QelGetSystemParameters(&now);
  EXPECT_EQ(now.windowX, 50);
  EXPECT_EQ(now.windowY, 60);
  EXPECT_EQ(now.windowW, 2560);
  EXPECT_EQ(now.windowH, 1440);
  i32 x = 0, y = 0;
  QelWindowGetPos(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
}

// ---- centring before QelInit ------------------------------------------------------------

// ---- what the script asks of the window ----------------------------------------

TEST_F(SdlWindowTest, TheScriptsTitleAndWindowSizeReachTheWindowAtTheNextFrame) {
  std::string title;
  int w = 0, h = 0;
  params.maxFrames = 2;
  ASSERT_TRUE(Init([&] {
    if (qel::FrameNumber() == 0) {
      EXPECT_TRUE(SetWindowTextA(QelGetWindowHandle(), "\x90\xaf Scene"));
      EXPECT_TRUE(QelChangeWindowSize(800, 450));
    } else {
      // Copied into a string, because SDL owns the text and frees it with the window or a new
      // title.
      title = SDL_GetWindowTitle(Window());
      SDL_GetWindowSize(Window(), &w, &h);
    }
  }));
  EXPECT_FALSE(SetWindowTextA(nullptr, "x")) << "only the game window";
  QelRun();
  // The title's one Japanese character is two bytes in CP932 and three in UTF-8, so this shows
  // that a later title is converted too, and not just the one from the start block.
  EXPECT_EQ(title, "\xe6\x98\x9f Scene");
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 450);
}

TEST_F(SdlWindowTest, AWindowSizeAskedForInFullScreenIsTakenOnTheWayBack) {
  params.maxFrames = 2;
  ASSERT_TRUE(Init([&] {
    if (qel::FrameNumber() == 0) QelChangeWindowSize(640, 360);
  }));
  // Full screen is entered before the first frame, so the size asked for in frame 0 meets a window
  // that cannot take it. The second frame gives the request the chance to be handled while still
  // in full screen.
  QelWindowChangeMode(1);
  QelRun();
  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
  i32 cw = 0, ch = 0;
  QelGetWindowSize(&cw, &ch);
  EXPECT_EQ(cw, display.w) << "full screen keeps the display";
  QelWindowChangeMode(0);
  QelGetWindowSize(&cw, &ch);
  // The remembered size replaces the 2560x1440 of the start block.
  EXPECT_EQ(cw, 640);
  EXPECT_EQ(ch, 360);
}

// The pointer hides after its idle time and shows again when it moves.
TEST_F(SdlWindowTest, TheCursorHidesAfterItsIdleTime) {
  std::vector<int> shown;
  SDL_Event motion{};
  params.maxFrames = 3;
  ASSERT_TRUE(Init([&] {
    // Read at the start of each frame's task, so it shows what the frames before led to: visible
    // at first, hidden in frame 1 after 60 ms without a move against a limit of 50, and visible
    // again in frame 2 after the motion pushed in frame 1.
    shown.push_back(SDL_ShowCursor(SDL_QUERY));
    if (qel::FrameNumber() == 0) {
      QelCursorSetAutoHideTime(50);
      SDL_Delay(60);
    }
    if (qel::FrameNumber() == 1) {
      motion = Motion(50, 50);
      SDL_PushEvent(&motion);
    }
  }));
  QelRun();
  // SdlWindowTest's own TearDown does not touch the idle time, so the test sets it to 0 itself.
  QelCursorSetAutoHideTime(0);
  EXPECT_EQ(shown, (std::vector<int>{SDL_ENABLE, SDL_DISABLE, SDL_ENABLE}));
}

TEST_F(SdlWindowTest, TheScriptsCursorPictureIsTheWindowsCursorUntilTheArrowComesBack) {
  advtest::Sandbox box;
  box.writeGameFile("CUR.png", advtest::PngBytes(std::vector<std::uint32_t>(16 * 16, 0xFFFF0000u), 16, 16));
  std::vector<bool> custom;
  params.maxFrames = 3;
  ASSERT_TRUE(Init([&] {
    // Recorded before this frame's request is made, so each change shows one frame later: the
    // picture asked for in frame 0 in frame 1, the arrow asked for in frame 1 in frame 2.
    custom.push_back(SDL_GetCursor() != SDL_GetDefaultCursor());
    if (qel::FrameNumber() == 0) {
      EXPECT_TRUE(QelSetCursor("CUR.png", 3, 4));
    }
    // The cast passes a numeric cursor id where a file name is otherwise expected; it is not a
    // pointer to text.
    if (qel::FrameNumber() == 1) QelSetCursor(reinterpret_cast<const char*>(kQelCursorArrow), 1, 0);
  }));
  QelRun();
  if (advtest::LogCount(0, "cannot show") != 0) GTEST_SKIP() << "this video driver makes no colour cursors";
  EXPECT_EQ(custom, (std::vector<bool>{false, true, false}));
}

TEST_F(SdlWindowTest, EachAspectModePlacesThePictureItsWay) {
  struct Case {
    u32 aspect;
    i32 outW, outH;
    SDL_Rect want;
  };
  // Mode 2 takes the whole part of the tighter ratio: for 2600x1500 that is 2600 / 1280 = 2.03, so
  // 2x, with (2600 - 2560) / 2 = 20 and (1500 - 1440) / 2 = 30 left over. Mode 3 takes the looser
  // ratio: 1200 * 1280 / 720 = 2133 wide, and (1920 - 2133) / 2 = -106.5 is cut to -106. A
  // negative corner means that the picture reaches past the output.
  const Case cases[] = {
      {0, 1920, 1200, {0, 60, 1920, 1080}},     // fit with bars
      {1, 1920, 1200, {0, 0, 1920, 1200}},      // stretch
      {2, 1920, 1200, {320, 240, 1280, 720}},   // whole-number scale: 1x fits, 2x does not
      {2, 2600, 1500, {20, 30, 2560, 1440}},    // 2x
      {2, 640, 360, {-320, -180, 1280, 720}},   // never below 1x
      {3, 1920, 1200, {-106, 0, 2133, 1200}},   // fill: the sides cut off
      {3, 2560, 1080, {0, -180, 2560, 1440}},   // fill: top and bottom cut off
      {9, 1920, 1200, {0, 60, 1920, 1080}},     // unknown: as 0
  };
  for (const Case& c : cases) {
    const SDL_Rect r = qel::PictureRect(c.aspect, c.outW, c.outH, 1280, 720);
    // SDL_Rect has no comparison of its own; as vectors all four numbers are compared and printed
    // together.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.want.x, c.want.y, c.want.w, c.want.h}))
        << "mode " << c.aspect << " on " << c.outW << "x" << c.outH;
  }
  // The mouse follows the picture: in stretch mode the corners are the screen's.
  const SDL_Point p = qel::WindowToLogical(1919, 1199, 1920, 1200, 1920, 1200, 1280, 720, 1);
  // Stretched, each axis has its own scale: 1199 * 720 / 1200 = 719.4 gives 719. With bars the
  // same point would lie below the picture.
  EXPECT_EQ(std::pair(p.x, p.y), std::pair(1279, 719));
  const SDL_Point q = qel::LogicalToWindow(640, 360, 1920, 1200, 1920, 1200, 1280, 720, 2);
  const SDL_Point back = qel::WindowToLogical(q.x, q.y, 1920, 1200, 1920, 1200, 1280, 720, 2);
  EXPECT_EQ(std::pair(back.x, back.y), std::pair(640, 360));
}

class WindowCentreTest : public SdlWindowTest {
 protected:
  // The start defaults are set globally, outside params, because centring is asked for before
  // QelInit. They are cleared here so that the choice of a real-time backend does not reach the
  // next test.
  void TearDown() override {
    qel::StartDefaultsSet({});
    SdlWindowTest::TearDown();
  }
};

TEST_F(WindowCentreTest, ARealTimeRunCentresOnSdlsFirstDisplayAndLeavesSdlDown) {
  qel::StartDefaults d;
  d.backend = QelBackendKind::Realtime;
  qel::StartDefaultsSet(d);
  // SDL is started to learn the display's bounds and shut down again before the call under test,
  // so that QelWindowGetPosCenter has to start SDL itself and is seen to leave it down. SetUp has
  // already skipped the test if there is no driver to name.
  ASSERT_EQ(SDL_VideoInit(DisplaylessDriver()), 0);
  SDL_Rect b{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0);
  SDL_VideoQuit();
  SDL_Quit();
  i32 x = 0, y = 0;
  QelWindowGetPosCenter(800, 600, &x, &y);
  // On a 1024x768 display at the origin this is (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
  EXPECT_EQ(x, b.x + (b.w - 800) / 2);
  EXPECT_EQ(y, b.y + (b.h - 600) / 2);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(WindowCentreTest, WithoutSdlOrHeadlessItCentresOnThePrimaryMonitor) {
  // The primary monitor is second in the list and the other one lies at negative x, so taking the
  // first entry would show at once.
  win32::SetDisplayMonitors({{.monitor = {-1920, 0, 0, 1080}, .work = {-1920, 0, 0, 1040}, .primary = false},
                             {.monitor = {0, 0, 2560, 1440}, .work = {0, 0, 2560, 1400}, .primary = true}});
  i32 x = 0, y = 0;
  QelWindowGetPosCenter(800, 600, &x, &y);  // headless: never asks the desktop
  EXPECT_EQ(x, 880);
  // The whole monitor counts, not its work area: (1440 - 600) / 2 = 420, where the work area would
  // give 400.
  EXPECT_EQ(y, 420);

  qel::StartDefaults d;
  d.backend = QelBackendKind::Realtime;
  qel::StartDefaultsSet(d);
  // Now the real-time backend is chosen but its driver cannot start, so the centring has to fall
  // back on the monitor list: (2560 - 1280) / 2 = 640 and (1440 - 720) / 2 = 360.
  EnvScope none("SDL_VIDEODRIVER", "no-such-driver");
  QelWindowGetPosCenter(1280, 720, &x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 360);
}

// ---- the headless virtual window ---------------------------------------------------------

class HeadlessWindowTest : public qeltest::QelSession {};

TEST_F(HeadlessWindowTest, HasAVirtualWindowThatKeepsTheBlocksPlacement) {
  params.title = kTitleCp932;
  params.screenW = 1280;
  params.screenH = 720;
  params.windowX = 12;
  params.windowY = 34;
  params.windowW = 1600;
  params.windowH = 900;
  ASSERT_TRUE(QelInit(&params));
  EXPECT_NE(QelGetWindowHandle(), nullptr);
  // Headless there is a window handle to give to callers, but no SDL window behind it.
  EXPECT_EQ(qel::SdlGameWindow(), nullptr);
  EXPECT_EQ(qel::WindowTitle(), kTitleCp932);
  i32 w = 0, h = 0, x = -1, y = -1;
  QelGetWindowSize(&w, &h);
  QelWindowGetPos(&x, &y);
  // The virtual window reports the screen's own size at the origin. The block's placement is not
  // lost: QelGetSystemParameters still returns it below, even after the change to full screen.
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(IsActive(), TRUE);

  QelWindowChangeMode(1);
  EXPECT_EQ(QelCheckWindowMode(), 1u);
  EXPECT_EQ(QelGetChangeWindowModeTime(), QeltimeGetTime());
  QelStartParams now;
  QelGetSystemParameters(&now);
  EXPECT_EQ(now.windowMode, 1u);
  EXPECT_EQ(now.windowX, 12);
  EXPECT_EQ(now.windowY, 34);
  EXPECT_EQ(now.windowW, 1600);
  EXPECT_EQ(now.windowH, 900);
  QelUninit();
  EXPECT_EQ(QelGetWindowHandle(), nullptr);
}

TEST_F(HeadlessWindowTest, TheSameModeAgainIsNoChange) {
  ASSERT_TRUE(QelInit(&params));
  QelWindowChangeMode(0);
  // The time keeps its starting value of 0, which shows that the call was not counted as a change.
  EXPECT_EQ(QelGetChangeWindowModeTime(), 0u);
}

}  // namespace
