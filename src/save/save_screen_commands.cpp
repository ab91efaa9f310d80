// The save screen's commands: the save text, title and font, the thumbnail
// settings, and the data of a slot's file (text, title, date, time,
// thumbnail, user-memory words, lock) read back or drawn into layers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/system_data_format.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_thumbnail.h"
#include "save/save_commands.h"
#include "save/save_files.h"
#include "save/save_screen.h"
#include "save/snapshot.h"
#include "text/text_render.h"
#include "text/text_window.h"

namespace {

constexpr i32 kSaveDataPriority = 4866;  // above the layer priority base
// Limits each side of a text sprite, which is clamped to it, and of a file's thumbnail, which is
// refused beyond it.
constexpr i32 kMaxSpriteSide = 16384;
constexpr i32 kThumbnailMosaicBlock = 6;
constexpr u32 kTitleTextSize = 260;
// The operand with which load_thumbnail names no file and turns screen thumbnails on again.
constexpr u32 kNoFile = 0x0FFFFFFF;

// Each drawing command passes its own code to AdvDrawQueuePush together with the layer number.
enum : u32 {
  kDrawQueueSaveThumbnail = 0xA0005,
  kDrawQueueSaveTitle = 0xA0006,
  kDrawQueueSaveTime = 0xA000D,
  kDrawQueueSaveDate = 0xA000E,
  kDrawQueueSaveText = 0xA0010,
};

// Sunday first, Shift-JIS.
const char* const kWeekdays[7] = {"\x93\xfa", "\x8c\x8e", "\x89\xce", "\x90\x85",
                                  "\x96\xd8", "\x8b\xe0", "\x93\x79"};

// A work-memory index a command writes to: 0..4095, else logged on channel 0.
bool TempIndexOk(const char* command, i32 index) noexcept {
  if (index >= 0 && static_cast<u32>(index) < kTempMemoryWords) return true;
  QelDebugPrintf(0, 0, "%s : out of range %d", command, index);
  return false;
}

// The lines of a wrapped text; the platform font draws one line at a time.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  const char* p = text;
  for (;;) {
    const char* end = std::strchr(p, '\n');
    if (end == nullptr) {
      // The rest after the last line feed is added even when empty, so the result has at least one
      // entry: "a\n" gives "a" and "".
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, end);
    p = end + 1;
  }
}

// Line pitch of the save texts, as AdvTextWrapToBuffer lays them out.
i32 LineStep() noexcept { return static_cast<i32>(QelFontGetFontSize()) + 2; }

// Line i starts i pitches below y. At font size 24 the pitch is 26, so the third line is drawn at
// y + 52. The font must be the one the text was measured in.
void DrawLines(u32 sprite, const std::vector<std::string>& lines, i32 x, i32 y) noexcept {
  const i32 step = LineStep();
  for (std::size_t i = 0; i < lines.size(); ++i)
    QelSpriteCreateTextEx(sprite, lines[i].c_str(), x, y + static_cast<i32>(i) * step, 0xFFFFFFFFu);
}

// A sprite sized to the text in the current font, the text drawn into it as
// QelSpriteCreateText draws a single line.
u32 CreateTextSprite(const std::vector<std::string>& lines, const char* text, i32 z) noexcept {
  const u32 render = QelRenderGetActive();
  // A single line is left to the library, which gets the text whole and needs no size from here.
  if (lines.size() <= 1) return QelSpriteCreateText(render, text, z, 0xFFFFFFFFu);
  i32 width = 0;
  for (const std::string& line : lines) {
    i32 w = 0, h = 0;
    QelFontGetSize(line.c_str(), &w, &h);
    width = std::max(width, w);
  }
  // The font effect needs room around the glyphs: the text starts at (step, step) and the sprite
  // is 2 * step larger each way.
  const i32 step = QelDrawTextStepX(QelFontGetEffect());
  // The last line adds its font size without the gap of 2 below it: three lines at size 24 give 2
  // * 26 + 24 = 76.
  const i64 height = static_cast<i64>(lines.size() - 1) * LineStep() + static_cast<i64>(QelFontGetFontSize());
  // The sums are made in 64 bits and then clamped, so a very long text cannot overflow them. The
  // lower bound of 1 keeps a side above zero when all lines are empty.
  const i32 sw = static_cast<i32>(std::clamp<i64>(i64{width} + 2 * step, 1, kMaxSpriteSide));
  const i32 sh = static_cast<i32>(std::clamp<i64>(height + 2 * step, 1, kMaxSpriteSide));
  const u32 sprite = QelSpriteCreate(render, sw, sh, z);
  if (sprite != 0) DrawLines(sprite, lines, step, step);
  return sprite;
}

