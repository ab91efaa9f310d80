/*
 * Turns each timed operation of a program into offsets on the graphic slot that owns it. The
 * player creates a node, fills in its parameters and updates it once a frame until the update
 * returns false, then frees it. A running node adds its part-way value, worked out afresh from the
 * clock or the seek's position, to the slot's frame offsets. A node that completes adds its final
 * value to the animation offsets instead, so nothing is counted twice. Ending a node early goes
 * straight to that final value.
 */
#include "graphics/animation_nodes.h"

#include <cmath>

#include "graphics/animation.h"
#include "graphics/animation_slot.h"
#include "graphics/easing.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"

namespace {

// Offsets add with wrap-around: a program may push them anywhere.
void Add(i32& to, i32 v) noexcept { to = static_cast<i32>(static_cast<u32>(to) + static_cast<u32>(v)); }
void Add(i16& to, i32 v) noexcept { to = static_cast<i16>(static_cast<u16>(to) + static_cast<u16>(v)); }

// The unsigned difference survives a wrap of the clock: start 0xFFFFFFF0 and now 0x10 give 32.
// Capping at the duration keeps the curves from being asked for a point past their end.
u32 Elapsed(const AnimeNode& n) noexcept {
  const u32 t = QeltimeGetTime() - n.start;
  return t < n.duration ? t : n.duration;
}

// The order of the tests decides when several bits are set, which op 17 allows because it passes
// its operand through unchecked: 3 takes the first branch, 8 falls through to linear.
float Curve(u32 flags, u32 t, u32 d) noexcept {
  if (flags & 2) return AdvEaseLog80(t, d);
  if (flags & 1) return AdvEaseLog55(t, d);
  if (flags & 4) return AdvEaseSine(t, d);
  return AdvEaseLinear(t, d);
}

// trunc(f × p) as a 32-bit value; beyond the range it saturates instead of
// being undefined.
i32 Trunc(float v) noexcept {
  // Written as a negation so that NaN, which fails every comparison, lands here too and gives 0.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<i32>(v);
}

struct Place {
  i32 pos[3];
  float fpos[3];
};

void AddPlace(i32* pos, float* fpos, const Place& v, u32 axes) noexcept {
  for (u32 i = 0; i < axes; ++i) {
    Add(pos[i], v.pos[i]);
    fpos[i] += v.fpos[i];
  }
}

Place Scaled(const AnimeMove& m, float p) noexcept {
  Place v{};
  for (u32 i = 0; i < 3; ++i) {
    v.fpos[i] = m.fd[i] * p;
    v.pos[i] = Trunc(v.fpos[i]);
  }
  return v;
}

// Takes the integers as they are, without the detour through float that Scaled makes.
Place Whole(const AnimeMove& m) noexcept { return {{m.d[0], m.d[1], m.d[2]}, {m.fd[0], m.fd[1], m.fd[2]}}; }

// The changes are totals over the whole duration, reached at p = 1. The mask wraps the table
// index: angle 500 with a change of 24 ends at 524 & 511 = 12. The extra 128 puts y a quarter turn
// ahead of x.
Place CircleAt(const AnimeCircle& c, float p) noexcept {
  const i32 rx = static_cast<i32>(static_cast<u32>(Trunc(static_cast<float>(c.radiusChange[0]) * p)) +
                                  static_cast<u32>(c.radius[0]));
  const u32 ax =
      (static_cast<u32>(Trunc(static_cast<float>(c.angleChange[0]) * p)) + static_cast<u32>(c.angle[0])) & 511;
  const i32 ry = static_cast<i32>(static_cast<u32>(Trunc(static_cast<float>(c.radiusChange[1]) * p)) +
                                  static_cast<u32>(c.radius[1]));
  const u32 ay =
      (static_cast<u32>(Trunc(static_cast<float>(c.angleChange[1]) * p)) + static_cast<u32>(c.angle[1]) + 128) & 511;
  Place v{};
  v.pos[0] = Trunc(static_cast<float>(rx) * SineTable512[ax]);
  v.pos[1] = Trunc(static_cast<float>(ry) * SineTable512[ay]);
  v.fpos[0] = static_cast<float>(v.pos[0]);
  v.fpos[1] = static_cast<float>(v.pos[1]);
  return v;
}

bool SeekArrived(const AnimeSeek& s) noexcept {
  if (Trunc(s.current[0] + 0.5f) == s.target[0] && Trunc(s.current[1] + 0.5f) == s.target[1]) return true;
  // Rounding towards zero can step past a target (negative ones, or 0, 0)
  // without ever meeting it: arrive once the way is gone as well.
  const double gone = std::hypot(static_cast<double>(s.current[0]), static_cast<double>(s.current[1]));
  // Target (-3, 0): after three steps -3 + 0.5 truncates to -2, which misses, but the length 3 has
  // been covered.
  return gone >= std::hypot(static_cast<double>(s.ftarget[0]), static_cast<double>(s.ftarget[1]));
}

// Adds the exact target, not the current position, so rounding gathered over the steps does not
// stay in the result.
void SeekFinish(GraphicSlot* o, const AnimeSeek& s) noexcept {
  if (o == nullptr) return;
  const Place v{{s.target[0], s.target[1], 0}, {s.ftarget[0], s.ftarget[1], 0}};
  AddPlace(o->animeOffsets.pos, o->animeOffsets.fpos, v, 2);
}

}  // namespace

