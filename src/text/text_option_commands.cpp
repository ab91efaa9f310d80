// The window set-up, display and option commands of category 2, and the
// backlog, voice and read-mark commands beside the messages.
#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "core/system_data.h"
#include "core/system_data_format.h"
#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_animation.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "sound/voices.h"
#include "text/backlog.h"
#include "text/text_commands.h"
#include "text/text_hooks.h"
#include "text/text_render.h"

namespace {

constexpr char kNotStringTail[] =
    " : string\x8c\x5e\x88\xc8\x8a\x4f\x82\xcc\x8c\x5e\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
constexpr u32 kOwnPosition = 0x0FFFFFFF;  // x and y both this: the picture's own position
// Icon n loads at this value minus 1 + n, so icon 0 gets 4870 and icon 1 gets 4869, while the base
// picture gets 4871 itself.
constexpr i32 kBasePriority = 4871;
constexpr u32 kIconCellMs = 100;  // until text_set_icon_animation_time

// The cast keeps the bits, so a script's -1 becomes 0xFFFFFFFF and one unsigned upper-bound test
// also rejects negative arguments.
u32 Pop(GameContext& ctx) noexcept { return static_cast<u32>(AdvStackPop(ctx)); }

// The option setters: the popped value replaces the setting, whose old value
// is the result.
template <typename T>
T ReplaceSetting(GameContext& ctx, T& setting) noexcept {
  const T value = static_cast<T>(AdvStackPop(ctx));
  // The result has to be set before the assignment, which overwrites the old value. With a setting
  // of 3 and a popped 5, the script gets 3 and the setting holds 5.
  AdvResultSet(ctx, static_cast<i32>(setting));
  setting = value;
  return value;
}

// A missing slot reads as sprite 0, which the callers here treat as no sprite, so they need no
// null test of their own.
u32 Sprite(const GraphicSlot* slot) noexcept { return slot != nullptr ? slot->sprite : 0; }

// Writes the integer and float positions together so that they cannot drift apart. A null slot is
// ignored, which lets set_text_mode move the name and body slots without checking that they exist.
void SlotMoveTo(GraphicSlot* slot, i32 x, i32 y) noexcept {
  if (slot == nullptr) return;
  slot->pos[0] = x;
  slot->pos[1] = y;
  slot->fpos[0] = static_cast<float>(x);
  slot->fpos[1] = static_cast<float>(y);
}

struct PictureName {
  // The extra byte leaves room for a terminator after a name that fills a whole file record.
  char text[adv::kFileRecordSize + 1];
};

// The picture's name, or the file of its graphic.dat record when it has one.
PictureName PictureResolve(GameContext& ctx, u32 picture, GraphicDatRecord& record) noexcept {
  PictureName name{};
  AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name.text), picture, 1);
  // A record with an empty file field does not replace the name: the picture's own name is then
  // loaded as it stands, and the record still supplies offsets and look.
  if (AdvGraphicDatFind(name.text, &record) != 0 && record.file[0] != '\0') {
    // The copy below brings no terminator, so the buffer is cleared first. Otherwise a short file
    // name would keep the tail of a longer picture name.
    std::memset(name.text, 0, sizeof name.text);
    std::memcpy(name.text, record.file, std::min(std::strlen(record.file), sizeof name.text - 1));
  }
  return name;
}

// Base position, offsets, scale, rotation and colour from the loaded sprite.
void PictureSlotSetUp(GraphicSlot& slot, u32 picture, u32 x, u32 y, const GraphicDatRecord& record) noexcept {
  // The sprite must already be loaded into the slot, because its position, colour and look are
  // read from here.
  QelSpriteInfo info{};
  QelSpriteGetInfo(slot.sprite, &info);
  // Both coordinates must hold the marker. If only one does, it is taken as a literal coordinate
  // like the other.
  if (x == kOwnPosition && y == kOwnPosition) {
    slot.fpos[0] = info.x;
    slot.fpos[1] = info.y;
    // The integer position drops any fraction that the float position keeps: 10.5 gives fpos 10.5
    // and pos 10.
    slot.pos[0] = static_cast<i32>(info.x);
    slot.pos[1] = static_cast<i32>(info.y);
  } else {
    SlotMoveTo(&slot, static_cast<i32>(x), static_cast<i32>(y));
  }
  // The record's offset is held apart from the base position, so a later SlotMoveTo moves the
  // picture without losing it.
  slot.localPos[0] = record.x;
  slot.localPos[1] = record.y;
  slot.localFpos[0] = static_cast<float>(record.x);
  slot.localFpos[1] = static_cast<float>(record.y);
  AdvGraphicSlotTakePictureLook(slot, info, record);
  slot.colour = info.colour;
  // Keeps the script's picture value, not the file name it was resolved to.
  slot.picture = picture;
  AdvGraphicDatApply(slot, record, 0xFFFFFFFFu);
}