// Draws text into the layer's sprite at (x, y), or gives an empty layer a
// new sprite of the text placed at (x, y).  The caller has applied the font.
void DrawIntoLayer(GameContext& ctx, i32 layer, const char* text, i32 x, i32 y) noexcept {
  std::vector<std::string> lines;
  try {
    // Splitting allocates and may throw. This function is noexcept, so an exception that got past
    // the handler would end the program.
    lines = Lines(text);
  } catch (...) {
    QelDebugPrintf(0, 0, "save text : out of memory");
    return;
  }
  LayerRecord& r = ctx.layers[layer];
  if (r.slot != nullptr && r.slot->sprite != 0) {
    // An existing sprite keeps its size and place, so several commands can put their texts into
    // one layer. Here x and y count from the sprite's corner.
    DrawLines(r.slot->sprite, lines, x, y);
    return;
  }
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
  if (slot == nullptr) return;
  slot->sprite = CreateTextSprite(lines, text, ctx.layerPriorityBase + kSaveDataPriority);
  if (slot->sprite == 0) {
    AdvGraphicSlotRelease(slot);
    // Clearing the pointer leaves the layer empty, so the next drawing command tries a new sprite
    // again instead of using the released slot.
    r.slot = nullptr;
    return;
  }
  // The position is held as integers and as floats; both are set so that they agree from the
  // start.
  slot->pos[0] = x, slot->pos[1] = y;
  slot->fpos[0] = static_cast<float>(x), slot->fpos[1] = static_cast<float>(y);
  r.slot = slot;
}

// The arguments of the drawing commands, in pop order.
struct DrawArgs {
  i32 layer, slot, x, y;
};
DrawArgs PopDrawArgs(GameContext& ctx) noexcept {
  // Separate statements fix the order of the pops. Commands with a format operand pop it after
  // these four.
  DrawArgs a;
  a.layer = AdvStackPop(ctx);
  a.slot = AdvStackPop(ctx);
  a.x = AdvStackPop(ctx);
  a.y = AdvStackPop(ctx);
  return a;
}

// The trace line of a drawing command and the slot's file it draws from;
// false (after the slot's trace lines) when the file cannot be read.
bool SlotFileForDraw(const char* command, const DrawArgs& a, SlotFile& f) noexcept {
  QelDebugPrintf(10, 0, "%s  %d, %d, %d, %d", command, a.layer, a.slot, a.x, a.y);
  f = AdvSlotFileOpen(a.slot);
  if (f.status == SlotOpen::Ok) return true;
  AdvSlotFileLogError(f.status, a.slot);
  return false;
}

// Draws a prepared text of a slot into the layer in the save font and queues
// the layer for showing.
void DrawSaveData(GameContext& ctx, const DrawArgs& a, const char* text, u32 code, bool sizeOnly) noexcept {
  // The font has to be in force for the whole of DrawIntoLayer, since line pitch, text width and
  // sprite size are all taken from the current font.
  AdvSaveFontBegin(ctx.save, sizeOnly);
  DrawIntoLayer(ctx, a.layer, text, a.x, a.y);
  AdvSaveFontEnd();
  AdvDrawQueuePush(ctx, code, static_cast<u32>(a.layer));
}

