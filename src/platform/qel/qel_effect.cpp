// The full-screen transition effect: from the last presented frame to the
// live scene, over a time in ms measured on the frame clock.
//
// "From" is kept as a display list, not as pixels: nothing is composed until
// a frame is read, and sprites released after that frame keep their pixels
// (the store retains them) for as long as the list shows them.  The first
// frame read composes it once; later frames of the same effect reuse those
// pixels, so a running effect costs one mix per frame.  Progress is
// a function of QeltimeGetTime only, in integers, so a headless run gives
// the same frames every time.  An effect started while one runs takes the
// last frame's live scene as its "from", not the blend that was shown.
//
// Effect numbers:
//   0  cross-fade
//   1  wipe, left to right    (the new picture enters from the left)
//   2  wipe, right to left
//   3  wipe, top down
//   4  wipe, bottom up
//   any other number: cross-fade (logged once on channel 10 with its param)
// With elapsed = now - start and time > 0:
//   cross-fade  w = (elapsed * 255 + time / 2) / time,
//               pixel = (from * (255 - w) + to * w + 127) / 255 per channel
//   wipes       edge = extent * elapsed / time (floor); the new picture
//               covers the first `edge` columns or rows from its side.
#include "platform/qel/qel_effect.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/qel/compositor.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/qel/qel_time.h"

