// The image-operation executors, one per kind, and the replay of a layer's
// log after a load.  Every layer number and file value of an entry is
// checked here, live and on replay alike: the words may come from a save.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/advance_state.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "core/startup_values.h"
#include "graphics/image_decode.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_image_ops.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/win32/files.h"

namespace {

// A mask file larger than this is no mask a game would ship; refusing it
// keeps a lying archive entry from asking for gigabytes.
constexpr u32 kMaskFileMax = 64u << 20;

void RangeError(i32 value) noexcept { QelDebugPrintf(0, 0, kGraphRangeErrorFormat, value); }

// The sprite of a layer named by an entry word; 0 (logged when out of range)
// otherwise.
u32 LayerSprite(GameContext& ctx, i32 layer) noexcept {
  // The range check comes before the index because the number is taken from the entry. A layer
  // without a slot also gives 0, so callers need to test only for 0.
  if (!AdvLayerCheck(layer)) return 0;
  const LayerRecord& r = ctx.layers[layer];
  return r.slot != nullptr ? r.slot->sprite : 0;
}

u32 DestSprite(const LayerRecord& r) noexcept { return r.slot != nullptr ? r.slot->sprite : 0; }

// The source file's name: the entry's stored name for a string register,
// else the File.dat record.  False (logged) for a value naming no file.
bool SourceName(GameContext& ctx, const ImageOp& op, char (&name)[33]) noexcept {
  // The zero fill is what makes the failure test work: a value that takes neither branch leaves
  // the name empty and ends at the range error.
  std::memset(name, 0, sizeof name);
  // A top digit of 1 marks a string register, with 0x1FFFFFFF excepted. So 0x10000005 takes the
  // name stored in the entry, since the register itself may hold something else by the time of a
  // replay, while 5 is looked up as a file record if the table has more than five.
  if ((op.source & 0xF0000000u) == 0x10000000u && op.source != 0x1FFFFFFFu) {
    std::memcpy(name, op.name, 32);
  } else if (op.source < adv::FileDatRecordCount(AdvFileDat(ctx.lists))) {
    AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name), op.source, 0);
  }
  // A name that fills all 32 bytes brings no terminator of its own.
  name[32] = '\0';
  if (name[0] != '\0') return true;
  RangeError(static_cast<i32>(op.source));
  return false;
}

// The picture file as a temporary screen-size sprite at z 0.
u32 TempSprite(GameContext& ctx, const ImageOp& op) noexcept {
  char name[33];
  if (!SourceName(ctx, op, name)) return 0;
  // The caller owns the returned sprite and must release it once its pixels have been used.
  return AdvSpriteLoadThreadSafe(name, ScreenWidth, ScreenHeight, 0);
}

u32 MixFile(GameContext& ctx, LayerRecord& r, const ImageOp& op) noexcept {
  // Testing the destination first means that an empty layer costs no file load. After the load
  // there is a single path to the release of the temporary sprite.
  const u32 dest = DestSprite(r);
  if (dest == 0) return 0;
  const u32 temp = TempSprite(ctx, op);
  if (temp == 0) return 0;
  QelMixSpriteToSprite(dest, op.destX, op.destY, op.width, op.height, temp, op.srcX, op.srcY);
  QelSpriteRelease(QelRenderGetActive(), temp);
  return 1;
}

u32 CopyLayerRgb(GameContext& ctx, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  // Here the source word is a layer number, not a file value, so nothing is loaded and there is
  // nothing to release.
  const u32 src = LayerSprite(ctx, static_cast<i32>(op.source));
  if (dest == 0 || src == 0) return 0;
  QelCopySpriteToSpriteRGB(dest, op.destX, op.destY, src, op.srcX, op.srcY, op.width, op.height);
  return 1;
}

u32 CopyFileRgb(GameContext& ctx, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  if (dest == 0) return 0;
  const u32 temp = TempSprite(ctx, op);
  if (temp == 0) return 0;
  QelCopySpriteToSpriteRGB(dest, op.destX, op.destY, temp, op.srcX, op.srcY, op.width, op.height);
  QelSpriteRelease(QelRenderGetActive(), temp);
  return 1;
}