// The slot file's last write in local time; logged as the save screen logs
// a missing or unopenable file.
bool SlotTime(i32 slot, SYSTEMTIME& st) noexcept {
  // This first opening serves to tell a missing file from the rest, because a missing one gets an
  // extra trace line. AdvSaveSlotTime then opens the file anew by its slot number.
  SlotFile f = AdvSlotFileOpen(slot);
  if (f.status == SlotOpen::Missing) {
    AdvSlotFileLogError(f.status, slot);
    return false;
  }
  // A file too short for a header still has a date; only an unopenable one
  // has none.
  if (!AdvSaveSlotTime(slot, st)) {
    AdvSlotFileLogError(SlotOpen::Unopenable, slot);
    return false;
  }
  return true;
}

// Call it with a file whose status is Ok: its size is then at least kSaveHeaderBytes, and the
// subtraction below cannot wrap.
bool ThumbnailBytesOk(const SlotFile& f) noexcept {
  const SaveFileHeader& h = f.header;
  // A header of 80 x 60 must state 80 * 60 * 4 = 19200 bytes. With both sides held to 16384 by the
  // last two tests, an accepted product is at most 1073741824 and is therefore exact.
  const u64 n = u64{h.thumbnailWidth} * h.thumbnailHeight * 4;
  return n == h.thumbnailBytes && n <= f.fileSize - kSaveHeaderBytes && n <= GetMemoryPoolSize(0) &&
         h.thumbnailWidth <= static_cast<u32>(kMaxSpriteSide) && h.thumbnailHeight <= static_cast<u32>(kMaxSpriteSide);
}

// Copies w x h pixels into the sprite's texture at (x, y), clipped to it.
void CopyClipped(u32 sprite, const u32* px, i32 w, i32 h, i32 x, i32 y) noexcept {
  i32 pitch = 0, rows = 0;
  u32* dst = QelSpriteLock(sprite, &pitch, &rows);
  if (dst == nullptr) return;
  // The pitch counts pixels and also serves as the right edge. With a pitch of 100, x = -10 and w
  // = 80, x0 is 0 and x1 is 70, so each row copies 70 pixels from source column 10 on. The 64-bit
  // sums keep x + w from overflowing.
  const i64 x0 = std::max<i64>(x, 0), x1 = std::min<i64>(i64{x} + w, pitch);
  const i64 y0 = std::max<i64>(y, 0), y1 = std::min<i64>(i64{y} + h, rows);
  for (i64 ty = y0; ty < y1; ++ty) {
    // When the picture lies wholly beside the sprite, x1 - x0 is zero or negative, and a negative
    // length would become a huge size in memcpy. Leaving by break still reaches the unlock below.
    if (x1 <= x0) break;
    const u32* from = px + static_cast<std::size_t>(ty - y) * static_cast<std::size_t>(w) +
                      static_cast<std::size_t>(x0 - x);
    std::memcpy(dst + static_cast<std::size_t>(ty) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(x0),
                from, static_cast<std::size_t>(x1 - x0) * 4);
  }
  QelSpriteUnlock(sprite);
}

}  // namespace

// ---- the save text, title and font -------------------------------------------

static u32 save_set_title(GameContext& ctx) {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  // What is kept is the operand, not the text. save_get_title turns the operand stored in a file's
  // header into text when it draws the title.
  ctx.save.title = value;
  // The text is needed for the trace line alone, so it is not fetched when debugging is off.
  if (QelDebugIs()) {
    u8 arg[kTextArgHeaderSize + kTitleTextSize];
    AdvTextArgFetch(ctx, arg, value, sizeof arg);
    QelDebugPrintf(10, 0, "save_set_title %s", AdvTextArgText(arg));
  }
  return 1;
}

