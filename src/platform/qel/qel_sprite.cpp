// The sprite store: creation and release, placement and look, the sprite
// description, transitions, and the draw list the compositor is fed.
#include "platform/qel/qel_sprite.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"

namespace qel::sprites {

// Hands out the one store that every entry point here works on. The first call builds it, and C++
// makes that construction thread-safe, but not the use of the members afterwards, so callers hold
// s.m while they read or change them.
Store& S() noexcept {
  static Store& store = *new Store;  // outlives static destructors of other modules
  return store;
}

// Handle 0 counts as unknown, like a released one, and the miss is logged only while debugging is
// on. The returned pointer is good only while the mutex is held, because a later Erase can destroy
// the sprite.
Sprite* Find(Store& s, u32 handle, const char* caller) noexcept {
  if (handle != 0) {
    auto it = s.sprites.find(handle);
    if (it != s.sprites.end()) return it->second.get();
  }
  if (QelDebugIs()) QelDebugPrintf(0, 0, "%s: no sprite 0x%08X", caller, handle);
  return nullptr;
}

// The value-initialised fields stay 0, and shown is one of them, so a new sprite is not drawn
// until QelSpriteViewCtrl or QelSpriteSetInfo shows it. The rectangle starts as the whole texture
// and the colour is opaque white.
QelSpriteInfo DefaultInfo(i32 w, i32 h, i32 z, u32 kind) noexcept {
  QelSpriteInfo info{};
  info.colour = 0xFFFFFFFFu;
  info.textureW = info.shownW = static_cast<u32>(w);
  info.textureH = info.shownH = static_cast<u32>(h);
  info.priority = z;
  info.scaleX = info.scaleY = 1.0f;
  info.renderMode = kQelRenderNormal;
  info.rectR = w;
  info.rectB = h;
  info.kind = kind;
  return info;
}

// Takes ownership and returns the new handle, or 0 when memory runs out, in which case the sprite
// is destroyed. Handles skip 0 because 0 means "no sprite" throughout. Call with the mutex held.
u32 Insert(Store& s, std::unique_ptr<Sprite> sprite) noexcept {
  u32 handle = s.nextSprite++;
  if (s.nextSprite == 0) s.nextSprite = 1;  // after four billion sprites
  sprite->handle = handle;
  sprite->seq = s.nextSeq++;
  // Taken before the move below, which leaves the unique_ptr empty.
  Sprite* sp = sprite.get();
  try {
    // A free place first, so that a sprite in the map always has one.
    if (s.freePlaces.empty()) {
      s.places.push_back(nullptr);
      s.freePlaces.reserve(s.places.capacity());  // so that Unplace never allocates
      s.freePlaces.push_back(static_cast<u32>(s.places.size() - 1));
    }
    s.sprites.emplace(handle, std::move(sprite));
  } catch (...) {
    return 0;
  }
  // The place leaves the free list only after the map owns the sprite, so a throwing emplace
  // leaves it there for the next call.
  sp->place = s.freePlaces.back();
  s.freePlaces.pop_back();
  s.places[sp->place] = sp;
  return handle;
}

// Frees the slot only if it really points at this sprite, so a sprite without a place passes
// through unharmed. Clearing the slot makes old hints to it read null, which sends their holders
// back to a lookup by handle.
void Unplace(Store& s, Sprite& sprite) noexcept {
  if (sprite.place >= s.places.size() || s.places[sprite.place] != &sprite) return;
  s.places[sprite.place] = nullptr;
  try {
    s.freePlaces.push_back(sprite.place);  // has room unless a reserve failed; then the place is not reused
  } catch (...) {
  }
  sprite.place = kNoPlace;
}

// Removes the sprite whoever owns it; ReleaseLocked and ReleaseOwned check the owner before they
// call this. The place goes first, so that no hint can reach a sprite that is only being retained
// for its pixels.
void Erase(Store& s, u32 handle) noexcept {
  auto it = s.sprites.find(handle);
  if (it == s.sprites.end()) return;
  Unplace(s, *it->second);
  // A sprite the last frame or a running effect's "from" picture still shows
  // keeps its pixels until they no longer need it.
  if (s.presented.Shows(handle) || (s.effect.active && s.effect.from.Shows(handle)) ||
      (s.held.active && s.held.Shows(handle))) {
    try {
      s.retained.push_back(std::move(it->second));
    } catch (...) {
    }
  }
  // After a successful move the entry holds a null pointer, and this drops just the entry.
  // Otherwise the sprite and its pixels are destroyed here.
  s.sprites.erase(it);
}

bool Snapshot::Shows(u32 handle) const noexcept {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

bool HeldScene::Shows(u32 handle) const noexcept {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Held items point straight into sprite memory. Call this with the mutex held and before the
// pixels change, so that the held scene gets its own copy of the old contents. An item with stride
// 640 and 480 rows copies 307200 words.
void BeforeTextureChange(Store& s, const Sprite& sp) noexcept {
  HeldScene& h = s.held;
  if (!h.active) return;
  for (std::size_t i = 0; i < h.items.size(); ++i) {
    // An item copied once is skipped from then on, so the held scene keeps the contents from
    // before the first change and later changes cost no further copy.
    if (h.handles[i] != sp.handle || h.seqs[i] != sp.seq || h.copied[i] != 0) continue;
    compose::DrawItem& item = h.items[i];
    const std::size_t n = static_cast<std::size_t>(item.stride) * static_cast<std::size_t>(item.rows);
    try {
      h.copies[i].assign(item.pixels, item.pixels + n);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory keeping a held scene");
      // The item still points at pixels that are about to change, so the whole held scene is given
      // up rather than shown with wrong contents.
      h.active = false;
      return;
    }
    item.pixels = h.copies[i].data();
    h.copied[i] = 1;
  }
}

// The subtraction wraps modulo 2^32 and is then read as signed, so a timer overflow does no harm:
// start 0xFFFFFFF0 and now 0x10 give 32 elapsed. A start still in the future gives a negative
// value and is not done. A time of 0 is done at once.
bool TransitionDone(const Transition& t, u32 now) noexcept {
  return t.time == 0 || static_cast<i32>(now - t.start) >= static_cast<i64>(t.time);
}

// Maps elapsed time to 0..255, rounded to nearest by adding half the duration. With time 1000, 500
// elapsed gives (127500 + 500) / 1000 = 128. Rounding can reach 255 just before TransitionDone
// agrees, as at 999 of 1000.
u32 TransitionProgress(const Transition& t, u32 now) noexcept {
  if (t.time == 0) return 255;
  i64 elapsed = static_cast<i32>(now - t.start);
  if (elapsed <= 0) return 0;
  if (elapsed >= t.time) return 255;
  return static_cast<u32>((static_cast<u64>(elapsed) * 255 + t.time / 2) / t.time);
}

namespace {
// Where a sprite's shown rectangle goes, whether it has pixels or not.
bool PlaceOf(const Sprite& sp, i32 width, i32 height, compose::DrawItem& item) {
  const QelSpriteInfo& in = sp.info;
  // The item borrows the pixels instead of copying them, so it is valid only while the sprite
  // lives and its buffer stays put. Erase retains sprites and BeforeTextureChange copies pixels
  // for this reason.
  item.pixels = sp.pixels.data();
  item.stride = static_cast<i32>(in.textureW);
  item.rows = static_cast<i32>(in.textureH);
  item.srcL = in.rectL;
  item.srcT = in.rectT;
  item.srcR = in.rectR;
  item.srcB = in.rectB;
  item.colour = in.colour;
  item.blend = compose::BlendOfRenderMode(in.renderMode);
  compose::Placement p;
  // Widened to double before the offset is added, since a float sum would drop fractions at large
  // values: 0.5 + 16777216 keeps its half only in double.
  p.x = double{in.x} + in.offsetX;
  p.y = double{in.y} + in.offsetY;
  p.pivotX = in.centreX;
  p.pivotY = in.centreY;
  p.scaleX = in.scaleX;
  p.scaleY = in.scaleY;
  p.rotX = in.rotX;
  p.rotY = in.rotY;
  p.rotZ = in.rotZ;
  return compose::Place(p, width, height, item);
}
}  // namespace

// Where a sprite's shown rectangle goes, for the compositor and hit tests.
bool ItemOf(const Sprite& sp, i32 width, i32 height, compose::DrawItem& item) {
  // Refuses a sprite without pixels before placing it. HitLocked goes to PlaceOf directly when the
  // bare rectangle is enough.
  return !sp.pixels.empty() && PlaceOf(sp, width, height, item);
}

// Attaches what the compositor can reuse between frames, from the cache in sp.sample. Both fields
// are reset first, so a locked sprite leaves with neither and is sampled from its plain pixels.
void PrepareSampling(const Sprite& sp, compose::DrawItem& item, i32 width, i32 height) noexcept {
  item.premultiplied = nullptr;
  item.opaque = false;
  if (sp.locked) return;
  const bool fromBlur = item.blurred && item.pixels == sp.blur.pixels.data();
  // The address alone cannot tell new contents from old ones in the same buffer, so the key also
  // carries a version. Blurred pixels are keyed by the blur's own version and radius, the sprite's
  // own pixels by its version and radius 0.
  const compose::SourceKey key{item.pixels, static_cast<std::size_t>(item.stride) * static_cast<std::size_t>(item.rows),
                               fromBlur ? sp.blur.version : sp.version, fromBlur ? sp.blur.radius : 0};
  if (item.affine) item.premultiplied = compose::Premultiplied(sp.sample, key, item.filter);
  // The opacity question is put only for an item that HidesFrame accepts, which spares the others
  // the check.
  if (compose::HidesFrame(item, width, height)) item.opaque = compose::Opaque(sp.sample, key);
}

namespace {
// The top byte of colour is the alpha, and at 0 nothing would be visible. Description-only sprites
// have no pixels and drop out here too.
bool Drawable(const Sprite& sp) {
  return sp.info.shown != 0 && (sp.info.colour >> 24) != 0 && !sp.pixels.empty();
}

// Back to front: larger priority first; equal priorities by creation.
bool DrawnBefore(const Sprite* a, const Sprite* b) {
  // Each sprite has its own seq, so no two compare equal and the unstable std::sort still gives
  // one fixed order. Priorities 10, 5, 5 with seq 3, 7, 4 are drawn as seq 3, 4, 7, the last one
  // in front.
  return a->info.priority != b->info.priority ? a->info.priority > b->info.priority : a->seq < b->seq;
}
}  // namespace

// Fills out with borrowed pointers, good only while the mutex is held. Growing the vector can
// throw, which a noexcept caller has to catch.
void SortedDrawable(Store& s, u32 render, std::vector<const Sprite*>& out) {
  out.clear();
  for (auto& [handle, sp] : s.sprites)
    if (sp->render == render && Drawable(*sp)) out.push_back(sp.get());
  std::sort(out.begin(), out.end(), DrawnBefore);
}

// Turns the sprites of one render target into compositor items, back to front. Call with the mutex
// held. When sources is given it runs parallel to items: a sprite that is skipped adds to neither,
// so equal indexes belong together.
void BuildDrawList(Store& s, u32 render, u32 now, i32 width, i32 height, std::vector<compose::DrawItem>& items,
                   std::vector<const Sprite*>* sources) {
  items.clear();
  if (sources != nullptr) sources->clear();
  static std::vector<const Sprite*> order;  // reused; guarded by the store's mutex
  SortedDrawable(s, render, order);
  // Transition opacities, multiplied when a sprite takes part in several.
  std::unordered_map<u32, u32> factors;
  for (auto& [handle, t] : s.transitions) {
    // A finished transition still counts until it is cancelled. Its progress stays at 255, so a
    // cross-faded old sprite remains invisible instead of coming back at full opacity.
    if (t.state == kQelTransitionIdle) continue;
    u32 p = TransitionProgress(t, now);
    auto scale = [&](u32 sprite, u32 f) {
      if (sprite == 0) return;
      // Starts at 255 only on the sprite's first transition; on later ones emplace finds the
      // existing factor and the product goes on from there.
      auto [it, fresh] = factors.emplace(sprite, 255);
      it->second = compose::Mul255(it->second, f);
    };
    // Kind 0 is a cross-fade: at progress 64 the old sprite gets 191 and the new one 64. With
    // other kinds the old sprite keeps its opacity while the new one fades in.
    if (t.kind == 0) scale(t.oldSprite, 255 - p);
    scale(t.newSprite, p);
  }
  items.reserve(order.size());
  auto draw = [&](const Sprite* sp) {
    compose::DrawItem item;
    if (!ItemOf(*sp, width, height, item)) return;
    const compose::OptionEffect option = compose::EffectOfOption(sp->info.option);
    item.filter = option.filter;
    if (option.blurRadius > 0) {
      const u32* blurred =
          compose::Blurred(sp->blur, item.pixels, item.stride, item.rows, sp->version, option.blurRadius);
      // If no blurred picture comes back, the sprite is drawn sharp. The flag has to be set
      // together with the pointer, because PrepareSampling uses both to choose its cache key.
      if (blurred != nullptr) item.pixels = blurred, item.blurred = true;
    }
    auto f = factors.find(sp->handle);
    item.factor = f == factors.end() ? 255 : f->second;
    if (item.factor == 0) return;
    // The sprite's own wave counts rows from its top; the screen's from the
    // frame's, over the sprites at its priority and behind.
    if (sp->wave.state != 0)
      ApplyWave(sp->wave, now, item.affine ? item.boxT : item.dy, item);
    else if (s.screenWave.state != 0 && sp->info.priority >= s.screenWave.priority)
      ApplyWave(s.screenWave, now, 0, item);
    // Has to come after the blur and the waves, because the cache key is built from the item's
    // final pixel pointer and the checks look at the item as it will be drawn.
    PrepareSampling(*sp, item, width, height);
    items.push_back(item);
    if (sources != nullptr) sources->push_back(sp);
  };
  for (const Sprite* sp : order) draw(sp);
  // Sprites drawn onto the target go in after the sorted ones, so they lie in front of them in the
  // order they were listed, whatever their priority or shown flag. They are looked up by handle,
  // so one released meanwhile is skipped.
  if (s.drawnRender != render) return;
  for (u32 handle : s.drawnOnTarget) {
    auto it = s.sprites.find(handle);
    if (it != s.sprites.end() && (it->second->info.colour >> 24) != 0) draw(it->second.get());
  }
}

}  // namespace qel::sprites

using qel::sprites::Find;
using qel::sprites::S;
using qel::sprites::Sprite;
using qel::sprites::Store;

namespace {

// Runs fn(sprite) on a live sprite under the store's mutex.
template <typename Fn>
void With(u32 handle, const char* caller, Fn&& fn) noexcept {
  // The sprite pointer is valid only inside fn, which runs with the lock held. For an unknown
  // handle fn does not run, so the getters below return the defaults they set beforehand. An
  // exception leaving fn would end the program, since this is noexcept.
  Store& s = S();
  std::lock_guard lk(s.m);
  if (Sprite* sp = Find(s, handle, caller)) fn(*sp);
}

// The limit of 16384 a side keeps w * h at or below 268435456, which still fits an i32. Callers
// pass min 1 where pixels are needed and 0 where only a description is made.
bool SizeOk(i32 w, i32 h, i32 min) { return w >= min && h >= min && w <= 16384 && h <= 16384; }

// The shown size follows the rectangle; a reversed rectangle shows nothing.
void SetRectWords(QelSpriteInfo& in, i32 l, i32 t, i32 r, i32 b) {
  // Left and top win: l = 10 with r = 4 stores rectR = 10 and a shown width of 0. The differences
  // are taken in 64 bits, because an extreme rectangle such as -2147483648 to 2147483647 is
  // 4294967295 wide, which fits only the unsigned result.
  in.rectL = l;
  in.rectT = t;
  in.rectR = std::max(l, r);
  in.rectB = std::max(t, b);
  in.shownW = static_cast<u32>(static_cast<i64>(in.rectR) - l);
  in.shownH = static_cast<u32>(static_cast<i64>(in.rectB) - t);
}

i32 ClampToI32(i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// The texture rectangle clamped into the texture.
void ClampRect(const QelSpriteInfo& in, i32& l, i32& t, i32& r, i32& b) {
  i32 w = static_cast<i32>(in.textureW), h = static_cast<i32>(in.textureH);
  // The left edge is clamped first and then bounds the right one, so 0 <= l <= r <= w holds
  // afterwards. In a texture 200 wide, 50..300 becomes 50..200 and 250..300 becomes the empty
  // 200..200.
  l = std::clamp(in.rectL, 0, w);
  r = std::clamp(in.rectR, l, w);
  t = std::clamp(in.rectT, 0, h);
  b = std::clamp(in.rectB, t, h);
}

// The pixels must number w * h, or none for a description-only sprite, because later code finds
// rows by the texture width. The sprite is built before the lock is taken. Render 0 stands for the
// active one, which is read under the lock.
u32 NewSprite(u32 render, i32 w, i32 h, i32 z, u32 kind, std::vector<u32>&& pixels, const char* caller) {
  Store& s = S();
  auto sp = std::make_unique<Sprite>();
  sp->info = qel::sprites::DefaultInfo(w, h, z, kind);
  sp->pixels = std::move(pixels);
  std::lock_guard lk(s.m);
  sp->render = render != 0 ? render : s.active;
  u32 handle = qel::sprites::Insert(s, std::move(sp));
  if (handle == 0) QelDebugPrintf(0, 0, "%s: out of memory", caller);
  return handle;
}

// Releases a sprite unless a transition owns it.  Call with the mutex held.
void ReleaseLocked(Store& s, u32 sprite, const char* caller) {
  Sprite* sp = Find(s, sprite, caller);
  if (sp == nullptr) return;
  // A sprite that serves as a transition's old picture is left alone here. ReleaseOwned erases it
  // when the transition is cancelled, released or given another old sprite.
  if (sp->owner != 0) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "%s: sprite 0x%08X belongs to a transition", caller, sprite);
    return;
  }
  qel::sprites::Erase(s, sprite);
}

// Releases the old sprite a transition holds.
void ReleaseOwned(Store& s, u32 handle, qel::sprites::Transition& t) {
  if (t.oldSprite != 0) {
    // Looked up directly rather than with Find, because the sprite being gone is no error here.
    // The owner check protects a sprite that another transition has taken over since. The new
    // sprite is only forgotten, not released.
    auto it = s.sprites.find(t.oldSprite);
    if (it != s.sprites.end() && it->second->owner == handle) qel::sprites::Erase(s, t.oldSprite);
  }
  t.oldSprite = 0;
  t.newSprite = 0;
}

}  // namespace

// ---- creation and release -------------------------------------------------

u32 QelSpriteCreate(u32 render, i32 w, i32 h, i32 z) noexcept {
  if (!SizeOk(w, h, 1)) {
    QelDebugPrintf(0, 0, "QelSpriteCreate: bad size %d x %d", w, h);
    return 0;
  }
  std::vector<u32> pixels;
  try {
    // Zero words have alpha 0, so the picture starts fully transparent.
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  } catch (...) {
    QelDebugPrintf(0, 0, "QelSpriteCreate: out of memory for %d x %d", w, h);
    return 0;
  }
  return NewSprite(render, w, h, z, kQelSpritePixels, std::move(pixels), "QelSpriteCreate");
}

u32 QelSpriteLoad(u32 render, const char* path, i32 z) noexcept {
  qel::LoadedPicture picture;
  if (!qel::LoadPicture(path, picture, false)) return 0;
  // The size has to be read here, before the pixels are moved out of the picture.
  i32 w = picture.image.width, h = picture.image.height;
  u32 sprite = NewSprite(render, w, h, z, kQelSpritePixels, std::move(picture.image.pixels), "QelSpriteLoad");
  if (sprite == 0) return 0;
  // This takes the lock a second time, after the sprite is already in the store. That shows
  // nothing at a wrong position, because a new sprite is still hidden.
  With(sprite, "QelSpriteLoad", [&](Sprite& sp) {
    sp.info.x = picture.x;
    sp.info.y = picture.y;
    if (picture.cellW > 0 && picture.cellH > 0) SetRectWords(sp.info, 0, 0, picture.cellW, picture.cellH);
  });
  return sprite;
}

// With a path, the picture's size replaces w and h; without one, sizes down to 0 are accepted. The
// sprite gets no pixels, so it is never drawn from the list and serves as a description. If
// creation fails, the lookup of handle 0 finds nothing and 0 is returned.
u32 QelSpriteInfoCreate(const char* pathOrNull, i32 w, i32 h, i32 z) noexcept {
  float x = 0, y = 0;
  i32 cellW = 0, cellH = 0;
  if (pathOrNull != nullptr) {
    qel::LoadedPicture picture;
    if (!qel::LoadPicture(pathOrNull, picture, true)) return 0;
    w = picture.image.width;
    h = picture.image.height;
    x = picture.x;
    y = picture.y;
    cellW = picture.cellW;
    cellH = picture.cellH;
  } else if (!SizeOk(w, h, 0)) {
    QelDebugPrintf(0, 0, "QelSpriteInfoCreate: bad size %d x %d", w, h);
    return 0;
  }
  u32 sprite = NewSprite(0, w, h, z, kQelSpriteInfoOnly, {}, "QelSpriteInfoCreate");
  With(sprite, "QelSpriteInfoCreate", [&](Sprite& sp) {
    sp.info.x = x;
    sp.info.y = y;
    if (cellW > 0 && cellH > 0) SetRectWords(sp.info, 0, 0, cellW, cellH);
  });
  return sprite;
}

u32 QelSpriteCopy(u32 render, u32 src, const QelRect* srcRect, const QelRect* dstRect, i32 z) noexcept {
  std::vector<u32> pixels;
  QelSpriteInfo from{};
  i32 sl = 0, st = 0, sw = 0, sh = 0, dw = 0, dh = 0;
  {
    // The lock lasts only for this block, since NewSprite and With below take it themselves. The
    // source may be released in between, so its description is copied out as well.
    Store& s = S();
    std::lock_guard lk(s.m);
    Sprite* sp = Find(s, src, "QelSpriteCopy");
    if (sp == nullptr || sp->pixels.empty()) return 0;
    from = sp->info;
    i32 tw = static_cast<i32>(from.textureW), th = static_cast<i32>(from.textureH);
    QelRect r = srcRect ? *srcRect : QelRect{0, 0, tw, th};
    // The start is clamped into the texture and the end between start and edge, so the size cannot
    // be negative. An area wholly outside gives 0 and ends the copy.
    sl = std::clamp(r.l, 0, tw);
    st = std::clamp(r.t, 0, th);
    sw = std::clamp(r.r, sl, tw) - sl;
    sh = std::clamp(r.b, st, th) - st;
    if (sw == 0 || sh == 0) return 0;
    // Only the size of the destination rectangle matters, not where it lies. Without one the copy
    // keeps the source size.
    dw = dstRect ? dstRect->r - dstRect->l : sw;
    dh = dstRect ? dstRect->b - dstRect->t : sh;
    if (!SizeOk(dw, dh, 1)) return 0;
    try {
      pixels.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
    } catch (...) {
      return 0;
    }
    // Nearest texel to each destination pixel's centre.
    for (i32 y = 0; y < dh; ++y) {
      // Works with doubled coordinates to stay in integers. Stretching 2 rows to 4 picks rows 0,
      // 0, 1, 1: for y = 2 that is 5 * 2 / 8 = 1. The quotient stays below sh, so no row past the
      // source area is read.
      i32 syy = st + static_cast<i32>((static_cast<i64>(y) * 2 + 1) * sh / (2 * i64{dh}));
      const u32* row = sp->pixels.data() + static_cast<std::size_t>(syy) * tw;
      for (i32 x = 0; x < dw; ++x)
        pixels[static_cast<std::size_t>(y) * dw + x] =
            row[sl + static_cast<i32>((static_cast<i64>(x) * 2 + 1) * sw / (2 * i64{dw}))];
    }
  }
  u32 sprite = NewSprite(render, dw, dh, z, kQelSpritePixels, std::move(pixels), "QelSpriteCopy");
  // The cells scale with the picture.
  double fx = static_cast<double>(dw) / sw, fy = static_cast<double>(dh) / sh;
  With(sprite, "QelSpriteCopy", [&](Sprite& sp) {
    // A cell of 64 in an area 256 wide copied to 128 becomes 32. It is kept to at least 1 and at
    // most the new width, so strong shrinking still leaves a visible cell. A pitch of 0 stays 0,
    // which QelSpriteRectSetPos reads as "use the cell size".
    i32 cw = std::max(1, static_cast<i32>(std::lround(std::min<double>(from.shownW, sw) * fx)));
    i32 ch = std::max(1, static_cast<i32>(std::lround(std::min<double>(from.shownH, sh) * fy)));
    SetRectWords(sp.info, 0, 0, std::min(cw, dw), std::min(ch, dh));
    sp.info.pitchX = static_cast<i32>(std::lround(from.pitchX * fx));
    sp.info.pitchY = static_cast<i32>(std::lround(from.pitchY * fy));
  });
  return sprite;
}

// The first argument plays no part; the handle alone finds the sprite.
void QelSpriteRelease(u32, u32 sprite) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  ReleaseLocked(s, sprite, "QelSpriteRelease");
}

