// Picture loading and the picture table "graphic.dat".
//
// "graphic.dat" (little-endian):
//   0     16 bytes  header; byte 0 "$": bytes 16.. are scrambled (AdvDataDescramble)
//   16    2040      index: 255 x {u16 count, u16 unused, u32 offset of the group's first
//                   record from 2056}, entry c for names whose first byte is c
//   2056  132 x n   records: key[32] (upper case, zero-padded, maybe without NUL),
//                   u32 flags, file[32], anime[32], then i32 priority (x 134), render
//                   mode (sent + 1), x, y, scale %, u32 colour, centre x, centre y
#pragma once

#include "core/game_context.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_sprite.h"

namespace adv {
class ByteReader;
}

constexpr u32 kGraphicDatHeaderSize = 16;
constexpr u32 kGraphicDatIndexEntries = 255;
constexpr u32 kGraphicDatRecordsAt = kGraphicDatHeaderSize + kGraphicDatIndexEntries * 8;  // 2056
constexpr u32 kGraphicDatRecordSize = 132;

// Record flags, and the masks callers apply them with.
enum : u32 {
  kGraphicDatRenderMode = 0x2000,
  kGraphicDatAnime = 0x4000,
  kGraphicDatCentre = 0x18000,
  kGraphicDatPosition = 0x60000,
  kGraphicDatColour = 0x80000,
  kGraphicDatScale = 0x100000,
  kGraphicDatApplyAll = 0xFFFFFFFFu,
};

// A sprite for a picture name without extension: "#AARRGGBB" is a plain
// w x h sprite of that colour; any other name is tried as ".pgd", ".mpg",
// ".tga", ".bmp", ".png", ".jpg" in that order.  While fast-forwarding
// (AdvSkipIs & 0x30) info sprites without pixels are made instead.  0 when
// nothing loads (logged on channel 0).
u32 AdvSpriteLoad(const char* name, i32 w, i32 h, i32 z) noexcept;
// The same; on the work process the render lock is left while it loads, so
// that frames go on meanwhile.
u32 AdvSpriteLoadThreadSafe(const char* name, i32 w, i32 h, i32 z) noexcept;

// Reads "graphic.dat" when the game has one (1); a game without it (0) is fine.
u32 AdvGraphicDatLoad(GameContext& ctx) noexcept;
// The table from a file's bytes, as AdvGraphicDatLoad reads them; 0 and no
// table when they are too short for the header and index.
u32 AdvGraphicDatLoadBytes(const u8* data, u32 size) noexcept;
// Frees what AdvGraphicDatLoad read and clears its loaded flag.
void AdvGraphicDatFree(GameContext& ctx) noexcept;
void AdvGraphicDatFreeTable() noexcept;
// The record whose key equals the first 32 bytes of name (zero-padded): 1
// and the record in out; 0 otherwise.  out is zeroed in any case.
u32 AdvGraphicDatFind(const char* name, GraphicDatRecord* out) noexcept;
// One 132-byte record as laid out above; names are cut at their first NUL
// and always end in one.  The save stream stores records the same way.
GraphicDatRecord AdvGraphicDatRecordRead(adv::ByteReader& in) noexcept;
// The slot takes a loaded picture's rotation (integer and float forms) and
// scale from its sprite description; a record with the scale flag gives its
// percentage for both axes instead.
void AdvGraphicSlotTakePictureLook(GraphicSlot& slot, const QelSpriteInfo& info, const GraphicDatRecord& record) noexcept;
// Applies the record's presets that mask selects to the slot's sprite, in a
// fixed order: render mode, animation, colour, scale, position, centre.  A
// record with flags 0 does nothing.
void AdvGraphicDatApply(GraphicSlot& slot, const GraphicDatRecord& record, u32 mask) noexcept;