// The whole file into an owned buffer; false when it cannot be opened, is
// empty or too large, or reads short.
bool ReadWholeFile(const char* path, std::vector<u8>& out) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The size found on opening is preferred; the handle is asked only when that is 0. GetFileSize
  // reports failure as 0xFFFFFFFF, which the next test refuses along with empty files and those
  // above 64 MiB.
  const u32 size = info.size != 0 ? info.size : GetFileSize(h, nullptr);
  bool ok = size != 0 && size != 0xFFFFFFFFu && size <= kMaskFileMax;
  if (!ok) QelDebugPrintf(0, 0, "mask file refused : %s (%u bytes)", path, static_cast<unsigned>(size));
  if (ok) {
    // The function is noexcept, so an allocation failure leaving it would end the program.
    // Catching it here also lets control reach CloseHandle.
    try {
      out.resize(size);
    } catch (...) {
      ok = false;
    }
  }
  DWORD got = 0;
  if (ok) ok = ReadFile(h, out.data(), size, &got, nullptr) != 0 && got == size;
  CloseHandle(h);
  return ok;
}

u32 MaskFromFile(GameContext& ctx, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  if (dest == 0) return 0;
  char name[33];
  if (!SourceName(ctx, op, name)) return 0;
  char path[40];
  // The longest name fits: 32 characters, 4 for the extension and the terminator make 37 of the 40
  // bytes.
  std::snprintf(path, sizeof path, "%s.tga", name);
  std::vector<u8> file;
  if (!ReadWholeFile(path, file)) return 0;
  QelImage mask{};
  if (AdvImageDecode(&mask, file.data(), static_cast<u32>(file.size())) == 0) return 0;
  QelSpriteMaskAlpha(dest, op.destX, op.destY, op.width, op.height, &mask, op.srcX, op.srcY);
  // The decoded pixels are a separate allocation that must be freed here, while the vector frees
  // the file bytes by itself.
  QelMemoryFree(mask.pixels);
  return 1;
}

u32 CopyChannel(GameContext& ctx, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  const u32 src = LayerSprite(ctx, static_cast<i32>(op.source));
  if (dest == 0 || src == 0) return 0;
  QelCopySpriteToSpriteChannel(dest, op.destX, op.destY, static_cast<u32>(op.extra1), src, op.srcX, op.srcY,
                               op.width, op.height, static_cast<u32>(op.extra2));
  return 1;
}

u32 DeleteNoAlpha(GameContext&, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  if (dest == 0) return 0;
  QelSpriteDeleteNoAlpha(dest, op.destX, op.destY, op.width, op.height);
  return 1;
}

u32 DeleteNoAlpha255(GameContext&, LayerRecord& r, const ImageOp& op) noexcept {
  const u32 dest = DestSprite(r);
  if (dest == 0) return 0;
  QelSpriteDeleteNoAlpha255(dest, op.destX, op.destY, op.width, op.height);
  return 1;
}

// The filter kinds: source word = source layer, dest x word = destination.
bool FilterLayers(GameContext& ctx, const ImageOp& op, u32& dest, u32& src) noexcept {
  // Both layers come from the entry, so the record whose log holds it plays no part and the
  // destination may be another layer. As destX is taken by the layer number, destY, srcX and srcY
  // are free to carry filter parameters instead of coordinates.
  const i32 srcLayer = static_cast<i32>(op.source);
  const i32 destLayer = op.destX;
  if (!AdvLayerCheck(srcLayer) || !AdvLayerCheck(destLayer)) return false;
  src = LayerSprite(ctx, srcLayer);
  dest = LayerSprite(ctx, destLayer);
  return src != 0 && dest != 0;
}

u32 BoxBlur(GameContext& ctx, LayerRecord&, const ImageOp& op) noexcept {
  u32 dest = 0, src = 0;
  if (!FilterLayers(ctx, op, dest, src)) return 0;
  QelBoxBlurFilter(dest, src, op.destY, op.srcX, op.srcY);
  return 1;
}