static u32 save_set_text(GameContext& ctx) {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  static u8 arg[kTextArgHeaderSize + kTextBodySize];  // the frame thread's; too big for its stack
  AdvTextArgFetch(ctx, arg, value, sizeof arg);
  // Unlike the title, this text is expanded now and kept as characters, so the expansion happens
  // at this call.
  AdvTextExpand(ctx, g_savePointText, kTextBodySize, AdvTextArgText(arg));
  QelDebugPrintf(10, 0, "save_set_text %s", g_savePointText);
  return 1;
}

static u32 save_set_text_rect(GameContext& ctx) {
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  // get_save_text wraps with these two values each time it draws; texts already in a layer stay as
  // they are.
  ctx.save.textWidth = w;
  ctx.save.textHeight = h;
  QelDebugPrintf(10, 0, "save_set_text_rect  %d, %d", w, h);
  return 1;
}

static u32 save_set_font_size(GameContext& ctx) {
  const i32 v = AdvStackPop(ctx);
  // The field holds 16 bits while the trace shows the whole operand: 65560 would be kept as 24.
  // The type and effect below are narrowed in the same way.
  ctx.save.fontSize = static_cast<u16>(v);
  QelDebugPrintf(10, 0, "save_set_font_size %d", v);
  return 1;
}

static u32 save_set_font_type(GameContext& ctx) {
  const i32 v = AdvStackPop(ctx);
  // Takes effect where the whole save font is applied. Titles are drawn with the size alone and
  // keep the type current at that time; the same holds for the effect and the colours.
  ctx.save.fontType = static_cast<u16>(v);
  QelDebugPrintf(10, 0, "save_set_font_type %d", v);
  return 1;
}

static u32 save_set_font_effect(GameContext& ctx) {
  const i32 v = AdvStackPop(ctx);
  ctx.save.fontEffect = static_cast<u16>(v);
  QelDebugPrintf(10, 0, "save_set_font_effect %d", v);
  return 1;
}

static u32 save_set_font_color(GameContext& ctx) {
  // The text colour is popped before the edge colour; swapping the two lines would exchange them.
  const u32 colour = static_cast<u32>(AdvStackPop(ctx));
  const u32 edge = static_cast<u32>(AdvStackPop(ctx));
  ctx.save.fontColour = colour;
  ctx.save.fontEdgeColour = edge;
  QelDebugPrintf(10, 0, "save_set_font_color 0x%06X, 0x%06X", colour, edge);
  return 1;
}

// ---- thumbnails ---------------------------------------------------------------

static u32 save_set_thumbnail_size(GameContext& ctx) {
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "save_set_thumbnail_size  %d, %d", w, h);
  SaveState& s = ctx.save;
  // Must come before the casts below, which would turn a negative side into a huge unsigned one.
  if (w <= 0 || h <= 0) {
    QelDebugPrintf(0, 0, "save_set_thumbnail_size : out of range %d, %d", w, h);
    return 1;
  }
  // No thumbnail larger than the screen it is taken from.
  const u32 cw = static_cast<u32>(ScreenWidth > 0 ? std::min(w, ScreenWidth) : w);
  // On a screen of 1280 x 720 a request for 2000 x 100 becomes 1280 x 100. While a screen side is
  // not positive, that side is not reduced and only the byte limit applies.
  const u32 ch = static_cast<u32>(ScreenHeight > 0 ? std::min(h, ScreenHeight) : h);
  const u64 bytes = u64{cw} * ch * 4;
  // The product is compared in 64 bits, before it is narrowed for the allocation.
  if (bytes > kSaveThumbnailMaxBytes) {
    QelDebugPrintf(0, 0, "save_set_thumbnail_size : out of range %d, %d", w, h);
    return 1;
  }
  // Zero-filled: while thumbnails are off these pixels go into save files.
  u8* fresh = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(bytes), 1));
  // The new buffer is obtained before the old one is given up, so a failure leaves the current
  // thumbnail and its sizes in use.
  if (fresh == nullptr) {
    QelDebugPrintf(0, 0, "save_set_thumbnail_size : memory allocate error");
    return 1;
  }
  // A thumbnail still held for the last snapshot has to be made while the old buffer and sizes are
  // in place, as its pixels belong to the snapshot in that size.
  AdvThumbnailSettle(s);
  QelMemoryFree(s.thumbnail);
  // Pointer, sides and size must change together: the thumbnail makers get all of them and rely on
  // size = width * height * 4.
  s.thumbnail = fresh;
  s.thumbnailWidth = cw;
  s.thumbnailHeight = ch;
  s.thumbnailSize = static_cast<u32>(bytes);
  return 1;
}

