// The snapshot: header, thumbnail pixels, then the body blocks in their fixed
// order.  Writing goes straight into the save buffer, piece by piece under
// its fit rule, with no allocation.  Reading first walks the whole stream
// (Validate) checking every length, count and code position, and only then
// hands the blocks to their readers, so a damaged stream changes nothing.
#include "save/snapshot.h"

#include <cstring>

#include "core/call_list.h"
#include "core/core_hooks.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/system_data_format.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "graphics/raster_effects.h"
#include "graphics/screen_effects.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_thumbnail.h"
#include "platform/qel/qel_time.h"
#include "sound/music.h"
#include "sound/sound_effects.h"
#include "sound/voices.h"
#include "text/backlog.h"
#include "text/text_window.h"
#include "ui/button_save.h"
#include "ui/choices.h"

namespace {

// The count word comes first, then room for the full set of frames. The writer stores the whole
// array whatever the count says, so the block has a fixed size and the walk can skip it after
// checking the count alone.
constexpr u32 kMemoryStackBytes = 4 + kMemoryStackFrames * kMemoryFrameWords * 4;
constexpr u32 kStringRegisterBytes = 4 + kStringRegisterCount * kStringRegisterSize;
constexpr u32 kPlayerNameBlockBytes = kPlayerNameBytes + 8;
// One count word, then 492 bytes for each possible entry, used or not.
constexpr u32 kBacklogBlockBytes = 4 + kHistoryEntries * 492;
constexpr u32 kThumbnailMosaicBlock = 6;
constexpr u32 kNoHeldPixels = 0xFFFFFFFFu;  // the snapshot's pixels did not fit its buffer
constexpr u32 kResumeInvalidMs = 100;
// Indices into SystemMemory. The writer takes these two words from there, but the reader puts them
// in ctx.flags.loadWords and leaves SystemMemory as it is.
constexpr u32 kHistoryFileIdWord = 509;
constexpr u32 kHistoryFileCounterWord = 511;

// Layer block pieces (the layer save codec's layout).
constexpr u32 kFaceBlockBytes = kFaceSlotCount * 16;
constexpr u32 kSpriteInfoBytes = 368;
// The part of a used layer's entry that has the same size for any picture; the text count, the
// texts and an optional name follow it.
constexpr u32 kLayerEntryFixedBytes =
    kSpriteInfoBytes + kGraphicSlotBlockSize + kGraphicDatRecordSize + 8 * 4 + kImageOpCount * 80;
constexpr u32 kLayerTextHeaderBytes = 9 * 4;
constexpr u32 kPictureRegisterBit = 0x10000000u;
constexpr u32 kLayerNameBytes = 32;

// ---- writing ----------------------------------------------------------------

void StoreLe32(u8* p, u32 v) noexcept {
  // Storing byte by byte keeps the stream little-endian on any host and lets p be unaligned:
  // 0x01020304 becomes 04 03 02 01.
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

// Reserves room for all the words at once, so the piece goes in whole or not at all. A refused
// piece isn't reported here; AdvSnapshotWrite tests s.overflow once, at the end.
void PutWords(SaveState& s, const i32* words, u32 n) noexcept {
  u8* p = AdvSaveBufferReserve(s, n * 4);
  if (p == nullptr) return;
  for (u32 i = 0; i < n; ++i) StoreLe32(p + 4 * i, static_cast<u32>(words[i]));
}

void PutU32s(SaveState& s, std::initializer_list<u32> words) noexcept {
  u8* p = AdvSaveBufferReserve(s, static_cast<u32>(words.size() * 4));
  if (p == nullptr) return;
  for (u32 v : words) {
    StoreLe32(p, v);
    p += 4;
  }
}

// The fields must stay in the order AdvSaveHeaderRead takes them. The leading 0 is the word it
// reads as the lock.
void WriteHeader(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  PutU32s(s, {0, s.title});
  if (u8* p = AdvSaveBufferReserve(s, kSaveHeaderTextSize)) {
    std::memcpy(p, g_savePointText, kSaveHeaderTextSize);
    p[kSaveHeaderTextSize - 1] = 0;
  }
  PutU32s(s, {s.mosaic, s.resumePc, static_cast<u32>(s.afterLoadLabel), s.thumbnailWidth, s.thumbnailHeight,
              s.thumbnailSize, s.thumbnailOn});
  // The position of the pixels is kept because a held screen may be composed long after this
  // write; AdvThumbnailSettle then patches the pixels in at this offset. Until that happens the
  // stream carries the thumbnail buffer's earlier pixels.
  const u32 at = s.position;
  if (s.thumbnailSize != 0 && s.thumbnail != nullptr && !AdvSaveBufferWrite(s, s.thumbnail, s.thumbnailSize))
    s.thumbnailHeldAt = kNoHeldPixels;
  else
    s.thumbnailHeldAt = at;
}

// The screen is kept as it is now and composed only when the thumbnail is
// read (most snapshots are replaced by the next message's unread); a
// running full-screen effect has it made at once.
void WriteThumbnail(GameContext& ctx) noexcept {
  // Must run before WriteHeader, which copies the thumbnail buffer into the stream. Pixels made at
  // once are then included, while held ones only get their room reserved.
  SaveState& s = ctx.save;
  if (s.thumbnailOn == 0 || s.thumbnail == nullptr || s.thumbnailSize == 0) {
    // No new screen will be held, so one still waiting from an earlier snapshot is composed or
    // dropped now, before WriteHeader records a new offset for it.
    AdvThumbnailSettle(s);
    return;
  }
  const bool mosaic = s.mosaic != 0 || AdvTextSettingGet(kSettingAllMosaic) != 0;
  // Clearing the flag first gives up an earlier held screen without composing it. If the hold then
  // fails, AdvThumbnailSettle has nothing to do and the pixels are made below.
  s.thumbnailHeld = 0;
  if (QelThumbnailHold()) {
    s.thumbnailHeld = 1;
    // The mosaic choice is fixed at the time of the hold, since the settings may differ when the
    // pixels are composed. A block of 1 stands for no mosaic.
    s.thumbnailHeldBlock = mosaic ? static_cast<i32>(kThumbnailMosaicBlock) : 1;
    return;
  }
  auto* pixels = reinterpret_cast<u32*>(s.thumbnail);
  const i32 w = static_cast<i32>(s.thumbnailWidth);
  const i32 h = static_cast<i32>(s.thumbnailHeight);
  // A thumbnail that cannot be made leaves the last one's pixels.
  if (mosaic)
    QelThumbnailCreateMosaic(pixels, s.thumbnailSize, w, h, static_cast<i32>(kThumbnailMosaicBlock));
  else
    QelThumbnailCreate(pixels, s.thumbnailSize, w, h);
}

void WriteCallList(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  const u32 n = QelListGetDataCount(ctx.callList, kCallListDataEntry);
  // With three entries the list indices are read as 2, 1, 0. An entry that can't be fetched still
  // takes its word, as 0, so the count always matches the words that follow.
  if (u8* p = AdvSaveBufferReserve(s, 4 + 4 * n)) {
    StoreLe32(p, n);
    // Oldest first: index 0 is the head, the newest.
    for (u32 i = 0; i < n; ++i) {
      const auto* e = static_cast<const DataEntry*>(QelListGetData(ctx.callList, kCallListDataEntry, n - 1 - i));
      StoreLe32(p + 4 + 4 * i, e != nullptr ? e->pc : 0);
    }
  }
}

// ---- validating -------------------------------------------------------------

bool Refuse(const char* why) noexcept {
  // Returning false lets a check log its reason and fail in a single return statement.
  QelDebugPrintf(0, 0, "load error");
  QelDebugPrintf(10, 0, "snapshot: %s", why);
  return false;
}

// Accepts a multiple of 4 from r.base up to r.size, which is an end position and not a length
// counted from the base. With base 16 and size 100, 96 passes, 98 fails, and 100 passes only with
// endAllowed, which the walk grants to return positions alone.
bool CodePosition(const GameContext& ctx, u32 pc, bool endAllowed) noexcept {
  const RunContext& r = ctx.run;
  if (pc % 4 != 0 || pc < r.base) return false;
  return endAllowed ? pc <= r.size : pc < r.size;
}

// Moves the reader past the layers without keeping anything. It must follow the layer writer's
// layout exactly, because the blocks after it have no markers and are found only by where this one
// ends.
bool SkipLayers(adv::ByteReader& in) noexcept {
  if (!in.skip(kFaceBlockBytes)) return false;
  for (u32 i = 0; i < kLayerSavedCount; ++i) {
    const u32 picture = in.u32();
    if (!in.ok()) return false;
    // An empty layer is just its zero word.
    if (picture == 0) continue;
    if (!in.skip(kLayerEntryFixedBytes)) return false;
    const u32 texts = in.u32();
    // A text needs at least its 36-byte header, so a larger count can't fit. With 100 bytes left,
    // 100 / 36 gives 2 and a count of 3 is refused before the loop starts.
    if (!in.ok() || texts > in.remaining() / kLayerTextHeaderBytes) return false;
    for (u32 t = 0; t < texts; ++t) {
      // The last word of the header is the length of the text that follows, so it is read instead
      // of skipped.
      if (!in.skip(kLayerTextHeaderBytes - 4)) return false;
      const u32 n = in.u32();
      if (!in.ok() || !in.skip(n)) return false;
    }
    // Only a picture with the register bit set has a 32-byte name after its texts.
    if ((picture & kPictureRegisterBit) != 0 && !in.skip(kLayerNameBytes)) return false;
  }
  return true;
}

// A zero picture word ends the entry. Otherwise the sprite info and a graphic slot follow, and an
// icon has one word more than the window's own picture.
bool SkipWindowPicture(adv::ByteReader& in, bool icon) noexcept {
  const u32 picture = in.u32();
  if (!in.ok()) return false;
  if (picture == 0) return true;
  return in.skip(kSpriteInfoBytes + kGraphicSlotBlockSize + (icon ? 4 : 0));
}

bool SkipTextWindow(adv::ByteReader& in) noexcept {
  const u32 initialised = in.u32();
  if (!in.ok()) return false;
  // A window that was never set up is stored as this single word.
  if (initialised == 0) return true;
  const u32 mode = in.u32();
  if (!in.skip(4 + 36 + kTextPageBlockSize)) return false;
  // The number of slots depends on the mode: three for mode 1, two for any other value. A wrong
  // count here would shift everything after it.
  if (!in.skip(kGraphicSlotBlockSize * (mode == 1 ? 3u : 2u))) return false;
  if (!SkipWindowPicture(in, false)) return false;
  for (u32 i = 0; i < kTextIconCount; ++i)
    if (!SkipWindowPicture(in, true)) return false;
  return in.skip(kTextNameSize + kTextBodySize + kTextVoiceNameSize + 4 + 8);
}

// Where each block starts, as found by the walk.
struct BlockMap {
  // Offsets in bytes from the start of the stream. The music, sound-effect and voice blocks share
  // soundBlocks because they are read one after another from there.
  u32 layers, effects, rasterEffects, soundBlocks, backlog, textWindow, actions, callList;
};

// Takes the blocks in the order AdvSnapshotWrite puts them, so a change to one needs the same
// change to the other. ctx is const and map is filled only when all checks have passed; a null map
// means the caller wants just the verdict.
bool Walk(const GameContext& ctx, std::span<const u8> stream, BlockMap* map) noexcept {
  SaveFileHeader h;
  if (!AdvSaveHeaderParse(stream, h)) return Refuse("header");
  if (!CodePosition(ctx, h.resumePc, false)) return Refuse("resume position");
  // -1 means no routine. Other negative values are refused before the cast, which would turn them
  // into huge offsets. The label counts from the code base: with base 16, label 32 is checked as
  // position 48.
  if (h.afterLoadLabel != -1 &&
      (h.afterLoadLabel < 0 || !CodePosition(ctx, ctx.run.base + static_cast<u32>(h.afterLoadLabel), false)))
    return Refuse("after-load routine");
  adv::ByteReader in(stream);
  in.skip(kSaveHeaderBytes + h.thumbnailBytes);
  in.skip(kUserMemoryWords * 4);
  if (in.u32() > kMemoryStackFrames) return Refuse("memory stack depth");
  in.skip(kMemoryStackBytes - 4);
  // An index must be below the number of registers, unlike the depth above and the value stack
  // count below, which are counts and may equal their limit.
  if (in.u32() >= kStringRegisterCount) return Refuse("string ring index");
  in.skip(kStringRegisterBytes - 4);
  in.skip(8 + 8 + 8);
  if (in.u32() > kValueStackSize) return Refuse("value stack count");
  in.skip(kValueStackSize * 4);
  // ebp is checked wherever it is used; esp bounds op_enter's stores.
  in.skip(4);
  const i32 esp = in.i32();
  if (esp < 0 || esp > static_cast<i32>(kLocalWords)) return Refuse("frame words");
  in.skip(kLocalWords * 4);
  in.skip(kPlayerNameBytes);
  if (in.u32() > kPlayerNameBytes) return Refuse("player name length");
  in.skip(4);
  // The buttons block has no fixed size here, so its own walk must leave the reader exactly at its
  // end.
  if (!AdvButtonBlockWalk(ctx, in)) return Refuse("buttons block");
  in.skip(16);  // the select block's picture and colours
  for (int i = 0; i < 3; ++i) {
    // Zero means no routine; other values are offsets from the code base.
    const u32 routine = in.u32();
    if (routine != 0 && !CodePosition(ctx, ctx.run.base + routine, false)) return Refuse("select routine");
  }
  // A thread run starts at its target and is open at most once.
  const u32 threadExists = in.u32();
  in.skip(4);
  const u32 threadDepth = in.u32();
  const u32 threadTarget = in.u32();
  in.skip(4);
  // Short reads in the fixed part are caught here in one test, before the thread values are used
  // and before offsets are recorded.
  if (!in.ok()) return Refuse("stream too short");
  if (threadDepth > 1) return Refuse("thread depth");
  if (threadExists != 0 && !CodePosition(ctx, ctx.run.base + threadTarget, false)) return Refuse("thread routine");
  const u32 layers = static_cast<u32>(in.pos());
  if (!SkipLayers(in)) return Refuse("layers block");
  const u32 effects = static_cast<u32>(in.pos());
  if (!AdvEffectBlockValidate(in)) return Refuse("screen-effects block");
  const u32 rasterEffects = static_cast<u32>(in.pos());
  if (!AdvFxBlockValidate(in)) return Refuse("raster effects");
  const u32 soundBlocks = static_cast<u32>(in.pos());
  in.skip(kBgmBlockBytes + kSeBlockBytes + kBgvBlockBytes);
  const u32 backlog = static_cast<u32>(in.pos());
  // The count only has to be within the limit: the block always takes its full size, so the skip
  // doesn't depend on it.
  if (in.u32() > kHistoryEntries) return Refuse("backlog count");
  in.skip(kBacklogBlockBytes - 4);
  if (!in.ok()) return Refuse("stream too short");
  const u32 textWindow = static_cast<u32>(in.pos());
  if (!SkipTextWindow(in)) return Refuse("text-window block");
  const u32 actions = static_cast<u32>(in.pos());
  if (!AdvActionBlockValidate(in)) return Refuse("actions block");
  const u32 callList = static_cast<u32>(in.pos());
  const u32 n = in.u32();
  // The call list is the last block and must end exactly where the stream does: a count of 3 needs
  // 12 remaining bytes, and both missing and extra bytes are refused. This also bounds the loop
  // below.
  if (!in.ok() || in.remaining() % 4 != 0 || n != in.remaining() / 4) return Refuse("call list count");
  for (u32 i = 0; i < n; ++i)
    if (!CodePosition(ctx, in.u32(), true)) return Refuse("return position");
  if (map != nullptr)
    *map = BlockMap{layers, effects, rasterEffects, soundBlocks, backlog, textWindow, actions, callList};
  return true;
}

// ---- applying -----------------------------------------------------------------

void ApplyHeader(GameContext& ctx, adv::ByteReader& in) noexcept {
  // Runs only after Walk has accepted the stream, which is why the reads aren't checked. The lock
  // word is skipped, as it isn't part of the running state.
  SaveState& s = ctx.save;
  in.skip(4);
  s.title = in.u32();
  const auto text = in.bytes(kSaveHeaderTextSize);
  std::memcpy(g_savePointText, text.data(), kSaveHeaderTextSize);
  g_savePointText[kSaveHeaderTextSize - 1] = '\0';
  s.mosaic = in.u32();
  s.resumePc = in.u32();
  s.afterLoadLabel = in.i32();
  const u32 w = in.u32();
  const u32 h = in.u32();
  const u32 bytes = in.u32();
  s.thumbnailOn = in.u32();
  // Taken before the allocation so that the reader is already past the pixels if the function
  // returns early; ApplyFixed continues from there.
  const auto pixels = in.bytes(bytes);
  if (bytes != s.thumbnailSize) {
    // A file made with another thumbnail size: its pixels need a buffer of
    // their own size; without one they are passed over.
    u8* fresh = static_cast<u8*>(QelMemoryAlloc(bytes != 0 ? bytes : 1, 1));
    // The old buffer is freed only once the new one exists. On failure the old pixels, size, width
    // and height all stay and still agree with each other.
    if (fresh == nullptr) return;
    QelMemoryFree(s.thumbnail);
    s.thumbnail = fresh;
    s.thumbnailSize = bytes;
  }
  s.thumbnailWidth = w;
  s.thumbnailHeight = h;
  if (bytes != 0) std::memcpy(s.thumbnail, pixels.data(), bytes);
}

// Continues where ApplyHeader stopped and reads in the writer's order. No offsets are used up to
// the layers, so each read depends on the one before it taking the right number of bytes.
void ApplyFixed(GameContext& ctx, adv::ByteReader& in) noexcept {
  ScriptMemory& m = ctx.memory;
  AdvUserMemoryRead(in, m);
  AdvMemoryStackRead(in, m);
  AdvStringRegistersRead(in, m);
  ctx.layerPriorityBase = in.i32();
  ctx.keyCancelMask1 = in.u32();
  ctx.flags.savePoint.words[0] = in.u32();
  ctx.flags.savePoint.words[1] = in.u32();
  // The history-file words are load's to decide on.
  ctx.flags.loadWords[0] = in.u32();
  ctx.flags.loadWords[1] = in.u32();
  AdvStackCountRead(in, m);
  AdvValueStackRead(in, m);
  AdvFrameWordsRead(in, m);
  AdvLocalsRead(in, m);
  PlayerName& p = ctx.playerName;
  const auto name = in.bytes(kPlayerNameBytes);
  std::memcpy(p.name, name.data(), kPlayerNameBytes);
  // The stream holds the name bytes without a promise of a terminator, so one is put in the extra
  // byte behind them.
  p.name[kPlayerNameBytes] = '\0';
  p.length = in.u32();
  p.changed = in.u32();
  // The buttons have a reader of their own, on the save position.
  ctx.save.position = static_cast<u32>(in.pos());
  AdvButtonLoad(ctx);
  in.seek(ctx.save.position);
  AdvSelectLoad(ctx.select, in);
  ThreadBlock& t = ctx.thread;
  t.exists = in.u32();
  t.enabled = in.u32();
  t.depth = in.u32();
  t.target = in.u32();
  t.label = in.u32();
}

}  // namespace

// Only decodes the fields; whether they agree with each other is AdvSaveHeaderParse's concern. The
// span needs no pixels, so a header can be read alone. When this returns false, out may be partly
// filled.
bool AdvSaveHeaderRead(std::span<const u8> head, SaveFileHeader& out) noexcept {
  adv::ByteReader in(head);
  out.lock = in.u32();
  out.title = in.u32();
  const auto text = in.bytes(kSaveHeaderTextSize);
  // Checked before the copy, because a short stream may not give the full text.
  if (!in.ok()) return false;
  std::memcpy(out.text, text.data(), kSaveHeaderTextSize);
  out.text[kSaveHeaderTextSize - 1] = '\0';
  out.mosaic = in.u32();
  out.resumePc = in.u32();
  out.afterLoadLabel = in.i32();
  out.thumbnailWidth = in.u32();
  out.thumbnailHeight = in.u32();
  out.thumbnailBytes = in.u32();
  out.thumbnailOn = in.u32();
  return in.ok();
}

bool AdvSaveHeaderParse(std::span<const u8> stream, SaveFileHeader& out) noexcept {
  if (!AdvSaveHeaderRead(stream, out)) return false;
  // The product is formed in 64 bits: 65536 x 16384 x 4 is 4294967296 and can't match the stored
  // size, where a 32-bit product would wrap to 0 and match an empty thumbnail. A normal 160 x 120
  // picture must state 76800 bytes.
  const u64 expected = u64{out.thumbnailWidth} * out.thumbnailHeight * 4;
  if (expected != out.thumbnailBytes || out.thumbnailBytes > kSaveThumbnailMaxBytes) return false;
  // The header was read in full, so the subtraction can't go below zero.
  return stream.size() - kSaveHeaderBytes >= out.thumbnailBytes;
}

// Writes from s.position onward without resetting it, and the final position becomes the
// snapshot's length, so the caller must start with the position at 0.
void AdvSnapshotWrite(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  ScriptMemory& m = ctx.memory;
  // Cleared once here and tested once at the end, which spares the pieces between from checking
  // each other's result.
  s.overflow = 0;
  WriteThumbnail(ctx);
  WriteHeader(ctx);
  PutWords(s, m.UserMemory, kUserMemoryWords);
  PutU32s(s, {m.memoryStackCount});
  PutWords(s, &m.memoryStack[0][0], kMemoryStackFrames * kMemoryFrameWords);
  PutU32s(s, {m.ringIndex});
  AdvSaveBufferWrite(s, m.strings, sizeof m.strings);
  PutU32s(s, {static_cast<u32>(ctx.layerPriorityBase), ctx.keyCancelMask1});
  PutU32s(s, {ctx.flags.savePoint.words[0], ctx.flags.savePoint.words[1]});
  PutU32s(s, {static_cast<u32>(m.SystemMemory[kHistoryFileIdWord]),
              static_cast<u32>(m.SystemMemory[kHistoryFileCounterWord])});
  PutU32s(s, {m.stackCount});
  PutWords(s, m.stack, kValueStackSize);
  PutU32s(s, {static_cast<u32>(m.ebp), static_cast<u32>(m.esp)});
  PutWords(s, m.locals, kLocalWords);
  // The stored name has no terminator of its own; the length and the changed flag follow it
  // directly.
  if (u8* p = AdvSaveBufferReserve(s, kPlayerNameBlockBytes)) {
    std::memcpy(p, ctx.playerName.name, kPlayerNameBytes);
    StoreLe32(p + kPlayerNameBytes, ctx.playerName.length);
    StoreLe32(p + kPlayerNameBytes + 4, ctx.playerName.changed);
  }
  AdvButtonSave(ctx);
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kSelectBlockBytes);
    AdvSelectSave(ctx.select, w);
  }
  PutU32s(s, {ctx.thread.exists, ctx.thread.enabled, ctx.thread.depth, ctx.thread.target, ctx.thread.label});
  // These calls and their order are the stream's format from here on. The call list must stay
  // last, since the walk takes all remaining bytes as its entries.
  AdvGraphicSave(ctx);
  AdvEffectSave(ctx);
  AdvFxSave(ctx);
  AdvBgmSave(ctx);
  AdvSeSave(ctx);
  AdvBgvSave(ctx);
  AdvBacklogSave(ctx);
  AdvTextWindowSave(ctx, ctx.text);
  AdvActionSave(ctx);
  WriteCallList(ctx);
  if (s.overflow != 0) {
    // The stream has lost pieces and would load misaligned: it is not a
    // snapshot anything may be saved or resumed from.
    s.snapshotValid = 0;
    s.snapshotLength = 0;
    QelDebugPrintf(0, 0, "snapshot overflowed: not valid");
    return;
  }
  s.snapshotValid = 1;
  s.snapshotLength = s.position;
}