void QelSpriteReleaseArray(u32, u32* sprites, u32 count) noexcept {
  if (sprites == nullptr) return;
  Store& s = S();
  std::lock_guard lk(s.m);
  for (u32 i = 0; i < count; ++i) {
    if (sprites[i] == 0) continue;
    ReleaseLocked(s, sprites[i], "QelSpriteReleaseArray");
    // Cleared even when ReleaseLocked left the sprite to its transition, so the caller's array
    // keeps no handles it has given up.
    sprites[i] = 0;
  }
}

// ---- placement and look ---------------------------------------------------

void QelSpriteViewCtrl(u32 sprite, u32 show) noexcept {
  With(sprite, "QelSpriteViewCtrl", [&](Sprite& sp) { sp.info.shown = show != 0 ? 1 : 0; });
}

void QelSpriteSetPos(u32 sprite, float x, float y, float z) noexcept {
  With(sprite, "QelSpriteSetPos", [&](Sprite& sp) {
    sp.info.x = x;
    sp.info.y = y;
    sp.info.z = z;
  });
}

void QelSpriteMovePos(u32 sprite, float dx, float dy, float dz) noexcept {
  With(sprite, "QelSpriteMovePos", [&](Sprite& sp) {
    sp.info.x += dx;
    sp.info.y += dy;
    sp.info.z += dz;
  });
}

