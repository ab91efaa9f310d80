/*
 * Turns picture names into sprites and keeps the descrambled graphic.dat table that supplies
 * presets for them. Loading walks a fixed list of extensions until one yields a sprite, and makes
 * sprites without pixels while fast-forwarding. The table is one process-wide buffer that a load
 * replaces whole. Lookups go through its first-byte index and copy the matching record out, so a
 * found record outlives the table. Such a record then reaches a graphic slot in two ways:
 * AdvGraphicSlotTakePictureLook fills the slot's own rotation and scale, while AdvGraphicDatApply
 * sets up the sprite.
 */
#include "graphics/pictures.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/advance_state.h"
#include "core/scrambler.h"
#include "core/win_string_utils.h"
#include "graphics/animation.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_video.h"
#include "platform/qel/qel_work.h"
#include "platform/win32/files.h"

namespace {

// ---- picture loading --------------------------------------------------------

using LoadFn = u32 (*)(u32 render, const char* path, i32 z);
using InfoLoadFn = u32 (*)(const char* path, i32 w, i32 h, i32 z);

// Pairs each real loader with its pixel-free counterpart, so that playing and fast-forwarding try
// the same extensions in the same order.
struct LoaderRow {
  const char* extension;
  LoadFn load;
  InfoLoadFn info;
};
// The order is the priority: when a name exists both as .pgd and as .png, the .pgd is used.
constexpr LoaderRow kLoaders[] = {
    {".pgd", QelSpriteLoad, QelSpriteInfoCreate}, {".mpg", QelMSpriteLoad, QelMSpriteInfoCreate},
    {".tga", QelSpriteLoad, QelSpriteInfoCreate}, {".bmp", QelSpriteLoad, QelSpriteInfoCreate},
    {".png", QelSpriteLoad, QelSpriteInfoCreate}, {".jpg", QelSpriteLoad, QelSpriteInfoCreate},
};

constexpr std::size_t kNameMax = 255;  // room for the longest extension in a MAX_PATH buffer

// The base-picture name of the PGD3 the loader read last; QelGetlpPool
// gives at least 46 zero-padded bytes, and the name is cut at 32.
bool LastReadIsPgd3(char (&base)[33]) noexcept {
  const u8* last = QelGetlpPool();
  if (last == nullptr || std::memcmp(last, "PGD3", 4) != 0) return false;
  std::memcpy(base, last + 14, 32);
  base[32] = '\0';
  return true;
}

}  // namespace

u32 AdvSpriteLoad(const char* name, i32 w, i32 h, i32 z) noexcept {
  // A null name is treated as empty and goes through the extension loop like any other.
  if (name == nullptr) name = "";
  const u32 render = QelRenderGetActive();
  const bool fast = (AdvSkipIs() & kAdvanceFastForward) != 0;
  if (name[0] == '#') {
    // A colour picture no real sprite could hold gets no stand-in either, so
    // that fast-forwarding (a load) leaves the layer as playing would.
    if (fast) {
      if (w < 1 || h < 1) {
        QelDebugPrintf(0, 0, "QelSpriteInfoCreate: bad size %d x %d", w, h);
        return 0;
      }
      return QelSpriteInfoCreate(nullptr, w, h, z);
    }
    const u32 colour = AdvStrParseHex(name + 1, nullptr);
    const u32 sprite = QelSpriteCreate(render, w, h, z);
    QelSpritePaint(sprite, nullptr, colour);
    return sprite;
  }
  const std::size_t len = strnlen(name, kNameMax);
  char path[kNameMax + 8];
  std::memcpy(path, name, len);
  for (const LoaderRow& row : kLoaders) {
    // Each pass overwrites the previous extension, NUL included. The longest result is 255 + 4 + 1
    // = 260 bytes, within the 263 of path.
    std::memcpy(path + len, row.extension, std::strlen(row.extension) + 1);
    // The caller's w and h count only for colour names; for a file the info loader gets 0 x 0.
    const u32 sprite = fast ? row.info(path, 0, 0, z) : row.load(render, path, z);
    if (sprite != 0) return sprite;
  }
  char base[33];
  // When the data read last was a PGD3, the log names its base picture instead of the requested
  // name.
  if (LastReadIsPgd3(base))
    QelDebugPrintf(0, 0, "sprite base load error [%s]", base);
  else
    QelDebugPrintf(0, 0, "sprite load error [%.*s]", static_cast<int>(len), name);
  return 0;
}

