// The image operations a save must keep: each is written into an entry of
// the destination layer's image-operation log and run at once by the same
// executor that replays the log after a load.  While fast-forwarding the
// entry is written but nothing is drawn; the replay draws it.
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "graphics/graphics_commands.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"

namespace {

// The words of an entry, as the command gives them.
struct OpWords {
  u32 source;
  i32 destX, destY, srcX, srcY, width, height;
  i32 extra1, extra2;
};

bool EntryOk(i32 entry) noexcept {
  if (entry >= 0 && entry < static_cast<i32>(kImageOpCount)) return true;
  QelDebugPrintf(0, 0, kGraphRangeErrorFormat, entry);
  return false;
}

// Writes the entry and runs it; the executor's result, or 1 when a layer
// involved is empty (nothing logged).  An entry that already held an
// operation takes the new kind in place of the old, so that the replay runs
// the operation whose words it holds; a child link in it stays.
u32 LogAndRun(GameContext& ctx, i32 destLayer, i32 entry, u32 kind, const OpWords& w, const char* name) noexcept {
  LayerRecord& r = ctx.layers[destLayer];
  if (r.slot == nullptr) return 1;
  r.flags |= kLayerFlagOpLog;
  ImageOp& op = r.ops[entry];
  op.kind = (op.kind & kImageOpChildLink) | kind;
  op.source = w.source;
  op.destX = w.destX, op.destY = w.destY, op.srcX = w.srcX, op.srcY = w.srcY;
  op.width = w.width, op.height = w.height;
  op.extra1 = w.extra1, op.extra2 = w.extra2;
  op.unused[0] = op.unused[1] = 0;
  std::memset(op.name, 0, sizeof op.name);
  if (name != nullptr) std::memcpy(op.name, name, sizeof op.name);
  return AdvImageOpExecute(ctx, r, static_cast<u32>(entry));
}

bool SourceLayerEmpty(const GameContext& ctx, i32 layer) noexcept { return ctx.layers[layer].slot == nullptr; }

// The file-source operations (mix, copy, mask): dest layer, dest x, y,
// width, height, picture, source x, y, entry.
struct FileOpArgs {
  i32 dest, dx, dy, w, h;
  u32 picture;
  i32 sx, sy, entry;
};

FileOpArgs PopFileOp(GameContext& ctx) noexcept {
  FileOpArgs a{};
  a.dest = AdvStackPop(ctx);
  a.dx = AdvStackPop(ctx);
  a.dy = AdvStackPop(ctx);
  a.w = AdvStackPop(ctx);
  a.h = AdvStackPop(ctx);
  a.picture = static_cast<u32>(AdvStackPop(ctx));
  a.sx = AdvStackPop(ctx);
  a.sy = AdvStackPop(ctx);
  a.entry = AdvStackPop(ctx);
  return a;
}

// The result is the executor's for the kinds that say so, else 1.
u32 FileOp(GameContext& ctx, u32 kind, const char* command, bool executorResult) noexcept {
  const FileOpArgs a = PopFileOp(ctx);
  if (!AdvLayerCheck(a.dest) || !EntryOk(a.entry)) return 0;
  QelDebugPrintf(10, 0, "%s %d, %d, %d, %d, %d, %d, %d, %d, %d", command, a.dest, a.dx, a.dy, a.w, a.h,
                 static_cast<i32>(a.picture), a.sx, a.sy, a.entry);
  if (a.picture == kPictureNone) return 1;
  // A string register's text may change before the save: the entry keeps
  // the name itself.
  AdvFileName name{};
  const bool named = (a.picture & adv::kValueRegisterBit) != 0;
  if (named) AdvFileNameFetch(ctx, a.picture, 1, name);
  const u32 done = LogAndRun(ctx, a.dest, a.entry, kind, OpWords{a.picture, a.dx, a.dy, a.sx, a.sy, a.w, a.h, 0, 0},
                             named ? name : nullptr);
  return executorResult ? done : 1;
}

// The filter kinds: the source word is the source layer, dest x the
// destination layer, then up to three parameters.
u32 FilterOp(GameContext& ctx, u32 kind, i32 dest, i32 src, i32 p1, i32 p2, i32 p3, i32 entry, bool& failed) noexcept {
  failed = false;
  if (!AdvLayerCheck(dest) || !AdvLayerCheck(src) || !EntryOk(entry)) return 0;
  if (SourceLayerEmpty(ctx, src)) return 1;
  failed =
      LogAndRun(ctx, dest, entry, kind, OpWords{static_cast<u32>(src), dest, p1, p2, p3, 0, 0, 0, 0}, nullptr) == 0;
  return 1;
}

}  // namespace

static u32 sp_mix_file_to_sprite(GameContext& ctx) noexcept { return FileOp(ctx, 1, "sp_mix_file_to_sprite", true); }

static u32 sp_bitblt_file(GameContext& ctx) noexcept { return FileOp(ctx, 3, "sp_bitblt_file", false); }

static u32 sp_set_mask(GameContext& ctx) noexcept { return FileOp(ctx, 4, "sp_set_mask", true); }