// Kept apart from the position and added only when the sprite is placed or hit-tested, so
// QelSpriteSetPos and QelSpriteMovePos do not disturb it.
void QelSpriteSetOffsetPos(u32 sprite, i32 dx, i32 dy) noexcept {
  With(sprite, "QelSpriteSetOffsetPos", [&](Sprite& sp) {
    sp.info.offsetX = dx;
    sp.info.offsetY = dy;
  });
}

void QelSpriteSetRotateEx(u32 sprite, i32 x, i32 y, i32 z) noexcept {
  With(sprite, "QelSpriteSetRotateEx", [&](Sprite& sp) {
    sp.info.rotX = static_cast<float>(x);
    sp.info.rotY = static_cast<float>(y);
    sp.info.rotZ = static_cast<float>(z);
  });
}

void QelSpriteSetRotateExFloat(u32 sprite, float x, float y, float z) noexcept {
  With(sprite, "QelSpriteSetRotateExFloat", [&](Sprite& sp) {
    sp.info.rotX = x;
    sp.info.rotY = y;
    sp.info.rotZ = z;
  });
}

void QelSpriteSetScale(u32 sprite, float sx, float sy) noexcept {
  With(sprite, "QelSpriteSetScale", [&](Sprite& sp) {
    sp.info.scaleX = sx;
    sp.info.scaleY = sy;
  });
}

