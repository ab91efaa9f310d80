/*
 * Writes the button groups into the save stream, rebuilds them from it, and can check the same
 * bytes without changing the game. Writer, loader and walker share one layout, so a change to a
 * field's size or order has to be made in all three. Loading and walking parse records with the
 * same helpers; loading then turns each record into a slot, a sprite and a button entry. A record
 * is consumed whole before it is judged, so a rejected button does not shift the ones after it.
 */
#include "ui/button_save.h"

#include <cstring>

#include "core/save_buffer.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "ui/buttons.h"

namespace {

// Two sound words and six style words: 8 + 6 * 4 = 32 bytes.
constexpr u32 kGroupHeadBytes = 8 + kButtonStyleSlots * 4;
constexpr u32 kButtonWordsBytes = 8 * 4;
constexpr u32 kSpriteInfoBytes = 368;
constexpr u32 kNameBytes = 32;
constexpr u32 kPictureRegisterBit = 0x10000000u;
// Sixteen registers, 0x10000000 to 0x1000000F.
constexpr u32 kPictureRegisterLast = kPictureRegisterBit | 15;
// Only the render mode and the animation program of a graphic.dat record are
// applied again: the rest is in the saved description and block.
constexpr u32 kLoadDatMask = kGraphicDatRenderMode | kGraphicDatAnime;

struct SavedGroupHead {
  u32 sounds[2];
  i32 styles[kButtonStyleSlots];
};

// One button record after its picture word, as read.
struct SavedButton {
  u32 picture;
  u32 routines[3];  // click, mouse-on, mouse-off
  i32 link, tips;
  u32 flags;
  QelSpriteInfo info;
  std::span<const u8> block;  // the 148 bytes, read into the slot once it exists
  GraphicSlot placement;      // the block as read, for the range check
  char name[kNameBytes + 1];
};

// The result is tested once after the eight reads, so this relies on the reader remembering an
// earlier failure.
bool ReadHead(adv::ByteReader& in, SavedGroupHead& h) noexcept {
  for (u32& v : h.sounds) v = in.u32();
  for (i32& v : h.styles) v = in.i32();
  return in.ok();
}

// The caller must have read e.picture already, because its register bit decides whether a name
// follows the block.
bool ReadButton(adv::ByteReader& in, SavedButton& e) noexcept {
  in.skip(4);  // the slot word means nothing in a file
  for (u32& v : e.routines) v = in.u32();
  in.skip(4);
  e.link = in.i32();
  e.tips = in.i32();
  e.flags = in.u32();
  if (!in.ok() || !qel::ReadSpriteInfo(in, e.info)) return false;
  e.block = in.bytes(kGraphicSlotBlockSize);
  adv::ByteReader block(e.block);
  if (!in.ok() || !AdvGraphicSlotBlockRead(block, e.placement)) return false;
  e.name[0] = '\0';
  if ((e.picture & kPictureRegisterBit) != 0) {
    const auto name = in.bytes(kNameBytes);
    if (!in.ok()) return false;
    std::memcpy(e.name, name.data(), kNameBytes);
    e.name[kNameBytes] = '\0';  // a name that fills its field ends here
  }
  return true;
}

bool PictureValid(u32 picture) noexcept {
  return picture < kPictureRegisterBit || (picture >= kPictureRegisterBit && picture <= kPictureRegisterLast);
}

// The sum is taken in 64 bits so that a large offset cannot wrap: base 0x100 plus 0xFFFFFFF8 would
// give 0xF8 in 32 bits and pass.
bool RoutineValid(const RunContext& r, u32 offset) noexcept {
  return offset == 0 || (offset % 4 == 0 && u64{r.base} + offset < r.size);
}

void WriteGroup(SaveState& s, const ButtonGroup& group) noexcept {
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kGroupHeadBytes);
    w.u32(group.sound1);
    w.u32(group.sound2);
    for (i32 v : group.styleButtons) w.i32(v);
  }
  for (const ButtonSlot& b : group.buttons) {
    const GraphicSlot* slot = b.slot;
    const u32 picture = slot != nullptr ? slot->picture : 0;
    // A zero picture word is the whole record, both for an empty entry and for a slot whose
    // picture is 0.
    if (!AdvSaveBufferWriteU32(s, picture) || picture == 0) continue;
    {
      adv::SpanWriter w = AdvSaveBufferPiece(s, kButtonWordsBytes);
      w.u32(0);
      w.u32(b.clickRoutine);
      w.u32(b.onRoutine);
      w.u32(b.offRoutine);
      w.u32(0);
      w.i32(b.link);
      w.i32(b.tips);
      w.u32(b.flags);
    }
    QelSpriteInfo info{};
    // The live sprite may already show what the mouse-on routine did. No hover survives a load, so
    // the description from before it is saved.
    if (group.hovered == &b)
      info = group.hoverCopy;
    else
      QelSpriteGetInfo(slot->sprite, &info);
    {
      adv::SpanWriter w = AdvSaveBufferPiece(s, kSpriteInfoBytes);
      qel::WriteSpriteInfo(info, w);
    }
    {
      adv::SpanWriter w = AdvSaveBufferPiece(s, kGraphicSlotBlockSize);
      AdvGraphicSlotBlockWrite(*slot, w);
    }
    // The field is a fixed 32 bytes and may lack a terminator; ReadButton adds one.
    if ((picture & kPictureRegisterBit) != 0) {
      char name[kNameBytes];
      std::memcpy(name, slot->name, kNameBytes);
      AdvSaveBufferWrite(s, name, kNameBytes);
    }
  }
}