u32 Stretch(GameContext& ctx, LayerRecord&, const ImageOp& op) noexcept {
  u32 dest = 0, src = 0;
  if (!FilterLayers(ctx, op, dest, src)) return 0;
  StretchImage(dest, src, static_cast<u32>(op.destY));
  return 1;
}

u32 GaussianBlur(GameContext& ctx, LayerRecord&, const ImageOp& op) noexcept {
  u32 dest = 0, src = 0;
  if (!FilterLayers(ctx, op, dest, src)) return 0;
  QelGaussianBlurFilter(dest, src, op.destY);
  return 1;
}

// Kind 11 is accepted and counts as done, but changes no pixels.
u32 Nothing(GameContext&, LayerRecord&, const ImageOp&) noexcept { return 1; }

u32 AlphaCopy(GameContext& ctx, LayerRecord&, const ImageOp& op) noexcept {
  u32 dest = 0, src = 0;
  if (!FilterLayers(ctx, op, dest, src)) return 0;
  // Clamped while still signed: -5 becomes 0 and 300 becomes 255. Casting first would turn a
  // negative value into a huge one.
  const i32 alpha = op.destY < 0 ? 0 : op.destY > 255 ? 255 : op.destY;
  QelAlphaCopyFilter(dest, src, static_cast<u32>(alpha));
  return 1;
}

u32 MotionBlur(GameContext& ctx, LayerRecord&, const ImageOp& op) noexcept {
  u32 dest = 0, src = 0;
  if (!FilterLayers(ctx, op, dest, src)) return 0;
  i32 step = op.srcX % 4096;
  // The remainder keeps the sign of srcX, so -1024 stays -1024 and becomes 3072 here, the same
  // direction within one turn.
  if (step < 0) step += 4096;
  // 4096 steps per turn.
  constexpr float kPi = 3.14159265358979f;
  // 2048 steps are half a turn: step 1024 gives pi/2 and step 3072 gives 3pi/2.
  const double angle = static_cast<double>(step) * static_cast<double>(kPi) / 2048.0;
  QelMotionBlurFilter(dest, src, op.destY, angle, op.srcY);
  return 1;
}

using Executor = u32 (*)(GameContext&, LayerRecord&, const ImageOp&) noexcept;
// Indexed by kind, so the order is fixed by the numbers in the entries. Index 0 is null because
// kind 0 means no operation and is refused before the call. A new kind needs a larger table and a
// higher limit in both the execute and the replay function.
constexpr Executor kExecutors[14] = {nullptr,       MixFile,      CopyLayerRgb, CopyFileRgb, MaskFromFile,
                                     BoxBlur,       CopyChannel,  DeleteNoAlpha, Stretch,    DeleteNoAlpha255,
                                     GaussianBlur,  Nothing,      AlphaCopy,    MotionBlur};

}  // namespace

u32 AdvImageOpExecute(GameContext& ctx, LayerRecord& record, u32 entry) noexcept {
  if (entry >= kImageOpCount) {
    RangeError(static_cast<i32>(entry));
    return 0;
  }
  // The kind word can carry other bits, such as child links, so it is masked before it is compared
  // or used as an index.
  const ImageOp& op = record.ops[entry];
  const u32 kind = op.kind & kImageOpKindMask;
  if (kind == 0 || kind > 13) {
    RangeError(static_cast<i32>(kind));
    return 0;
  }
  // While fast-forwarding the entry counts as done without touching any sprite. The checks above
  // still run, so a bad entry is reported even then.
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0) return 1;
  return kExecutors[kind](ctx, record, op);
}

void AdvImageOpReplay(GameContext& ctx, LayerRecord& record) noexcept {
  if ((record.flags & kLayerFlagOpLog) == 0) return;
  // Ascending order matters, since a later operation may work on pixels an earlier one produced.
  for (u32 i = 0; i < kImageOpCount; ++i) {
    const u32 kind = record.ops[i].kind & kImageOpKindMask;
    // Unused entries and those with only child links are normal in a log. Skipping them here keeps
    // the executor from logging each as a range error.
    if (kind == 0 || kind > 13) continue;
    // The result is ignored, so one entry that fails, for example because its source layer is
    // empty, does not stop those after it.
    AdvImageOpExecute(ctx, record, i);
  }
}