void QelSpriteSetColor(u32 sprite, u32 argb) noexcept {
  With(sprite, "QelSpriteSetColor", [&](Sprite& sp) { sp.info.colour = argb; });
}

namespace {
// A null rectangle selects the whole texture. Others are cut to it: 150..260 in a texture 200 wide
// becomes 150..200, with a shown width of 50. Call with the mutex held.
void SetRectLocked(Sprite& sp, const QelRect* rect) noexcept {
  QelSpriteInfo& in = sp.info;
  QelRect r = rect ? *rect : QelRect{0, 0, static_cast<i32>(in.textureW), static_cast<i32>(in.textureH)};
  SetRectWords(in, r.l, r.t, r.r, r.b);
  // Only the part inside the texture can be shown.
  i32 l, t, rr, b;
  ClampRect(in, l, t, rr, b);
  SetRectWords(in, l, t, rr, b);
}
}  // namespace

void QelSpriteSetRect(u32 sprite, const QelRect* rect) noexcept {
  With(sprite, "QelSpriteSetRect", [&](Sprite& sp) { SetRectLocked(sp, rect); });
}

namespace {
// Overwrites position, rotation, scale and colour each time, but the aspect type and the rectangle
// only when p says it carries them. Call with the mutex held.
void ApplyPlacement(Sprite& sp, const qel::SpritePlacement& p) noexcept {
  QelSpriteInfo& in = sp.info;
  in.x = p.x;
  in.y = p.y;
  in.z = p.z;
  if (p.aspect) in.aspectType = p.aspectType;
  if (p.floatRotation) {
    in.rotX = p.frot[0];
    in.rotY = p.frot[1];
    in.rotZ = p.frot[2];
  } else {
    in.rotX = static_cast<float>(p.rot[0]);
    in.rotY = static_cast<float>(p.rot[1]);
    in.rotZ = static_cast<float>(p.rot[2]);
  }
  in.scaleX = p.scaleX;
  in.scaleY = p.scaleY;
  in.colour = p.colour;
  if (p.rect) SetRectLocked(sp, &p.rectValue);
}

constexpr char kPlacementCaller[] = "SpriteSetPlacement";
}  // namespace

