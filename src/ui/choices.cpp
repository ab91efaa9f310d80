/*
 * Shows or hides the open choice's items by recolouring sprites that stay allocated, frees them
 * when the choice is dropped, and moves seven words of its state to and from a save. All of this
 * works on one SelectState; the item count, flags and sprite handles are not in the saved words,
 * so a load brings back the look and the routines but no items.
 */
#include "ui/choices.h"

#include <cstring>

#include "platform/qel/qel_sprite.h"

namespace {

constexpr u32 kSelectItemEnabled = 0x2;
// White through HalfAlpha: 0xFFFFFFFF keeps its low 24 bits and takes alpha 0x7F.
constexpr u32 kHalfAlphaText = 0x7FFFFFFFu;

u32 HalfAlpha(u32 colour) noexcept { return (colour & 0x00FFFFFFu) | 0x7F000000u; }

void ColourSet(u32 sprite, u32 colour) noexcept {
  if (sprite != 0) QelSpriteSetColor(sprite, colour);
}

}  // namespace

void AdvSelectItemsShow(GameContext& ctx, u32 show) noexcept {
  SelectState& s = ctx.select;
  s.shown = show;
  // A count that is negative or above the 16 slots is treated as 0, not clamped, so no sprite is
  // touched.
  const u32 n = s.count > 0 && static_cast<u32>(s.count) <= kSelectItems ? static_cast<u32>(s.count) : 0;
  for (u32 i = 0; i < n; ++i) {
    const bool enabled = (s.flags[i] & kSelectItemEnabled) != 0;
    const u32 base = show == 0 ? 0 : enabled ? s.normalColour : HalfAlpha(s.normalColour);
    const u32 text = show == 0 ? 0 : enabled ? 0xFFFFFFFFu : kHalfAlphaText;
    ColourSet(s.baseSprites[i], base);
    ColourSet(s.textSprites[i], text);
  }
}

void AdvSelectRelease(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  // Handles are zeroed as they go, so a later release finds nothing twice.
  QelSpriteReleaseArray(0, s.baseSprites, kSelectItems);
  QelSpriteReleaseArray(0, s.textSprites, kSelectItems);
  std::memset(&s, 0, sizeof s);
}

void AdvSelectSave(const SelectState& s, adv::SpanWriter& out) noexcept {
  out.u32(s.picture);
  out.u32(s.normalColour);
  out.u32(s.hoverColour);
  out.u32(s.thirdColour);
  out.u32(s.hoverRoutine);
  out.u32(s.leaveRoutine);
  out.u32(s.decideRoutine);
}

void AdvSelectLoad(SelectState& s, adv::ByteReader& in) noexcept {
  // The block has no tags, so this order must match AdvSelectSave; it differs from SelectState,
  // where the decide routine comes before hover and leave.
  s.picture = in.u32();
  s.normalColour = in.u32();
  s.hoverColour = in.u32();
  s.thirdColour = in.u32();
  s.hoverRoutine = in.u32();
  s.leaveRoutine = in.u32();
  s.decideRoutine = in.u32();
}
