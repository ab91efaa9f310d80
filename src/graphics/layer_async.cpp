// The asynchronous picture load of a layer (sp_load) and the waits for it.
//
// Each layer has at most one current request, known by a generation number
// kept under one mutex.  The worker writes into the layer only while its
// request is current; a request made stale (the layer was released or
// cleared meanwhile, perhaps after a wait timed out) gets its sprite released
// and touches nothing else.  The worker writes holding the render lock, which
// the frame thread holds while it runs the script, so the two never meet in
// a slot.  Waits leave the render lock, so the worker can always finish.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/layer_internal.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_work.h"

namespace {

constexpr u32 kWaitCapMs = 3000;

struct LoadState {
  const LayerRecord* owner;  // the record the running request writes into
  u64 generation;
  bool running;
};

struct LoadRequest {
  GameContext* ctx;
  u32 picture;
  i32 layer;
  u32 wait;
  u64 generation;
  i32 z;
  char name[33];
  GraphicDatRecord record;  // flags 0: none
};

struct AsyncTable {
  std::mutex m;
  std::condition_variable cv;
  LoadState layers[kLayerCount]{};
  u64 nextGeneration = 1;
};

// Never destroyed: a worker still running at exit must not find it gone.
AsyncTable& A() {
  static AsyncTable& table = *new AsyncTable();
  return table;
}

LoadState* StateOf(AsyncTable& t, const LayerRecord& record) noexcept {
  for (LoadState& s : t.layers)
    if (s.running && s.owner == &record) return &s;
  return nullptr;
}

// The slot takes the loaded picture: its own position plus the record's
// offsets, rotation, scale and colour, the record's presets, and last the
// picture word.
void StorePicture(LoadRequest& q, LayerRecord& r, u32 sprite) noexcept {
  GraphicSlot& slot = *r.slot;
  QelSpriteInfo info{};
  QelSpriteGetInfo(sprite, &info);
  const GraphicDatRecord& rec = q.record;
  slot.sprite = sprite;
  slot.pos[0] = static_cast<i32>(info.x) + rec.x;
  slot.pos[1] = static_cast<i32>(info.y) + rec.y;
  slot.pos[2] = 0;
  slot.fpos[0] = info.x + static_cast<float>(rec.x);
  slot.fpos[1] = info.y + static_cast<float>(rec.y);
  slot.fpos[2] = 0;
  AdvGraphicSlotTakePictureLook(slot, info, rec);
  slot.colour = (rec.flags & kGraphicDatColour) != 0 ? rec.colour : info.colour;
  AdvGraphicDatApply(slot, rec, kGraphicDatApplyAll);
  slot.picture = q.picture;
  r.pictureSet = 1;
}

void LoadWorker(void* param) {
  LoadRequest& q = *static_cast<LoadRequest*>(param);
  const u32 sprite = AdvSpriteLoadThreadSafe(q.name, ScreenWidth, ScreenHeight, q.z);
  // On the work process the slot is written under the render lock (the job
  // returns it); run at once, the caller's lock state is left as it is.
  if (QelIsWorkThreadId() != 0) QelRenderLockEnter();
  AsyncTable& t = A();
  {
    std::lock_guard lk(t.m);
    LoadState& s = t.layers[q.layer];
    LayerRecord& r = q.ctx->layers[q.layer];
    const bool current = s.running && s.generation == q.generation && s.owner == &r && r.slot != nullptr;
    if (!current) {
      if (sprite != 0) QelSpriteRelease(QelRenderGetActive(), sprite);
    } else if (sprite != 0) {
      StorePicture(q, r, sprite);
    } else {
      // A picture that cannot be made leaves the layer empty, so nothing
      // waits for it later.
      AdvGraphicSlotRelease(r.slot);
      r.slot = nullptr;
      r.flags = 0;
    }
    QelDebugPrintf(10, 0, "sp_load  %s, %d, %d", q.name, q.layer, static_cast<int>(q.wait));
    if (s.generation == q.generation) s.running = false;
  }
  t.cv.notify_all();
  delete &q;
}

bool LockstepFrameThread() noexcept {
  if (!qel::IsFrameThread()) return false;
  qel::Backend* b = qel::ActiveBackend();
  return b != nullptr && b->virtualClock();
}

}  // namespace

bool AdvLayerAsyncRunning(const LayerRecord& record) noexcept {
  AsyncTable& t = A();
  std::lock_guard lk(t.m);
  return StateOf(t, record) != nullptr;
}