void qel::SpriteSetPlacement(u32 sprite, const SpritePlacement& p) noexcept {
  With(sprite, kPlacementCaller, [&](Sprite& sp) { ApplyPlacement(sp, p); });
}

// Takes the store's mutex once for all the Set calls that follow and keeps it until the batch is
// destroyed. Other threads that need the store wait for that long.
qel::SpritePlacementBatch::SpritePlacementBatch() noexcept : lock_(S().m) {}

qel::SpritePlacementBatch::~SpritePlacementBatch() = default;

// The hint is the sprite's index in places and spares the map lookup when it still fits. Any
// starting value will do: one that is out of range, empty or taken by another sprite falls back to
// Find, and the right place is written back for next time.
void qel::SpritePlacementBatch::Set(u32 sprite, u32& hint, const SpritePlacement& p) noexcept {
  Store& s = S();
  // Only live sprites have a place, and a place's sprite is checked by its
  // handle (never reused), so a stale hint never reaches a released sprite.
  Sprite* sp = sprite != 0 && hint < s.places.size() ? s.places[hint] : nullptr;
  if (sp == nullptr || sp->handle != sprite) {
    sp = Find(s, sprite, kPlacementCaller);
    if (sp == nullptr) return;
    hint = sp->place;
  }
  ApplyPlacement(*sp, p);
}