// Composes a held screen into the thumbnail buffer and copies it into the stream. It must run
// before the save buffer is given other contents, or the pixels would later land in the middle of
// those. With nothing held it does nothing.
void AdvThumbnailSettle(SaveState& s) noexcept {
  if (s.thumbnailHeld == 0) return;
  // Cleared before the attempt, so a failure isn't tried again; both buffers then keep their
  // earlier pixels.
  s.thumbnailHeld = 0;
  if (s.thumbnail == nullptr || s.thumbnailSize == 0) {
    QelThumbnailDrop();
    return;
  }
  if (!QelThumbnailCreateHeld(reinterpret_cast<u32*>(s.thumbnail), s.thumbnailSize,
                              static_cast<i32>(s.thumbnailWidth), static_cast<i32>(s.thumbnailHeight),
                              s.thumbnailHeldBlock))
    return;
  // The offset is tested first so that the subtraction can't wrap. kNoHeldPixels fails this test,
  // and only the thumbnail buffer is updated.
  if (s.saveBuffer != nullptr && s.thumbnailHeldAt <= kSaveBufferSize &&
      s.thumbnailSize <= kSaveBufferSize - s.thumbnailHeldAt)
    std::memcpy(s.saveBuffer + s.thumbnailHeldAt, s.thumbnail, s.thumbnailSize);
}

