// The text window's save block: written item by item at the save position,
// read back with every size clamped and every text terminated, so a damaged
// or cut block can neither overrun the window nor make huge sprites.
#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/save_buffer.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "core/system_data_format.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_animation.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "text/text_commands.h"
#include "text/text_hooks.h"
#include "text/text_render.h"
#include "text/text_window.h"

namespace {

// Moves a message window to and from the save buffer, and rebuilds on loading what the block does
// not hold. The Put helpers and AdvTextWindowSave write items with no tags or lengths, so the Take
// helpers and AdvTextWindowLoad must read the same items in the same order, under the same
// conditions. Loading first restores the layout, then creates sprites and pictures, and last
// redraws the name and body from their saved texts. Both directions share the position in
// ctx.save, and the read colours go to the process-wide settings.
constexpr u32 kSpriteInfoSize = 368;
constexpr i32 kMaxTextSize = 512;     // font and ruby sizes
constexpr i32 kMaxWindowSide = 4096;  // sprite sides made from the block
// The page block is copied field by field: nine 4-byte values and 4096 text bytes make 4132. A new
// field must be added to the writer, the reader and this sum.
static_assert(9 * 4 + sizeof(TextPageBlock::pageText) == kTextPageBlockSize);

// A null slot is written as a default one, so the item has the same size either way and the items
// after it stay aligned for TakeSlot.
void PutSlot(SaveState& s, const GraphicSlot* slot) noexcept {
  adv::SpanWriter out = AdvSaveBufferPiece(s, kGraphicSlotBlockSize);
  if (slot != nullptr) {
    AdvGraphicSlotBlockWrite(*slot, out);
  } else {
    const GraphicSlot none{};
    AdvGraphicSlotBlockWrite(none, out);
  }
}

// animation: the icon's, whose time follows the slot; null for the base.
void PutPicture(SaveState& s, const GraphicSlot* slot, const u32* animation) noexcept {
  // A missing slot and a slot without a picture both save as a single 0 word. TakePicture stops at
  // that word too, so nothing may follow it.
  const u32 picture = slot != nullptr ? slot->picture : 0;
  AdvSaveBufferWriteU32(s, picture);
  if (picture == 0) return;
  QelSpriteInfo info{};
  QelSpriteGetInfo(slot->sprite, &info);
  {
    adv::SpanWriter out = AdvSaveBufferPiece(s, kSpriteInfoSize);
    qel::WriteSpriteInfo(info, out);
  }
  PutSlot(s, slot);
  if (animation != nullptr) AdvSaveBufferWriteU32(s, QelAnimationGetTime(*animation));
}

i32 Clamp(i32 v, i32 lo, i32 hi) noexcept { return std::clamp(v, lo, hi); }

// Reads n bytes into out; false (and out untouched) when the block ends.
bool Take(SaveState& s, void* out, u32 n) noexcept { return AdvSaveBufferRead(s, out, n); }

bool TakeU32(SaveState& s, u32& v) noexcept { return AdvSaveBufferReadU32(s, v); }

// N comes from the destination array, which ties the bytes read to the sizeof that the save wrote.
// The last byte is overwritten even if the saved text filled the array.
template <std::size_t N>
bool TakeText(SaveState& s, char (&text)[N]) noexcept {
  if (!Take(s, text, N)) return false;
  text[N - 1] = '\0';
  return true;
}

// The bytes are consumed even when slot is null, so a failed allocation does not shift the items
// that follow.
bool TakeSlot(SaveState& s, GraphicSlot* slot) noexcept {
  u8 bytes[kGraphicSlotBlockSize];
  if (!Take(s, bytes, sizeof bytes)) return false;
  if (slot == nullptr) return true;
  adv::ByteReader in(bytes);
  // The block carries the sprite handle of the saved session. The handle the slot has now is put
  // back over it.
  const u32 sprite = slot->sprite;
  AdvGraphicSlotBlockRead(in, *slot);
  slot->sprite = sprite;
  return true;
}

GraphicSlot* MakeTextSlot(GameContext& ctx, u32 n, i32 w, i32 h) noexcept {
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, n);
  if (slot == nullptr) return nullptr;
  slot->sprite = QelSpriteCreate(QelRenderGetActive(), static_cast<i32>(AdvTextNextPowerOfTwo(w)),
                                 static_cast<i32>(AdvTextNextPowerOfTwo(h)), g_textWindowSettings.priority);
  return slot;
}

