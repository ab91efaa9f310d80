// The layer block of the save stream: the face slots and layers 0..63 (the
// layout is at the top of layers.h).
//
// Writing appends piece by piece; a piece that does not fit is dropped (the
// save buffer logs it) and the next one is tried.  Reading trusts nothing:
// every piece, count and length is checked against what the stream holds,
// and a stream that ends early or lies stops the load with "load error",
// leaving the layers not reached empty.  All layers are rebuilt before any
// image-operation log is replayed, since an operation may read a layer with
// a higher number.
#include <cstring>
#include <string>

#include "core/advance_state.h"
#include "core/save_buffer.h"
#include "core/script_args.h"
#include "graphics/animation.h"
#include "graphics/graphics_hooks.h"
#include "graphics/layer_internal.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_video.h"

namespace {

constexpr u32 kFaceBlockSize = kFaceSlotCount * 16;
constexpr u32 kSpriteInfoSize = 368;
constexpr u32 kRecordWordsSize = 8 * 4;  // anime, flags, value, four shake words, movie
constexpr u32 kImageOpSize = 80;
constexpr u32 kOpsSize = kImageOpCount * kImageOpSize;
constexpr u32 kTextHeaderSize = 9 * 4;
constexpr u32 kNameSize = 32;
constexpr u32 kPictureRegisterBit = 0x10000000u;

void WriteName(adv::SpanWriter& w, const char* name, std::size_t room) noexcept {
  char field[kNameSize] = {};
  std::memcpy(field, name, strnlen(name, room < kNameSize ? room : kNameSize));
  w.bytes({reinterpret_cast<const u8*>(field), kNameSize});
}

void WriteDatRecord(adv::SpanWriter& w, const GraphicDatRecord& r) noexcept {
  WriteName(w, r.key, sizeof r.key);
  w.u32(r.flags);
  WriteName(w, r.file, sizeof r.file);
  WriteName(w, r.anime, sizeof r.anime);
  w.i32(r.priority);
  w.i32(r.renderMode);
  w.i32(r.x);
  w.i32(r.y);
  w.i32(r.scalePercent);
  w.u32(r.colour);
  w.i32(r.centreX);
  w.i32(r.centreY);
}

void WriteOp(adv::SpanWriter& w, const ImageOp& op) noexcept {
  w.u32(op.kind);
  w.u32(op.source);
  for (i32 v : {op.destX, op.destY, op.srcX, op.srcY, op.width, op.height, op.extra1, op.extra2}) w.i32(v);
  w.u32(0);
  w.u32(0);
  w.bytes({reinterpret_cast<const u8*>(op.name), kNameSize});
}

ImageOp ReadOp(adv::ByteReader& in) noexcept {
  ImageOp op{};
  op.kind = in.u32();
  op.source = in.u32();
  for (i32* v : {&op.destX, &op.destY, &op.srcX, &op.srcY, &op.width, &op.height, &op.extra1, &op.extra2})
    *v = in.i32();
  in.skip(8);
  const auto name = in.bytes(kNameSize);
  if (name.size() == kNameSize) std::memcpy(op.name, name.data(), kNameSize);
  return op;
}

// Each piece goes in on its own, as far as the buffer allows.
void WriteLayer(SaveState& s, const LayerRecord& r) noexcept {
  const GraphicSlot* slot = r.slot;
  const u32 picture = slot != nullptr && r.transitionState != kLayerTransitionClear ? slot->picture : 0;
  if (!AdvSaveBufferWriteU32(s, picture) || picture == 0) return;
  QelSpriteInfo info{};
  QelSpriteGetInfo(slot->sprite, &info);
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kSpriteInfoSize);
    qel::WriteSpriteInfo(info, w);
  }
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kGraphicSlotBlockSize);
    AdvGraphicSlotBlockWrite(*slot, w);
  }
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kGraphicDatRecordSize);
    WriteDatRecord(w, slot->datRecord);
  }
  AdvSaveBufferWriteU32(s, slot->anime);
  AdvSaveBufferWriteU32(s, r.flags);
  AdvSaveBufferWriteU32(s, r.value);
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, 4 * 4);
    for (u32 v : {r.shakeType, r.shakeAmplitude, r.shakeDuration, r.shakeStart}) w.u32(v);
  }
  AdvSaveBufferWriteU32(s, r.movieParam);
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kOpsSize);
    for (const ImageOp& op : r.ops) WriteOp(w, op);
  }
  const u32 count = r.texts != nullptr ? static_cast<u32>(r.texts->size()) : 0;
  AdvSaveBufferWriteU32(s, count);
  for (u32 i = 0; i < count; ++i) {
    const LayerExText& t = (*r.texts)[i];
    u32 n = static_cast<u32>(t.text.size());
    if (n > kLayerTextMax) {
      QelDebugPrintf(0, 0, "error write layerEx over string count=%d", static_cast<int>(i));
      n = 0;
    }
    adv::SpanWriter w = AdvSaveBufferPiece(s, kTextHeaderSize + n);
    for (u32 v : {t.one, t.fontType, t.fontEffect, t.fontSize, t.colourGet, t.colourSet}) w.u32(v);
    w.i32(t.x);
    w.i32(t.y);
    w.u32(n);
    w.text(std::string_view(t.text).substr(0, n));
  }
  if ((picture & kPictureRegisterBit) != 0) AdvSaveBufferWrite(s, slot->name, kNameSize);
}

