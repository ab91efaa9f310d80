// Category 9, the script's fonts: QEL's one text font state, which the text
// window and text sprites draw with.  Getters give the low 16 bits.
#include <cstdio>

#include "core/command_results.h"
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"

namespace {

// The result is never negative: 0xFFFFFFFF comes back as 65535.
i32 Low16(u32 v) noexcept { return static_cast<i32>(v & 0xFFFF); }

// A failed load is logged by the font module and keeps the font it had.
u32 load_font(GameContext& ctx) noexcept {
  AdvFileName name;
  // Passes 1 where the debug formatter's %f, which does not mark the file used, passes 0.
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
  // The size of name already covers its terminator, so 4 more bytes hold ".tga" after the longest
  // name.
  char file[sizeof name + 4];
  std::snprintf(file, sizeof file, "%s.tga", name);
  // Unloading comes first and is unconditional: an empty name only unloads, and after a failed
  // load the earlier extended font is already gone.
  QelExFontUnload();
  if (name[0] != '\0' && !QelExFontLoad(file)) QelDebugPrintf(0, 0, "load_font_ex : cannot load %s", file);
  QelDebugPrintf(10, 0, "load_font_ex %s", name);
  return 1;
}

u32 set_font_type(GameContext& ctx) noexcept {
  QelFontSetType(static_cast<u32>(AdvArgTraced(ctx, "set_font_type")));
  return 1;
}

u32 get_font_type(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, Low16(QelFontGetType()), " get_font_type");
  return 1;
}

u32 set_font_size(GameContext& ctx) noexcept {
  const i32 size = AdvArgTraced(ctx, "set_font_size");
  // Read before the setter replaces it, because the command's result is the previous size, which
  // lets a script restore it later.
  const i32 before = Low16(QelFontGetFontSize());
  QelFontSetFontSize(static_cast<u32>(size));
  AdvResultSet(ctx, before);
  return 1;
}

u32 get_font_size(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Low16(QelFontGetFontSize()));
  return 1;
}

u32 set_font_effect(GameContext& ctx) noexcept {
  QelFontSetEffect(static_cast<u32>(AdvArgTraced(ctx, "set_font_effect")));
  return 1;
}

u32 get_font_effect(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, Low16(QelFontGetEffect()), " get_font_effect");
  return 1;
}

u32 set_font_color(GameContext& ctx) noexcept {
  // The text colour is on top of the stack with the edge colour below it. Separate statements fix
  // the pop order, which C++ would leave open between two arguments of one call.
  const i32 text = AdvStackPop(ctx);
  const i32 edge = AdvStackPop(ctx);
  QelFontSetColor(static_cast<u32>(text), static_cast<u32>(edge));
  QelDebugPrintf(10, 0, "set_font_color %d, %d", text, edge);
  return 1;
}

u32 get_font_color(GameContext& ctx) noexcept {
  const i32 which = AdvArgTraced(ctx, "get_font_color");
  u32 text = 0, edge = 0;
  QelFontGetColor(&text, &edge);
  // Zero selects the text colour and any other value the edge colour. The full 32 bits are
  // returned here, since Low16 would cut off the upper half of a colour.
  AdvResultSet(ctx, static_cast<i32>(which != 0 ? edge : text));
  return 1;
}

}  // namespace

// The handlers are local to this file, so a new one can be reached by scripts only once it is
// added to this list.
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