static u32 save_thumbnail_mosaic_set(GameContext& ctx) {
  const i32 on = AdvStackPop(ctx);
  // Any non-zero value switches the mosaic on for thumbnails made from here on. A held one has its
  // own block size stored with it.
  ctx.save.mosaic = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "save_thumbnail_mosaic_set %d", on);
  return 1;
}

static u32 thumbnail_renew(GameContext& ctx) {
  // While load_thumbnail has a picture in place, thumbnailOn is 0 and the screen must not
  // overwrite it.
  if (ctx.save.thumbnailOn != 0) AdvSaveThumbnailFromScreen(ctx.save);
  QelDebugPrintf(10, 0, "thumbnail_renew");
  return 1;
}

static u32 load_thumbnail(GameContext& ctx) {
  const u32 file = static_cast<u32>(AdvStackPop(ctx));
  SaveState& s = ctx.save;
  // Done before the flag or the pixels change, so that a thumbnail still held cannot later be
  // written over the loaded picture.
  AdvThumbnailSettle(s);
  if (file == kNoFile) {
    s.thumbnailOn = 1;
    return 1;
  }
  // Set before loading, so a picture that fails to load also leaves screen thumbnails off.
  s.thumbnailOn = 0;
  u8 record[33] = {};
  AdvFileArgFetch(ctx, record, file, 1);
  const char* name = reinterpret_cast<const char*>(record);
  QelDebugPrintf(10, 0, "load_thumbnail %s", name);
  const u32 render = QelRenderGetActive();
  const u32 sprite = AdvSpriteLoadThreadSafe(name, ScreenWidth, ScreenHeight, 0);
  bool made = false;
  if (sprite != 0 && s.thumbnail != nullptr) {
    i32 pitch = 0, rows = 0;
    if (const u32* px = QelSpriteLock(sprite, &pitch, &rows)) {
      const i32 w = static_cast<i32>(s.thumbnailWidth), h = static_cast<i32>(s.thumbnailHeight);
      auto* dst = reinterpret_cast<u32*>(s.thumbnail);
      // The mosaic rule matches AdvSaveThumbnailFromScreen; the source here is the locked sprite
      // instead of the screen.
      made = (s.mosaic != 0 || AdvTextSettingGet(kSettingAllMosaic) != 0)
                 ? QelThumbnailCreateMosaicEx(dst, s.thumbnailSize, w, h, px, pitch, rows, kThumbnailMosaicBlock) != 0
                 : QelThumbnailCreateEx(dst, s.thumbnailSize, w, h, px, pitch, rows) != 0;
      QelSpriteUnlock(sprite);
    }
  }
  // The sprite was just the source of the reduction. It is released whether or not a thumbnail
  // came of it, and after the unlock.
  if (sprite != 0) QelSpriteRelease(render, sprite);
  // After any failure the thumbnail becomes all zeros; otherwise the picture of an earlier call
  // would stay and go into the next saves.
  if (!made && s.thumbnail != nullptr) std::memset(s.thumbnail, 0, s.thumbnailSize);
  return 1;
}