bool AdvSnapshotValidate(const GameContext& ctx, std::span<const u8> stream) noexcept {
  return Walk(ctx, stream, nullptr);
}

// Expects the stream in s.saveBuffer with its length in s.size. The script state, sound and screen
// change only after the walk has passed, and the walk's offsets then place each later reader.
bool AdvSnapshotRead(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  // The buffer holds the stream to read now, not the held snapshot: only the
  // thumbnail buffer takes the held pixels (a stream that is refused leaves
  // them as they would have been).
  s.thumbnailHeldAt = kNoHeldPixels;
  AdvThumbnailSettle(s);
  if (s.saveBuffer == nullptr || s.size > kSaveBufferSize) return Refuse("no stream");
  const std::span<const u8> stream(s.saveBuffer, s.size);
  BlockMap map{};
  if (!Walk(ctx, stream, &map)) return false;
  adv::ByteReader in(stream);
  ApplyHeader(ctx, in);
  ApplyFixed(ctx, in);
  // Some loaders read from s.position and others from a reader of their own, so the position is
  // set from the map before each group that uses it.
  s.position = map.layers;
  AdvGraphicLoad(ctx);
  s.position = map.soundBlocks;
  AdvBgmLoad(ctx);
  AdvSeLoad(ctx);
  AdvBgvLoad(ctx);
  s.position = map.backlog;
  AdvBacklogLoad(ctx);
  s.position = map.textWindow;
  AdvTextWindowLoad(ctx, ctx.text);
  adv::ByteReader actions(stream.subspan(map.actions));
  AdvActionLoad(ctx, actions);
  adv::ByteReader calls(stream.subspan(map.callList));
  AdvCallListRead(calls, ctx);
  s.position = s.size;
  // Set before the effects are loaded, since they may hold the script at this position.
  ctx.run.pc = s.resumePc;
  // The effects start again over the loaded layers, and a finite shake holds
  // the script at the resume position.
  adv::ByteReader effects(stream.subspan(map.effects));
  AdvEffectLoad(ctx, effects);
  adv::ByteReader rasterEffects(stream.subspan(map.rasterEffects));
  AdvFxLoad(ctx, rasterEffects);
  return true;
}

