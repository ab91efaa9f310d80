// The save buffer, the previous-state buffer and the thumbnail.
#pragma once

#include "core/game_context.h"
#include "platform/byte_io.h"

// Resume position 0, no valid snapshot, save points unlocked, thumbnails on
// at a tenth of the screen, and the three buffers zero-filled.  False when
// any cannot be had; then none is kept.
bool AdvSaveBuffersCreate(GameContext& ctx) noexcept;
// Frees the thumbnail, previous-state, save and thumbnail work buffers.
void AdvSaveBuffersFree(GameContext& ctx) noexcept;

// Appends n bytes at the save position when position + n fits the buffer,
// and advances; otherwise logs "save buffer over" (channel 0), writes
// nothing, marks the snapshot being written as overflowed and returns false;
// the next piece goes where this one would have gone.
bool AdvSaveBufferWrite(SaveState& s, const void* data, u32 n) noexcept;
// The same rule for a piece written in place: the n bytes at the save
// position, taken (the position advances), or null when they do not fit
// (logged and marked as above, nothing taken).
u8* AdvSaveBufferReserve(SaveState& s, u32 n) noexcept;
// A writer over a piece of exactly n bytes taken by AdvSaveBufferReserve;
// when the piece has no room its writes go nowhere.  The caller writes all
// n bytes.
adv::SpanWriter AdvSaveBufferPiece(SaveState& s, u32 n) noexcept;
bool AdvSaveBufferWriteU32(SaveState& s, u32 value) noexcept;
// Copies n bytes from the read position when they lie before s.size (and
// inside the buffer), and advances; false and nothing read otherwise.
bool AdvSaveBufferRead(SaveState& s, void* out, u32 n) noexcept;
bool AdvSaveBufferReadU32(SaveState& s, u32& value) noexcept;