static u32 thumbnail_set(GameContext& ctx) {
  const DrawArgs a = PopDrawArgs(ctx);
  // All operands are popped before this check, so the stack is left the same on either return. The
  // check has to pass before the number is used as an index into ctx.layers.
  if (!AdvLayerCheck(a.layer)) return 0;
  SlotFile f;
  if (!SlotFileForDraw("thumbnail_set", a, f)) return 1;
  const SaveFileHeader& h = f.header;
  // The sizes come from the file: they must describe pixels that are in it
  // and fit the shared work memory they are read into.
  if (!ThumbnailBytesOk(f)) {
    QelDebugPrintf(0, 0, "thumbnail_set : bad thumbnail %u x %u (%u bytes) SaveFileNo(%d)", h.thumbnailWidth,
                   h.thumbnailHeight, h.thumbnailBytes, a.slot);
    return 1;
  }
  // Zero bytes pass the check above when a side is zero. There is nothing to draw then, and from
  // here on both sides are at least 1.
  if (h.thumbnailBytes == 0) return 1;
  auto* pool = static_cast<u32*>(GetMemoryPool(0));
  // The pixels start right behind the header. They lie in shared memory, so they are copied into
  // the sprite within this same call.
  if (pool == nullptr || !AdvSlotFileReadAt(a.slot, kSaveHeaderBytes, pool, h.thumbnailBytes)) {
    AdvSlotFileLogError(SlotOpen::Unopenable, a.slot);
    return 1;
  }
  const i32 w = static_cast<i32>(h.thumbnailWidth), hh = static_cast<i32>(h.thumbnailHeight);
  LayerRecord& r = ctx.layers[a.layer];
  if (r.slot != nullptr && r.slot->sprite != 0) {
    // An existing sprite takes the picture at (x, y), cut off at its edges.
    CopyClipped(r.slot->sprite, pool, w, hh, a.x, a.y);
  } else {
    GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(a.layer));
    if (slot == nullptr) return 1;
    slot->sprite = QelSpriteCreate(QelRenderGetActive(), w, hh, ctx.layerPriorityBase + kSaveDataPriority);
    if (slot->sprite == 0) {
      AdvGraphicSlotRelease(slot);
      r.slot = nullptr;
      return 1;
    }
    slot->pos[0] = a.x, slot->pos[1] = a.y;
    slot->fpos[0] = static_cast<float>(a.x), slot->fpos[1] = static_cast<float>(a.y);
    r.slot = slot;
    // The new sprite has the picture's own size and its slot carries (x, y), so the pixels go to
    // its corner; using (x, y) here as well would shift the picture twice.
    CopyClipped(slot->sprite, pool, w, hh, 0, 0);
  }
  // Reached when the layer has a sprite to show; each failure above returns before it.
  AdvDrawQueuePush(ctx, kDrawQueueSaveThumbnail, static_cast<u32>(a.layer));
  return 1;
}

// ---- a slot's data drawn into layers ----------------------------------------

static u32 get_save_text(GameContext& ctx) {
  const DrawArgs a = PopDrawArgs(ctx);
  if (!AdvLayerCheck(a.layer)) return 0;
  SlotFile f;
  if (!SlotFileForDraw("get_save_text", a, f)) return 1;
  static char wrapped[kTextBufferSize];  // the frame thread's; too big for its stack
  // Wrapped in the font it is drawn in: single-byte widths depend on it.
  AdvSaveFontBegin(ctx.save);
  // Wrapping and drawing must share one font bracket, which is why DrawSaveData is not used here.
  // The line feeds in the wrapped text are what DrawIntoLayer later splits at.
  AdvTextWrapToBuffer(wrapped, f.header.text, ctx.save.textWidth, ctx.save.textHeight,
                      static_cast<i32>(QelFontGetFontSize()));
  DrawIntoLayer(ctx, a.layer, wrapped, a.x, a.y);
  AdvSaveFontEnd();
  AdvDrawQueuePush(ctx, kDrawQueueSaveText, static_cast<u32>(a.layer));
  return 1;
}

