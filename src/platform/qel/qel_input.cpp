// Keys, mouse, wheel and touch.
//
// The snapshot is a sequence lock over atomic words: writers (the frame
// thread sampling, and QelInputClear or QelInputKeyCancel from any thread)
// take a small mutex among themselves and make the sequence odd while they
// store; readers copy the words and retry only if a write overlapped.  A read
// is a dozen loads and takes no lock, so AdvSkipIs may ask after every script
// word.
#include "platform/qel/qel_input.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/backend/backend.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_work.h"

namespace qel {
namespace {

enum Word : u32 { kPush, kPull, kOn, kOnEx, kKeyEx, kWheel, kMouseX, kMouseY, kCancel1, kCancel2, kWords };

struct Published {
  std::atomic<u32> seq{0};
  std::atomic<u32> w[kWords]{};
};

// Only writers touch this, under the mutex.
struct Sampler {
  std::mutex m;
  u32 repeatKeys = 0;  // keys that pulse while held: the ones pushed last
  u64 repeatNextMs = 0;
  u64 lastNowMs = 0;
};

Published& P() {
  static Published& p = *new Published;
  return p;
}
Sampler& S() {
  static Sampler& s = *new Sampler;
  return s;
}

std::atomic<u32> g_touchEnabled{1};
std::atomic<u32> g_touchMode{0};
std::atomic<QelGestureFn> g_gesture{nullptr};

// Call with the sampler's mutex held.
template <typename Fn>
void Write(Fn&& store) {
  Published& p = P();
  u32 s = p.seq.load(std::memory_order_relaxed);
  p.seq.store(s + 1, std::memory_order_relaxed);
  store(p.w);
  p.seq.store(s + 2, std::memory_order_release);
}

// Release: a reader that sees a word also sees the odd sequence stored
// before it, and retries.  (Orders on the words instead of fences: x86 pays
// nothing for either, and the thread sanitizer understands these.)
void Store(std::atomic<u32>* w, Word i, u32 v) { w[i].store(v, std::memory_order_release); }

struct Raw {
  u32 w[kWords];
};

Raw ReadRaw() noexcept {
  Published& p = P();
  Raw r;
  for (;;) {
    u32 s0 = p.seq.load(std::memory_order_acquire);
    if ((s0 & 1) == 0) {
      for (u32 i = 0; i < kWords; ++i) r.w[i] = p.w[i].load(std::memory_order_acquire);
      if (p.seq.load(std::memory_order_relaxed) == s0) return r;
    }
  }
}

u32 WheelWord(i32 notches) {
  if (notches > 32767) notches = 32767;
  if (notches < -32768) notches = -32768;
  return static_cast<u16>(static_cast<i16>(notches));
}

}  // namespace

InputSnapshot InputRead() noexcept {
  Raw r = ReadRaw();
  u32 keep = ~r.w[kCancel1];
  return {.push = r.w[kPush] & keep,
          .pull = r.w[kPull] & keep,
          .on = r.w[kOn] & keep,
          .onEx = r.w[kOnEx] & keep,
          .keyEx = r.w[kKeyEx] & ~r.w[kCancel2],
          .wheel = r.w[kWheel],
          .mouseX = static_cast<i32>(r.w[kMouseX]),
          .mouseY = static_cast<i32>(r.w[kMouseY])};
}

void InputReset() noexcept {
  Sampler& s = S();
  std::lock_guard lk(s.m);
  s.repeatKeys = 0;
  s.repeatNextMs = 0;
  s.lastNowMs = 0;
  Write([](std::atomic<u32>* w) {
    for (u32 i = 0; i < kWords; ++i) Store(w, static_cast<Word>(i), 0);
    Store(w, kMouseX, static_cast<u32>(-1));
    Store(w, kMouseY, static_cast<u32>(-1));
  });
  g_touchEnabled.store(1, std::memory_order_relaxed);
  g_touchMode.store(0, std::memory_order_relaxed);
  g_gesture.store(nullptr, std::memory_order_relaxed);
}

void InputSample(const InputFrame& frame, u64 nowMs) noexcept {
  u32 down = frame.keyDown;
  u32 up = frame.keyUp;
  u32 held = frame.keyHeld;
  if (g_touchEnabled.load(std::memory_order_relaxed) == 0) {
    down &= ~kQelKeyTap;
    up &= ~kQelKeyTap;
    held &= ~kQelKeyTap;
  } else if (g_touchMode.load(std::memory_order_relaxed) != 0) {
    // A tap is a click as well.
    if (down & kQelKeyTap) down |= kQelKeyClick;
    if (up & kQelKeyTap) up |= kQelKeyClick;
    if (held & kQelKeyTap) held |= kQelKeyClick;
  }

  Sampler& s = S();
  std::lock_guard lk(s.m);
  s.lastNowMs = nowMs;
  u32 push = down;
  s.repeatKeys &= held;
  if (u32 fresh = down & held & kQelKeyRepeatMask) {
    s.repeatKeys = fresh;
    s.repeatNextMs = nowMs + kQelKeyRepeatDelayMs;
  } else if (s.repeatKeys != 0 && nowMs >= s.repeatNextMs) {
    push |= s.repeatKeys;
    s.repeatNextMs += kQelKeyRepeatIntervalMs;
    // Far behind (a stall): pulse once, not once per missed interval.
    if (s.repeatNextMs <= nowMs) s.repeatNextMs = nowMs + kQelKeyRepeatIntervalMs;
  }
  Write([&](std::atomic<u32>* w) {
    Store(w, kPush, push);
    Store(w, kPull, up);
    Store(w, kOn, held);
    Store(w, kOnEx, held);
    Store(w, kKeyEx, frame.keyEx);
    Store(w, kWheel, WheelWord(frame.wheel));
    Store(w, kMouseX, static_cast<u32>(frame.mouseX));
    Store(w, kMouseY, static_cast<u32>(frame.mouseY));
  });
}

void InputGesturesDeliver(const InputFrame& frame) noexcept {
  const QelGestureFn callback = g_gesture.load(std::memory_order_acquire);
  if (callback == nullptr || g_touchEnabled.load(std::memory_order_relaxed) == 0) return;
  const u32 n = std::min(frame.gestureCount, InputFrame::kMaxGestures);
  for (u32 i = 0; i < n; ++i) callback(&frame.gestures[i]);
}

QelGestureFn InputGestureCallback() noexcept { return g_gesture.load(std::memory_order_acquire); }

}  // namespace qel

