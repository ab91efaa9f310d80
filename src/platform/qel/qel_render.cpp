// The render, frame composition, capture and screenshots.
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_animation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/posix_write.h"
#include "platform/qel/compositor.h"
#include "platform/qel/qel_device.h"
#include "platform/qel/image_codec.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_effect.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render_list.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_work.h"

namespace qel {
namespace {

using sprites::S;
using sprites::Store;

std::atomic<u64> g_compositions{0};

struct Screenshots {
  std::mutex m;
  std::multimap<u64, std::string> pending;
  std::size_t failed = 0;
};

Screenshots& Shots() {
  static Screenshots& shots = *new Screenshots;
  return shots;
}

// Holds the render lock for its lifetime unless the thread holds it already.
class RenderLockScope {
 public:
  RenderLockScope() : entered_(!RenderLockHeld()) {
    if (entered_) QelRenderLockEnter();
  }
  ~RenderLockScope() {
    if (entered_) QelRenderLockLeave();
  }
  RenderLockScope(const RenderLockScope&) = delete;
  RenderLockScope& operator=(const RenderLockScope&) = delete;

 private:
  bool entered_;
};

// What a composition shows: the draw items and the textures (handle,
// creation, version) and render options (a blur's radius is not in the
// item) they were made from.  Two compositions with equal keys
// and no full-screen effect blended in have the same pixels, so a frame
// already composed can stand for a new one.
struct SceneKey {
  bool valid = false;
  u32 render = 0;
  i32 width = 0, height = 0;
  std::vector<compose::DrawItem> items;
  std::vector<u32> handles, options;
  std::vector<u64> seqs, versions;
};

bool SameScene(const SceneKey& a, const SceneKey& b) noexcept {
  if (!a.valid || !b.valid || a.render != b.render || a.width != b.width || a.height != b.height ||
      a.handles != b.handles || a.seqs != b.seqs || a.versions != b.versions || a.options != b.options)
    return false;
  return a.items == b.items;
}

// The active render, the screen size and the time a scene is placed at,
// read before the store's mutex is taken.
struct SceneAt {
  u32 render = 0;
  i32 width = 0, height = 0;
  u32 now = 0;
};

SceneAt SceneNow() noexcept {
  SceneAt at;
  at.render = QelRenderGetActive();
  ScreenSize(at.width, at.height);
  at.now = QeltimeGetTime();
  return at;
}

// The active render's draw list now, with its sources.  Store mutex held.
void Describe(Store& s, u32 render, u32 now, i32 w, i32 h, SceneKey& key) {
  static std::vector<const sprites::Sprite*> sources;  // reused; guarded by the store's mutex
  key.valid = false;
  sprites::BuildDrawList(s, render, now, w, h, key.items, &sources);
  key.handles.resize(sources.size());
  key.options.resize(sources.size());
  key.seqs.resize(sources.size());
  key.versions.resize(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    key.handles[i] = sources[i]->handle;
    key.options[i] = sources[i]->info.option;
    key.seqs[i] = sources[i]->seq;
    key.versions[i] = sources[i]->version;
  }
  key.render = render;
  key.width = w;
  key.height = h;
}

// The frames kept for ReadScene, under the render lock: the one the frame
// loop composed for display (RenderFrameEnd's) and one of our own.
struct KeptScenes {
  SceneKey probe;
  const Frame* shown = nullptr;
  SceneKey shownKey;
  Frame own;
  SceneKey ownKey;
};

KeptScenes& Kept() {
  static KeptScenes& kept = *new KeptScenes;
  return kept;
}

// ComposeInto, recording into key what the frame shows (valid unless a
// full-screen effect was blended in).
bool ComposeScene(Frame& frame, SceneKey& key) noexcept {
  RenderLockScope renderLock;
  const SceneAt at = SceneNow();
  u32 render = at.render;
  const i32 w = at.width, h = at.height;
  const u32 now = at.now;
  Store& s = S();
  std::lock_guard lk(s.m);
  key.valid = false;
  if (render != 0) {
    try {
      Describe(s, render, now, w, h, key);
      frame.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory composing a frame");
      render = 0;
    }
  }
  if (render == 0) {
    frame.width = frame.height = 0;
    frame.rgba.clear();
    return false;
  }
  frame.width = w;
  frame.height = h;
  compose::Compose(key.items, w, h, frame.rgba.data());
  effect::BlendInto(now, w, h, frame.rgba.data());
  // An effect that ended here was not blended in.
  key.valid = !s.effect.active;
  g_compositions.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void ScreenSize(i32& width, i32& height) noexcept {
  QelStartParams params;
  QelGetSystemParameters(&params);
  width = params.screenW > 0 && params.screenW <= 16384 ? params.screenW : 800;
  height = params.screenH > 0 && params.screenH <= 16384 ? params.screenH : 600;
}

bool ComposeInto(Frame& frame) noexcept {
  RenderLockScope renderLock;
  static SceneKey key;  // reused; guarded by the render lock
  return ComposeScene(frame, key);
}

bool ReadScene(void (*use)(const Frame& frame, void* context), void* context) noexcept {
  RenderLockScope renderLock;
  KeptScenes& kept = Kept();
  const Frame* found = nullptr;
  {
    const SceneAt at = SceneNow();
    Store& s = S();
    std::lock_guard lk(s.m);
    if (at.render != 0 && !s.effect.active) {
      try {
        Describe(s, at.render, at.now, at.width, at.height, kept.probe);
        kept.probe.valid = true;
      } catch (...) {
        kept.probe.valid = false;
      }
      if (kept.shown != nullptr && SameScene(kept.probe, kept.shownKey))
        found = kept.shown;
      else if (SameScene(kept.probe, kept.ownKey))
        found = &kept.own;
    }
  }
  if (found == nullptr) {
    if (!ComposeScene(kept.own, kept.ownKey)) return false;
    found = &kept.own;
  }
  use(*found, context);
  return true;
}

bool HoldScene() noexcept {
  RenderLockScope renderLock;
  const SceneAt at = SceneNow();
  Store& s = S();
  std::lock_guard lk(s.m);
  sprites::HeldScene& held = s.held;
  held.active = false;
  // A running effect blends in a picture of its own: that frame is made now.
  if (at.render == 0 || s.effect.active) return false;
  static std::vector<const sprites::Sprite*> sources;  // reused; guarded by the store's mutex
  try {
    sprites::BuildDrawList(s, at.render, at.now, at.width, at.height, held.items, &sources);
    held.handles.resize(sources.size());
    held.seqs.resize(sources.size());
    held.copied.assign(sources.size(), 0);
    if (held.copies.size() < sources.size()) held.copies.resize(sources.size());
  } catch (...) {
    return false;
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    held.handles[i] = sources[i]->handle;
    held.seqs[i] = sources[i]->seq;
    // The sprite's premultiplied copy is rebuilt in place for the live scene;
    // the held one samples its own texels (the same pixels, the slower way).
    held.items[i].premultiplied = nullptr;
  }
  held.render = at.render;
  held.width = at.width;
  held.height = at.height;
  held.active = true;
  return true;
}

bool ReadHeldScene(void (*use)(const Frame& frame, void* context), void* context) noexcept {
  RenderLockScope renderLock;
  KeptScenes& kept = Kept();
  {
    Store& s = S();
    std::lock_guard lk(s.m);
    sprites::HeldScene& held = s.held;
    if (!held.active) return false;
    held.active = false;
    try {
      kept.own.rgba.resize(static_cast<std::size_t>(held.width) * static_cast<std::size_t>(held.height) * 4);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory composing a frame");
      return false;
    }
    kept.own.width = held.width;
    kept.own.height = held.height;
    // What the frame shows is no live scene any more.
    kept.ownKey.valid = false;
    compose::Compose(held.items, held.width, held.height, kept.own.rgba.data());
    g_compositions.fetch_add(1, std::memory_order_relaxed);
  }
  use(kept.own, context);
  return true;
}

void DropHeldScene() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  s.held.active = false;
}

u64 CompositionCount() noexcept { return g_compositions.load(std::memory_order_relaxed); }

Frame CaptureFrame() {
  Frame frame;
  ComposeInto(frame);
  return frame;
}

bool WritePng(const Frame& frame, const std::string& realPath) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.rgba.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
    return false;
  std::vector<u8> bytes;
  if (!EncodePngRgba(frame.rgba.data(), frame.width, frame.height, bytes)) return false;
  std::string temp = realPath + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; a screenshot is an ordinary file.
  bool ok = ::fchmod(fd, 0644) == 0 && adv::WriteAllFd(fd, bytes.data(), bytes.size()) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), realPath.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void RequestScreenshot(u64 frameNumber, std::string realPath) {
  Screenshots& sh = Shots();
  std::lock_guard lk(sh.m);
  sh.pending.emplace(frameNumber, std::move(realPath));
}

std::size_t PendingScreenshots() noexcept {
  Screenshots& sh = Shots();
  std::lock_guard lk(sh.m);
  return sh.pending.size();
}

std::size_t FailedScreenshots() noexcept {
  Screenshots& sh = Shots();
  std::lock_guard lk(sh.m);
  return sh.failed;
}

void RenderFrameEnd(u64 frameNumber, Frame& frame, bool composeAlways, bool keep) noexcept {
  ForgetTargetDraws();
  AnimationStep();
  effect::FramePresented();
  Screenshots& sh = Shots();
  std::vector<std::string> paths;
  std::size_t failed = 0;
  {
    std::lock_guard lk(sh.m);
    auto end = sh.pending.upper_bound(frameNumber);
    for (auto it = sh.pending.begin(); it != end; ++it) {
      if (it->first < frameNumber) {
        QelDebugPrintf(0, 0, "screenshot of frame %llu asked for after that frame: %s",
                       static_cast<unsigned long long>(it->first), it->second.c_str());
        ++failed;
        continue;
      }
      try {
        paths.push_back(it->second);
      } catch (...) {
        ++failed;
      }
    }
    sh.pending.erase(sh.pending.begin(), end);
    sh.failed += failed;
  }
  KeptScenes& kept = Kept();
  if (keep || kept.shown == &frame) kept.shown = nullptr;
  if (!composeAlways && paths.empty()) {
    frame.width = frame.height = 0;
    frame.rgba.clear();
    return;
  }
  static SceneKey unkept;  // guarded by the render lock
  bool composed = ComposeScene(frame, keep ? kept.shownKey : unkept);
  if (composed && keep) kept.shown = &frame;
  for (const std::string& path : paths) {
    bool ok = false;
    try {
      ok = composed && WritePng(frame, path);
    } catch (...) {
    }
    if (ok) continue;
    QelDebugPrintf(0, 0, "screenshot of frame %llu could not be written to %s",
                   static_cast<unsigned long long>(frameNumber), path.c_str());
    QelErrorLogPrintf("screenshot of frame %llu could not be written to %s",
                      static_cast<unsigned long long>(frameNumber), path.c_str());
    std::lock_guard lk(sh.m);
    ++sh.failed;
  }
}

}  // namespace qel