// One layer entry as read, before anything is built from it.
struct SavedLayer {
  u32 picture;
  QelSpriteInfo info;
  GraphicSlot block;
  GraphicDatRecord record;
  u32 anime, flags, value;
  u32 shake[4];
  u32 movieParam;
  ImageOp ops[kImageOpCount];
  LayerTextList texts;
  char name[kNameSize + 1];
};

// A piece of n bytes from the stream into buf; false when it is not there.
bool Piece(SaveState& s, std::string& buf, u32 n) noexcept {
  try {
    buf.resize(n);
  } catch (...) {
    return false;
  }
  return AdvSaveBufferRead(s, buf.data(), n);
}

adv::ByteReader Reader(const std::string& buf) noexcept {
  return adv::ByteReader({reinterpret_cast<const u8*>(buf.data()), buf.size()});
}

bool ReadTexts(SaveState& s, SavedLayer& e) noexcept {
  u32 count = 0;
  if (!AdvSaveBufferReadU32(s, count)) return false;
  std::string buf;
  for (u32 i = 0; i < count; ++i) {
    if (!Piece(s, buf, kTextHeaderSize)) return false;
    adv::ByteReader in = Reader(buf);
    LayerExText t{};
    t.one = in.u32();
    t.fontType = in.u32();
    t.fontEffect = in.u32();
    t.fontSize = in.u32();
    t.colourGet = in.u32();
    t.colourSet = in.u32();
    t.x = in.i32();
    t.y = in.i32();
    const u32 n = in.u32();
    if (n == 0) continue;
    if (n > kLayerTextMax) {
      QelDebugPrintf(0, 0, "error layerEx over string count=%d", static_cast<int>(i));
      // Skipped whole, so that the next item is read where it starts.
      if (n > s.size - s.position || !Piece(s, buf, n)) return false;
      continue;
    }
    if (!Piece(s, buf, n)) return false;
    try {
      t.text = buf;
      e.texts.push_back(std::move(t));
    } catch (...) {
      return false;
    }
  }
  return true;
}