// The sounds of a group as they load now; one that does not is left 0.
void LoadSounds(GameContext& ctx, u32 g, const SavedGroupHead& h, u32 (&handles)[2]) noexcept {
  for (u32 i = 0; i < 2; ++i) {
    handles[i] = 0;
    if (h.sounds[i] == 0) continue;
    handles[i] = AdvButtonSoundLoad(ctx, h.sounds[i]);
    if (handles[i] == 0)
      QelDebugPrintf(0, 0, "btn load : group %d sound %d not loaded", static_cast<int>(g), static_cast<int>(i + 1));
  }
}

// Needs the group's object to exist, since the sprite is entered into it. Bad routines are only
// zeroed, but a bad placement drops the button before a slot is allocated.
void Rebuild(GameContext& ctx, u32 g, u32 n, SavedButton& e) noexcept {
  ButtonGroup& group = ctx.buttons.groups[g];
  for (u32& routine : e.routines) {
    if (RoutineValid(ctx.run, routine)) continue;
    QelDebugPrintf(0, 0, "btn load : btn[%d][%d] routine %d past the code", static_cast<int>(g), static_cast<int>(n),
                   static_cast<int>(routine));
    routine = 0;
  }
  if (!AdvGraphicSlotSavedSane(e.placement, e.info)) {
    QelDebugPrintf(0, 0, "btn load : btn[%d][%d] placement out of range", static_cast<int>(g), static_cast<int>(n));
    return;
  }
  // Group 2, button 5 asks for button slot 2 * 128 + 5 = 261.
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Button, g * kButtonsPerGroup + n);
  if (slot == nullptr) return;
  // A second reader over the kept bytes, so the stream's own position does not move.
  adv::ByteReader block(e.block);
  AdvGraphicSlotBlockRead(block, *slot);
  ButtonFileName name;
  // A register picture uses the name stored in the save, not what the register holds now.
  if ((e.picture & kPictureRegisterBit) != 0) {
    std::memcpy(name, e.name, sizeof name);
    std::memcpy(slot->name, e.name, kNameBytes);
  } else {
    AdvFileNameFetch(ctx, e.picture, 1, name);
  }
  GraphicDatRecord record{};
  // A graphic.dat match replaces the file to load. Without one the record stays zeroed.
  if (AdvGraphicDatFind(name, &record) != 0) {
    std::memcpy(name, record.file, sizeof name);
    name[kNameBytes] = '\0';
  }
  // A picture that does not load leaves the button without a sprite (the
  // loader has logged it).
  const u32 sprite = AdvSpriteLoadThreadSafe(name, ScreenWidth, ScreenHeight, e.info.priority);
  slot->sprite = sprite;
  if (sprite != 0) {
    QelButtonEntry(group.object, sprite);
    QelSpriteSetInfo(sprite, &e.info);
    // Applied after the saved description, so that the description does not overwrite the record's
    // render mode and animation.
    AdvGraphicDatApply(*slot, record, kLoadDatMask);
  }
  // Kept even when no sprite loaded, so the next save still writes this button.
  slot->picture = e.picture;
  group.buttons[n] = ButtonSlot{slot, e.routines[0], e.routines[1], e.routines[2], 0, e.link, e.tips, e.flags};
}