u32 QelRenderInit() noexcept {
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard lk(s.m);
  u32 handle = s.nextRender++;
  if (s.nextRender == 0) s.nextRender = 1;
  try {
    s.renders.push_back(handle);
  } catch (...) {
    return 0;
  }
  return handle;
}

void QelRenderUninit(u32 render) noexcept {
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard lk(s.m);
  auto it = std::find(s.renders.begin(), s.renders.end(), render);
  if (render == 0 || it == s.renders.end()) return;
  s.renders.erase(it);
  // A held scene of the render reads pixels that go now.
  if (s.held.render == render) s.held.active = false;
  std::erase_if(s.sprites, [&](const auto& entry) {
    if (entry.second->render != render) return false;
    qel::sprites::Unplace(s, *entry.second);
    return true;
  });
  // An effect or a kept frame of a render that is gone has nothing to show.
  if (s.presented.render == render) s.presented = qel::sprites::Snapshot{};
  if (s.effect.from.render == render) {
    s.effect.active = false;
    s.effect.from = qel::sprites::Snapshot{};
  }
  std::erase_if(s.retained, [&](const auto& sp) { return sp->render == render; });
  if (s.active == render) s.active = 0;
}

void QelRenderSetActive(u32 render) noexcept {
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard lk(s.m);
  if (render != 0 && std::find(s.renders.begin(), s.renders.end(), render) == s.renders.end()) {
    QelDebugPrintf(0, 0, "QelRenderSetActive: no render 0x%08X", render);
    return;
  }
  s.active = render;
}

u32 QelRenderGetActive() noexcept {
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard lk(s.m);
  return s.active;
}

BOOL Qel3DIs() noexcept { return qel::Device3DIs() ? TRUE : FALSE; }