// Reads one entry whose picture word is non-zero; false when the stream
// ends inside it.
bool ReadEntry(SaveState& s, SavedLayer& e) noexcept {
  std::string buf;
  if (!Piece(s, buf, kSpriteInfoSize)) return false;
  adv::ByteReader in = Reader(buf);
  if (!qel::ReadSpriteInfo(in, e.info)) return false;
  if (!Piece(s, buf, kGraphicSlotBlockSize)) return false;
  in = Reader(buf);
  if (!AdvGraphicSlotBlockRead(in, e.block)) return false;
  if (!AdvGraphicSlotSavedSane(e.block, e.info)) {
    QelDebugPrintf(0, 0, "layer save entry: placement values out of range");
    return false;
  }
  if (!Piece(s, buf, kGraphicDatRecordSize)) return false;
  in = Reader(buf);
  e.record = AdvGraphicDatRecordRead(in);
  if (!Piece(s, buf, kRecordWordsSize)) return false;
  in = Reader(buf);
  e.anime = in.u32();
  e.flags = in.u32();
  e.value = in.u32();
  for (u32& v : e.shake) v = in.u32();
  e.movieParam = in.u32();
  if (!Piece(s, buf, kOpsSize)) return false;
  in = Reader(buf);
  for (ImageOp& op : e.ops) op = ReadOp(in);
  if (!ReadTexts(s, e)) return false;
  if ((e.picture & kPictureRegisterBit) != 0) {
    if (!Piece(s, buf, kNameSize)) return false;
    std::memcpy(e.name, buf.data(), kNameSize);
    e.name[kNameSize] = '\0';
  }
  return true;
}

// Builds layer n from its entry: slot, sprite and QEL state, record words.
void Rebuild(GameContext& ctx, i32 n, SavedLayer& e) noexcept {
  LayerRecord& r = ctx.layers[n];
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(n));
  if (slot == nullptr) return;
  // The saved block's fields, over the fresh slot's identity and links.
  std::memcpy(slot->pos, e.block.pos, sizeof slot->pos);
  std::memcpy(slot->localPos, e.block.localPos, sizeof slot->localPos);
  std::memcpy(slot->rot, e.block.rot, sizeof slot->rot);
  std::memcpy(slot->localRot, e.block.localRot, sizeof slot->localRot);
  slot->rectOn = e.block.rectOn;
  std::memcpy(slot->rect, e.block.rect, sizeof slot->rect);
  std::memcpy(slot->scale, e.block.scale, sizeof slot->scale);
  std::memcpy(slot->localScale, e.block.localScale, sizeof slot->localScale);
  slot->colour = e.block.colour;
  std::memcpy(slot->localColour, e.block.localColour, sizeof slot->localColour);
  slot->aspectType = e.block.aspectType;
  std::memcpy(slot->fpos, e.block.fpos, sizeof slot->fpos);
  std::memcpy(slot->localFpos, e.block.localFpos, sizeof slot->localFpos);
  std::memcpy(slot->frot, e.block.frot, sizeof slot->frot);
  std::memcpy(slot->localFrot, e.block.localFrot, sizeof slot->localFrot);

  char name[kNameSize + 1] = {};
  if ((e.picture & kPictureRegisterBit) != 0) {
    std::memcpy(name, e.name, sizeof name);
    std::memcpy(slot->name, e.name, kNameSize);
  } else {
    u8 raw[kNameSize];
    AdvFileArgFetch(ctx, raw, e.picture, 0);
    std::memcpy(name, raw, kNameSize);
  }
  GraphicDatRecord record{};
  if (AdvGraphicDatFind(name, &record) != 0) {
    std::memcpy(name, record.file, sizeof name);
    name[kNameSize] = '\0';
  } else if (e.record.flags != 0) {
    record = e.record;
  } else {
    record = GraphicDatRecord{};
  }
  slot->datRecord = record;
  const u32 sprite = AdvSpriteLoadThreadSafe(name, static_cast<i32>(e.info.textureW),
                                             static_cast<i32>(e.info.textureH), e.info.priority);
  if (sprite != 0) {
    slot->sprite = sprite;
    QelSpriteSetInfo(sprite, &e.info);
  }
  slot->picture = e.picture;
  slot->anime = 0;
  r.slot = slot;
  r.pictureSet = sprite != 0 ? 1 : 0;
  // Nothing is loading into it: a later release must not wait.
  r.flags = e.flags & ~kLayerFlagAsync;
  r.value = e.value;
  r.shakeType = e.shake[0];
  r.shakeAmplitude = e.shake[1];
  r.shakeDuration = e.shake[2];
  r.shakeStart = e.shake[3];
  r.movieParam = e.movieParam;
  std::memcpy(r.ops, e.ops, sizeof r.ops);
  if (r.texts == nullptr) r.texts = &AdvLayerTextTable()[n];
  try {
    *r.texts = std::move(e.texts);
  } catch (...) {
    r.texts->clear();
  }
  if (sprite == 0) return;

  if ((AdvSkipIs(ctx) & kAdvanceFastForward) == 0) {
    for (u32 k = 1; k <= 13; ++k)
      if ((r.flags & (1u << k)) != 0) QelSpriteSetOption(sprite, kLayerFilterOptions[k]);
  }
  if (r.shakeDuration == 0xFFFFFFFFu) r.shakeStart = QeltimeGetTime();
  if ((r.flags & kLayerFlagMovie) != 0) QelMSpritePlay(sprite, r.movieParam);
  if (e.anime != 0) {
    AdvGraphicDatApply(*slot, record, kGraphicDatRenderMode | kGraphicDatAnime);
    AdvAnimeResume(slot->anime);
  } else {
    AdvGraphicDatApply(*slot, record, kGraphicDatRenderMode);
  }
}

}  // namespace

