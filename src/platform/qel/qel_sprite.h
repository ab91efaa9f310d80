// Sprites: the store, placement and look, the 368-byte sprite description,
// and per-sprite transitions.
//
// Handles come from a counter that is never reused in a process, so a late
// release of an old handle can never hit a newer sprite.  Every call with 0
// or a released handle does nothing and returns 0 (logged in debug mode).
// New sprites are hidden, transparent, colour 0xFFFFFFFF, scale 1, no
// rotation, render mode 1.  Setters only store values: they take effect at
// the next composition.  All functions may be called from any thread.
#pragma once

#include <mutex>

#include "platform/qel/qel_sprite_info_record.h"
#include "platform/qel/qel_types.h"

namespace adv {
class ByteReader;
class SpanWriter;
}  // namespace adv

// QelSpriteInfo, the sprite description: qel_sprite_info_record.h.

enum QelSpriteKind : u32 { kQelSpritePixels = 0, kQelSpriteInfoOnly = 1, kQelSpriteMovie = 2, kQelSpriteText = 3 };

// Render modes (QelSpriteSetRenderMode; the engine passes its mode + 1).
enum : u32 {
  kQelRenderNormal = 1,
  kQelRenderAdd = 2,
  kQelRenderSubtract = 3,
  kQelRenderMultiply = 4,
  kQelRenderScreen = 5,
};

// Transition states (QelSpriteGetTransitionState).
enum : u32 { kQelTransitionIdle = 0, kQelTransitionRunning = 1, kQelTransitionFinished = 2 };

// ---- creation and release -------------------------------------------------

// Sprites belong to a render (0: the active one); frames show the active
// render's sprites.
//
// Blank (transparent) sprite of w x h (1..16384) at priority z.
u32 QelSpriteCreate(u32 render, i32 w, i32 h, i32 z) noexcept;
// Decodes a picture found through QelFileCreate: PNG, JPEG, BMP, TGA or our
// ".pgd" container, by the file's content.  Position (0, 0) and one cell, or
// the container's stored position and cell size.  0 when the file is missing
// (silently: callers probe extensions) or cannot be decoded (logged).
u32 QelSpriteLoad(u32 render, const char* path, i32 z) noexcept;
// A sprite with size and placement but no pixels (fast-forward): with a path,
// from the picture's header (0 when missing); with null, w x h.  Never drawn;
// pixel calls on it do nothing.
u32 QelSpriteInfoCreate(const char* pathOrNull, i32 w, i32 h, i32 z) noexcept;
// A new sprite holding srcRect of src (null: all of it) scaled to dstRect's
// size (null: the same size); its cell pitch scales with it.
u32 QelSpriteCopy(u32 render, u32 src, const QelRect* srcRect, const QelRect* dstRect, i32 z) noexcept;
// A sprite a transition owns is released by the transition; releasing it here
// does nothing.
void QelSpriteRelease(u32 render, u32 sprite) noexcept;
// Releases count entries and zeroes them.
void QelSpriteReleaseArray(u32 render, u32* sprites, u32 count) noexcept;

// ---- placement and look ---------------------------------------------------

void QelSpriteViewCtrl(u32 sprite, u32 show) noexcept;
void QelSpriteSetPos(u32 sprite, float x, float y, float z) noexcept;
void QelSpriteMovePos(u32 sprite, float dx, float dy, float dz) noexcept;
void QelSpriteSetOffsetPos(u32 sprite, i32 dx, i32 dy) noexcept;
// Degrees.  z turns in the screen plane, clockwise; x and y tilt the picture
// (foreshortening it by their cosine).  Scale and rotation pivot on the
// centre of the shown rectangle plus the centre offset.
void QelSpriteSetRotateEx(u32 sprite, i32 x, i32 y, i32 z) noexcept;
void QelSpriteSetRotateExFloat(u32 sprite, float x, float y, float z) noexcept;
void QelSpriteSetScale(u32 sprite, float sx, float sy) noexcept;
// Multiplies the texture's channels; alpha 0 hides the sprite.
void QelSpriteSetColor(u32 sprite, u32 argb) noexcept;
// The part of the texture that is shown, clamped to the texture; the shown
// size becomes its size.  Null: the whole texture.
void QelSpriteSetRect(u32 sprite, const QelRect* rect) noexcept;
QelRect QelSpriteGetRect(u32 sprite) noexcept;
// Moves the rectangle to cell (cx, cy): {cx * px, cy * py} with the cell
// pitch (px, py) (default: the shown size), keeping the shown size.
void QelSpriteRectSetPos(u32 sprite, i32 cx, i32 cy) noexcept;
void QelSpriteSetOffsetRect(u32 sprite, i32 px, i32 py) noexcept;
void QelSpriteSetCenterOffset(u32 sprite, i32 x, i32 y) noexcept;
void QelSpriteSetRenderMode(u32 sprite, u32 mode) noexcept;
// The render option (word 26): a filter applied as the sprite is drawn; the
// texture itself is left alone.  Integer maths on straight texels, alpha
// kept (formulas in compositor.h):
//   0            none
//   1            greyscale
//   2            sepia
//   3            negative
//   4            night tint (darker, bluer)
//   0x0n05       blur of strength n = 1..8: box radius n (cut to the texture
//                size), two passes, premultiplied; made once per texture
//                version and kept with the sprite
//   0xFFFFFFFF   flat white silhouette
// Any other value draws unfiltered.
void QelSpriteSetOption(u32 sprite, u32 option) noexcept;
void QelSpriteChangePriority(u32 sprite, i32 z) noexcept;
// Types 0..4 keep the sprite to an edge when the output is wider or taller
// than the logical screen; our output never is, so only the type is kept.
void QelSpriteConvertAspectPosition(u32 sprite, u32 type) noexcept;

