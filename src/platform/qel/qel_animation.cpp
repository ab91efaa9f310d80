/*
 * Keeps a table of running animations by handle and derives the cell to show from the clock, not
 * from a per-frame counter, so skipped or late frames don't slow an animation down. The per-frame
 * step reads the clock once, computes each entry's cell from its start time, pace and base cell,
 * and writes the cell's rectangle into the sprite's info. Sprites are referenced by handle and
 * looked up again at each use. An entry whose sprite is gone is dropped when the step, a reset or
 * a pace change next meets it.
 */
#include "platform/qel/qel_animation.h"

#include <mutex>
#include <unordered_map>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/qel/qel_time.h"

namespace qel {
namespace {

struct Animation {
  u32 sprite = 0;
  u32 ms = 0;
  u32 start = 0;     // when baseCell began
  u32 baseCell = 0;  // cell shown at start
};

// Taken before the sprite store's mutex, never while holding it.
struct Table {
  std::mutex m;
  std::unordered_map<u32, Animation> live;
  u32 next = 1;
};

Table& T() noexcept {
  static Table t;
  return t;
}

// The live sprite, without the debug log of a missing one: a released sprite
// is the ordinary end of an animation.
sprites::Sprite* Live(sprites::Store& s, u32 handle) noexcept {
  auto it = s.sprites.find(handle);
  return it == s.sprites.end() ? nullptr : it->second.get();
}

i64 PitchOf(const QelSpriteInfo& in) noexcept { return in.pitchX != 0 ? in.pitchX : in.shownW; }

// Never returns 0, because CellAt takes a remainder by it. A partial cell at the right edge is not
// counted: width 256 with pitch 100 gives 2.
u32 CellCount(const QelSpriteInfo& in) noexcept {
  i64 px = PitchOf(in);
  if (px <= 0) return 1;
  i64 n = static_cast<i64>(in.textureW) / px;
  return n < 1 ? 1u : static_cast<u32>(n);
}

// With base cell 2, 100 ms per cell, 4 cells and 350 ms elapsed, the result is (2 + 3) % 4 = 1. A
// pace of 0 must return before the division.
u32 CellAt(const Animation& a, u32 cells, u32 now) noexcept {
  if (a.ms == 0) return a.baseCell % cells;
  u32 elapsed = now - a.start;  // wraps like the clock
  return static_cast<u32>((a.baseCell + elapsed / a.ms) % cells);
}

// As QelSpriteRectSetPos(cell, 0).
void ShowCell(QelSpriteInfo& in, u32 cell) noexcept {
  // Pitch sets where a cell starts, shownW how wide it is: pitch 40, width 32, cell 2 gives 80 to
  // 112.
  i64 l = static_cast<i64>(cell) * PitchOf(in);
  i64 w = in.shownW, h = in.shownH;
  in.rectL = static_cast<i32>(l);
  in.rectT = 0;
  in.rectR = static_cast<i32>(l + w);
  in.rectB = static_cast<i32>(h);
}

// Under both locks: the cell a is at now, or ends a whose sprite is gone.
bool Apply(sprites::Store& s, const Animation& a, u32 now) noexcept {
  sprites::Sprite* sp = Live(s, a.sprite);
  if (sp == nullptr) return false;
  ShowCell(sp->info, CellAt(a, CellCount(sp->info), now));
  return true;
}

}  // namespace

void AnimationStep() noexcept {
  Table& t = T();
  std::lock_guard lk(t.m);
  if (t.live.empty()) return;
  u32 now = QeltimeGetTime();
  sprites::Store& s = sprites::S();
  std::lock_guard sl(s.m);
  for (auto it = t.live.begin(); it != t.live.end();) {
    if (Apply(s, it->second, now))
      ++it;
    else
      it = t.live.erase(it);
  }
}

u32 AnimationCount() noexcept {
  Table& t = T();
  std::lock_guard lk(t.m);
  return static_cast<u32>(t.live.size());
}

}  // namespace qel

using qel::T;

u32 QelAnimation(u32 sprite, u32 mode, u32 ms) noexcept {
  if (mode != 1) {
    QelDebugPrintf(0, 0, "QelAnimation: mode %u not supported", mode);
    return 0;
  }
  qel::Table& t = T();
  std::lock_guard lk(t.m);
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard sl(s.m);
  if (sprite == 0 || qel::Live(s, sprite) == nullptr) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "QelAnimation: no sprite 0x%08X", sprite);
    return 0;
  }
  // The increment after 0xFFFFFFFF leaves next at 0, and it stays there, so every later call fails
  // here.
  if (t.next == 0) return 0;  // the counter has run out: handles are never reused
  qel::Animation a{sprite, ms, QeltimeGetTime(), 0};
  // An allocation failure must not leave this noexcept function; next is not yet advanced, so no
  // handle is used up.
  try {
    t.live.emplace(t.next, a);
  } catch (...) {
    return 0;
  }
  qel::Apply(s, a, a.start);
  return t.next++;
}

u32 QelAnimationGetTime(u32 animation) noexcept {
  qel::Table& t = T();
  std::lock_guard lk(t.m);
  auto it = t.live.find(animation);
  return it == t.live.end() ? 0 : it->second.ms;
}

void QelAnimationSetTime(u32 animation, u32 ms) noexcept {
  qel::Table& t = T();
  std::lock_guard lk(t.m);
  auto it = t.live.find(animation);
  if (it == t.live.end()) return;
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard sl(s.m);
  qel::sprites::Sprite* sp = qel::Live(s, it->second.sprite);
  if (sp == nullptr) {
    t.live.erase(it);
    return;
  }
  u32 now = QeltimeGetTime();
  qel::Animation& a = it->second;
  // Must run before start and ms are overwritten, as it needs the old pace. At 100 ms per cell,
  // 250 ms in, cell 2 becomes the base and the 50 ms already spent on it are dropped.
  a.baseCell = qel::CellAt(a, qel::CellCount(sp->info), now);
  a.start = now;
  a.ms = ms;
}

void QelAnimationReset(u32 animation) noexcept {
  qel::Table& t = T();
  std::lock_guard lk(t.m);
  auto it = t.live.find(animation);
  if (it == t.live.end()) return;
  qel::Animation& a = it->second;
  a.baseCell = 0;
  a.start = QeltimeGetTime();
  qel::sprites::Store& s = qel::sprites::S();
  std::lock_guard sl(s.m);
  if (!qel::Apply(s, a, a.start)) t.live.erase(it);
}

// The sprite keeps the cell it last showed.
void QelAnimationRelease(u32 animation) noexcept {
  qel::Table& t = T();
  std::lock_guard lk(t.m);
  t.live.erase(animation);
}