static u32 save_get_title(GameContext& ctx) {
  const DrawArgs a = PopDrawArgs(ctx);
  if (!AdvLayerCheck(a.layer)) return 0;
  SlotFile f;
  if (!SlotFileForDraw("save_get_title", a, f)) return 1;
  u8 arg[kTextArgHeaderSize + kTitleTextSize];
  // The header holds the operand given to save_set_title, so the text is looked up in the game as
  // it runs now, not read from the slot's file.
  AdvTextArgFetch(ctx, arg, f.header.title, sizeof arg);
  DrawSaveData(ctx, a, AdvTextArgText(arg), kDrawQueueSaveTitle, true);
  return 1;
}

static u32 get_save_date(GameContext& ctx) {
  const DrawArgs a = PopDrawArgs(ctx);
  // Popped before the layer check, so that a refused layer does not leave this operand on the
  // stack.
  const i32 format = AdvStackPop(ctx);
  if (!AdvLayerCheck(a.layer)) return 0;
  // Format 0 is the date alone; format 1 adds the weekday in brackets.
  if (format != 0 && format != 1) {
    QelDebugPrintf(0, 0, "get_save_date : out of range %d", format);
    return 1;
  }
  SYSTEMTIME st{};
  if (!SlotTime(a.slot, st)) return 1;
  // 9 March 2024 becomes 2024/03/09. The weekday form is 15 bytes for a four-digit year, well
  // within the buffer.
  char text[64];
  if (format == 0)
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", st.wYear, st.wMonth, st.wDay);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%02d (%s)", st.wYear, st.wMonth, st.wDay,
                  kWeekdays[st.wDayOfWeek % 7]);
  DrawSaveData(ctx, a, text, kDrawQueueSaveDate, false);
  return 1;
}

static u32 get_save_time(GameContext& ctx) {
  const DrawArgs a = PopDrawArgs(ctx);
  const i32 format = AdvStackPop(ctx);
  if (!AdvLayerCheck(a.layer)) return 0;
  static const char* const kFormats[4] = {"%02d:%02d:%02d", "%02d\x8e\x9e%02d\x95\xaa%02d\x95\x62", "%02d:%02d",
                                          "%02d\x8e\x9e%02d\x95\xaa"};
  // Guards the index into kFormats; a new format needs a new bound here and its place in the
  // choice of arguments below.
  if (format < 0 || format > 3) {
    QelDebugPrintf(0, 0, "get_save_time : out of range %d", format);
    return 1;
  }
  SYSTEMTIME st{};
  if (!SlotTime(a.slot, st)) return 1;
  char text[64];
  // Formats 0 and 1 take three numbers, 2 and 3 take two, and the arguments must match the string.
  // 14:05:09 reads 14:05 in format 2.
  if (format == 0 || format == 1)
    std::snprintf(text, sizeof text, kFormats[format], st.wHour, st.wMinute, st.wSecond);
  else
    std::snprintf(text, sizeof text, kFormats[format], st.wHour, st.wMinute);
  DrawSaveData(ctx, a, text, kDrawQueueSaveTime, false);
  return 1;
}

// ---- a slot's data as values ---------------------------------------------------

static u32 save_get_time_value(GameContext& ctx) {
  const i32 slot = AdvStackPop(ctx);
  // A braced list is evaluated from left to right, so the pops keep their order: hour, minute,
  // second. Function arguments would give no such guarantee.
  const i32 idx[3] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  // All indices are checked, and the time is read, before the first write: a failure changes none
  // of the words.
  for (i32 i : idx)
    if (!TempIndexOk("save_get_time_value", i)) return 1;
  SYSTEMTIME st{};
  if (!SlotTime(slot, st)) return 1;
  ctx.memory.TempMemory[idx[0]] = st.wHour;
  ctx.memory.TempMemory[idx[1]] = st.wMinute;
  ctx.memory.TempMemory[idx[2]] = st.wSecond;
  return 1;
}