// Any nonzero switch is stored as 1. The two colours are stored even when the switch is off.
void ReadColoursSet(u32 on, u32 text, u32 edge) noexcept {
  g_textWindowSettings.readColourOn = on != 0 ? 1 : 0;
  g_textWindowSettings.readColour[0] = text;
  g_textWindowSettings.readColour[1] = edge;
}

void PageTextAppend(TextPageBlock& p, const char* s) noexcept {
  const std::size_t used = strnlen(p.pageText, sizeof p.pageText);
  const std::size_t n = std::strlen(s);
  // The text goes in whole or not at all, so a tag is never cut in half. The strict comparison
  // keeps a byte for the terminator, which n + 1 copies: in a 10-byte buffer "<br>" fits after 5
  // bytes (9 < 10) but is dropped after 6.
  if (used + n < sizeof p.pageText) std::memcpy(p.pageText + used, s, n + 1);
}

}  // namespace

// ---------------------------------------------------------------- window set-up

static u32 text_set_icon(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  // All four arguments leave the stack before the first check, so an early return cannot leave
  // some behind for the next command.
  const u32 icon = Pop(ctx);
  const u32 picture = Pop(ctx);
  const u32 x = Pop(ctx);
  const u32 y = Pop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_set_icon");
  if (icon >= kTextIconCount) {
    QelDebugPrintf(0, 0, "text_set_icon : invalid param");
    return 0;
  }
  GraphicDatRecord record{};
  const PictureName name = PictureResolve(ctx, picture, record);
  QelDebugPrintf(10, 0, "text_set_icon %d, %s, %d, %d", static_cast<i32>(icon), name.text, static_cast<i32>(x),
                 static_cast<i32>(y));
  // The old icon goes before the new one is allocated under the same index. If the load then
  // fails, the old icon is not brought back.
  AdvTextIconFree(ctx, w.icons[icon]);
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, 1 + icon);
  if (slot == nullptr) return 0;
  slot->sprite = AdvSpriteLoadThreadSafe(name.text, 0, 0, kBasePriority - static_cast<i32>(1 + icon));
  if (slot->sprite == 0) {
    // Nothing else refers to the new slot yet, so it must be given back here.
    AdvGraphicSlotFree(ctx, slot);
    return 0;
  }
  PictureSlotSetUp(*slot, picture, x, y, record);
  // Each new picture starts again at the default cell time, so text_set_icon_animation_time has to
  // come after text_set_icon to have an effect.
  w.icons[icon] = TextIcon{slot, QelAnimation(slot->sprite, 1, kIconCellMs)};
  return 1;
}

// Replaces the window's background picture. It uses index 0 of the System slots, and the icons
// follow from index 1.
static u32 text_set_base(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const u32 picture = Pop(ctx);
  const u32 x = Pop(ctx);
  const u32 y = Pop(ctx);
  const u32 keep = Pop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_set_base");
  GraphicDatRecord record{};
  const PictureName name = PictureResolve(ctx, picture, record);
  QelDebugPrintf(10, 0, "text_set_base %s, %d, %d, %d", name.text, static_cast<i32>(x), static_cast<i32>(y),
                 static_cast<i32>(keep));
  AdvGraphicSlotRelease(w.baseSlot);
  // Cleared at once so that a failed allocation or load below leaves no pointer to the released
  // slot.
  w.baseSlot = nullptr;
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, 0);
  if (slot == nullptr) return 0;
  slot->sprite = AdvSpriteLoadThreadSafe(name.text, ScreenWidth, ScreenHeight, kBasePriority);
  if (slot->sprite == 0) {
    AdvGraphicSlotRelease(slot);
    return 0;
  }
  PictureSlotSetUp(*slot, picture, x, y, record);
  w.baseSlot = slot;
  // Reached only after a successful load, so a picture that could not be loaded is never
  // remembered. Only a keep value of exactly 1 stores it.
  if (keep == 1) AdvTextSettingSet(kSettingTextBase, static_cast<i32>(picture));
  return 1;
}

static u32 text_uninit(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  if (w.initialised == 0) return AdvTextInitError("text_uninit");
  // Slots, icons and the reveal buffer must be freed before the memset below, which wipes the
  // window's pointers to them.
  AdvGraphicSlotFree(ctx, w.baseSlot);
  for (TextIcon& icon : w.icons) AdvTextIconFree(ctx, icon);
  AdvGraphicSlotFree(ctx, w.nameSlot);
  AdvGraphicSlotFree(ctx, w.bodySlot);
  AdvGraphicSlotFree(ctx, w.pageSlot);
  AdvTextRevealBufferFree(w.reveal);
  // Also zeroes the initialised flag, so a second text_uninit ends in the error path. Settings
  // held outside the window, such as g_textLayout and g_textWindowSettings, survive.
  std::memset(static_cast<void*>(&w), 0, sizeof w);
  return 1;
}