namespace qel::effect {
namespace {

using sprites::Effect;
using sprites::S;
using sprites::Snapshot;
using sprites::Sprite;
using sprites::Store;

enum EffectKind : u32 { kCrossFade = 0, kWipeRight = 1, kWipeLeft = 2, kWipeDown = 3, kWipeUp = 4 };

std::atomic<bool> g_unknownLogged{false};

// The composed "from" picture of the running effect, guarded by the store's
// mutex.  g_effectSerial counts effect starts; g_fromSerial names the start
// whose picture g_from holds.
u64 g_effectSerial = 0;
u64 g_fromSerial = 0;
i32 g_fromWidth = 0, g_fromHeight = 0;
std::vector<u8> g_from;

bool Done(const Effect& e, u32 now) { return static_cast<i64>(static_cast<i32>(now - e.start)) >= e.time; }

u32 Elapsed(const Effect& e, u32 now) {
  i32 elapsed = static_cast<i32>(now - e.start);
  return elapsed <= 0 ? 0 : static_cast<u32>(elapsed);
}

bool Matches(const Snapshot& snap, std::size_t i, const Sprite& sp) {
  return sp.seq == snap.seqs[i];
}

// Drops retained sprites that no snapshot shows any more.
void PruneRetained(Store& s) {
  std::erase_if(s.retained, [&](const std::unique_ptr<Sprite>& sp) {
    return !s.presented.Shows(sp->handle) && !(s.effect.active && s.effect.from.Shows(sp->handle)) &&
           !(s.held.active && s.held.Shows(sp->handle));
  });
}

void End(Store& s) {
  s.effect.active = false;
  s.effect.from = Snapshot{};
  g_fromSerial = 0;
  std::vector<u8>().swap(g_from);
  PruneRetained(s);
}

// The sprite item i of snap was made from, live or retained; null when it is
// gone or its texture changed shape (the item's geometry no longer fits it).
const Sprite* SourceOf(Store& s, const Snapshot& snap, std::size_t i) {
  const Sprite* sp = nullptr;
  auto it = s.sprites.find(snap.handles[i]);
  if (it != s.sprites.end() && Matches(snap, i, *it->second)) {
    sp = it->second.get();
  } else {
    for (const auto& kept : s.retained)
      if (kept->handle == snap.handles[i] && Matches(snap, i, *kept)) sp = kept.get();
  }
  const compose::DrawItem& item = snap.items[i];
  if (sp == nullptr || static_cast<i64>(sp->info.textureW) != item.stride ||
      static_cast<i64>(sp->info.textureH) != item.rows ||
      sp->pixels.size() != static_cast<std::size_t>(item.stride) * static_cast<std::size_t>(item.rows))
    return nullptr;
  return sp;
}

// The render's display list now, as a snapshot.  Call with the mutex held.
bool Snap(Store& s, u32 render, u32 now, i32 width, i32 height, Snapshot& out) noexcept {
  static std::vector<const Sprite*> sources;  // reused; guarded by the store's mutex
  try {
    sprites::BuildDrawList(s, render, now, width, height, out.items, &sources);
    out.handles.resize(sources.size());
    out.seqs.resize(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      out.handles[i] = sources[i]->handle;
      out.seqs[i] = sources[i]->seq;
    }
  } catch (...) {
    out = Snapshot{};
    return false;
  }
  out.render = render;
  out.width = width;
  out.height = height;
  out.valid = true;
  return true;
}

// (from * (255 - w) + to * w + 127) / 255.  The sum stays below 65153, so it
// fits 16 bits, and for such x, x / 255 == (x + 1 + (x >> 8)) >> 8: the loop
// over a frame then vectorises in 16-bit lanes.  Blocks of a fixed 32 bytes,
// which the compiler vectorises where it would not for the open-ended loop.
void MixRow(const u8* __restrict from, u8* __restrict to, std::size_t n, u32 w) noexcept {
  const u16 wf = static_cast<u16>(255 - w), wt = static_cast<u16>(w);
  auto mix = [wf, wt](u8 f, u8 t) {
    const u16 x = static_cast<u16>(f * wf + t * wt + 127);
    return static_cast<u8>((x + 1 + (x >> 8)) >> 8);
  };
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (std::size_t j = i; j < i + 32; ++j) to[j] = mix(from[j], to[j]);
  for (; i < n; ++i) to[i] = mix(from[i], to[i]);
}

}  // namespace

void FramePresented() noexcept {
  i32 w, h;
  ScreenSize(w, h);
  u32 now = QeltimeGetTime();
  Store& s = S();
  std::lock_guard lk(s.m);
  if (s.effect.active && Done(s.effect, now)) End(s);
  if (s.active == 0 || !Snap(s, s.active, now, w, h, s.presented)) s.presented = Snapshot{};
  PruneRetained(s);
}

void BlendInto(u32 now, i32 width, i32 height, u8* rgba) noexcept {
  Store& s = S();
  Effect& e = s.effect;
  if (!e.active) return;
  if (Done(e, now)) {
    End(s);
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (g_fromSerial != g_effectSerial || g_fromWidth != width || g_fromHeight != height) {
    static std::vector<compose::DrawItem> items;  // reused; guarded by the store's mutex
    try {
      items.clear();
      // Placed for another screen size the items could reach past this frame.
      if (e.from.width == width && e.from.height == height) {
        for (std::size_t i = 0; i < e.from.items.size(); ++i) {
          const Sprite* sp = SourceOf(s, e.from, i);
          if (sp == nullptr) continue;
          items.push_back(e.from.items[i]);
          items.back().pixels = sprites::DrawPixels(*sp, items.back());
          sprites::PrepareSampling(*sp, items.back(), width, height);
        }
      }
      g_from.resize(bytes);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory composing an effect");
      return;
    }
    compose::Compose(items, width, height, g_from.data());
    g_fromSerial = g_effectSerial;
    g_fromWidth = width;
    g_fromHeight = height;
  }
  const u8* from = g_from.data();

  const u32 elapsed = Elapsed(e, now);
  if (e.kind == kCrossFade) {
    const u32 w = static_cast<u32>((static_cast<u64>(elapsed) * 255 + e.time / 2) / e.time);
    // Both frames are opaque, so mixing alpha too leaves it 255 and keeps
    // the loop contiguous (vectorised).
    MixRow(from, rgba, bytes, w);
    return;
  }
  const bool horizontal = e.kind == kWipeRight || e.kind == kWipeLeft;
  const u64 extent = static_cast<u64>(horizontal ? width : height);
  const i32 edge = static_cast<i32>(extent * elapsed / e.time);
  // The part still showing "from": [keepL, keepR) x [keepT, keepB).
  i32 keepL = 0, keepR = width, keepT = 0, keepB = height;
  switch (e.kind) {
    case kWipeRight: keepL = edge; break;
    case kWipeLeft: keepR = width - edge; break;
    case kWipeDown: keepT = edge; break;
    default: keepB = height - edge; break;
  }
  if (keepL >= keepR) return;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (i32 y = keepT; y < keepB; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(keepL) * 4;
    std::memcpy(rgba + at, from + at, static_cast<std::size_t>(keepR - keepL) * 4);
  }
}

}  // namespace qel::effect

void QelEffectEx(u32 no, u32 time, u32 param, u32 /*reserved*/) noexcept {
  using namespace qel::effect;
  i32 w, h;
  qel::ScreenSize(w, h);
  const u32 now = QeltimeGetTime();
  const bool known = no <= kWipeUp;
  {
    Store& s = S();
    std::lock_guard lk(s.m);
    End(s);
    // Switched off by the player, or no time: the new picture is there at once.
    if (time == 0 || QelEffectEnableIs() == 0 || s.active == 0) return;
    Effect& e = s.effect;
    if (!(s.presented.valid && s.presented.render == s.active)) {
      // Nothing presented yet on this render: the scene as it is now.
      if (!Snap(s, s.active, now, w, h, e.from)) return;
    } else {
      try {
        e.from = s.presented;
      } catch (...) {
        return;
      }
    }
    e.kind = known ? no : static_cast<u32>(kCrossFade);
    ++g_effectSerial;
    e.start = now;
    e.time = time;
    e.active = true;
  }
  if (!known && !g_unknownLogged.exchange(true, std::memory_order_relaxed))
    QelDebugPrintf(10, 0, "QelEffectEx: effect %u shown as a cross-fade (param %u)", no, param);
}

BOOL QelEffectIs() noexcept {
  const u32 now = QeltimeGetTime();
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard lk(s.m);
  if (s.effect.active && qel::effect::Done(s.effect, now)) qel::effect::End(s);
  return s.effect.active ? TRUE : FALSE;
}