void AdvGraphicSave(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  {
    adv::SpanWriter w = AdvSaveBufferPiece(s, kFaceBlockSize);
    for (const FaceSlot& f : ctx.faces) {
      w.i32(f.layer);
      w.i32(f.priorityOffset);
      w.i32(f.anchorX);
      w.i32(f.anchorY);
    }
  }
  for (u32 i = 0; i < kLayerSavedCount; ++i) WriteLayer(s, ctx.layers[i]);
}

bool AdvGraphicLoad(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  bool ok = true;
  {
    u8 faces[kFaceBlockSize];
    if (AdvSaveBufferRead(s, faces, sizeof faces)) {
      adv::ByteReader in({faces, sizeof faces});
      for (FaceSlot& f : ctx.faces) {
        f.layer = in.i32();
        f.priorityOffset = in.i32();
        f.anchorX = in.i32();
        f.anchorY = in.i32();
      }
    } else {
      ok = false;
    }
  }
  for (u32 i = 0; ok && i < kLayerSavedCount; ++i) {
    LayerRecord& r = ctx.layers[i];
    SavedLayer e{};
    if (!AdvSaveBufferReadU32(s, e.picture)) {
      ok = false;
      break;
    }
    if (e.picture == 0) continue;
    if (r.texts != nullptr && !r.texts->empty()) QelDebugPrintf(0, 0, "error AdvGraphicLoad: prev VecTagTextPtr");
    if (!ReadEntry(s, e)) {
      ok = false;
      break;
    }
    if (r.slot != nullptr) AdvLayerClear(r);
    Rebuild(ctx, static_cast<i32>(i), e);
  }
  if (!ok) QelDebugPrintf(0, 0, "load error");
  // Every layer is back before any log is replayed: an operation may read a
  // layer with a higher number.
  for (u32 i = 0; i < kLayerSavedCount; ++i) {
    LayerRecord& r = ctx.layers[i];
    if (r.slot == nullptr || r.slot->sprite == 0) continue;
    AdvImageOpReplay(ctx, r);
    if (r.texts != nullptr)
      for (const LayerExText& t : *r.texts) g_graphicsHooks.layerTextDraw(r.slot->sprite, t);
  }
  AdvFaceShowAll(ctx, 0);
  return ok;
}