// A picture item: the base (n 0) or an icon (n 1..3).  A missing picture
// leaves the slot without a sprite.  animation: the icon's, played again with
// its saved time; null for the base.
bool TakePicture(GameContext& ctx, u32 n, GraphicSlot*& out, u32* animation) noexcept {
  const bool icon = animation != nullptr;
  SaveState& s = ctx.save;
  u32 picture = 0;
  if (!TakeU32(s, picture)) return false;
  if (picture == 0) return true;
  if (!icon) {
    const i32 base = AdvTextSettingGet(kSettingTextBase);
    // A base picture chosen in the settings replaces the saved one, and -1 keeps the saved one.
    // The slot later records the picture actually used.
    if (base != -1) picture = static_cast<u32>(base);
  }
  u8 infoBytes[kSpriteInfoSize];
  if (!Take(s, infoBytes, sizeof infoBytes)) return false;
  QelSpriteInfo info{};
  adv::ByteReader in(infoBytes);
  qel::ReadSpriteInfo(in, info);
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, n);
  if (!TakeSlot(s, slot)) return false;
  u32 animationTime = 0;
  if (icon) {
    if (!TakeU32(s, animationTime)) return false;
  }
  // This test waits until the info, the slot and the icon's time have been read, so the next
  // picture starts at its own first byte even without a slot.
  if (slot == nullptr) return true;
  u8 record[adv::kFileRecordSize + 1] = {};
  AdvFileArgFetch(ctx, record, picture, 1);
  GraphicDatRecord dat{};
  const char* name = reinterpret_cast<const char*>(record);
  // The graphic record may redirect to another file. Without a record, or with an empty file name
  // in it, the fetched name is loaded itself.
  if (AdvGraphicDatFind(name, &dat) != 0 && dat.file[0] != '\0') name = dat.file;
  slot->sprite = AdvSpriteLoadThreadSafe(name, ScreenWidth, ScreenHeight, info.priority);
  const i32 alpha = AdvTextSettingGet(kSettingWindowAlpha);
  // The alpha setting replaces only the top byte, for the base alone: alpha 128 with info.colour
  // 0xFF102030 gives 0x80102030. At -1 the slot keeps the colour it was read with.
  if (!icon && alpha != -1) slot->colour = static_cast<u32>(alpha) << 24 | (info.colour & 0xFFFFFF);
  if (slot->sprite != 0) {
    QelSpriteSetInfo(slot->sprite, &info);
    AdvGraphicDatApply(*slot, dat, 0x6000);
    QelSpriteViewCtrl(slot->sprite, 0);
    if (icon) *animation = QelAnimation(slot->sprite, 1, animationTime);
  }
  slot->picture = picture;
  out = slot;
  return true;
}

}  // namespace

// An uninitialised window saves as one 0 word. Otherwise the size varies only with the mode, which
// decides whether a page slot is written, and with which pictures are present.
void AdvTextWindowSave(GameContext& ctx, TextWindow& w) noexcept {
  SaveState& s = ctx.save;
  AdvSaveBufferWriteU32(s, w.initialised);
  if (w.initialised == 0) return;
  AdvSaveBufferWriteU32(s, w.mode);
  AdvSaveBufferWriteU32(s, w.iconPlacement);
  {
    // These nine values follow mode and iconPlacement, and the page block follows them. The load
    // takes all three groups as one head of 8 + 36 + 4132 bytes.
    adv::SpanWriter out = AdvSaveBufferPiece(s, 9 * 4);
    for (i32 v : {w.fontSize, w.rubySize, w.x, w.y, w.width, w.height, w.nameX, w.nameY}) out.i32(v);
    out.u32(w.buttonGroup);
  }
  {
    const TextPageBlock& p = w.page;
    adv::SpanWriter out = AdvSaveBufferPiece(s, kTextPageBlockSize);
    for (i32 v : {p.pageX, p.pageY, p.pageWidth, p.pageHeight}) out.i32(v);
    out.u32(p.namedEntry);
    for (i32 v : {p.nextX, p.nextY, p.iconX, p.iconY}) out.i32(v);
    out.bytes({reinterpret_cast<const u8*>(p.pageText), sizeof p.pageText});
  }
  PutSlot(s, w.bodySlot);
  PutSlot(s, w.nameSlot);
  if (w.mode == 1) PutSlot(s, w.pageSlot);
  PutPicture(s, w.baseSlot, nullptr);
  for (const TextIcon& icon : w.icons) PutPicture(s, icon.slot, &icon.animation);
  AdvSaveBufferWrite(s, w.name, sizeof w.name);
  AdvSaveBufferWrite(s, w.body, sizeof w.body);
  AdvSaveBufferWrite(s, w.voiceName, sizeof w.voiceName);
  AdvSaveBufferWriteU32(s, g_textWindowSettings.readColourOn);
  adv::SpanWriter colours = AdvSaveBufferPiece(s, 2 * 4);
  colours.u32(g_textWindowSettings.readColour[0]);
  colours.u32(g_textWindowSettings.readColour[1]);
}