BOOL QelSpriteGetInfo(u32 sprite, QelSpriteInfo* out) noexcept;
// Applies a stored description; words 7, 8 and 28 are read-only.  The source
// rectangle is clamped to the texture and then sized to words 9 and 10.
BOOL QelSpriteSetInfo(u32 sprite, const QelSpriteInfo* info) noexcept;
// Shown width and height (words 9 and 10).
i32 QelSpriteGetWidth(u32 sprite) noexcept;
i32 QelSpriteGetHeight(u32 sprite) noexcept;

// Whether screen pixel (x, y) lies on the shown sprite, through its current
// placement; flags 1: and the texel there is not fully transparent.
BOOL QelSpriteHit(u32 sprite, i32 x, i32 y, u32 flags) noexcept;
// The front-most sprite of the active render under (x, y), 0 for none.
u32 QelSpriteGetForeground(i32 x, i32 y, u32 flags) noexcept;

// ---- per-sprite transitions -----------------------------------------------
//
// A handle runs one transition at a time: progress p = (now - start) / time
// on QeltimeGetTime, clamped to 0..1 (time 0: done at once).  Kind 0 draws
// the old sprite at opacity 1 - p and the new one at p; kind 1 (and any other
// kind) fades the new one in over the old one at full opacity.  New 0 fades
// the old one out.
// From SetTransition on the handle owns the old sprite, and releases it on
// Cancel, on the next SetTransition or with the handle.  The opacity is
// separate from the sprite's colour.

u32 QelSpriteCreateTransitionHandle() noexcept;
BOOL QelSpriteSetTransition(u32 render, u32 newSprite, u32 oldSprite, u32 kind, u32 start, u32 time,
                            u32 handle) noexcept;
u32 QelSpriteGetTransitionState(u32 handle) noexcept;
// Releases the owned old sprite; the state goes back to idle (0).
BOOL QelSpriteCancelTransition(u32 handle) noexcept;
void QelSpriteReleaseTransitionHandle(u32 handle) noexcept;

namespace qel {
// What the engine hands a sprite once per frame, applied under one lock: the
// same as SetPos, ConvertAspectPosition (when aspect), SetRotateEx or
// SetRotateExFloat (when floatRotation), SetScale, SetColor and SetRect
// (when rect) in that order.
struct SpritePlacement {
  float x, y, z;
  bool aspect;
  u32 aspectType;
  bool floatRotation;
  i32 rot[3];
  float frot[3];
  float scaleX, scaleY;
  u32 colour;
  bool rect;
  QelRect rectValue;
};
void SpriteSetPlacement(u32 sprite, const SpritePlacement& p) noexcept;

// SpriteSetPlacement for many sprites under one lock (the per-frame sync of
// every slot).  While a batch lives the calling thread must call no other
// sprite function.  `hint` is the caller's memo of where the sprite was
// found last time, any value at first: it is checked against the handle
// before use, so a stale one (the sprite released or made again) only
// costs a lookup, and the batch updates it.
class SpritePlacementBatch {
 public:
  SpritePlacementBatch() noexcept;
  ~SpritePlacementBatch();
  SpritePlacementBatch(const SpritePlacementBatch&) = delete;
  SpritePlacementBatch& operator=(const SpritePlacementBatch&) = delete;
  void Set(u32 sprite, u32& hint, const SpritePlacement& p) noexcept;

 private:
  std::unique_lock<std::mutex> lock_;
};

// The description in its save-file form: 92 little-endian words, field by
// field in the table's order.
void WriteSpriteInfo(const QelSpriteInfo& info, adv::SpanWriter& out) noexcept;
bool ReadSpriteInfo(adv::ByteReader& in, QelSpriteInfo& info) noexcept;

// For tests: live sprites (all renders) and whether a handle is live.
u32 SpriteLiveCount() noexcept;
bool SpriteAlive(u32 sprite) noexcept;
}  // namespace qel