static u32 text_set_rect(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const u32 target = Pop(ctx);
  const i32 width = AdvStackPop(ctx);
  const i32 height = AdvStackPop(ctx);
  const i32 sx = AdvStackPop(ctx);
  const i32 sy = AdvStackPop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_set_rect");
  // Target 0 is the base picture and 1 to 3 are icons 0 to 2. A negative target has become a large
  // unsigned number and fails here too.
  if (target > 3) {
    QelDebugPrintf(0, 0, "text_set_rect : invalid param");
    return 0;
  }
  const u32 sprite = target == 0 ? Sprite(w.baseSlot) : Sprite(w.icons[target - 1].slot);
  if (sprite == 0) return 1;  // no picture there: nothing to cut
  // The rectangle carries only the size, starting at the origin. The place within the picture is
  // passed separately as sx and sy.
  const QelRect rect{0, 0, width, height};
  QelSpriteSetRect(sprite, &rect);
  QelSpriteSetOffsetRect(sprite, sx, sy);
  return 1;
}

static u32 text_window_set_alpha(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const i32 alpha = AdvStackPop(ctx);
  const i32 keep = AdvStackPop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_window_set_alpha");
  // Stored before the base slot is checked, so the chosen alpha is remembered even while the
  // window has no base picture.
  if (keep != 0) AdvTextSettingSet(kSettingWindowAlpha, alpha);
  if (w.baseSlot == nullptr) {
    QelDebugPrintf(0, 0, "text_window_set_alpha %d, %d", alpha, keep);
    return 1;
  }
  GraphicSlot& s = *w.baseSlot;
  // Replaces only the top byte: alpha 128 on colour 0xFFAABBCC gives 0x80AABBCC. Just the low 8
  // bits of the argument count here, though the setting above receives the full value.
  s.colour = (static_cast<u32>(alpha) & 0xFF) << 24 | (s.colour & 0xFFFFFF);
  s.localColour[0] = 0;
  s.localColour[1] = 0;
  QelDebugPrintf(10, 0, "text_window_set_alpha %d, %d", alpha, keep);
  return 1;
}

static u32 text_set_icon_animation_time(GameContext& ctx) noexcept {
  const u32 icon = Pop(ctx);
  const i32 time = AdvStackPop(ctx);
  // Tested before the array is indexed. Unlike text_set_icon, an index out of range is ignored
  // silently and reported as success.
  if (icon >= kTextIconCount) return 1;
  if (ctx.text.initialised == 0) return AdvTextInitError("text_set_icon_animation_time");
  QelDebugPrintf(10, 0, "text_set_icon_animation_time %d, %d", static_cast<i32>(icon), time);
  QelAnimationSetTime(ctx.text.icons[icon].animation, static_cast<u32>(time));
  return 1;
}

static u32 set_text_mode(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const u32 mode = Pop(ctx);
  if (mode > 2) {
    QelDebugPrintf(0, 0, "set_text_mode %d : invalid param", static_cast<i32>(mode));
    return 0;
  }
  w.mode = mode;
  // The page slot is dropped on every accepted call, so setting mode 1 again builds a fresh, empty
  // page sprite.
  AdvGraphicSlotRelease(w.pageSlot);
  w.pageSlot = nullptr;
  if (mode != 1) {
    // Leaving page mode also forgets the page rectangle, so text_init_visualnovelmode has to run
    // again before the next switch to mode 1.
    std::memset(&w.page, 0, sizeof w.page);
    // The name and body sprites return to the positions stored for the ordinary window.
    SlotMoveTo(w.nameSlot, w.nameX, w.nameY);
    SlotMoveTo(w.bodySlot, w.x, w.y);
  } else {
    const u32 sprite = QelSpriteCreate(QelRenderGetActive(), ScreenWidth, ScreenHeight, g_textWindowSettings.priority);
    if (sprite == 0) return 0;
    GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::System, 6);
    if (slot == nullptr) {
      // No slot owns the sprite yet, so freeing slots would not reach it and it has to be released
      // by hand.
      QelSpriteRelease(QelRenderGetActive(), sprite);
      return 0;
    }
    slot->sprite = sprite;
    // Reads the position that text_init_visualnovelmode stored, so that command must come first.
    // Calling it afterwards does not move a slot that already exists.
    SlotMoveTo(slot, w.page.pageX, w.page.pageY);
    w.pageSlot = slot;
  }
  QelDebugPrintf(10, 0, "set_text_mode %d", static_cast<i32>(mode));
  return 1;
}