QelRect QelSpriteGetRect(u32 sprite) noexcept {
  QelRect r{0, 0, 0, 0};
  With(sprite, "QelSpriteGetRect", [&](Sprite& sp) { r = {sp.info.rectL, sp.info.rectT, sp.info.rectR, sp.info.rectB}; });
  return r;
}

void QelSpriteRectSetPos(u32 sprite, i32 cx, i32 cy) noexcept {
  With(sprite, "QelSpriteRectSetPos", [&](Sprite& sp) {
    QelSpriteInfo& in = sp.info;
    i64 w = in.shownW, h = in.shownH;
    // A pitch of 0 means the cells lie edge to edge. For a 32 x 48 cell, cx = 3 and cy = 1 give
    // 96,48 to 128,96; with a horizontal pitch of 40 the left edge is 120.
    i64 px = in.pitchX != 0 ? in.pitchX : w, py = in.pitchY != 0 ? in.pitchY : h;
    i32 l = ClampToI32(cx * px), t = ClampToI32(cy * py);
    // The cell keeps its size even where it overhangs the texture edge; the
    // overhang shows nothing.
    in.rectL = l;
    in.rectT = t;
    in.rectR = ClampToI32(l + w);
    in.rectB = ClampToI32(t + h);
  });
}

void QelSpriteSetOffsetRect(u32 sprite, i32 px, i32 py) noexcept {
  With(sprite, "QelSpriteSetOffsetRect", [&](Sprite& sp) {
    sp.info.pitchX = px;
    sp.info.pitchY = py;
  });
}

void QelSpriteSetCenterOffset(u32 sprite, i32 x, i32 y) noexcept {
  With(sprite, "QelSpriteSetCenterOffset", [&](Sprite& sp) {
    sp.info.centreX = x;
    sp.info.centreY = y;
  });
}

void QelSpriteSetRenderMode(u32 sprite, u32 mode) noexcept {
  With(sprite, "QelSpriteSetRenderMode", [&](Sprite& sp) { sp.info.renderMode = mode; });
}

void QelSpriteSetOption(u32 sprite, u32 option) noexcept {
  With(sprite, "QelSpriteSetOption", [&](Sprite& sp) {
    // The option selects the blur, and a draw item can point into the sprite's blur buffer rather
    // than its own pixels. A held scene must therefore copy what it shows before the option
    // changes.
    qel::sprites::BeforeTextureChange(S(), sp);
    sp.info.option = option;
  });
}

// No sorted order is stored, so nothing else needs updating: the next draw list sorts by the new
// value.
void QelSpriteChangePriority(u32 sprite, i32 z) noexcept {
  With(sprite, "QelSpriteChangePriority", [&](Sprite& sp) { sp.info.priority = z; });
}

void QelSpriteConvertAspectPosition(u32 sprite, u32 type) noexcept {
  With(sprite, "QelSpriteConvertAspectPosition", [&](Sprite& sp) { sp.info.aspectType = type; });
}

BOOL QelSpriteGetInfo(u32 sprite, QelSpriteInfo* out) noexcept {
  if (out == nullptr) return FALSE;
  BOOL ok = FALSE;
  With(sprite, "QelSpriteGetInfo", [&](Sprite& sp) {
    *out = sp.info;
    ok = TRUE;
  });
  return ok;
}

BOOL QelSpriteSetInfo(u32 sprite, const QelSpriteInfo* info) noexcept {
  if (info == nullptr) return FALSE;
  BOOL ok = FALSE;
  With(sprite, "QelSpriteSetInfo", [&](Sprite& sp) {
    QelSpriteInfo in = *info;
    // Texture size and kind describe the pixels the sprite really holds, and rows are found by
    // that width, so the caller's values for them are ignored.
    in.textureW = sp.info.textureW;
    in.textureH = sp.info.textureH;
    in.kind = sp.info.kind;
    in.shown = in.shown != 0 ? 1 : 0;
    // Words 9 and 10 size the rectangle from its top-left.
    in.rectR = ClampToI32(i64{in.rectL} + in.shownW);
    // The caller's rectR and rectB are ignored as well: rectL = 10 with shownW = 50 gives rectR =
    // 60. The result is not cut to the texture, unlike in QelSpriteSetRect.
    in.rectB = ClampToI32(i64{in.rectT} + in.shownH);
    sp.info = in;
    ok = TRUE;
  });
  return ok;
}

// This is the width of the shown rectangle, not of the texture, and scaling does not enter into
// it. An unknown sprite gives 0.
i32 QelSpriteGetWidth(u32 sprite) noexcept {
  i32 w = 0;
  With(sprite, "QelSpriteGetWidth", [&](Sprite& sp) { w = static_cast<i32>(sp.info.shownW); });
  return w;
}

i32 QelSpriteGetHeight(u32 sprite) noexcept {
  i32 h = 0;
  With(sprite, "QelSpriteGetHeight", [&](Sprite& sp) { h = static_cast<i32>(sp.info.shownH); });
  return h;
}