u32 AdvTextWindowLoad(GameContext& ctx, TextWindow& w) noexcept {
  SaveState& s = ctx.save;
  u32 initialised = 0;
  // Returning here leaves the window zeroed, and the same holds for a head that is cut short,
  // because initialised is set only once the whole head has been read.
  if (!TakeU32(s, initialised) || initialised == 0) return 1;
  u8 head[8 + 36 + kTextPageBlockSize];
  if (!Take(s, head, sizeof head)) return 1;
  adv::ByteReader in(head);
  w.initialised = 1;
  w.mode = in.u32();
  if (w.mode > 2) w.mode = 0;
  w.iconPlacement = in.u32() != 0 ? 1 : 0;
  w.fontSize = Clamp(in.i32(), 0, kMaxTextSize);
  w.rubySize = Clamp(in.i32(), 0, kMaxTextSize);
  w.x = in.i32();
  w.y = in.i32();
  // Clearing the low two bits keeps the width a multiple of 4, so 1023 becomes 1020.
  w.width = Clamp(in.i32(), 0, kMaxWindowSide) & ~3;
  w.height = Clamp(in.i32(), 0, kMaxWindowSide);
  w.nameX = in.i32();
  w.nameY = in.i32();
  w.buttonGroup = in.u32();
  TextPageBlock& p = w.page;
  p.pageX = in.i32();
  p.pageY = in.i32();
  p.pageWidth = in.i32();
  p.pageHeight = in.i32();
  p.namedEntry = in.u32();
  p.nextX = in.i32();
  p.nextY = in.i32();
  p.iconX = in.i32();
  p.iconY = in.i32();
  const auto text = in.bytes(sizeof p.pageText);
  std::memcpy(p.pageText, text.data(), text.size());
  p.pageText[sizeof p.pageText - 1] = '\0';

  g_textHooks.buttonViewCtrl(ctx, w.buttonGroup, -1, 0);
  // The arrays need the clamped sizes and must exist before the body is rendered, since that
  // render receives w.reveal. Their width includes one font size beyond the text, as the body
  // sprite's does.
  AdvTextRevealBufferAlloc(static_cast<u32>(w.width + w.fontSize), static_cast<u32>(w.height),
                           static_cast<u32>(w.fontSize), static_cast<u32>(w.rubySize), w.reveal);
  // System slots 0 to 3 belong to the base and the icons, 4 to the body, 5 to the name and 6 to
  // the page.
  w.bodySlot = MakeTextSlot(ctx, 4, w.fontSize + w.width, w.height);
  if (!TakeSlot(s, w.bodySlot)) return 1;
  w.nameSlot = MakeTextSlot(ctx, 5, 1024, 64);
  if (!TakeSlot(s, w.nameSlot)) return 1;
  if (w.mode == 1) {
    w.pageSlot = MakeTextSlot(ctx, 6, ScreenWidth, ScreenHeight);
    if (!TakeSlot(s, w.pageSlot)) return 1;
  }
  if (!TakePicture(ctx, 0, w.baseSlot, nullptr)) return 1;
  for (u32 i = 0; i < kTextIconCount; ++i)
    if (!TakePicture(ctx, 1 + i, w.icons[i].slot, &w.icons[i].animation)) return 1;

  w.iconIndex = 0;
  // The text colours are not in the block. They are taken from the font as it is now and given
  // back to it at the end.
  QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  // A block that ends within these texts returns before anything is drawn, so the name and body
  // sprites get no text and the flags stay unset.
  if (!TakeText(s, w.name) || !TakeText(s, w.body) || !TakeText(s, w.voiceName)) return 1;
  u32 readOn = 0;
  u8 colourBytes[8];
  // Unlike the items before, missing colours do not end the load. The settings change only when
  // the switch and both colours were read, and the drawing goes on either way.
  if (TakeU32(s, readOn) && Take(s, colourBytes, sizeof colourBytes)) {
    adv::ByteReader c(colourBytes);
    g_textWindowSettings.readColourOn = readOn != 0 ? 1 : 0;
    g_textWindowSettings.readColour[0] = c.u32();
    g_textWindowSettings.readColour[1] = c.u32();
  }

  const u32 windowColours[2] = {w.textColour, w.edgeColour};
  if (w.name[0] != '\0') {
    // Drawn at y 0, where the message commands draw it at 2: as it was.
    AdvTextRender(w.nameSlot != nullptr ? w.nameSlot->sprite : 0, w.name, nullptr, nullptr, 1024, 64, w.fontSize, 0,
                  windowColours, nullptr);
    w.flags |= kTextFlagName;
  }
  if (w.body[0] != '\0') {
    // The read colours apply to the body alone, as the name was drawn in the window's. The font is
    // switched to them for the render and then back.
    const bool read = g_textWindowSettings.readColourOn != 0;
    const u32* colours = read ? g_textWindowSettings.readColour : windowColours;
    if (read) QelFontSetColor(colours[0], colours[1]);
    // The render supplies the reveal length and the cursor, neither of which is saved, so it comes
    // before the display is started.
    w.revealLength = AdvTextRender(w.bodySlot != nullptr ? w.bodySlot->sprite : 0, w.body, &w.cursorX, &w.cursorY,
                                   w.width, w.height, w.fontSize, w.rubySize, colours, &w.reveal);
    QelFontSetColor(w.textColour, w.edgeColour);
    AdvTextDisplayStart(ctx, w);
  }
  // The flags are not saved either: the name and voice bits are derived from whether their texts
  // are empty.
  if (w.voiceName[0] != '\0') w.flags |= kTextFlagVoice;
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  QelFontSetColor(w.textColour, w.edgeColour);
  return 1;
}