static u32 text_init_visualnovelmode(GameContext& ctx) noexcept {
  TextPageBlock& p = ctx.text.page;
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 width = AdvStackPop(ctx);
  const i32 height = AdvStackPop(ctx);
  // The clear must precede the four assignments, which it would otherwise erase. It also drops the
  // page text and the next writing position.
  std::memset(&p, 0, sizeof p);
  p.pageX = x;
  p.pageY = y;
  p.pageWidth = width;
  p.pageHeight = height;
  QelDebugPrintf(10, 0, "text_init_visualnovelmode %d, %d, %d, %d", x, y, width, height);
  return 1;
}

static u32 text_set_icon_mode(GameContext& ctx) noexcept {
  const u32 placement = Pop(ctx);
  // Accepts 0 and 1. The value is unsigned, so -1 is refused as well.
  if (placement > 1) {
    QelDebugPrintf(0, 0, "text_set_icon_mode %d : invalid param", static_cast<i32>(placement));
    return 0;
  }
  ctx.text.iconPlacement = placement;
  QelDebugPrintf(10, 0, "text_set_icon_mode %d", static_cast<i32>(placement));
  return 1;
}

static u32 text_set_priority(GameContext& ctx) noexcept {
  // Only stored here. The page sprite takes its priority when set_text_mode creates it, so an
  // existing one is left unchanged by this call.
  g_textWindowSettings.priority = AdvStackPop(ctx);
  return 1;
}

static u32 text_show(GameContext& ctx) noexcept {
  // Popped before the fast-forward test, so the stack is the same whether or not the window is
  // shown.
  const i32 wait = AdvStackPop(ctx);
  if (AdvTextFastForwardIs(ctx)) return 1;
  // The choice items are shown before the window is checked, so they appear even if there is no
  // initialised window.
  g_textHooks.selectItemsShow(ctx, 1);
  if (ctx.text.initialised == 0) return AdvTextInitError("_text_show");
  QelDebugPrintf(10, 0, "text_show %d", wait);
  AdvTextWindowShow(ctx, ctx.text, 1);
  // A nonzero argument raises the run's yield flag, and zero leaves that flag as it was rather
  // than clearing it.
  if (wait != 0) ctx.run.yield.store(1);
  return 1;
}

static u32 text_hide(GameContext& ctx) noexcept {
  const i32 wait = AdvStackPop(ctx);
  // Unlike text_show, this treats an uninitialised window as success and leaves the choice items
  // alone.
  if (AdvTextFastForwardIs(ctx) || ctx.text.initialised == 0) return 1;
  QelDebugPrintf(10, 0, "text_hide %d", wait);
  g_textHooks.selectItemsShow(ctx, 0);
  AdvTextWindowShow(ctx, ctx.text, 0);
  if (wait != 0) ctx.run.yield.store(1);
  return 1;
}

static u32 text_set_btn(GameContext& ctx) noexcept {
  const i32 group = AdvStackPop(ctx);
  if (ctx.text.initialised == 0) return AdvTextInitError("text_set_btn");
  QelDebugPrintf(10, 0, "text_set_btn %d", group);
  // Only a real group is bound and unlocked; -1 unbinds.
  if (group == -1) {
    ctx.text.buttonGroup = kTextNoButtonGroup;
    return 1;
  }
  // The -1 case has to be handled before this range check, which would refuse it. A refused group
  // leaves the previous binding in place.
  if (group < 0 || group > 15) {
    QelDebugPrintf(0, 0, "text_set_btn %d : invalid param", group);
    return 0;
  }
  ctx.text.buttonGroup = static_cast<u32>(group);
  g_textHooks.buttonGroupUnlock(ctx, static_cast<u32>(group));
  return 1;
}

static u32 is_text_visible(GameContext& ctx) noexcept {
  // Set before the check so that the script has a result even when the command fails.
  AdvResultSet(ctx, static_cast<i32>(ctx.text.shown));
  if (ctx.text.initialised == 0) return AdvTextInitError("is_text_visible");
  return 1;
}

static u32 text_clear(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  if (w.initialised == 0) return AdvTextInitError("text_clear");
  // Painting is skipped during fast-forward, but the buffers below are cleared regardless, so the
  // stored state is right in both cases.
  AdvTextSlotPaint(ctx, w.bodySlot);
  AdvTextSlotPaint(ctx, w.nameSlot);
  std::memset(w.name, 0, sizeof w.name);
  std::memset(w.body, 0, sizeof w.body);
  std::memset(w.voiceName, 0, sizeof w.voiceName);
  // A zero bodyArg marks that no message is present, and text_redraw returns early on it.
  w.nameArg = w.bodyArg = w.flags = w.revealLength = w.state = 0;
  if (w.mode == 1) {
    AdvTextSlotPaint(ctx, w.pageSlot);
    // Page mode empties the text and resets the writing and icon positions, but keeps the page
    // rectangle, so the script can go on writing without a new set-up.
    TextPageBlock& p = w.page;
    p.namedEntry = 0;
    p.nextX = p.nextY = p.iconX = p.iconY = 0;
    std::memset(p.pageText, 0, sizeof p.pageText);
  }
  QelDebugPrintf(10, 0, "text_clear");
  return 1;
}

