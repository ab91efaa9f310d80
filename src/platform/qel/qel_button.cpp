// Button objects.  Each object keeps its registered sprites in two parallel
// lists: the hit candidates the sprite store tests under one lock, and what
// the object knows of each (reaction, enabled, base cell, the look shown).
// A report is worked out once per frame and kept; the hover and press state
// between frames is one sprite each.  Looks are set only when they change,
// so a frame where nothing moves costs one lock on the sprite store per
// object, and none when the mouse is outside the screen.
#include "platform/qel/qel_button.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_sprite_store.h"

namespace qel {
namespace {

constexpr u32 kClickKeys = kQelKeyClick | kQelKeyTap;
// The look a sprite shows: s of cell (0, base + s).
constexpr u32 kNormal = 0, kHover = 1, kPressed = 2;
// No look applied by us that we can count on (a disabled sprite's cell is
// the engine's).
constexpr u32 kUnknownLook = 0xFFFFFFFFu;

struct Entry {
  u32 reaction = 0;
  bool enabled = true;
  u32 base = 0;
  u32 look = kNormal;  // s last shown; a new entry is taken to show its base cell
};

struct Object {
  u32 handle = 0;
  u32 sound1 = 0, sound2 = 0;
  std::vector<sprites::HitCandidate> hits;  // hits[i] and entries[i]: one registered sprite
  std::vector<Entry> entries;
  u32 hovered = 0;  // the enabled sprite under the mouse at the last report
  u32 pressed = 0;  // the sprite a held press began on
  u32 forced = 0;   // QelButtonSetReaction's sprite, for the next report
  bool clickSound = false;  // sound2 was started by a click
  bool reported = false;
  u64 reportFrame = 0;
  QelButtonReaction report{};
};

struct Buttons {
  std::mutex m;
  std::vector<std::unique_ptr<Object>> objects;  // by ascending handle
  u32 next = 1;
  u32 onRelease = 0;
};

Buttons& B() {
  static Buttons& b = *new Buttons;  // outlives static destructors of other modules
  return b;
}

Object* FindObject(Buttons& b, u32 handle, const char* caller) {
  auto it = std::lower_bound(b.objects.begin(), b.objects.end(), handle,
                             [](const std::unique_ptr<Object>& o, u32 h) { return o->handle < h; });
  if (handle != 0 && it != b.objects.end() && (*it)->handle == handle) return it->get();
  if (QelDebugIs()) QelDebugPrintf(0, 0, "%s: no button object 0x%08X", caller, handle);
  return nullptr;
}

// The entry of a registered sprite, or -1.
i32 IndexOf(const Object& o, u32 sprite) {
  if (sprite == 0) return -1;
  for (std::size_t i = 0; i < o.hits.size(); ++i)
    if (o.hits[i].sprite == sprite) return static_cast<i32>(i);
  return -1;
}

// Shows look s on a sprite: cell (0, base + s) when it lies inside the
// texture, else the base cell.
void ShowLook(u32 sprite, Entry& e, u32 s) {
  QelSpriteInfo info;
  if (!QelSpriteGetInfo(sprite, &info)) return;
  const i64 h = info.shownH, pitch = info.pitchY != 0 ? info.pitchY : h;
  const i64 cell = i64{e.base} + s;
  const bool inside = h > 0 && cell * pitch + h <= i64{info.textureH};
  QelSpriteRectSetPos(sprite, 0, static_cast<i32>(inside ? cell : e.base));
  e.look = s;
}

// The look a registered sprite should show now.
u32 WantedLook(const Object& o, u32 sprite, const Entry& e, u32 underMouse) {
  if (sprite == o.pressed) return sprite == underMouse ? kPressed : kNormal;
  if (sprite == underMouse && e.reaction != 1 && o.pressed == 0) return kHover;
  return kNormal;
}

void UpdateLook(Object& o, u32 sprite, u32 underMouse) {
  const i32 i = IndexOf(o, sprite);
  if (i < 0) return;
  Entry& e = o.entries[static_cast<std::size_t>(i)];
  if (!e.enabled) return;
  const u32 want = WantedLook(o, sprite, e, underMouse);
  if (want != e.look) ShowLook(sprite, e, want);
}

bool ClicksOnPress(const Buttons& b, const Object& o, u32 sprite) {
  if (b.onRelease == 0) return true;
  const i32 i = IndexOf(o, sprite);
  return i >= 0 && o.entries[static_cast<std::size_t>(i)].reaction == 2;
}

void Play(u32 sound) {
  if (sound != 0) QelSoundPlay(sound, 0);
}

// This frame's report, from the input as it reads now.
void Update(Buttons& b, Object& o) {
  const InputSnapshot in = InputRead();
  const u32 down = in.push & kClickKeys, up = in.pull & kClickKeys, held = in.on & kClickKeys;

  // The front-most registered sprite under the mouse; a disabled one there
  // hides those behind it, as it is drawn over them.
  u32 underMouse = 0;
  const i32 hit = sprites::FrontMostHit(o.hits, in.mouseX, in.mouseY, 1);
  if (hit >= 0 && o.entries[static_cast<std::size_t>(hit)].enabled)
    underMouse = o.hits[static_cast<std::size_t>(hit)].sprite;

  const u32 hoveredBefore = o.hovered, pressedBefore = o.pressed;
  u32 clicked = 0;
  auto release = [&] {
    if (o.pressed != 0 && !ClicksOnPress(b, o, o.pressed) && o.pressed == underMouse && clicked == 0)
      clicked = o.pressed;
    o.pressed = 0;
  };
  auto press = [&] {
    o.pressed = underMouse;
    if (underMouse != 0 && ClicksOnPress(b, o, underMouse) && clicked == 0) clicked = underMouse;
  };
  // A press whose release came while the object was not asked.
  if (o.pressed != 0 && held == 0 && up == 0) o.pressed = 0;
  // Key up and down in one frame: still held means up came first (a
  // release, then a new press); not held, a press and its release.
  if (up != 0 && (held != 0 || down == 0)) release();
  if (down != 0) press();
  if (up != 0 && held == 0 && down != 0) release();

  if (o.forced != 0) {
    if (IndexOf(o, o.forced) >= 0) clicked = o.forced;
    o.forced = 0;
  }

  // Only the sprites that were or are hovered or pressed can change look.
  for (u32 sprite : {hoveredBefore, pressedBefore, underMouse, o.pressed}) UpdateLook(o, sprite, underMouse);

  if (underMouse != 0 && underMouse != hoveredBefore) Play(o.sound1);
  o.hovered = underMouse;
  if (clicked != 0) {
    Play(o.sound2);
    o.clickSound = o.sound2 != 0;
  }
  o.report = {.clicked = clicked,
              .underMouse = underMouse,
              .inputTaken = o.pressed != 0 && held != 0 && clicked == 0 ? 1u : 0u};
}

// Runs fn(object, entry index) on a registered sprite of a live object.
template <typename Fn>
void WithEntry(u32 obj, u32 sprite, const char* caller, Fn&& fn) {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  Object* o = FindObject(b, obj, caller);
  if (o == nullptr) return;
  const i32 i = IndexOf(*o, sprite);
  if (i >= 0) fn(*o, static_cast<std::size_t>(i));
}

}  // namespace

void ButtonReset() noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  b.objects.clear();
  b.onRelease = 0;
}

