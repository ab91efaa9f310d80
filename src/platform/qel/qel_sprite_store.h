// The sprite store shared by the sprite, texture and render modules.  One
// mutex guards it; it is always the innermost lock (nothing else is taken
// while it is held), and picture decoding happens outside it.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/qel/compositor.h"
#include "platform/qel/qel_sprite.h"

namespace qel::sprites {

constexpr u32 kNoPlace = 0xFFFFFFFFu;

// A raster effect (qel_fx.cpp): 0 none, 1 running (ramping in over rampTime
// from rampStart), 2 ramping out from `from` of the amplitude.
struct Wave {
  u32 state = 0;
  u32 start = 0;  // the wave's own clock: t = now - start
  u32 rampStart = 0, rampTime = 0;
  float amplitude = 0, period = 0;
  float from = 1;
  i32 priority = 0;  // the screen effect's first priority
};
// The amplitude factor 0..1 at `now`; false once the effect has finished
// (or there is none).
bool WaveFactor(const Wave& w, u32 now, float& factor) noexcept;
// Gives the item the wave at `now`, its rows counted from `top`.
void ApplyWave(const Wave& w, u32 now, i32 top, compose::DrawItem& item) noexcept;

// On its own cache lines: a hit test reads the first two and nothing else.
struct alignas(64) Sprite {
  u32 handle = 0;
  u32 render = 0;
  u32 place = kNoPlace;  // index in Store::places while live
  u64 seq = 0;           // creation order: later sprites are drawn in front of earlier ones of equal priority
  QelSpriteInfo info{};
  std::vector<u32> pixels;  // textureW * textureH; empty for info sprites
  u32 owner = 0;            // transition handle that owns the sprite
  // Bumped by every pixel edit, so that pictures derived from the texture
  // (the blur filter's) are made again.
  u64 version = 0;
  // The blur option's picture of the texture (drawing fills it in).
  mutable compose::BlurCache blur;
  // The premultiplied copy and opacity of what the sprite draws; not used
  // while the texture is locked, as writes through the lock show at once.
  mutable compose::SampleCache sample;
  bool locked = false;  // between QelSpriteLock and QelSpriteUnlock
  Wave wave;            // the sprite's raster effect
};

// What the compositor reads for an item made from the sprite: its texture,
// or the blurred copy the item was made with.
inline const u32* DrawPixels(const Sprite& sp, const compose::DrawItem& item) noexcept {
  return item.blurred && sp.blur.pixels.size() == sp.pixels.size() ? sp.blur.pixels.data() : sp.pixels.data();
}

// Gives an item whose pixels are set (DrawPixels) what the compositor reads
// beside them from the sprite's caches: the premultiplied copy for a sampled
// item and, for one that could hide the frame, whether its texels are opaque.
void PrepareSampling(const Sprite& sp, compose::DrawItem& item, i32 width, i32 height) noexcept;

struct Transition {
  u32 state = kQelTransitionIdle;
  u32 kind = 0;
  u32 start = 0;
  u32 time = 0;
  u32 oldSprite = 0;  // owned
  u32 newSprite = 0;
};

// A display list kept past the moment it was built (the last frame, an
// effect's "from" picture): the items with the sprites they came from, whose
// pixels are looked up again when the list is composed.
struct Snapshot {
  u32 render = 0;
  bool valid = false;
  i32 width = 0, height = 0;  // the frame the items were placed on
  std::vector<compose::DrawItem> items;
  std::vector<u32> handles;  // items[i] came from sprite handles[i] ...
  std::vector<u64> seqs;     // ... created as seqs[i]
  bool Shows(u32 handle) const noexcept;
};

// A scene kept to be composed later (qel::HoldScene): its draw items, made
// to keep reading what they read when it was taken.  A texture an item
// reads is copied out just before its first change while held, and a
// released sprite it shows is retained.
struct HeldScene {
  bool active = false;
  u32 render = 0;
  i32 width = 0, height = 0;
  std::vector<compose::DrawItem> items;
  std::vector<u32> handles;
  std::vector<u64> seqs;
  std::vector<u8> copied;                // items[i] reads copies[i]
  std::vector<std::vector<u32>> copies;  // kept between holds, so their room is reused
  bool Shows(u32 handle) const noexcept;
};

// The full-screen effect (qel_effect.cpp).
struct Effect {
  bool active = false;
  u32 kind = 0;  // EffectKind
  u32 start = 0;
  u32 time = 0;
  Snapshot from;
};

struct Store {
  std::mutex m;
  std::unordered_map<u32, std::unique_ptr<Sprite>> sprites;
  // Every live sprite again, at Sprite::place: a caller that remembers a
  // sprite's place reaches it without hashing (SpritePlacementBatch).  A
  // place is empty (null) once its sprite is gone, and is reused later, so
  // a remembered place is always checked against the handle.
  std::vector<Sprite*> places;
  std::vector<u32> freePlaces;
  std::unordered_map<u32, Transition> transitions;
  std::vector<u32> renders;  // live render handles
  u32 active = 0;
  u32 nextSprite = 1, nextTransition = 1, nextRender = 1;
  u64 nextSeq = 0;
  Snapshot presented;  // the last frame's display list
  Effect effect;
  Wave screenWave;  // the screen's raster effect
  HeldScene held;
  // Released sprites a snapshot still shows; dropped once none does.
  std::vector<std::unique_ptr<Sprite>> retained;
  // The target render list (qel_render_list.cpp), and the sprites it drew
  // onto drawnRender's back buffer since the last presented frame.
  std::vector<u32> renderList, drawnOnTarget;
  u32 drawnRender = 0;
};

Store& S() noexcept;

// The live sprite, or null (logged in debug mode with the caller's name).
Sprite* Find(Store& s, u32 handle, const char* caller) noexcept;

// A sprite description with the creation defaults.
QelSpriteInfo DefaultInfo(i32 w, i32 h, i32 z, u32 kind) noexcept;
// Adds a sprite; returns its handle (0 when out of memory).
u32 Insert(Store& s, std::unique_ptr<Sprite> sprite) noexcept;
// Removes a sprite, whoever owns it (its pixels stay while a snapshot or the
// held scene shows it).
void Erase(Store& s, u32 handle) noexcept;
// Empties the sprite's place; every removal from `sprites` calls it first.
void Unplace(Store& s, Sprite& sprite) noexcept;
// Call before anything changes what a draw item of sp reads: its texels, its
// blurred copy, its render option.  A held scene showing sp copies what it
// reads first (and is lost when that cannot be had).
void BeforeTextureChange(Store& s, const Sprite& sp) noexcept;

// Progress of a transition at `now`, 0..255, and whether it has ended.
u32 TransitionProgress(const Transition& t, u32 now) noexcept;
bool TransitionDone(const Transition& t, u32 now) noexcept;

// The geometry of a sprite's shown rectangle on a frame of width x height;
// false when it has no pixels or misses the frame.
bool ItemOf(const Sprite& sprite, i32 width, i32 height, compose::DrawItem& item);
// The render's visible sprites, back to front.
void SortedDrawable(Store& s, u32 render, std::vector<const Sprite*>& out);

// Draw items of the render's visible sprites on a width x height frame, back
// to front, at time `now`, then those the target render list drew onto it.
// sources, when given, receives the sprite of each item.
void BuildDrawList(Store& s, u32 render, u32 now, i32 width, i32 height, std::vector<compose::DrawItem>& items,
                   std::vector<const Sprite*>* sources = nullptr);

// One sprite of a hit query: its handle and the caller's memo of its place,
// checked and kept up to date like SpritePlacementBatch's hint.
struct HitCandidate {
  u32 sprite = 0;
  u32 hint = 0;
};
// Which candidate screen pixel (x, y) lies on, all tested under one lock
// through their placements as the compositor draws them.  Only shown
// sprites of the active render count (ViewCtrl 1, colour alpha above 0);
// flags 1: not where the texel is fully transparent.  A sprite without
// pixels counts its whole rectangle.  Where several are hit, the one drawn
// in front wins.  The candidate's index, or -1; dead sprites are skipped.
i32 FrontMostHit(std::span<HitCandidate> candidates, i32 x, i32 y, u32 flags) noexcept;

}  // namespace qel::sprites