static u32 text_redraw(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  // Recording is off during the redraw so that the same message does not enter the backlog twice.
  // Both ways out switch it on again.
  AdvHistoryRecordingSet(ctx, 0);
  g_earlierGlyphRects.clear();
  if (w.bodyArg == 0) {
    AdvHistoryRecordingSet(ctx, 1);
    return 1;
  }
  w.waitDuration = 0;
  if (w.mode != 1) {
    // The font's current colours are noted first because setting the name or body may change them.
    // They go back into the window and the font afterwards, so the next text does not inherit a
    // speaker's colours.
    QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
    w.textColour = w.savedTextColour;
    w.edgeColour = w.savedEdgeColour;
    AdvTextSetName(ctx, w, w.nameArg);
    AdvTextSetBody(ctx, w, w.bodyArg);
    w.textColour = w.savedTextColour;
    w.edgeColour = w.savedEdgeColour;
    QelFontSetColor(w.textColour, w.edgeColour);
    // Applied once, at a position 64 past revealLength, instead of stepping through the reveal
    // again.
    AdvTextRevealApply(Sprite(w.bodySlot), w.reveal, w.revealLength + 64);
  } else {
    w.state = 2;
    // All three sprites are painted over before rendering, so the new glyphs do not land on top of
    // the old ones.
    AdvTextSlotPaint(ctx, w.nameSlot);
    AdvTextSlotPaint(ctx, w.bodySlot);
    AdvTextSlotPaint(ctx, w.pageSlot);
    const u32 colours[2] = {w.textColour, w.edgeColour};
    // Page mode draws the accumulated page text, including breaks added by text_vn_br, instead of
    // fetching the last message again.
    AdvTextRender(Sprite(w.pageSlot), w.page.pageText, nullptr, nullptr, w.width, ScreenHeight, w.fontSize, w.rubySize,
                  colours, nullptr);
  }
  AdvTextDisplayStart(ctx, w);
  QelDebugPrintf(10, 0, "text_redraw");
  AdvHistoryRecordingSet(ctx, 1);
  return 1;
}

static u32 text_vn_br(GameContext& ctx) noexcept {
  // Changes only the stored page text and draws nothing. If the buffer has no room, the break is
  // dropped and the command still succeeds.
  PageTextAppend(ctx.text.page, "<br>");
  QelDebugPrintf(10, 0, "text_vn_br");
  return 1;
}

static u32 text_buffer_clear(GameContext& ctx) noexcept {
  // Clears the text buffers only. The sprites and bodyArg stay, so what is on screen remains and
  // text_redraw can still fetch the message again.
  std::memset(ctx.text.body, 0, sizeof ctx.text.body);
  std::memset(g_savePointText, 0, sizeof g_savePointText);
  return 1;
}

// ---------------------------------------------------------------- message options

static u32 text_set_time(GameContext& ctx) noexcept {
  const u32 speed = Pop(ctx);
  // The limit works on the unsigned value: 150 becomes 100, and so does -1, which arrives as
  // 0xFFFFFFFF.
  AdvTextSettingSet(kSettingTextSpeed, static_cast<i32>(std::min<u32>(speed, 100)));
  return 1;
}

static u32 text_get_time(GameContext& ctx) noexcept {
  const i32 speed = AdvTextSettingGet(kSettingTextSpeed);
  AdvResultSet(ctx, speed);
  QelDebugPrintf(10, 0, "text_get_time [%d]", speed);
  return 1;
}

static u32 text_force_advance(GameContext& ctx) noexcept {
  ctx.text.forceAdvance = 1;
  return 1;
}

static u32 enable_voice_cut(GameContext& ctx) noexcept {
  const u32 on = Pop(ctx);
  AdvVoiceCutSet(on);
  QelDebugPrintf(10, 0, "enable_voice_cut %d", static_cast<i32>(on));
  return 1;
}

static u32 is_voice_cut(GameContext& ctx) noexcept {
  const u32 on = AdvVoiceCutIs();
  AdvResultSet(ctx, static_cast<i32>(on));
  QelDebugPrintf(10, 0, "[%d]is_voice_cut", static_cast<i32>(on));
  return 1;
}

