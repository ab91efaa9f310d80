// Category 15, the debug commands, and the formatter's two category-18
// commands.  Most print only in debug mode; messagebox shows in every mode,
// and set_window_text marks a scene point in every mode (a snapshot and a
// history file), which debug mode also shows in the window title.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/advance_bits.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/debug_output.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "game/game_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/message_box.h"
#include "save/snapshot.h"
#include "text/text_render.h"

namespace {

constexpr u32 kNoText = 0x0FFFFFFF;
// Texts of up to 515 characters; set_window_text takes up to 255.
constexpr u32 kLongText = kTextArgHeaderSize + 516;
constexpr u32 kTitleText = kTextArgHeaderSize + 256;

u32 debug_print(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  if (!QelDebugIs()) return 1;
  u8 text[kLongText];
  AdvTextArgFetch(ctx, text, value, sizeof text);
  QelDebugPrintf(16, 0, "%s", AdvTextArgText(text));
  return 1;
}

u32 messagebox(GameContext& ctx) noexcept {
  u8 text[kLongText];
  AdvTextArgFetch(ctx, text, static_cast<u32>(AdvStackPop(ctx)), sizeof text);
  HWND owner = QelGetWindowHandle();
  if (owner == nullptr) owner = GetActiveWindow();
  MessageBoxA(owner, AdvTextArgText(text), "messagebox", MB_TOPMOST);
  return 1;
}

// A scene point: the snapshot a load resumes from and a history file, in
// every mode; in debug mode the scene's name goes into the title too.
u32 set_window_text(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  const i32 mode = AdvStackPop(ctx);
  if (QelDebugIs()) {
    char title[sizeof ProductName + 3 + 256];
    if (value == kNoText) {
      std::snprintf(title, sizeof title, "%s", ProductName);
    } else {
      u8 text[kTitleText];
      AdvTextArgFetch(ctx, text, value, sizeof text);
      char expanded[256];
      AdvTextExpand(ctx, expanded, sizeof expanded, AdvTextArgText(text));
      const int allocs = static_cast<int>(QelGetAllocCount());
      QelDebugPrintf(16, 0, "-- %s -- / mem_cnt=%d", expanded, allocs);
      QelDebugPrintf(0, 0, "-- %s -- / mem_cnt=%d", expanded, allocs);
      if (mode == 1) {
        std::snprintf(title, sizeof title, "%s", expanded);
      } else {
        std::snprintf(title, sizeof title, "%s - %s", ProductName, expanded);
      }
    }
    SetWindowTextA(QelGetWindowHandle(), title);
    QelDebugPrintf(10, 0, "set_window_text %s", title);
  }
  AdvBeginSkipSet(ctx.flags.beginSkip, 0);
  if (ctx.save.savePointLock == 0) {
    ctx.save.resumePc = ctx.run.pc;
    ctx.save.position = 0;
    AdvSnapshotWrite(ctx);
  }
  AdvHistoryFileSave(ctx);
  return 1;
}

u32 debug_access_all(GameContext& ctx) noexcept {
  if (ctx.access.accessStates != nullptr) std::memset(ctx.access.accessStates, 0xFF, ctx.access.accessStatesSize);
  return 1;
}

u32 debug_output(GameContext& ctx) noexcept { return AdvDebugOutputCore(ctx, 16); }
u32 debug_output_log(GameContext& ctx) noexcept { return AdvDebugOutputCore(ctx, 0); }
u32 debug_output_history(GameContext& ctx) noexcept { return AdvDebugOutputCore(ctx, 10); }

u32 debug_window_set_state(GameContext& ctx) noexcept {
  const u32 state = static_cast<u32>(AdvStackPop(ctx));
  const u32 before = QelDebugWindowGetState();
  QelDebugWindowSetState(state);
  AdvResultSet(ctx, static_cast<i32>(before));
  return 1;
}

u32 debug_window_get_state(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(QelDebugWindowGetState()));
  return 1;
}

u32 get_ebp(GameContext& ctx) noexcept {
  AdvResultSet(ctx, ctx.memory.ebp);
  return 1;
}

u32 get_stack_point(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(ctx.memory.stackCount));
  return 1;
}

u32 get_stack_count(GameContext& ctx) noexcept { return get_stack_point(ctx); }

// A count outside the value stack would send the next pushes and pops past
// its 64 slots: refused, and the count stays.
u32 set_stack_point(GameContext& ctx) noexcept {
  const i32 count = AdvStackPop(ctx);
  if (count < 0 || static_cast<u32>(count) > kValueStackSize) {
    QelDebugPrintf(0, 0, "set_stack_point %d : outside the value stack (0..%u); the count stays %u", count,
                   kValueStackSize, ctx.memory.stackCount);
    return 1;
  }
  ctx.memory.stackCount = static_cast<u32>(count);
  return 1;
}

// Kind-5 operands bound their index to TempMemory however large ebp is.
u32 set_ebp(GameContext& ctx) noexcept {
  ctx.memory.ebp = AdvStackPop(ctx);
  return 1;
}

u32 debug_break(GameContext& ctx) noexcept {
  const ScriptMemory& m = ctx.memory;
  QelDebugPrintf(10, 0, "-- debug_break --");
  QelDebugPrintf(10, 0, "scrpt point: 0x%X", ctx.run.pc);
  QelDebugPrintf(10, 0, "stack point: 0x%X (%d / MAX 64)", m.stackCount, static_cast<int>(m.stackCount));
  QelDebugPrintf(10, 0, "ebp : 0x%08X (%d)", static_cast<u32>(m.ebp), m.ebp);
  QelDebugPrintf(10, 0, "btn dwInvalidTime=%d", static_cast<int>(ctx.buttons.invalidTime));
  for (u32 i = 0; i < kSystemButtonSlots; ++i) {
    QelDebugPrintf(10, 0, "btn [%d] bInit=%d / bEnable=%d", static_cast<int>(i),
                   static_cast<int>(ctx.systemButtons[i].set), static_cast<int>(ctx.systemButtons[i].enabled));
  }
  for (u32 i = std::min(m.stackCount, kValueStackSize); i-- > 0;) {
    QelDebugPrintf(10, 0, "stack -- %d[%d (0x%08X)] --", static_cast<int>(i), m.stack[i],
                   static_cast<u32>(m.stack[i]));
  }
  AdvReturnListLog(ctx);
  QelDebugPrintf(10, 0, "-----------------");
  return 1;
}

u32 debug_nop(GameContext&) noexcept { return 1; }

}  // namespace

void RegisterDebugCommands() noexcept {
  ADV_COMMAND(debug_print);
  ADV_COMMAND(messagebox);
  ADV_COMMAND(set_window_text);
  ADV_COMMAND(debug_access_all);
  ADV_COMMAND(debug_output);
  ADV_COMMAND(debug_output_log);
  ADV_COMMAND(debug_output_history);
  ADV_COMMAND(debug_window_set_state);
  ADV_COMMAND(debug_window_get_state);
  ADV_COMMAND(get_ebp);
  ADV_COMMAND(get_stack_point);
  ADV_COMMAND(set_stack_point);
  ADV_COMMAND(debug_break);
  ADV_COMMAND(set_ebp);
  ADV_COMMAND(get_stack_count);
  ADV_COMMAND(debug_nop);
}