AnimeNode* AdvAnimeNodeNew(AnimeNodeKind kind, u32 duration) noexcept {
  // The zeroing matters: a seek's current position is never set by its creator and must start at
  // 0.
  auto* n = static_cast<AnimeNode*>(QelMemoryAlloc(sizeof(AnimeNode), 1));
  if (n == nullptr) return nullptr;
  n->kind = kind;
  n->start = QeltimeGetTime();
  n->duration = duration != 0 ? duration : 1;
  return n;
}

bool AdvAnimeNodeUpdate(AnimeSlot& anime, AnimeNode& n) noexcept {
  GraphicSlot* o = anime.owner;
  // Waits and seeks come before the owner check, since the program depends on them to go on even
  // without an owner.
  if (n.kind == AnimeNodeKind::Wait) {
    if (n.wait.forever != 0 || QeltimeGetTime() - n.start < n.duration) return true;
    anime.state = kAnimeStateRunning;
    return false;
  }
  if (n.kind == AnimeNodeKind::Seek) {
    AnimeSeek& s = n.seek;
    const u32 now = QeltimeGetTime();
    // One step at most per update: with an interval of 10 and 35 elapsed, the seek still moves
    // once and counts again from now.
    if (now - s.lastStep >= n.duration) {
      s.lastStep = now;
      s.current[0] += s.step[0];
      s.current[1] += s.step[1];
      if (SeekArrived(s)) {
        SeekFinish(o, s);
        anime.state = kAnimeStateRunning;
        return false;
      }
    }
    if (o != nullptr) {
      const Place v{{Trunc(s.current[0]), Trunc(s.current[1]), 0}, {s.current[0], s.current[1], 0}};
      AddPlace(o->frame.motionPos, o->frame.motionFpos, v, 2);
    }
    return true;
  }
  const u32 t = Elapsed(n);
  const bool done = t >= n.duration;
  if (o == nullptr) return !done;
  FrameOffsets& f = o->frame;
  DeltaBlock& a = o->animeOffsets;
  switch (n.kind) {
    case AnimeNodeKind::Move: {
      const Place v = Scaled(n.move, Curve(n.move.curve, t, n.duration));
      // A linear move of 100 over 200 ms gives 25 to the frame at 50 ms; at 200 ms the full 100
      // goes to the animation offsets.
      if (done)
        AddPlace(a.pos, a.fpos, v, 3);
      else
        AddPlace(f.motionPos, f.motionFpos, v, 3);
      break;
    }
    case AnimeNodeKind::Rotate: {
      const Place v = Scaled(n.move, AdvEaseLinear(t, n.duration));
      if (done)
        AddPlace(a.rot, a.frot, v, 3);
      else
        AddPlace(f.motionRot, f.motionFrot, v, 3);
      break;
    }
    case AnimeNodeKind::Scale: {
      // Scales add up rather than multiply: 50 percent at half time contributes 0.25.
      const float v = AdvEaseLinear(t, n.duration) * static_cast<float>(n.scale.percent) / 100.0f;
      if (done) {
        a.scale += v;
      } else {
        f.motionScale[0] += v;
        f.motionScale[1] += v;
      }
      break;
    }
    case AnimeNodeKind::Alpha: {
      const i32 v = Trunc(static_cast<float>(n.alpha.delta) * AdvEaseLinear(t, n.duration));
      Add(done ? a.colour[0] : f.motionColour[0], v);
      break;
    }
    case AnimeNodeKind::Circle: {
      const Place v = CircleAt(n.circle, AdvEaseLinear(t, n.duration));
      // Without keep the last point lasts for this frame only.
      if (done && n.circle.keep != 0)
        AddPlace(a.pos, a.fpos, v, 2);
      else
        AddPlace(f.motionPos, f.motionFpos, v, 2);
      break;
    }
    case AnimeNodeKind::Seek:
    case AnimeNodeKind::Wait: break;
  }
  return !done;
}

void AdvAnimeNodeEnd(AnimeSlot& anime, AnimeNode& n) noexcept {
  GraphicSlot* o = anime.owner;
  if (o == nullptr) return;
  DeltaBlock& a = o->animeOffsets;
  switch (n.kind) {
    case AnimeNodeKind::Move: AddPlace(a.pos, a.fpos, Whole(n.move), 3); break;
    case AnimeNodeKind::Rotate: AddPlace(a.rot, a.frot, Whole(n.move), 3); break;
    case AnimeNodeKind::Scale: a.scale += static_cast<float>(n.scale.percent) / 100.0f; break;
    case AnimeNodeKind::Alpha:
      Add(a.colour[0], n.alpha.delta);
      // Drops the part-way alpha already in the frame, which would otherwise count on top of the
      // whole delta.
      o->frame.motionColour[0] = 0;
      break;
    case AnimeNodeKind::Circle:
      if (n.circle.keep != 0) AddPlace(a.pos, a.fpos, CircleAt(n.circle, 1.0f), 2);
      break;
    case AnimeNodeKind::Seek: SeekFinish(o, n.seek); break;
    case AnimeNodeKind::Wait: break;
  }
}