namespace {
// rectWithoutPixels: a sprite without pixels is hit on its whole rectangle
// (else never).
bool HitLocked(const Sprite& sp, i32 x, i32 y, u32 flags, i32 width, i32 height, bool rectWithoutPixels = false) {
  if (sp.info.shown == 0) return false;
  qel::compose::DrawItem item;
  const bool noPixels = sp.pixels.empty();
  // A sprite with pixels goes through ItemOf. One without them fails unless the caller accepts
  // bare rectangles, and then PlaceOf alone decides whether there is anything to hit.
  if (noPixels ? !rectWithoutPixels || !qel::sprites::PlaceOf(sp, width, height, item)
               : !qel::sprites::ItemOf(sp, width, height, item))
    return false;
  i32 u, v;
  if (!qel::compose::Covers(item, x, y, u, v)) return false;
  // Bit 0 of flags asks for a texel whose alpha is not 0; without it, being inside the placed
  // rectangle is enough. With no pixels there is no alpha to read, so the rectangle decides.
  if ((flags & 1) != 0 && !noPixels) return (sp.pixels[static_cast<std::size_t>(v) * sp.info.textureW + u] >> 24) != 0;
  return true;
}

// False only where pixel (x, y) surely lies outside anything the sprite's
// placement can cover: a few adds that spare most sprites the exact test.
// Unscaled and unturned, the rectangle's corner lands on the pixel nearest
// its position p, so pixel x of a w wide one is covered only where
// x - w < p < x + 1.  Else scale stretches it about its pivot by |scale| at
// most and a tilt only shrinks it, so an unturned sprite stays in the box of
// its largest half-extents, a turned one in their circle; the slack covers
// the rounding of the fixed-point map.  NaN positions are never covered.
bool MayCover(const QelSpriteInfo& in, i32 x, i32 y) {
  // Scale 1 and no rotation, by their bits (-0 takes the long way).
  constexpr u32 kOne = 0x3F800000u;
  // XOR with the bits of 1.0f gives 0 only for exactly 1.0f, so the OR of all five is 0 only when
  // nothing is scaled or turned. One comparison then covers every case.
  if (((std::bit_cast<u32>(in.scaleX) ^ kOne) | (std::bit_cast<u32>(in.scaleY) ^ kOne) | std::bit_cast<u32>(in.rotX) |
       std::bit_cast<u32>(in.rotY) | std::bit_cast<u32>(in.rotZ)) == 0) {
    const double px = double{in.x} + in.offsetX, py = double{in.y} + in.offsetY;
    return px < x + 1 && px > x - (static_cast<double>(in.rectR) - in.rectL) && py < y + 1 &&
           py > y - (static_cast<double>(in.rectB) - in.rectT);
  }
  const double px = x + 0.5, py = y + 0.5;
  const double w = static_cast<double>(in.rectR) - in.rectL, h = static_cast<double>(in.rectB) - in.rectT;
  // The pivot is given relative to the rectangle's centre. A width of 100 with centreX 30 puts it
  // 80 from the left and 20 from the right, so at scale 1 the half-extent is 80, the farther side.
  const double cx = w / 2 + in.centreX, cy = h / 2 + in.centreY;
  const double sx = std::fabs(in.scaleX), sy = std::fabs(in.scaleY);
  const double halfW = std::max(std::fabs(cx), std::fabs(w - cx)) * sx;
  const double halfH = std::max(std::fabs(cy), std::fabs(h - cy)) * sy;
  const double slack = 2 + sx + sy;
  const double dx = std::fabs(px - (double{in.x} + in.offsetX + cx));
  const double dy = std::fabs(py - (double{in.y} + in.offsetY + cy));
  // Written as a negated "outside" test so that a NaN, for which comparisons are false, yields
  // true and is left to the exact test.
  if (in.rotZ == 0) return !(dx > halfW + slack || dy > halfH + slack);
  // The radius reaches the farthest corner: half-extents 30 and 40 give 50, and at scale 1 the
  // slack adds 4.
  const double r = std::sqrt(halfW * halfW + halfH * halfH) + slack;
  return !(dx * dx + dy * dy > r * r);
}
}  // namespace

// Returns the index in candidates of the sprite drawn in front at (x, y), or -1, and refreshes
// stale hints on the way. Only shown, not fully transparent sprites of the active render count,
// but sprites without pixels can be hit on their rectangle.
i32 qel::sprites::FrontMostHit(std::span<HitCandidate> candidates, i32 x, i32 y, u32 flags) noexcept {
  if (x < 0 || y < 0 || candidates.empty()) return -1;
  i32 w, h;
  qel::ScreenSize(w, h);
  if (x >= w || y >= h) return -1;
  Store& s = S();
  std::lock_guard lk(s.m);
  // Nothing below adds or removes sprites: the places stay where they are.
  Sprite* const* const places = s.places.data();
  const std::size_t placeCount = s.places.size();
  const u32 active = s.active;
  // As SpritePlacementBatch: a place's sprite is checked by its handle.
  auto placed = [&](u32 hint) -> const Sprite* { return hint < placeCount ? places[hint] : nullptr; };
  const Sprite* best = nullptr;
  i32 bestIndex = -1;
  // Sprites live apart on the heap: ask for the ones a few steps on early.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = candidates.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      if (const Sprite* ahead = placed(candidates[i + kAhead].hint)) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
      }
    }
    HitCandidate& c = candidates[i];
    const Sprite* sp = placed(c.hint);
    if (sp == nullptr || sp->handle != c.sprite || c.sprite == 0) {
      auto it = c.sprite != 0 ? s.sprites.find(c.sprite) : s.sprites.end();
      if (it == s.sprites.end()) continue;  // released: quietly no hit
      sp = it->second.get();
      c.hint = sp->place;
    }
    const QelSpriteInfo& in = sp->info;
    if (sp->render != active || in.shown == 0 || (in.colour >> 24) == 0) continue;
    // Behind the best so far: it cannot win, whatever it covers.
    if (best != nullptr && !DrawnBefore(best, sp)) continue;
    // The cheap estimate runs first; only sprites it cannot rule out pay for the full placement in
    // HitLocked.
    if (!MayCover(in, x, y) || !HitLocked(*sp, x, y, flags, w, h, true)) continue;
    best = sp;
    bestIndex = static_cast<i32>(i);
  }
  return bestIndex;
}

// Tests this one sprite whatever its render or colour alpha and even if others cover it, but a
// hidden sprite or one without pixels is never hit.
BOOL QelSpriteHit(u32 sprite, i32 x, i32 y, u32 flags) noexcept {
  i32 w, h;
  qel::ScreenSize(w, h);
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSpriteHit");
  return sp != nullptr && HitLocked(*sp, x, y, flags, w, h) ? TRUE : FALSE;
}

u32 QelSpriteGetForeground(i32 x, i32 y, u32 flags) noexcept {
  i32 w, h;
  qel::ScreenSize(w, h);
  Store& s = S();
  std::lock_guard lk(s.m);
  u32 render = s.active;
  std::vector<const Sprite*> order;
  // The sorted list allocates, and an exception leaving this noexcept function would end the
  // program, so running out of memory reads as no hit.
  try {
    qel::sprites::SortedDrawable(s, render, order);
  } catch (...) {
    return 0;
  }
  // The list runs back to front, so walking it in reverse makes the first hit the front one.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (HitLocked(**it, x, y, flags, w, h)) return (*it)->handle;
  return 0;
}

// ---- transitions ----------------------------------------------------------

