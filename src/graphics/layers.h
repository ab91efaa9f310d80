// Script layers: the 128 layer records beside the graphic slots, the eight
// face slots, layer clear/release/reset, the per-frame update (shake, the end
// of layer transitions, child layers), position codes and the priority rule,
// the asynchronous picture load, the image-operation executors and their
// replay, and the layer block of the save stream (layers 0..63).
//
// Layer block of the save stream (little-endian):
//   128 bytes: the eight face slots (4 x i32 each)
//   then per layer 0..63 one entry:
//     0     u32 picture (file argument); 0: an empty layer, the entry ends here
//     4     368 bytes sprite description (QelSpriteInfo)
//     372   148 bytes graphic-slot block
//     520   132 bytes graphic.dat record copy
//     652   u32 animation slot number, 656 u32 flags, 660 u32 value
//     664   u32 shake type, amplitude, duration, start
//     680   u32 movie parameter
//     684   640 bytes: eight image operations of 20 u32
//     1324  u32 text count; per text 8 u32, u32 length n, n bytes
//     then  32 bytes slot name, only when the picture has bit 28 set
//   Texts longer than 260 bytes are written with length 0.  Slot placement
//   values beyond +-2^20 (scales beyond +-64) are refused as corrupt.
#pragma once

#include "core/game_context.h"
#include "graphics/graphic_slots.h"
#include "graphics/layer_record.h"

// "graph error : 範囲外の値を指定しています。no = %d" (channel 0): a layer or
// other number out of its range.
inline constexpr char kGraphRangeErrorFormat[] =
    "graph error : \x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x92\x6c\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xa2"
    "\x82\xdc\x82\xb7\x81\x42no = %d";

// ---- records and lifecycle ------------------------------------------------

// The layer's record, null outside 0..127.
LayerRecord* AdvLayerGet(GameContext& ctx, i32 layer) noexcept;
// Layer number of a record of ctx, -1 for a pointer outside the array.
i32 AdvLayerIndexOf(const GameContext& ctx, const LayerRecord* record) noexcept;
// True for 0..127; otherwise logs "graph error : 範囲外の値を指定しています。no = %d".
bool AdvLayerCheck(i32 layer) noexcept;

// Releases at once: fx node, slot (and its sprite), transition handle (and
// the old sprite it or the record holds); drops a running asynchronous load;
// empties the texts; zeroes the record and binds it to its text list again.
void AdvLayerClear(LayerRecord& record) noexcept;
// The release for a new picture or a clear command: waits (at most 3000 ms,
// the render lock left meanwhile) for a running asynchronous load of the
// layer, which is then dropped if still running; frees the slot so that its
// sprite (and a held old sprite) leaves the screen at the next `run`, and
// zeroes the record.  1.
u32 AdvLayerRelease(GameContext& ctx, LayerRecord& record) noexcept;
// AdvLayerClear on all 128 records, face slots to all 0xFF.
void AdvLayerResetAll(GameContext& ctx) noexcept;
// Stops the layer's transition; a clear transition then clears the layer.
// 1, or 0 when QEL refuses.
u32 AdvLayerCancelTransition(LayerRecord& record) noexcept;
// The layer's transition handle, made on first use; 0 when none can be made.
u32 AdvLayerTransitionHandle(LayerRecord& record) noexcept;
// Shake, the end of layer transitions, then child layers follow (owners 0..63).
void AdvLayerUpdateFrame(GameContext& ctx) noexcept;
// Shows or hides every bound face's layer sprite (and its pending old sprite).
void AdvFaceShowAll(GameContext& ctx, u32 show) noexcept;

// ---- placement ------------------------------------------------------------

// The sprite option of each set_filter filter 0..13; filter k is flags bit k.
inline constexpr u32 kLayerFilterCount = 14;
inline constexpr u32 kLayerFilterOptions[kLayerFilterCount] = {0,     1,     2,     3,     4,     0x105, 0x205,
                                                               0x305, 0x405, 0x505, 0x605, 0x705, 0x805, 0xFFFFFFFFu};

// z of a picture on the layer: base - layer + 4999 + 134 x datPriority.
i32 AdvLayerPriority(const GameContext& ctx, i32 layer, i32 datPriority = 0) noexcept;
// Position codes (x: 21-position grid, or 9 without GridPositions; y: 0 top,
// 1 H - h/2, 2 bottom) for the sprite's picture size.
void AdvPosCodeToPixel(u32 sprite, i32 xCode, i32 yCode, i32& x, i32& y) noexcept;
void AdvPosCodeToPixelF(u32 sprite, i32 xCode, i32 yCode, float& x, float& y) noexcept;
// The picture's file name for an ImageNo (32 bytes + NUL): the slot's stored
// name for a string-register picture, else the File.dat name.  1, or 0 when
// the object has no slot or no picture.
u32 AdvLayerImageName(GameContext& ctx, u32 imageNo, char (&name)[33]) noexcept;

// ---- asynchronous load (sp_load) -------------------------------------------

// Starts the load of picture into the layer (already released, its slot
// allocated and bound with picture 0): at once on this thread when wait != 0,
// else on the work process.  The flags become bit 23 alone, here on the
// calling thread.  The worker fills the slot only while its request is the
// layer's current one (a release or clear makes it stale and its sprite is
// then dropped); a picture that cannot be made leaves the layer empty.  0
// when the request cannot be made (the layer is then left empty).
u32 AdvLayerLoadAsync(GameContext& ctx, i32 layer, u32 picture, u32 wait) noexcept;
// sp_load_wait: waits at most 3000 ms for the layer's load to end, the
// render lock left meanwhile (on the virtual clock by Sleep, which lets the
// lockstep worker run); the ms waited.  Returns at once when the layer has no
// slot or no load is running for it, and on the work process itself.
u32 AdvLayerLoadWait(GameContext& ctx, i32 layer) noexcept;

// ---- image operations ------------------------------------------------------

// Runs entry `entry` of the layer's log by its kind (1..13); 1 done, 0 failed
// (an entry, kind, layer number or file value out of range is logged with
// the graph error line).  Does nothing (1) while fast-forwarding.
u32 AdvImageOpExecute(GameContext& ctx, LayerRecord& record, u32 entry) noexcept;
// Replays every logged entry of a layer with the log flag, in entry order;
// kind 0 and kinds above 13 are passed over.
void AdvImageOpReplay(GameContext& ctx, LayerRecord& record) noexcept;

// ---- save stream -----------------------------------------------------------

// Appends the layer block at ctx.save.position (each piece only when it fits).
void AdvGraphicSave(GameContext& ctx) noexcept;
// Reads it back from ctx.save.position (bounded by ctx.save.size) after the
// reset has cleared every layer.  All layers are rebuilt first, then the op
// logs are replayed and the texts redrawn in layer order.  False when the
// stream ended early or was corrupt ("load error", channel 0): layers read
// whole so far stay, the rest are empty.
bool AdvGraphicLoad(GameContext& ctx) noexcept;