// Brings back the snapshot still in the save buffer. Settling first, while the stream and its
// recorded offset belong together, puts held pixels into both buffers before AdvSnapshotRead marks
// the offset unusable.
bool AdvSnapshotResume(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  AdvThumbnailSettle(s);
  if (s.snapshotValid == 0 || s.saveBuffer == nullptr) {
    QelDebugPrintf(0, 0, "snapshot resume: no valid snapshot");
    return false;
  }
  // Kept in a local so that it outlasts the reset and the read, and can be stored again
  // afterwards.
  const u32 length = s.snapshotLength;
  // Checked before the reset: a refused snapshot leaves the running script as it was.
  if (!AdvSnapshotValidate(ctx, {s.saveBuffer, length})) return false;
  g_coreHooks.scriptReset(ctx);
  s.size = length;
  s.position = 0;
  AdvSnapshotRead(ctx);
  s.snapshotValid = 1;
  s.snapshotLength = length;
  // Starts a 100 ms period, counted from the resume, in the buttons' invalid-time fields.
  ctx.buttons.invalidStart = QeltimeGetTime();
  ctx.buttons.invalidTime = kResumeInvalidMs;
  RunContext& r = ctx.run;
  if (s.afterLoadLabel == -1) {
    r.yield.store(1, std::memory_order_relaxed);
  } else {
    // The resume position is pushed as a return entry before the jump, so the after-load routine
    // returns to it when it ends. With base 16 and label 32, the script goes on at 48.
    AdvDataEntryPush(ctx, kCallListDataEntry, s.resumePc, kDataEntryPlain);
    r.pc = r.base + static_cast<u32>(s.afterLoadLabel);
  }
  return true;
}