void AdvLayerAsyncForget(const LayerRecord& record) noexcept {
  AsyncTable& t = A();
  std::lock_guard lk(t.m);
  if (LoadState* s = StateOf(t, record)) {
    s->running = false;
    s->owner = nullptr;
    s->generation = t.nextGeneration++;
  }
}

u32 AdvLayerAsyncWait(const LayerRecord& record) noexcept {
  AsyncTable& t = A();
  u64 generation;
  i32 layer;
  {
    std::lock_guard lk(t.m);
    const LoadState* s = StateOf(t, record);
    if (s == nullptr) return 0;
    generation = s->generation;
    layer = static_cast<i32>(s - t.layers);
  }
  // A command run on the work process itself: the load is queued behind
  // it and cannot run while it waits.
  if (QelIsWorkThreadId() != 0) return 0;
  auto done = [&] {
    const LoadState& s = t.layers[layer];
    return !s.running || s.generation != generation;
  };
  // The worker stores under the render lock: never wait holding it.
  const bool held = qel::RenderLockHeld();
  if (held) QelRenderLockLeave();
  u32 waited = 0;
  if (LockstepFrameThread()) {
    // The virtual clock stands still and the worker runs only while this
    // thread is parked: each Sleep moves the clock on and hands it a slice.
    const u32 start = timeGetTime();
    for (;;) {
      {
        std::lock_guard lk(t.m);
        if (done()) break;
      }
      if (timeGetTime() - start >= kWaitCapMs) break;
      Sleep(1);
    }
    waited = timeGetTime() - start;
  } else {
    // Start, deadline and the answer from one clock.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(kWaitCapMs);
    const bool frameThread = qel::IsFrameThread();
    for (;;) {
      std::unique_lock lk(t.m);
      if (done() || Clock::now() >= deadline) break;
      // On the frame thread wake in short steps: the worker may be waiting
      // for a job only this thread runs.
      const Clock::time_point until =
          frameThread ? std::min(deadline, Clock::now() + std::chrono::milliseconds(5)) : deadline;
      if (t.cv.wait_until(lk, until, done)) break;
      lk.unlock();
      if (frameThread) qel::RunWindowJobs();
    }
    waited = static_cast<u32>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
  if (held) QelRenderLockEnter();
  return waited;
}

u32 AdvLayerLoadAsync(GameContext& ctx, i32 layer, u32 picture, u32 wait) noexcept {
  LayerRecord* r = AdvLayerGet(ctx, layer);
  if (r == nullptr || r->slot == nullptr) return 0;
  LoadRequest* q = new (std::nothrow) LoadRequest{};
  if (q == nullptr) {
    QelDebugPrintf(0, 0, "sp_load : no memory for the request of layer %d", layer);
    return 0;
  }
  q->ctx = &ctx;
  q->picture = picture;
  q->layer = layer;
  q->wait = wait;
  u8 raw[32];
  AdvFileArgFetch(ctx, raw, picture, 1);
  std::memcpy(q->name, raw, 32);
  q->name[32] = '\0';
  if ((picture & 0x10000000u) != 0) std::memcpy(r->slot->name, raw, 32);
  i32 datPriority = 0;
  if (AdvGraphicDatFind(q->name, &q->record) != 0) {
    std::memcpy(q->name, q->record.file, sizeof q->name);
    q->name[32] = '\0';
    datPriority = q->record.priority;
  }
  q->z = AdvLayerPriority(ctx, layer, datPriority);
  // Set here, not on the worker: the frame thread owns the flags.
  r->flags = kLayerFlagAsync;
  r->pictureSet = 0;
  AsyncTable& t = A();
  {
    std::lock_guard lk(t.m);
    LoadState& s = t.layers[layer];
    s.owner = r;
    s.generation = q->generation = t.nextGeneration++;
    s.running = true;
  }
  if (wait != 0) {
    LoadWorker(q);
    return 1;
  }
  if (QelAttachWorkProcess(LoadWorker, q) != 0) return 1;
  {
    std::lock_guard lk(t.m);
    t.layers[layer].running = false;
  }
  delete q;
  AdvGraphicSlotRelease(r->slot);
  r->slot = nullptr;
  r->flags = 0;
  return 0;
}

u32 AdvLayerLoadWait(GameContext& ctx, i32 layer) noexcept {
  const LayerRecord* r = AdvLayerGet(ctx, layer);
  if (r == nullptr) return 0;
  {
    // The work process empties the slot of a picture it could not make,
    // under the table's lock.
    std::lock_guard lk(A().m);
    if (r->slot == nullptr) return 0;
  }
  return AdvLayerAsyncWait(*r);
}
