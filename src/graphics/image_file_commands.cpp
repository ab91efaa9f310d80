#include "graphics/image_file_commands.h"

#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/paths.h"

namespace {

constexpr u32 kSavePathMax = 260;
constexpr u32 kLoadPathMax = 4096;
constexpr u32 kImageOpStretch = 8;

// A script path of at most `max` bytes.  The buffer holds more than the
// longest, so that a longer text is refused instead of being cut to another
// file's name.
struct ScriptPath {
  u8 buffer[kTextArgHeaderSize + kLoadPathMax + 2];
  const char* text() const noexcept { return AdvTextArgText(buffer); }
};

bool FetchPath(GameContext& ctx, u32 value, u32 max, ScriptPath& out) noexcept {
  AdvTextArgFetch(ctx, out.buffer, value, sizeof out.buffer);
  return std::strlen(out.text()) <= max;
}

// The sprite of a checked layer, 0 when the layer has no slot.
u32 LayerSprite(GameContext& ctx, i32 layer) noexcept {
  const LayerRecord* r = AdvLayerGet(ctx, layer);
  return r != nullptr && r->slot != nullptr ? r->slot->sprite : 0;
}

bool HasSlot(GameContext& ctx, i32 layer) noexcept {
  const LayerRecord* r = AdvLayerGet(ctx, layer);
  return r != nullptr && r->slot != nullptr;
}

using SaveFn = BOOL (*)(u32, const char*) noexcept;

// what: "Save Jpeg" or "Save Png".
u32 SaveLayer(GameContext& ctx, SaveFn save, const char* what) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 pathValue = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  if (!HasSlot(ctx, layer)) return 1;
  ScriptPath path;
  // Script paths stay inside the game, save and temp folders, and only the
  // save and temp folders may be written, whoever runs the command.
  win32::PathTrustScope confined(win32::PathTrust::Script);
  if (FetchPath(ctx, pathValue, kSavePathMax, path) && path.text()[0] != '\0' &&
      save(LayerSprite(ctx, layer), path.text()))
    QelDebugPrintf(10, 0, "%s %d, %s", what, layer, path.text());
  else
    QelDebugPrintf(0, 0, "Can't %s %d, %s", what, layer, path.text());
  return 1;
}

}  // namespace

static u32 save_jpeg(GameContext& ctx) noexcept {
  return SaveLayer(ctx, QelSpriteSaveTextureToFile, "Save Jpeg");
}

static u32 save_png(GameContext& ctx) noexcept {
  return SaveLayer(ctx, QelSpriteSaveTextureToPngFile, "Save Png");
}

static u32 graph_stretch(GameContext& ctx) noexcept {
  const i32 dest = AdvStackPop(ctx);
  const i32 source = AdvStackPop(ctx);
  const u32 mode = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(dest) || !AdvLayerCheck(source)) return 0;
  if (!HasSlot(ctx, dest) || !HasSlot(ctx, source)) return 1;
  LayerRecord& r = ctx.layers[dest];
  r.flags |= kLayerFlagOpLog;
  // The stretch always takes entry 0.  Its kind replaces whatever was logged
  // there (or-ing kinds would replay as another operation); a child link
  // stays.
  ImageOp& op = r.ops[0];
  op.kind = (op.kind & kImageOpChildLink) | kImageOpStretch;
  op.source = static_cast<u32>(source);
  op.destX = dest;
  op.destY = static_cast<i32>(mode);
  op.srcX = op.srcY = op.width = op.height = 0;
  std::memset(op.name, 0, sizeof op.name);
  AdvImageOpExecute(ctx, r, 0);
  return 1;
}

static u32 load_file(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 pathValue = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  // Nothing is loaded into a layer without a picture: the script must not
  // see a stale success.
  AdvResultSet(ctx, 0);
  if (!HasSlot(ctx, layer)) return 1;
  ScriptPath path;
  win32::PathTrustScope confined(win32::PathTrust::Script);
  const bool ok = FetchPath(ctx, pathValue, kLoadPathMax, path) && path.text()[0] != '\0' &&
                  QelSpriteLoadTextureToFile(LayerSprite(ctx, layer), path.text()) == TRUE;
  if (ok)
    QelDebugPrintf(10, 0, "Load File %d, %s", layer, path.text());
  else
    QelDebugPrintf(10, 0, "Can't Load File %d, %s", layer, path.text());
  AdvResultSet(ctx, ok ? 1 : 0);
  return 1;
}

void RegisterImageFileCommands() noexcept {
  ADV_COMMAND(save_jpeg);
  ADV_COMMAND(save_png);
  ADV_COMMAND(graph_stretch);
  ADV_COMMAND(load_file);
}