u32 AdvSpriteLoadThreadSafe(const char* name, i32 w, i32 h, i32 z) noexcept {
  if (QelIsWorkThreadId() == 0) return AdvSpriteLoad(name, w, h, z);
  // The work thread must hold the render lock on entry. It is taken again before returning, so the
  // caller finds the lock as it left it.
  QelRenderLockLeave();
  const u32 sprite = AdvSpriteLoad(name, w, h, z);
  QelRenderLockEnter();
  return sprite;
}

// ---- the picture table ----------------------------------------------------

namespace {

struct GraphicDatTable {
  u32 loaded;
  u8* file;  // the whole file, descrambled, NUL after the last byte
  // Does not count the added NUL, so bounds checks against it stay within the file's own bytes.
  u32 size;
};
GraphicDatTable g_table;

// Larger files are no picture table a game would ship; refusing them keeps
// a broken archive entry from asking for gigabytes.
constexpr u32 kGraphicDatMaxSize = 64u << 20;

void CopyName(adv::ByteReader& in, char (&out)[33]) noexcept {
  const std::string_view t = in.text(32);
  // A name that fills all 32 bytes gives n = 32, and the memset then writes just the closing NUL.
  // Bytes after an earlier NUL are replaced by zeros.
  const std::size_t n = strnlen(t.data(), t.size());
  std::memcpy(out, t.data(), n);
  std::memset(out + n, 0, sizeof out - n);
}

}  // namespace

// Each read advances the reader, so the order of these lines is the file layout: 32 + 4 + 32 + 32
// + 8 * 4 = 132 bytes.
GraphicDatRecord AdvGraphicDatRecordRead(adv::ByteReader& in) noexcept {
  GraphicDatRecord r{};
  CopyName(in, r.key);
  r.flags = in.u32();
  CopyName(in, r.file);
  CopyName(in, r.anime);
  r.priority = in.i32();
  r.renderMode = in.i32();
  r.x = in.i32();
  r.y = in.i32();
  r.scalePercent = in.i32();
  r.colour = in.u32();
  r.centreX = in.i32();
  r.centreY = in.i32();
  return r;
}

u32 AdvGraphicDatLoadBytes(const u8* data, u32 size) noexcept {
  // The old table goes first, so a failed load leaves none. For the same reason data must not
  // point into the current table.
  AdvGraphicDatFreeTable();
  // A file without its whole index is no table (and "$" needs a body).
  if (data == nullptr || size < kGraphicDatRecordsAt) {
    QelDebugPrintf(0, 0, "graphic.dat not loaded : size = %u", size);
    return 0;
  }
  auto* file = static_cast<u8*>(QelMemoryAlloc(size + 1));
  if (file == nullptr) return 0;
  std::memcpy(file, data, size);
  file[size] = 0;
  // Works on the copy, leaving the caller's bytes unchanged. The 16 header bytes are not scrambled
  // and are skipped.
  if (file[0] == '$' && size > kGraphicDatHeaderSize)
    AdvDataDescramble(file + kGraphicDatHeaderSize, size - kGraphicDatHeaderSize);
  g_table = GraphicDatTable{.loaded = 1, .file = file, .size = size};
  return 1;
}

u32 AdvGraphicDatLoad(GameContext&) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate("graphic.dat", &info);
  if (h == INVALID_HANDLE_VALUE) return 0;
  u32 result = 0;
  if (info.size <= kGraphicDatMaxSize) {
    auto* bytes = static_cast<u8*>(QelMemoryAlloc(info.size + 1));
    u32 done = 0;
    // ReadFile may deliver less than asked, so reading goes on until the size is reached. An error
    // or an early end leaves done short, and the table is then not built.
    while (bytes != nullptr && done < info.size) {
      DWORD got = 0;
      if (!ReadFile(h, bytes + done, info.size - done, &got, nullptr) || got == 0) break;
      done += got;
    }
    // AdvGraphicDatLoadBytes makes its own copy, which is why this buffer is freed on either
    // outcome.
    if (bytes != nullptr && done == info.size) result = AdvGraphicDatLoadBytes(bytes, info.size);
    QelMemoryFree(bytes);
  } else {
    QelDebugPrintf(0, 0, "graphic.dat not loaded : size = %u", info.size);
  }
  CloseHandle(h);
  return result;
}

void AdvGraphicDatFreeTable() noexcept {
  QelMemoryFree(g_table.file);
  // Zeroing the pointer and the loaded flag makes later lookups return 0 and keeps the buffer from
  // being freed twice.
  g_table = GraphicDatTable{};
}