static u32 text_set_color(GameContext& ctx) noexcept {
  const u32 slot = Pop(ctx);
  const u32 nameValue = Pop(ctx);
  const u32 colour = Pop(ctx);
  const u32 edge = Pop(ctx);
  u8 fetched[kTextArgHeaderSize + 257];
  AdvTextArgFetch(ctx, fetched, nameValue, sizeof fetched);
  const char* name = AdvTextArgText(fetched);
  QelDebugPrintf(10, 0, "text_set_color %d, %s, %06X, %06X", static_cast<i32>(slot), name, colour, edge);
  GameTaskData* t = AdvGameTaskDataGet();
  const std::size_t length = std::strlen(name);
  // The entry's name field holds 31 bytes and its terminator.
  if (slot >= kSpeakerColors || t == nullptr || length >= sizeof(SpeakerColor::name)) {
    QelDebugPrintf(0, 0, "over : text_set_color %d", static_cast<i32>(slot));
    return 0;
  }
  SpeakerColor& c = t->settings.speaker[slot];
  // The whole entry is reset first because the name is copied without a terminator. It also
  // removes the rest of a longer name that the entry held before.
  c = SpeakerColor{};
  c.used = 1;
  c.colour = colour;
  c.edgeColour = edge;
  c.nameLength = static_cast<u32>(length);
  std::memcpy(c.name, name, length);
  return 1;
}

static u32 text_animation_set_mode(GameContext& ctx) noexcept {
  g_textRevealMode.type = Pop(ctx);
  g_textRevealMode.fade = Pop(ctx);
  g_textRevealMode.spaceskip = Pop(ctx);
  QelDebugPrintf(10, 0, "text_animation_set_mode [type=%d,fade=%d,spaceskip=%d]",
                 static_cast<i32>(g_textRevealMode.type), static_cast<i32>(g_textRevealMode.fade),
                 static_cast<i32>(g_textRevealMode.spaceskip));
  return 1;
}

static u32 text_set_star_mode(GameContext& ctx) noexcept {
  ReplaceSetting(ctx, g_textWindowSettings.starMode);
  return 1;
}

static u32 text_set_paint_color(GameContext& ctx) noexcept {
  const u32 colour = ReplaceSetting(ctx, g_textWindowSettings.paintColour);
  QelDebugPrintf(10, 0, "text_set_paint_color [color=%08X(h)]", colour);
  return 1;
}

static u32 text_set_line_interval(GameContext& ctx) noexcept {
  const i32 interval = AdvStackPop(ctx);
  const i32 widthOffset = AdvStackPop(ctx);
  const i32 heightOffset = AdvStackPop(ctx);
  // Only the old interval is returned. The two offsets are replaced without being reported, so a
  // script that wants them back must remember them itself.
  AdvResultSet(ctx, g_textLayout.interval);
  g_textLayout.interval = interval;
  g_textLayout.widthOffset = widthOffset;
  g_textLayout.heightOffset = heightOffset;
  const TextWindow& w = ctx.text;
  // The band is the height of a line with its ruby, from the font sizes at the time of the call.
  // Font 24 with interval 4 gives 28. Ruby size 10 adds 8 without ruby spacing, giving 36, or 11
  // with it, giving 39.
  i32 band = w.fontSize + interval;
  if (w.rubySize != 0) band += w.rubySize + (AdvTextRubySpacing() != 0 ? 1 : -2);
  // A strongly negative interval could take the sum below zero, and the unsigned cast would turn
  // that into a huge height. Font 24 with interval -30 gives -6, stored as 0.
  ctx.text.reveal.baseBand = static_cast<u32>(std::max(band, 0));
  QelDebugPrintf(10, 0, "text_set_line_interval [interval=%d widthOffset=%d heightOffset=%d]", interval, widthOffset,
                 heightOffset);
  return 1;
}

static u32 text_set_external_icon(GameContext& ctx) noexcept {
  // This option lives in the window itself, so text_uninit resets it to 0.
  ReplaceSetting(ctx, ctx.text.externalIcons);
  return 1;
}

static u32 text_set_read_flag(GameContext& ctx) noexcept {
  ReplaceSetting(ctx, ctx.text.textRead);
  return 1;
}

static u32 set_click_through(GameContext& ctx) noexcept {
  // Any nonzero value is stored as 1. No old value is returned here; a script reads it through
  // get_click_through beforehand.
  g_advClickLatch.clickThrough.store(Pop(ctx) != 0 ? 1 : 0);
  return 1;
}

static u32 get_click_through(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(g_advClickLatch.clickThrough.load()));
  return 1;
}

static u32 text_set_char_space(GameContext& ctx) noexcept {
  // Kept in the shared layout, not in the window, so the value outlives text_uninit.
  ReplaceSetting(ctx, g_textLayout.charSpace);
  return 1;
}

static u32 text_set_wrap_mode(GameContext& ctx) noexcept {
  ReplaceSetting(ctx, g_textLayout.wrapMode);
  return 1;
}

static u32 text_get_state(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(ctx.text.state));
  return 1;
}