u32 QelInputGetKeyPush() noexcept { return qel::InputRead().push; }
u32 QelInputGetKeyPull() noexcept { return qel::InputRead().pull; }
u32 QelInputGetKeyOn() noexcept { return qel::InputRead().on; }
u32 QelInputGetKeyOnEx() noexcept { return qel::InputRead().onEx; }
u32 QelInputGetKeyEx() noexcept { return qel::InputRead().keyEx; }
i32 QelInputGetMouseX() noexcept { return qel::InputRead().mouseX; }
i32 QelInputGetMouseY() noexcept { return qel::InputRead().mouseY; }
u32 QelInputGetWheel() noexcept { return qel::InputRead().wheel; }

void QelInputClear() noexcept {
  qel::Sampler& s = qel::S();
  std::lock_guard lk(s.m);
  qel::Write([](std::atomic<u32>* w) {
    for (qel::Word i : {qel::kPush, qel::kPull, qel::kOn, qel::kKeyEx, qel::kWheel}) qel::Store(w, i, 0);
  });
}

void QelInputKeyRepeatClear() noexcept {
  qel::Sampler& s = qel::S();
  std::lock_guard lk(s.m);
  s.repeatNextMs = s.lastNowMs + kQelKeyRepeatDelayMs;
}

void QelInputKeyCancel(u32 mask1, u32 mask2) noexcept {
  qel::Sampler& s = qel::S();
  std::lock_guard lk(s.m);
  qel::Write([&](std::atomic<u32>* w) {
    qel::Store(w, qel::kCancel1, mask1);
    qel::Store(w, qel::kCancel2, mask2);
  });
}

BOOL QelIsTouch() noexcept {
  qel::Backend* b = qel::ActiveBackend();
  return b != nullptr && b->touchPresent() ? TRUE : FALSE;
}

void QelTouchEnable(u32 on) noexcept { qel::g_touchEnabled.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
void QelTouchMode(u32 on) noexcept { qel::g_touchMode.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
u32 QelIsTouchMode() noexcept { return qel::g_touchMode.load(std::memory_order_relaxed); }
void QelSetGesture(QelGestureFn callback) noexcept { qel::g_gesture.store(callback, std::memory_order_release); }

namespace qel {
namespace {
struct CursorPos {
  i32 x, y;
};

void WarpJob(void* param) {
  Backend* b = ActiveBackend();
  if (b == nullptr) return;
  const CursorPos& p = *static_cast<const CursorPos*>(param);
  i32 w, h;
  ScreenSize(w, h);
  b->warpMouse(std::clamp(p.x, 0, w - 1), std::clamp(p.y, 0, h - 1));
}
}  // namespace
}  // namespace qel

void QelCursorSetPos(i32 x, i32 y) noexcept {
  qel::CursorPos p{x, y};
  // The window belongs to the frame thread; another thread hands it over.
  if (qel::ActiveBackend() != nullptr && !qel::IsFrameThread()) {
    QelAttachProcess(&qel::WarpJob, &p);
    return;
  }
  qel::WarpJob(&p);
}

u32 qel::KeyWordBitOfVirtualKey(int vk) noexcept {
  switch (vk) {
    case 0x01: return kQelKeyClick;      // VK_LBUTTON
    case 0x02: return kQelKeyRClick;     // VK_RBUTTON
    case 0x08: return kQelKeyBackspace;  // VK_BACK
    case 0x0D: return kQelKeyReturn;     // VK_RETURN
    case 0x11:                           // VK_CONTROL
    case 0xA2:
    case 0xA3: return kQelKeyCtrl;
    case 0x12:                           // VK_MENU
    case 0xA4:
    case 0xA5: return kQelKeyAlt;
    case 0x1B: return kQelKeyEscape;     // VK_ESCAPE
    case 0x20: return kQelKeySpace;      // VK_SPACE
    case 0x21: return kQelKeyPageUp;     // VK_PRIOR
    case 0x22: return kQelKeyPageDown;   // VK_NEXT
    case 0x25: return kQelKeyLeft;
    case 0x26: return kQelKeyUp;
    case 0x27: return kQelKeyRight;
    case 0x28: return kQelKeyDown;
    default:
      if (vk >= 0x70 && vk <= 0x78) return kQelKeyF1 << (vk - 0x70);  // F1..F9
      return 0;
  }
}

SHORT GetAsyncKeyState(int vk) noexcept {
  constexpr SHORT kDown = static_cast<SHORT>(0x8000);
  if (const qel::Backend* b = qel::ActiveBackend()) {
    const int down = b->asyncKeyDown(vk);
    if (down >= 0) return down != 0 ? kDown : 0;
  }
  const u32 bit = qel::KeyWordBitOfVirtualKey(vk);
  // The raw held word: a key the script cancelled is still down on the keyboard.
  return bit != 0 && (qel::ReadRaw().w[qel::kOnEx] & bit) != 0 ? kDown : 0;
}