void AdvGraphicDatFree(GameContext&) noexcept {
  AdvGraphicDatFreeTable();
}

u32 AdvGraphicDatFind(const char* name, GraphicDatRecord* out) noexcept {
  if (out != nullptr) *out = GraphicDatRecord{};
  if (g_table.loaded == 0 || name == nullptr || out == nullptr) return 0;
  // The first byte is taken unsigned; 255 has no entry in the index.
  const u8 first = static_cast<u8>(name[0]);
  if (first >= kGraphicDatIndexEntries) return 0;
  adv::ByteReader index(std::span<const u8>(g_table.file, g_table.size));
  // Index entries are 8 bytes each: for a name starting with 'A' (65) the entry lies at 16 + 8 *
  // 65 = 536.
  index.seek(kGraphicDatHeaderSize + 8u * first);
  const u32 count = index.u16();
  index.skip(2);
  const u32 offset = index.u32();
  if (!index.ok() || count == 0) return 0;
  // The whole group must lie inside the file.
  const u64 end = u64{kGraphicDatRecordsAt} + offset + u64{count} * kGraphicDatRecordSize;
  // Summed in 64 bits so that a huge offset cannot wrap. For example, offset 264 with 3 records
  // ends at 2056 + 264 + 396 = 2716.
  if (end > g_table.size) return 0;

  u8 key[32] = {};
  // The zero padding takes part in the comparison, so "AB" does not match "ABC". Case counts as
  // well: the table's keys are upper case, so name must be too.
  std::memcpy(key, name, strnlen(name, sizeof key));
  const u8* group = g_table.file + kGraphicDatRecordsAt + offset;
  for (u32 i = 0; i < count; ++i) {
    const u8* record = group + std::size_t{i} * kGraphicDatRecordSize;
    // The group is searched in file order, and the first of several equal keys wins.
    if (std::memcmp(record, key, sizeof key) != 0) continue;
    adv::ByteReader in(std::span<const u8>(record, kGraphicDatRecordSize));
    *out = AdvGraphicDatRecordRead(in);
    return 1;
  }
  return 0;
}

void AdvGraphicSlotTakePictureLook(GraphicSlot& slot, const QelSpriteInfo& info, const GraphicDatRecord& record) noexcept {
  const float rot[3] = {info.rotX, info.rotY, info.rotZ};
  for (int i = 0; i < 3; ++i) {
    // The integer form drops the fraction toward zero: -12.7 becomes -12.
    slot.rot[i] = static_cast<i32>(rot[i]);
    slot.frot[i] = rot[i];
  }
  // Uses the same percentage that AdvGraphicDatApply sends to the sprite, so slot and sprite
  // agree: 150 gives 1.5 on both axes.
  if ((record.flags & kGraphicDatScale) != 0) {
    slot.scale[0] = slot.scale[1] = static_cast<float>(record.scalePercent / 100.0);
  } else {
    slot.scale[0] = info.scaleX;
    slot.scale[1] = info.scaleY;
  }
}

void AdvGraphicDatApply(GraphicSlot& slot, const GraphicDatRecord& record, u32 mask) noexcept {
  if (record.flags == 0) return;
  // The whole record is kept, even when mask lets only some of its presets through to the sprite.
  slot.datRecord = record;
  const u32 f = mask & record.flags;
  const u32 sprite = slot.sprite;
  if (f & kGraphicDatRenderMode) QelSpriteSetRenderMode(sprite, static_cast<u32>(record.renderMode) + 1);
  if (f & kGraphicDatAnime) {
    // Without a current game context the animation is passed over and the other presets still
    // apply.
    if (GameContext* ctx = AdvGameContextGet()) AdvAnimeLoad(*ctx, slot, record.anime);
  }
  if (f & kGraphicDatColour) QelSpriteSetColor(sprite, record.colour);
  if (f & kGraphicDatScale) {
    const float s = static_cast<float>(record.scalePercent / 100.0);
    QelSpriteSetScale(sprite, s, s);
  }
  // Position and centre flags are two bits wide, and either bit is enough: 0x20000 alone sets both
  // x and y.
  if (f & kGraphicDatPosition)
    QelSpriteMovePos(sprite, static_cast<float>(record.x), static_cast<float>(record.y), 0.0f);
  if (f & kGraphicDatCentre) QelSpriteSetCenterOffset(sprite, record.centreX, record.centreY);
}