static u32 sp_bitblt(GameContext& ctx) noexcept {
  const FileOpArgs a = PopFileOp(ctx);
  const i32 src = static_cast<i32>(a.picture);
  if (!AdvLayerCheck(a.dest) || !AdvLayerCheck(src) || !EntryOk(a.entry)) return 0;
  QelDebugPrintf(10, 0, "sp_bitblt %d, %d, %d, %d, %d, %d, %d, %d, %d", a.dest, a.dx, a.dy, a.w, a.h, src, a.sx, a.sy,
                 a.entry);
  if (SourceLayerEmpty(ctx, src)) return 1;
  LogAndRun(ctx, a.dest, a.entry, 2, OpWords{a.picture, a.dx, a.dy, a.sx, a.sy, a.w, a.h, 0, 0}, nullptr);
  return 1;
}

static u32 sp_channel_copy(GameContext& ctx) noexcept {
  const i32 dest = AdvStackPop(ctx);
  const i32 dx = AdvStackPop(ctx);
  const i32 dy = AdvStackPop(ctx);
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  const i32 destChannel = AdvStackPop(ctx);
  const i32 src = AdvStackPop(ctx);
  const i32 sx = AdvStackPop(ctx);
  const i32 sy = AdvStackPop(ctx);
  const i32 srcChannel = AdvStackPop(ctx);
  const i32 entry = AdvStackPop(ctx);
  if (!AdvLayerCheck(dest) || !AdvLayerCheck(src) || !EntryOk(entry)) return 0;
  QelDebugPrintf(10, 0, "sp_channel_copy %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d)", dest, dx, dy, w, h,
                 destChannel, src, sx, sy, srcChannel);
  if (SourceLayerEmpty(ctx, src)) return 1;
  LogAndRun(ctx, dest, entry, 6, OpWords{static_cast<u32>(src), dx, dy, sx, sy, w, h, destChannel, srcChannel},
            nullptr);
  return 1;
}

static u32 DeleteNoAlphaOp(GameContext& ctx, u32 kind, const char* command) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  const i32 entry = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer) || !EntryOk(entry)) return 0;
  QelDebugPrintf(10, 0, "%s %d, xywh(%d, %d, %d, %d), %d", command, layer, x, y, w, h, entry);
  LogAndRun(ctx, layer, entry, kind, OpWords{0, x, y, 0, 0, w, h, 0, 0}, nullptr);
  return 1;
}

static u32 sp_delete_no_alpha(GameContext& ctx) noexcept { return DeleteNoAlphaOp(ctx, 7, "sp_delete_no_alpha"); }

static u32 sp_delete_no_alpha255(GameContext& ctx) noexcept { return DeleteNoAlphaOp(ctx, 9, "sp_delete_no_alpha255"); }

// The filter commands: dest layer, source layer, `params` parameters, entry.
// The trace names the parameters the command has (printf passes over the
// rest); the "err" form tells of an executor that failed.
static u32 FilterCommand(GameContext& ctx, u32 kind, int params, const char* trace, const char* errTrace) noexcept {
  const i32 dest = AdvStackPop(ctx);
  const i32 src = AdvStackPop(ctx);
  i32 p[3] = {0, 0, 0};
  for (int i = 0; i < params; ++i) p[i] = AdvStackPop(ctx);
  const i32 entry = AdvStackPop(ctx);
  bool failed = false;
  const u32 result = FilterOp(ctx, kind, dest, src, p[0], p[1], p[2], entry, failed);
  if (result != 0) QelDebugPrintf(10, 0, failed ? errTrace : trace, dest, src, p[0], p[1], p[2]);
  return result;
}

static u32 sp_boxblur(GameContext& ctx) noexcept {
  return FilterCommand(ctx, 5, 3, "sp_boxblur  %d, %d, %d, %d, %d", "sp_boxblur  err %d, %d, %d, %d, %d");
}

// The trace names the box blur: log readers know this line by it.
static u32 sp_gaussblur(GameContext& ctx) noexcept {
  return FilterCommand(ctx, 10, 1, "sp_boxblur  %d, %d, %d", "sp_boxblur  err %d, %d, %d");
}

static u32 sp_alpha_copy(GameContext& ctx) noexcept {
  return FilterCommand(ctx, 12, 1, "sp_alpha_copy  %d, %d, %d", "sp_alpha_copy  err %d, %d, %d");
}

static u32 sp_motionblur(GameContext& ctx) noexcept {
  return FilterCommand(ctx, 13, 3, "sp_motionblur  %d, %d, %d, %d, %d", "sp_motionblur  err %d, %d, %d, %d, %d");
}

void RegisterImageOpCommands() noexcept {
  ADV_COMMAND(sp_mix_file_to_sprite);
  ADV_COMMAND(sp_bitblt);
  ADV_COMMAND(sp_bitblt_file);
  ADV_COMMAND(sp_set_mask);
  ADV_COMMAND(sp_channel_copy);
  ADV_COMMAND(sp_delete_no_alpha);
  ADV_COMMAND(sp_delete_no_alpha255);
  ADV_COMMAND(sp_boxblur);
  ADV_COMMAND(sp_gaussblur);
  ADV_COMMAND(sp_alpha_copy);
  ADV_COMMAND(sp_motionblur);
}