static u32 text_wait_cancel(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  // Icon 1 is deliberately exempt and stays as it is. The range test guards the array access,
  // since iconIndex may name no icon.
  if (w.iconIndex != 1 && w.iconIndex < kTextIconCount) {
    const u32 sprite = Sprite(w.icons[w.iconIndex].slot);
    if (sprite != 0) QelSpriteViewCtrl(sprite, 0);
  }
  w.state = 0;
  return 1;
}

static u32 text_set_read_color(GameContext& ctx) noexcept {
  const u32 on = Pop(ctx);
  const u32 text = Pop(ctx);
  const u32 edge = Pop(ctx);
  ReadColoursSet(on, text, edge);
  return 1;
}

// ---------------------------------------------------------------- voice, backlog, read marks

static u32 text_voice_play(GameContext& ctx) noexcept {
  TextWindow& w = ctx.text;
  const i32 loop = AdvStackPop(ctx);
  if (w.initialised == 0) return AdvTextInitError("text_voice_play");
  // The precision stops the log at the field's size, even if the name fills it without a
  // terminator.
  QelDebugPrintf(10, 0, "text_voice_play %d : %.*s", loop, static_cast<int>(kTextVoiceNameSize), w.voiceName);
  // The current voice call is ended and its slots released before playback starts, so the replayed
  // line does not overlap one still running.
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
  AdvVoicePlay(ctx, 0, w.voiceName, loop != 0 ? 1 : 0, 0, 0);
  return 1;
}

namespace {

// Puts a message into the backlog without drawing it in the window. The voice, name and text
// values are popped in that order, and mode affects only the last history call.
u32 HistorySetFromScript(GameContext& ctx, u32 mode) noexcept {
  TextWindow& w = ctx.text;
  const u32 voice = Pop(ctx);
  const u32 name = Pop(ctx);
  const u32 textValue = Pop(ctx);
  w.voiceArg = voice;
  w.nameArg = name;
  // The text value goes into its own field, not bodyArg, so text_redraw still draws the body of
  // the message that is on screen.
  w.historyTextArg = textValue;
  w.state = 0;
  QelFontGetColor(&w.savedTextColour, &w.savedEdgeColour);
  w.textColour = w.savedTextColour;
  w.edgeColour = w.savedEdgeColour;
  const bool recording = AdvHistoryRecordingIs(ctx) != 0;
  // Must come before the name, voice and text calls, so that they fill the entry that follows the
  // shift and not the previous message.
  if (recording) AdvHistoryEntryShift(ctx);
  u8 nameFetched[kTextArgHeaderSize + 257];
  AdvTextArgFetch(ctx, nameFetched, name, sizeof nameFetched);
  char entryName[64];
  // A speaker value of none gives an empty name. Longer names are cut to 63 bytes without
  // splitting a two-byte character.
  AdvTextCopyCut(entryName, sizeof entryName, name == kTextValueNone ? "" : AdvTextArgText(nameFetched));
  AdvHistoryEntryNameSet(ctx, entryName);
  // Static storage keeps these buffers off the stack, but every call shares them, so this function
  // must not be entered again while it runs.
  static u8 fetched[kTextArgHeaderSize + kTextBodySize];
  static char expanded[kTextBodySize];
  AdvTextArgFetch(ctx, fetched, textValue, sizeof fetched);
  AdvTextExpand(ctx, expanded, sizeof expanded, AdvTextArgText(fetched));
  AdvTextCopyCut(g_savePointText, kTextBodySize, expanded);
  QelDebugPrintf(10, 0, "set_history %s", expanded);
  u32 hasVoice = 0;
  if (voice != kTextValueNone) {
    u8 record[adv::kFileRecordSize + 1] = {};
    AdvFileArgFetch(ctx, record, voice, 1);
    AdvTextCopyCut(w.voiceName, sizeof w.voiceName, reinterpret_cast<const char*>(record));
    AdvHistoryEntryVoiceSet(ctx, w.voiceName);
    hasVoice = 1;
  }
  // A group whose low 16 bits are all ones counts as unbound, so both 0xFFFF and 0xFFFFFFFF skip
  // the buttons.
  if ((w.buttonGroup & 0xFFFF) != 0xFFFF) {
    for (u32 style : {2u, 8u}) {
      const i32 b = g_textHooks.buttonStyleFind(ctx, w.buttonGroup, style);
      // With a voice the button is enabled on cell 0; without one it is disabled on cell 3. A
      // group lacking that style returns -1 and is passed over.
      if (b >= 0) g_textHooks.buttonSetState(ctx, w.buttonGroup, b, hasVoice, hasVoice != 0 ? 0 : 3);
    }
  }
  AdvHistoryAdd(ctx, expanded, 2);
  AdvHistoryAdd(ctx, expanded, mode == 0 ? 5 : 6);
  // Puts back the font colours read at the start, in case expanding or recording the text changed
  // them.
  QelFontSetColor(w.textColour, w.edgeColour);
  return 1;
}

}  // namespace