u32 ButtonLiveCount() noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  return static_cast<u32>(b.objects.size());
}

u32 ButtonEntryCount(u32 obj) noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  const Object* o = FindObject(b, obj, "ButtonEntryCount");
  return o != nullptr ? static_cast<u32>(o->hits.size()) : 0;
}

}  // namespace qel

using qel::B;
using qel::Buttons;
using qel::FindObject;
using qel::Object;

u32 QelButtonCreateEx(u32 sound1, u32 sound2, u32) noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  try {
    auto o = std::make_unique<Object>();
    o->handle = b.next;
    o->sound1 = sound1;
    o->sound2 = sound2;
    b.objects.push_back(std::move(o));
  } catch (...) {
    QelDebugPrintf(0, 0, "QelButtonCreateEx: out of memory");
    return 0;
  }
  // Handles only grow, so the list stays sorted; after four billion
  // objects the count starts again above 0.
  const u32 handle = b.next++;
  if (b.next == 0) b.next = 1;
  return handle;
}

BOOL QelButtonEntry(u32 obj, u32 sprite) noexcept { return QelButtonEntryEx(obj, sprite, 0); }

BOOL QelButtonEntryEx(u32 obj, u32 sprite, u32 reaction) noexcept {
  if (!qel::SpriteAlive(sprite)) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "QelButtonEntryEx: no sprite 0x%08X", sprite);
    return FALSE;
  }
  Buttons& b = B();
  std::lock_guard lk(b.m);
  Object* o = FindObject(b, obj, "QelButtonEntryEx");
  if (o == nullptr) return FALSE;
  reaction = reaction <= 2 ? reaction : 0;
  if (const i32 i = qel::IndexOf(*o, sprite); i >= 0) {
    o->entries[static_cast<std::size_t>(i)].reaction = reaction;
    return TRUE;
  }
  try {
    o->hits.reserve(o->hits.size() + 1);
    o->entries.reserve(o->entries.size() + 1);
  } catch (...) {
    QelDebugPrintf(0, 0, "QelButtonEntryEx: out of memory");
    return FALSE;
  }
  o->hits.push_back({.sprite = sprite, .hint = 0});
  o->entries.push_back({.reaction = reaction});
  return TRUE;
}