u32 QelSpriteCreateTransitionHandle() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  u32 handle = s.nextTransition++;
  // Handle 0 is skipped because an owner of 0 marks a sprite that no transition holds.
  if (s.nextTransition == 0) s.nextTransition = 1;
  try {
    s.transitions.emplace(handle, qel::sprites::Transition{});
  } catch (...) {
    return 0;
  }
  return handle;
}

BOOL QelSpriteSetTransition(u32, u32 newSprite, u32 oldSprite, u32 kind, u32 start, u32 time, u32 handle) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  auto it = s.transitions.find(handle);
  if (it == s.transitions.end()) {
    QelDebugPrintf(0, 0, "QelSpriteSetTransition: no transition 0x%08X", handle);
    return FALSE;
  }
  qel::sprites::Transition& t = it->second;
  // A transition never cancelled still holds its old sprite.
  if (t.oldSprite != 0 && t.oldSprite != oldSprite) ReleaseOwned(s, handle, t);
  // Looked up after the release above, so a sprite just erased comes back null and is stored as 0
  // instead of as a dead handle.
  Sprite* older = oldSprite != 0 ? Find(s, oldSprite, "QelSpriteSetTransition") : nullptr;
  Sprite* newer = newSprite != 0 ? Find(s, newSprite, "QelSpriteSetTransition") : nullptr;
  // From here on QelSpriteRelease leaves the old sprite alone, and the transition is the one to
  // free it. The new sprite stays with its creator.
  if (older != nullptr) older->owner = handle;
  t = {kQelTransitionRunning, kind, start, time, older ? oldSprite : 0u, newer ? newSprite : 0u};
  return TRUE;
}

u32 QelSpriteGetTransitionState(u32 handle) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  auto it = s.transitions.find(handle);
  if (it == s.transitions.end()) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "QelSpriteGetTransitionState: no transition 0x%08X", handle);
    return kQelTransitionIdle;
  }
  qel::sprites::Transition& t = it->second;
  // The finished state is recorded only when someone asks. Drawing does not depend on it, since
  // BuildDrawList works out the progress from the time itself.
  if (t.state == kQelTransitionRunning && qel::sprites::TransitionDone(t, QeltimeGetTime()))
    t.state = kQelTransitionFinished;
  return t.state;
}

// Erases the old sprite but keeps the handle for another QelSpriteSetTransition. Once idle, the
// transition no longer affects opacity, so the new sprite shows at its full value even if the fade
// was cut short.
BOOL QelSpriteCancelTransition(u32 handle) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  auto it = s.transitions.find(handle);
  if (it == s.transitions.end()) {
    QelDebugPrintf(0, 0, "QelSpriteCancelTransition: no transition 0x%08X", handle);
    return FALSE;
  }
  ReleaseOwned(s, handle, it->second);
  it->second.state = kQelTransitionIdle;
  return TRUE;
}

void QelSpriteReleaseTransitionHandle(u32 handle) noexcept {
  if (handle == 0) return;
  Store& s = S();
  std::lock_guard lk(s.m);
  auto it = s.transitions.find(handle);
  if (it == s.transitions.end()) return;
  // Has to come before the erase, which destroys the transition that names the old sprite.
  ReleaseOwned(s, handle, it->second);
  s.transitions.erase(it);
}

// ---- the description in save files ----------------------------------------

namespace qel {

// The order of these calls is the saved layout. No names or tags are written, so a change here
// needs the same change in ReadSpriteInfo, and descriptions saved earlier would then be misread.
void WriteSpriteInfo(const QelSpriteInfo& in, adv::SpanWriter& out) noexcept {
  out.u32(in.shown);
  out.u32(in.colour);
  out.f32(in.x);
  out.f32(in.y);
  out.f32(in.z);
  out.i32(in.offsetX);
  out.i32(in.offsetY);
  out.u32(in.textureW);
  out.u32(in.textureH);
  out.u32(in.shownW);
  out.u32(in.shownH);
  out.i32(in.centreX);
  out.i32(in.centreY);
  out.i32(in.priority);
  out.f32(in.scaleX);
  out.f32(in.scaleY);
  out.f32(in.rotX);
  out.f32(in.rotY);
  out.f32(in.rotZ);
  out.u32(in.renderMode);
  out.i32(in.rectL);
  out.i32(in.rectT);
  out.i32(in.rectR);
  out.i32(in.rectB);
  out.i32(in.pitchX);
  out.i32(in.pitchY);
  out.u32(in.option);
  out.u32(in.aspectType);
  out.u32(in.kind);
  for (u32 word : in.reserved) out.u32(word);
  out.u32(in.infoA);
  out.f32(in.infoX);
  out.f32(in.infoY);
  out.u32(in.infoB);
}

bool ReadSpriteInfo(adv::ByteReader& r, QelSpriteInfo& in) noexcept {
  // Checked before the first field is read, so a description that is cut short leaves in
  // untouched.
  if (r.remaining() < sizeof(QelSpriteInfo)) return false;
  in.shown = r.u32();
  in.colour = r.u32();
  in.x = r.f32();
  in.y = r.f32();
  in.z = r.f32();
  in.offsetX = r.i32();
  in.offsetY = r.i32();
  in.textureW = r.u32();
  in.textureH = r.u32();
  in.shownW = r.u32();
  in.shownH = r.u32();
  in.centreX = r.i32();
  in.centreY = r.i32();
  in.priority = r.i32();
  in.scaleX = r.f32();
  in.scaleY = r.f32();
  in.rotX = r.f32();
  in.rotY = r.f32();
  in.rotZ = r.f32();
  in.renderMode = r.u32();
  in.rectL = r.i32();
  in.rectT = r.i32();
  in.rectR = r.i32();
  in.rectB = r.i32();
  in.pitchX = r.i32();
  in.pitchY = r.i32();
  in.option = r.u32();
  in.aspectType = r.u32();
  in.kind = r.u32();
  for (u32& word : in.reserved) word = r.u32();
  in.infoA = r.u32();
  in.infoX = r.f32();
  in.infoY = r.f32();
  in.infoB = r.u32();
  return r.ok();
}

// Counts the sprites in the map; released ones that are retained only for their pixels are not
// included.
u32 SpriteLiveCount() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  return static_cast<u32>(s.sprites.size());
}

// The answer holds for the moment of the call, since another thread may release the sprite as soon
// as the lock is dropped.
bool SpriteAlive(u32 sprite) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  return sprite != 0 && s.sprites.count(sprite) != 0;
}

}  // namespace qel