bool AdvPreviousStateKeep(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  AdvThumbnailSettle(s);
  // Both sizes are cleared first, so a failure below leaves no previous state;
  // AdvPreviousStateRestore takes a raw size of 0 as nothing kept.
  s.previousRawSize = 0;
  s.previousPackedSize = 0;
  if (s.saveBuffer == nullptr || s.previousBuffer == nullptr || s.position > kSaveBufferSize) return false;
  const u32 raw = s.position;
  // The packer works on whole words. A length of 10 is packed as 12, and the true 10 is kept in
  // previousRawSize.
  const u32 rounded = (raw + 3) & ~3u;
  const std::size_t packed = AdvWordRlePack({s.saveBuffer, rounded}, {s.previousBuffer, kSaveBufferSize});
  if (packed == 0) {
    QelDebugPrintf(0, 0, "previous state over: not kept");
    return false;
  }
  s.previousRawSize = raw;
  s.previousPackedSize = static_cast<u32>(packed);
  return true;
}

bool AdvPreviousStateRestore(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  // Settled before the unpacking overwrites the save buffer, so pixels of the replaced snapshot
  // can't be patched into the restored stream.
  AdvThumbnailSettle(s);
  if (s.previousRawSize == 0 || s.saveBuffer == nullptr || s.previousBuffer == nullptr ||
      s.previousPackedSize > kSaveBufferSize)
    return false;
  const std::size_t n =
      AdvWordRleUnpack({s.previousBuffer, s.previousPackedSize}, {s.saveBuffer, kSaveBufferSize});
  // The unpacked length may exceed the raw size by the rounding, but never fall short of it: 12
  // bytes for a raw size of 10 is right, and s.size becomes 10. The stream is only made ready
  // here; reading it is a separate step.
  if (n < s.previousRawSize) return false;
  s.position = 0;
  s.size = s.previousRawSize;
  return true;
}