static u32 save_get_date_value(GameContext& ctx) {
  const i32 slot = AdvStackPop(ctx);
  // Popped in the order year, month, day, weekday, fixed by the braces as in save_get_time_value.
  const i32 idx[4] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  for (i32 i : idx)
    if (!TempIndexOk("save_get_date_value", i)) return 1;
  SYSTEMTIME st{};
  if (!SlotTime(slot, st)) return 1;
  ctx.memory.TempMemory[idx[0]] = st.wYear;
  ctx.memory.TempMemory[idx[1]] = st.wMonth;
  ctx.memory.TempMemory[idx[2]] = st.wDay;
  // SYSTEMTIME counts weekdays from 0 for Sunday to 6 for Saturday.
  ctx.memory.TempMemory[idx[3]] = st.wDayOfWeek;
  return 1;
}

static u32 save_get_usermemory(GameContext& ctx) {
  const i32 slot = AdvStackPop(ctx);
  const i32 i = AdvStackPop(ctx);
  if (i < 0 || static_cast<u32>(i) >= kUserMemoryWords) {
    QelDebugPrintf(0, 0, "save_get_usermemory : out of range %d", i);
    return 1;
  }
  const SlotFile f = AdvSlotFileOpen(slot);
  // The word lies behind the thumbnail whose size the file gives.
  const u64 at = u64{kSaveHeaderBytes} + f.header.thumbnailBytes + 4 * static_cast<u64>(i);
  u8 word[4];
  // The offset is 64 bits wide, so a huge thumbnail size from the file cannot wrap it back into
  // range. Once at + 4 fits the file size, the cast to 32 bits loses nothing. With 19200 thumbnail
  // bytes, word 3 lies 19212 bytes behind the header.
  if (f.status != SlotOpen::Ok || at + 4 > f.fileSize ||
      !AdvSlotFileReadAt(slot, static_cast<u32>(at), word, 4)) {
    // No result is set on this path, unlike is_save_lock, which reports 0 for a file it cannot
    // read.
    QelDebugPrintf(10, 0, "open error SaveFileNo(%d)", slot);
    return 1;
  }
  // The lowest byte comes first: 2C 01 00 00 is 300. Widening each byte to u32 keeps the shift by
  // 24 out of a signed int's sign bit.
  const i32 value = static_cast<i32>(u32{word[0]} | u32{word[1]} << 8 | u32{word[2]} << 16 | u32{word[3]} << 24);
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d] save_get_usermemory", value);
  return 1;
}

static u32 is_save_lock(GameContext& ctx) {
  const i32 slot = AdvStackPop(ctx);
  const SlotFile f = AdvSlotFileOpen(slot);
  // A missing or unreadable file counts as not locked, so the script gets a result in every case.
  const i32 lock = f.status == SlotOpen::Ok ? static_cast<i32>(f.header.lock) : 0;
  AdvResultSet(ctx, lock);
  QelDebugPrintf(10, 0, "[%d] is_save_lock", lock);
  return 1;
}

// The handlers are static, so each one has to be listed here to be bound; a new command needs its
// own line.
void RegisterSaveScreenCommands() noexcept {
  ADV_COMMAND(save_set_title);
  ADV_COMMAND(save_get_time_value);
  ADV_COMMAND(save_set_thumbnail_size);
  ADV_COMMAND(thumbnail_set);
  ADV_COMMAND(save_get_title);
  ADV_COMMAND(save_set_font_size);
  ADV_COMMAND(save_get_date_value);
  ADV_COMMAND(save_get_usermemory);
  ADV_COMMAND(save_thumbnail_mosaic_set);
  ADV_COMMAND(get_save_time);
  ADV_COMMAND(get_save_date);
  ADV_COMMAND(save_set_text_rect);
  ADV_COMMAND(get_save_text);
  ADV_COMMAND(save_set_text);
  ADV_COMMAND(thumbnail_renew);
  ADV_COMMAND(save_set_font_type);
  ADV_COMMAND(save_set_font_effect);
  ADV_COMMAND(save_set_font_color);
  ADV_COMMAND(load_thumbnail);
  ADV_COMMAND(is_save_lock);
}