// Reads one group's buttons; false when the stream ends inside them.
bool LoadButtons(GameContext& ctx, adv::ByteReader& in, u32 g) noexcept {
  for (u32 n = 0; n < kButtonsPerGroup; ++n) {
    SavedButton e{};
    e.picture = in.u32();
    if (!in.ok()) return false;
    if (e.picture == 0) continue;
    if (!ReadButton(in, e)) return false;
    Rebuild(ctx, g, n, e);
  }
  return true;
}

}  // namespace

void AdvButtonSave(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  for (u32 g = 0; g < kButtonGroupsSaved; ++g) {
    const ButtonGroup& group = ctx.buttons.groups[g];
    if (!AdvSaveBufferWriteU32(s, group.initialised) || group.initialised == 0) continue;
    WriteGroup(s, group);
  }
}

// There is no rollback: when the stream ends early, groups and buttons already rebuilt stay. A
// group saved as uninitialised is left as it is.
u32 AdvButtonLoad(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  ButtonManager& m = ctx.buttons;
  const u32 end = s.size < kSaveBufferSize ? s.size : kSaveBufferSize;
  u32 result = 0;
  // The position test also keeps end - s.position from wrapping below zero.
  if (s.saveBuffer != nullptr && s.position <= end) {
    adv::ByteReader in({s.saveBuffer + s.position, end - s.position});
    result = 1;
    for (u32 g = 0; g < kButtonGroupsSaved && result != 0; ++g) {
      const u32 initialised = in.u32();
      SavedGroupHead h{};
      // The head is read before the group is released, so a stream that ends here leaves that
      // group untouched.
      if (!in.ok() || (initialised != 0 && !ReadHead(in, h))) {
        result = 0;
        break;
      }
      if (initialised == 0) continue;
      ButtonGroup& group = m.groups[g];
      AdvButtonGroupRelease(ctx, group);
      // The file arguments are kept even if a sound fails to load, so a later save writes them
      // again.
      group.sound1 = h.sounds[0];
      group.sound2 = h.sounds[1];
      // 127 is kept and 128 becomes -1; negative values pass through unchanged.
      for (u32 i = 0; i < kButtonStyleSlots; ++i)
        group.styleButtons[i] = h.styles[i] < static_cast<i32>(kButtonsPerGroup) ? h.styles[i] : -1;
      u32 handles[2];
      LoadSounds(ctx, g, h, handles);
      group.soundHandle1 = handles[0];
      group.soundHandle2 = handles[1];
      group.object = QelButtonCreateEx(handles[0], handles[1], 0);
      group.initialised = 1;
      if (!LoadButtons(ctx, in, g)) result = 0;
    }
    // Moves past what was read even when the block was cut short.
    s.position += static_cast<u32>(in.pos());
  }
  m.invalidStart = 0;
  m.invalidTime = 0;
  return result;
}

// Stricter than loading: a bad routine, style or placement fails the walk, where AdvButtonLoad
// would repair or skip it. The caller's reader is advanced.
bool AdvButtonBlockWalk(const GameContext& ctx, adv::ByteReader& in) noexcept {
  for (u32 g = 0; g < kButtonGroupsSaved; ++g) {
    const u32 initialised = in.u32();
    if (!in.ok() || initialised > 1) return false;
    if (initialised == 0) continue;
    SavedGroupHead h{};
    if (!ReadHead(in, h)) return false;
    for (i32 style : h.styles)
      if (style >= static_cast<i32>(kButtonsPerGroup)) return false;
    for (u32 n = 0; n < kButtonsPerGroup; ++n) {
      SavedButton e{};
      e.picture = in.u32();
      if (!in.ok()) return false;
      if (e.picture == 0) continue;
      // The picture is checked first because ReadButton uses its register bit to find the record's
      // length.
      if (!PictureValid(e.picture) || !ReadButton(in, e)) return false;
      for (u32 routine : e.routines)
        if (!RoutineValid(ctx.run, routine)) return false;
      if (!AdvGraphicSlotSavedSane(e.placement, e.info)) return false;
    }
  }
  return true;
}
