// The state snapshot: the whole game state as one byte stream in the save
// buffer, taken at every message, save point and choice and after a load, so
// that a save writes it to a file as it stands.  The stream is the header
// (SaveFileHeader), the thumbnail pixels, then the body: every subsystem's
// block in a fixed order, little-endian, no pointers.  A second buffer keeps
// one earlier snapshot, word run-length packed: the previous state (slot 1000).
//
// Reading is two-phase: a stream is first checked whole (every length
// against the stream, every count against its table, every code position
// against the script) without touching the game; only a stream that passes
// is applied.
#pragma once

#include <cstddef>
#include <span>

#include "core/game_context.h"

inline constexpr u32 kSaveHeaderTextSize = 4096;
inline constexpr u32 kSaveHeaderBytes = 4132;  // the thumbnail pixels start here
inline constexpr u32 kSaveThumbnailMaxBytes = 0x200000;

// Where the header's fields lie, in the order SaveFileHeader lists them.
inline constexpr std::size_t kSaveHeaderLockAt = 0;
inline constexpr std::size_t kSaveHeaderTitleAt = 4;
inline constexpr std::size_t kSaveHeaderTextAt = 8;
inline constexpr std::size_t kSaveHeaderMosaicAt = kSaveHeaderTextAt + kSaveHeaderTextSize;
inline constexpr std::size_t kSaveHeaderResumePcAt = kSaveHeaderMosaicAt + 4;
inline constexpr std::size_t kSaveHeaderAfterLoadLabelAt = kSaveHeaderResumePcAt + 4;
inline constexpr std::size_t kSaveHeaderThumbnailWidthAt = kSaveHeaderAfterLoadLabelAt + 4;
inline constexpr std::size_t kSaveHeaderThumbnailHeightAt = kSaveHeaderThumbnailWidthAt + 4;
inline constexpr std::size_t kSaveHeaderThumbnailBytesAt = kSaveHeaderThumbnailHeightAt + 4;
inline constexpr std::size_t kSaveHeaderThumbnailOnAt = kSaveHeaderThumbnailBytesAt + 4;
static_assert(kSaveHeaderThumbnailWidthAt == 4116 && kSaveHeaderThumbnailOnAt + 4 == kSaveHeaderBytes);

struct SaveFileHeader {
  u32 lock;          // 0 in a snapshot; save_lock sets it in files
  u32 title;         // save_set_title's value
  char text[kSaveHeaderTextSize];  // the save text; NUL at the last byte after a read
  u32 mosaic;
  u32 resumePc;
  i32 afterLoadLabel;  // -1 none
  u32 thumbnailWidth;
  u32 thumbnailHeight;
  u32 thumbnailBytes;  // width x height x 4
  u32 thumbnailOn;
};

// The header's fields from its first kSaveHeaderBytes bytes, the text
// NUL-terminated at its last byte; false when there are fewer.  Nothing is
// checked.
bool AdvSaveHeaderRead(std::span<const u8> head, SaveFileHeader& out) noexcept;
// The header of a stream; false when the stream is shorter than the header
// and its pixels, or the pixel count is not width x height x 4 or exceeds
// kSaveThumbnailMaxBytes.
bool AdvSaveHeaderParse(std::span<const u8> stream, SaveFileHeader& out) noexcept;

// Appends a snapshot of the game at the save position (callers set it to 0
// and set the resume pc; they take none while the save-point lock is on).
// A piece that does not fit logs "save buffer over"; such a snapshot is not
// valid (snapshotValid 0) and nothing may be saved or resumed from it.  A
// valid one's length is kept in snapshotLength.
void AdvSnapshotWrite(GameContext& ctx) noexcept;
// Whether the stream is a whole, consistent snapshot for this game's script.
// Touches nothing.
bool AdvSnapshotValidate(const GameContext& ctx, std::span<const u8> stream) noexcept;
// Applies the save buffer's bytes 0..size to a game the caller has reset;
// the stream is validated whole first: "load error" on channel 0 and false
// when it does not validate (nothing applied then).  The 509/511 words go
// to flags.loadWords, the pc to the resume pc; position ends at size.
bool AdvSnapshotRead(GameContext& ctx) noexcept;
// Returns the game to the last snapshot (a skip cancelled): reset, read,
// resume.  Refused (logged, false, nothing reset) while no snapshot is valid
// or it does not validate.
bool AdvSnapshotResume(GameContext& ctx) noexcept;

// The thumbnail of the last snapshot, when it was kept as a scene: made now
// into the thumbnail buffer and the snapshot's pixels in the save buffer,
// the same pixels it would have had if made at the snapshot.  Everything
// that reads either, or writes over the save buffer, calls this first
// (AdvSnapshotRead, whose caller has put another stream there, settles only
// the thumbnail buffer).  A thumbnail that cannot be made leaves the last
// one's pixels.
void AdvThumbnailSettle(SaveState& s) noexcept;

// The previous state: the save buffer 0..position (rounded up to whole
// words) packed into the previous-state buffer; raw size = position.
// Dropped (raw size 0, logged) when the packed form would not fit.
bool AdvPreviousStateKeep(GameContext& ctx) noexcept;
// Unpacks it into the save buffer (size = its raw size); false when none.
bool AdvPreviousStateRestore(GameContext& ctx) noexcept;

// The word run-length code: bytes written, or 0 when out is too small.
std::size_t AdvWordRlePack(std::span<const u8> in, std::span<u8> out) noexcept;
// Bytes written, or 0 on a malformed stream or an out too small.
std::size_t AdvWordRleUnpack(std::span<const u8> in, std::span<u8> out) noexcept;

// Writes the last snapshot as the next history file ("hist%08x.dat").
void AdvHistoryFileSave(GameContext& ctx) noexcept;
