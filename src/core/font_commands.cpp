// Category 9, the script's fonts: QEL's one text font state, which the text
// window and text sprites draw with.  Getters give the low 16 bits.
#include <cstdio>

#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"

namespace {

i32 Low16(u32 v) noexcept { return static_cast<i32>(v & 0xFFFF); }

// A failed load is logged by the font module and keeps the font it had.
u32 load_font(GameContext& ctx) noexcept {
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(AdvStackPop(ctx)), 1, name);
  QelFontLoad(name);
  QelDebugPrintf(10, 0, "load_font %s", name);
  return 1;
}

u32 unload_font(GameContext&) noexcept {
  QelFontUnload();
  QelDebugPrintf(10, 0, "unload_font");
  return 1;
}

u32 load_font_ex(GameContext& ctx) noexcept {
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(AdvStackPop(ctx)), 1, name);
  char file[sizeof name + 4];
  std::snprintf(file, sizeof file, "%s.tga", name);
  QelExFontUnload();
  if (name[0] != '\0' && !QelExFontLoad(file)) QelDebugPrintf(0, 0, "load_font_ex : cannot load %s", file);
  QelDebugPrintf(10, 0, "load_font_ex %s", name);
  return 1;
}

u32 set_font_type(GameContext& ctx) noexcept {
  const i32 type = AdvStackPop(ctx);
  QelFontSetType(static_cast<u32>(type));
  QelDebugPrintf(10, 0, "set_font_type %d", type);
  return 1;
}

u32 get_font_type(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Low16(QelFontGetType()));
  QelDebugPrintf(10, 0, "[%d] get_font_type", static_cast<int>(ctx.run.pc));
  return 1;
}

u32 set_font_size(GameContext& ctx) noexcept {
  const i32 size = AdvStackPop(ctx);
  const i32 before = Low16(QelFontGetFontSize());
  QelFontSetFontSize(static_cast<u32>(size));
  AdvResultSet(ctx, before);
  QelDebugPrintf(10, 0, "set_font_size %d", size);
  return 1;
}

u32 get_font_size(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Low16(QelFontGetFontSize()));
  return 1;
}

u32 set_font_effect(GameContext& ctx) noexcept {
  const i32 effect = AdvStackPop(ctx);
  QelFontSetEffect(static_cast<u32>(effect));
  QelDebugPrintf(10, 0, "set_font_effect %d", effect);
  return 1;
}

u32 get_font_effect(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Low16(QelFontGetEffect()));
  QelDebugPrintf(10, 0, "[%d] get_font_effect", static_cast<int>(ctx.run.pc));
  return 1;
}

u32 set_font_color(GameContext& ctx) noexcept {
  const i32 text = AdvStackPop(ctx);
  const i32 edge = AdvStackPop(ctx);
  QelFontSetColor(static_cast<u32>(text), static_cast<u32>(edge));
  QelDebugPrintf(10, 0, "set_font_color %d, %d", text, edge);
  return 1;
}

u32 get_font_color(GameContext& ctx) noexcept {
  const i32 which = AdvStackPop(ctx);
  u32 text = 0, edge = 0;
  QelFontGetColor(&text, &edge);
  AdvResultSet(ctx, static_cast<i32>(which != 0 ? edge : text));
  QelDebugPrintf(10, 0, "get_font_color %d", which);
  return 1;
}

}  // namespace

void RegisterFontCommands() noexcept {
  ADV_COMMAND(load_font);
  ADV_COMMAND(unload_font);
  ADV_COMMAND(load_font_ex);
  ADV_COMMAND(set_font_type);
  ADV_COMMAND(get_font_type);
  ADV_COMMAND(set_font_size);
  ADV_COMMAND(get_font_size);
  ADV_COMMAND(set_font_effect);
  ADV_COMMAND(get_font_effect);
  ADV_COMMAND(set_font_color);
  ADV_COMMAND(get_font_color);
}