// Packs words in groups of up to eight behind a flag byte. An item is a word, followed by a count
// of further copies if its flag bit is set. The words A A A B become 01, A, 02, B: 10 bytes
// instead of 16. Returns 0 when out is too small; empty input gives one zero flag byte.
std::size_t AdvWordRlePack(std::span<const u8> in, std::span<u8> out) noexcept {
  const std::size_t items = (in.size() + 3) / 4;
  const std::size_t whole = in.size() / 4;
  // Items compare as raw bytes: equal bytes are equal little-endian words.
  auto item = [&](std::size_t i) noexcept {
    u32 v = 0;
    if (i < whole) {
      std::memcpy(&v, in.data() + i * 4, 4);
      return v;
    }
    // A last partial word is filled up with zeros, so 6 input bytes make two items and unpack to 8
    // bytes.
    u8 tail[4] = {};
    std::memcpy(tail, in.data() + i * 4, in.size() - i * 4);
    std::memcpy(&v, tail, 4);
    return v;
  };
  std::size_t o = 0;
  if (out.empty()) return 0;
  std::size_t flag = o;
  out[o++] = 0;
  u32 coded = 0;
  for (std::size_t i = 0; i < items;) {
    // A new flag byte is started only when another item is waiting, so exactly eight items leave
    // no empty group behind them.
    if (coded == 8) {
      if (o >= out.size()) return 0;
      flag = o;
      out[o++] = 0;
      coded = 0;
    }
    const u32 v = item(i++);
    if (out.size() - o < 4) return 0;
    std::memcpy(&out[o], &v, 4);
    o += 4;
    u32 run = 0;
    // The count must fit a byte, so one item covers at most 256 words. A run of 300 becomes two
    // items: 256 words with count 255, then 44 with count 43.
    while (run < 255 && i < items && item(i) == v) {
      ++run;
      ++i;
    }
    if (run != 0) {
      if (o >= out.size()) return 0;
      out[o++] = static_cast<u8>(run);
      // The flag byte was written before its items were known, so the bit is added afterwards at
      // the remembered place.
      out[flag] = static_cast<u8>(out[flag] | (1u << coded));
    }
    ++coded;
  }
  return o;
}

// Reverses AdvWordRlePack and returns the bytes written, a multiple of 4. It returns 0 for a
// cut-off item or too little room, and out may then be partly written. The two spans must not
// overlap.
std::size_t AdvWordRleUnpack(std::span<const u8> in, std::span<u8> out) noexcept {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < in.size()) {
    const u8 flag = in[i++];
    // The last group may hold fewer than eight items; the end of the input closes it, not the flag
    // byte.
    for (u32 k = 0; k < 8 && i < in.size(); ++k) {
      if (in.size() - i < 4) return 0;
      const u8* v = &in[i];
      i += 4;
      std::size_t copies = 1;
      if ((flag & (1u << k)) != 0) {
        if (i >= in.size()) return 0;
        copies += in[i++];
      }
      // Compared in whole words before anything is copied: with 10 bytes left there is room for 2
      // copies, and an item asking for 3 fails.
      if ((out.size() - o) / 4 < copies) return 0;
      for (std::size_t c = 0; c < copies; ++c) {
        std::memcpy(&out[o], v, 4);
        o += 4;
      }
    }
  }
  return o;
}