static u32 set_history(GameContext& ctx) noexcept { return HistorySetFromScript(ctx, 0); }
static u32 set_history_ex(GameContext& ctx) noexcept { return HistorySetFromScript(ctx, 1); }

static u32 set_history_enable(GameContext& ctx) noexcept {
  AdvHistoryRecordingSet(ctx, Pop(ctx) != 0 ? 1 : 0);
  return 1;
}

static u32 get_text(GameContext& ctx) noexcept {
  const TextWindow& w = ctx.text;
  const u32 nameReg = Pop(ctx);
  const u32 voiceReg = Pop(ctx);
  const u32 bodyReg = Pop(ctx);
  // The popped values name string registers to write to, not text to read.
  const AdvStringRegister name = AdvStringRegisterRef(ctx, nameReg);
  const AdvStringRegister voice = AdvStringRegisterRef(ctx, voiceReg);
  const AdvStringRegister body = AdvStringRegisterRef(ctx, bodyReg);
  // All three registers are checked before any is written, so one bad argument leaves the other
  // two unchanged.
  if (name.text == nullptr || voice.text == nullptr || body.text == nullptr) {
    QelDebugPrintf(0, 0, "Get Tex%s", kNotStringTail);
    AdvResultSet(ctx, 0);
    return 0;
  }
  AdvStringRegisterStore(name, w.name);
  AdvStringRegisterStore(voice, w.voiceName);
  AdvStringRegisterStore(body, w.body);
  QelDebugPrintf(10, 0, "Get Text %s %s %s", name.text, voice.text, body.text);
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 is_text_read(GameContext& ctx) noexcept {
  // Only the text number is needed, so the buffer holds the header and a single byte, and the text
  // itself is cut off.
  u8 head[kTextArgHeaderSize + 1];
  AdvTextArgFetch(ctx, head, Pop(ctx), sizeof head);
  // The result is a bit mask, not 0 or 1: for text 10 the bit is 10 mod 8 = 2, so a read text
  // gives 4. Scripts must test for nonzero.
  AdvResultSet(ctx, static_cast<i32>(AdvTextReadMask(ctx, AdvTextArgNo(head))));
  return 1;
}

static u32 set_text_read(GameContext& ctx) noexcept {
  u8 head[kTextArgHeaderSize + 1];
  AdvTextArgFetch(ctx, head, Pop(ctx), sizeof head);
  AdvReadFlagSet(ctx, AdvTextArgNo(head));
  return 1;
}

// The handlers are static and reached only through this list, so a new command stays unavailable
// to scripts until it is added here.
void RegisterTextOptionCommands() noexcept {
  ADV_COMMAND(text_set_icon);
  ADV_COMMAND(text_hide);
  ADV_COMMAND(text_show);
  ADV_COMMAND(text_set_btn);
  ADV_COMMAND(text_uninit);
  ADV_COMMAND(text_set_rect);
  ADV_COMMAND(text_clear);
  ADV_COMMAND(text_set_time);
  ADV_COMMAND(text_get_time);
  ADV_COMMAND(text_window_set_alpha);
  ADV_COMMAND(text_voice_play);
  ADV_COMMAND(text_force_advance);
  ADV_COMMAND(text_set_icon_animation_time);
  ADV_COMMAND(set_history);
  ADV_COMMAND(is_text_visible);
  ADV_COMMAND(text_set_base);
  ADV_COMMAND(enable_voice_cut);
  ADV_COMMAND(is_voice_cut);
  ADV_COMMAND(text_set_color);
  ADV_COMMAND(text_redraw);
  ADV_COMMAND(set_text_mode);
  ADV_COMMAND(text_init_visualnovelmode);
  ADV_COMMAND(text_set_icon_mode);
  ADV_COMMAND(text_vn_br);
  ADV_COMMAND(set_history_enable);
  ADV_COMMAND(get_text);
  ADV_COMMAND(text_animation_set_mode);
  ADV_COMMAND(text_set_star_mode);
  ADV_COMMAND(text_set_paint_color);
  ADV_COMMAND(text_set_line_interval);
  ADV_COMMAND(text_set_priority);
  ADV_COMMAND(set_history_ex);
  ADV_COMMAND(is_text_read);
  ADV_COMMAND(set_text_read);
  ADV_COMMAND(text_set_external_icon);
  ADV_COMMAND(text_set_read_flag);
  ADV_COMMAND(text_buffer_clear);
  ADV_COMMAND(set_click_through);
  ADV_COMMAND(get_click_through);
  ADV_COMMAND(text_set_char_space);
  ADV_COMMAND(text_set_wrap_mode);
  ADV_COMMAND(text_get_state);
  ADV_COMMAND(text_wait_cancel);
  ADV_COMMAND(text_set_read_color);
}