void QelButtonDelete(u32 obj, u32 sprite) noexcept {
  qel::WithEntry(obj, sprite, "QelButtonDelete", [&](Object& o, std::size_t i) {
    o.hits.erase(o.hits.begin() + static_cast<std::ptrdiff_t>(i));
    o.entries.erase(o.entries.begin() + static_cast<std::ptrdiff_t>(i));
    if (o.hovered == sprite) o.hovered = 0;
    if (o.pressed == sprite) o.pressed = 0;
    if (o.forced == sprite) o.forced = 0;
  });
}

void QelButtonRelease(u32 obj) noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  if (FindObject(b, obj, "QelButtonRelease") == nullptr) return;
  std::erase_if(b.objects, [obj](const std::unique_ptr<Object>& o) { return o->handle == obj; });
}

u32 QelButtonGetReaction(u32 obj, QelButtonReaction* r) noexcept {
  QelButtonReaction report{};
  {
    Buttons& b = B();
    std::lock_guard lk(b.m);
    if (Object* o = FindObject(b, obj, "QelButtonGetReaction")) {
      const u64 frame = qel::FrameNumber();
      if (!o->reported || o->reportFrame != frame) {
        qel::Update(b, *o);
        o->reported = true;
        o->reportFrame = frame;
      }
      report = o->report;
    }
  }
  if (r != nullptr) *r = report;
  return report.clicked;
}

BOOL QelButtonHitTest(u32 obj, i32 x, i32 y) noexcept { return QelButtonGetHitSprite(obj, x, y) != 0 ? TRUE : FALSE; }

u32 QelButtonGetHitSprite(u32 obj, i32 x, i32 y) noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  Object* o = FindObject(b, obj, "QelButtonGetHitSprite");
  if (o == nullptr) return 0;
  const i32 hit = qel::sprites::FrontMostHit(o->hits, x, y, 1);
  return hit >= 0 ? o->hits[static_cast<std::size_t>(hit)].sprite : 0;
}

void QelButtonSetReaction(u32 obj, u32 sprite) noexcept {
  qel::WithEntry(obj, sprite, "QelButtonSetReaction", [&](Object& o, std::size_t) { o.forced = sprite; });
}

void QelButtonCtrl(u32 obj, u32 sprite, u32 state) noexcept {
  qel::WithEntry(obj, sprite, "QelButtonCtrl", [&](Object& o, std::size_t i) {
    qel::Entry& e = o.entries[i];
    const bool enable = state != 0;
    if (enable == e.enabled) return;
    e.enabled = enable;
    if (!enable) {
      // Its cell is the engine's from now on.
      if (o.pressed == sprite) o.pressed = 0;
      if (o.hovered == sprite) o.hovered = 0;
      e.look = qel::kUnknownLook;
      return;
    }
    qel::ShowLook(sprite, e, qel::kNormal);
  });
}

void QelButtonSetPos(u32 obj, u32 sprite, u32 frame) noexcept {
  qel::WithEntry(obj, sprite, "QelButtonSetPos", [&](Object& o, std::size_t i) {
    qel::Entry& e = o.entries[i];
    e.base = frame;
    if (e.enabled) qel::ShowLook(sprite, e, e.look);
  });
}

void QelButtonReset(u32 obj, u32 sprite) noexcept {
  qel::WithEntry(obj, sprite, "QelButtonReset", [&](Object& o, std::size_t i) {
    if (o.pressed == sprite) o.pressed = 0;
    qel::Entry& e = o.entries[i];
    if (e.enabled) qel::ShowLook(sprite, e, qel::kNormal);
  });
}

void QelButtonMode(u32 onRelease) noexcept {
  Buttons& b = B();
  std::lock_guard lk(b.m);
  b.onRelease = onRelease != 0 ? 1 : 0;
}

u32 QelButtonIsProcessing(u32 obj) noexcept {
  u32 sound = 0;
  {
    Buttons& b = B();
    std::lock_guard lk(b.m);
    Object* o = FindObject(b, obj, "QelButtonIsProcessing");
    if (o == nullptr) return 0;
    // Held as the player holds it, whatever QelInputClear hid this frame.
    if (o->pressed != 0 && (qel::InputRead().onEx & qel::kClickKeys) != 0) return 1;
    if (!o->clickSound) return 0;
    sound = o->sound2;
  }
  return QelSoundPlayIs(sound) != 0 ? 1 : 0;
}
