// Category 9, the window and the display: pass-throughs to the window
// functions, the settings words kept in "system.dat", the monitors, the
// archive list and the mouse cursor.
#include <cstdio>

#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "core/command_results.h"
#include "game/game_commands.h"
#include "game/startup.h"
#include "platform/qel/qel_cursor.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/monitors.h"
#include "platform/win32/system_info.h"

namespace {

// A picture argument with this value makes set_cursor go back to the arrow instead of fetching a
// file name.
constexpr u32 kNoPicture = 0x0FFFFFFF;

// A settings word, null when no game runs (nothing to keep it in).
i32* Setting(u32 word) noexcept {
  // The task is looked up on each call and the pointer is used at once by the two helpers below.
  // The index is not checked, so callers pass one of the kSetting constants.
  GameTaskData* task = AdvGameTaskDataGet();
  return task != nullptr ? &task->settings.word[word] : nullptr;
}

void SettingSet(u32 word, i32 value) noexcept {
  // With no game running the value is dropped silently; a setter that also drives the platform
  // still has its effect there.
  if (i32* w = Setting(word)) *w = value;
}

// Gives 0 both for a word that holds 0 and when no game runs; a caller cannot tell the two apart.
i32 SettingGet(u32 word) noexcept {
  const i32* w = Setting(word);
  return w != nullptr ? *w : 0;
}

// The value goes to two places: the platform switch, which acts now, and the settings word, which
// keeps the choice. is_effect_enable reads the switch, not the word.
u32 set_effect_enable(GameContext& ctx) noexcept {
  const i32 value = AdvStackPop(ctx);
  QelEffectEnable(static_cast<u32>(value));
  SettingSet(kSettingEffects, value);
  return 1;
}

u32 is_effect_enable(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(QelEffectEnableIs()));
  return 1;
}

u32 change_window_size(GameContext& ctx) noexcept {
  // The last value pushed comes off first, so a script pushes the height and then the width.
  // Swapping these two lines would swap the sides.
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  QelChangeWindowSize(w, h);
  QelDebugPrintf(10, 0, "change_window_size %d, %d", w, h);
  return 1;
}

// Modes outside 0..3 are refused (and said so) by the screen module.
u32 change_aspect_mode(GameContext& ctx) noexcept {
  QelChangeAspectMode(static_cast<u32>(AdvArgTraced(ctx, "change_aspect_mode")));
  return 1;
}

u32 aspect_position_enable(GameContext& ctx) noexcept {
  // Only the settings word changes here; no window function is called. is_aspect_position_enable
  // reads the same word back.
  SettingSet(kSettingAspect, AdvArgTraced(ctx, "aspect_position_enable"));
  return 1;
}

u32 is_aspect_position_enable(GameContext& ctx) noexcept {
  AdvResultSet(ctx, SettingGet(kSettingAspect));
  return 1;
}

u32 get_aspect_mode(GameContext& ctx) noexcept {
  // Read from the screen module rather than from a settings word, so a mode that
  // change_aspect_mode had refused does not show up here.
  const u32 mode = QelCheckAspectMode();
  AdvResultSet(ctx, static_cast<i32>(mode));
  QelDebugPrintf(10, 0, "get_aspect_mode %d", static_cast<int>(mode));
  return 1;
}

// Carries the search through EnumDisplayMonitors: the caller fills in wanted, the callback fills
// in rect and sets found. rect means something only while found is true.
struct MonitorSearch {
  HMONITOR wanted;
  RECT rect;
  bool found;
};

// Callback of EnumDisplayMonitors: TRUE goes on to the next monitor, FALSE ends the walk. The walk
// ends at the wanted monitor even when its information cannot be read, and found then stays false.
BOOL MatchMonitor(HMONITOR monitor, HDC, RECT*, LPARAM data) {
  auto* s = reinterpret_cast<MonitorSearch*>(data);
  if (monitor != s->wanted) return TRUE;
  MONITORINFO info{};
  // GetMonitorInfoA tells the structure's version by its size, so this must be set before the
  // call.
  info.cbSize = sizeof info;
  if (GetMonitorInfoA(monitor, &info) != FALSE) {
    s->rect = info.rcMonitor;
    s->found = true;
  }
  return FALSE;
}

// The full rectangle (not the work area) of the monitor nearest the centre
// of the window.
u32 get_monitor_size(GameContext& ctx) noexcept {
  // Both operands are variables to write to, not values: the width's comes off the stack first,
  // then the height's.
  const i32 wVar = AdvStackPop(ctx);
  const i32 hVar = AdvStackPop(ctx);
  i32 x = 0, y = 0, w = 0, h = 0;
  QelWindowGetPos(&x, &y);
  QelGetWindowSize(&w, &h);
  // Left edge plus half the width, and the same downwards: a window at x = 100 that is 1280 wide
  // has its centre at 740.
  const POINT centre{static_cast<LONG>(x + static_cast<i32>(static_cast<u32>(w) / 2)),
                     static_cast<LONG>(y + static_cast<i32>(static_cast<u32>(h) / 2))};
  // DEFAULTTONEAREST gives a monitor even when the centre lies off every screen, as with a window
  // dragged mostly out of view.
  MonitorSearch search{MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), {}, false};
  // The result is not looked at, because a callback that stops the walk makes it FALSE even after
  // a match; search.found is the answer.
  EnumDisplayMonitors(nullptr, nullptr, &MatchMonitor, reinterpret_cast<LPARAM>(&search));
  // Edges are in desktop coordinates, so a second screen from 1920 to 3840 is 1920 wide. Without a
  // match both variables are written as 0.
  const i32 width = search.found ? search.rect.right - search.rect.left : 0;
  const i32 height = search.found ? search.rect.bottom - search.rect.top : 0;
  AdvVariableWrite(ctx, wVar, width, "get_monitor_size");
  AdvVariableWrite(ctx, hVar, height, "get_monitor_size");
  QelDebugPrintf(10, 0, "get_monitor_size %d, %d", width, height);
  return 1;
}

u32 get_window_pos(GameContext& ctx) noexcept {
  const i32 xVar = AdvStackPop(ctx);
  const i32 yVar = AdvStackPop(ctx);
  i32 x = 0, y = 0;
  QelWindowGetPos(&x, &y);
  AdvVariableWrite(ctx, xVar, x, "get_window_pos");
  AdvVariableWrite(ctx, yVar, y, "get_window_pos");
  return 1;
}

u32 get_system_metrics(GameContext& ctx) noexcept {
  const i32 index = AdvStackPop(ctx);
  AdvResultSet(ctx, GetSystemMetrics(index));
  QelDebugPrintf(10, 0, "[%d]get_system_metrics %d", static_cast<int>(ctx.run.pc), index);
  return 1;
}

u32 set_allmosaicthumbnail(GameContext& ctx) noexcept {
  SettingSet(kSettingAllMosaic, AdvArgTraced(ctx, "set_allmosaicthumbnail"));
  return 1;
}

u32 enable_window_change(GameContext& ctx) noexcept {
  QelWindowChangeEnable(static_cast<u32>(AdvArgTraced(ctx, "enable_window_change")));
  return 1;
}

u32 is_enable_window_change(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, static_cast<i32>(QelWindowChangeEnableIs()), "is_enable_window_change");
  return 1;
}

u32 is_active(GameContext& ctx) noexcept {
  const BOOL active = IsActive();
  AdvResultSet(ctx, active);
  QelDebugPrintf(10, 0, "is_active %XH", static_cast<unsigned>(active));
  return 1;
}

// The archives of another field of "archive.dat" in place of the ones
// registered; a field that cannot be set up is an internal error.
u32 set_system_path(GameContext& ctx) noexcept {
  // Clearing must come before AdvArchiveRegister, which starts by adding "data" again; the other
  // way round the new field's archives would be wiped. After a failure the former paths are gone
  // as well.
  QelSystemPathClear();
  const i32 value = AdvArgTraced(ctx, "set_system_path");
  // The operand is the field's index from 0. A negative one turns into a huge u32, runs out of
  // commas in the list and fails like any index past the last field.
  return AdvArchiveRegister(static_cast<u32>(value)) != 0 ? 1 : 0;
}

u32 get_exe_run_mode(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(RunMode));
  QelDebugPrintf(10, 0, "get_exe_run_mode %d", static_cast<int>(RunMode));
  return 1;
}

u32 set_cursor(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 hx = AdvStackPop(ctx);
  const i32 hy = AdvStackPop(ctx);
  // All three operands are off the stack by now, so the stack ends up the same whichever branch
  // runs.
  if (picture == kNoPicture) {
    // The arrow is a constant passed in the pointer argument, not the address of a file name.
    QelSetCursor(reinterpret_cast<const char*>(kQelCursorArrow), 1, 0);
    QelDebugPrintf(10, 0, "set_cursor NULL");
    return 1;
  }
  AdvFileName name;
  AdvFileNameFetch(ctx, picture, 0, name);
  // sizeof name already counts the closing NUL, so 4 more bytes are exactly enough for ".tga".
  char file[sizeof name + 4];
  std::snprintf(file, sizeof file, "%s.tga", name);
  // A picture that does not load is refused by the cursor module, which
  // keeps the cursor it had.
  QelSetCursor(file, hx, hy);
  QelDebugPrintf(10, 0, "set_cursor %s, %d, %d", name, hx, hy);
  return 1;
}

u32 set_hide_cursor_time(GameContext& ctx) noexcept {
  const i32 ms = AdvArgTraced(ctx, "set_hide_cursor_time");
  // The word is what get_hide_cursor_time reads back; the call below makes the cursor module use
  // the new time at once.
  SettingSet(kSettingCursorHideMs, ms);
  QelCursorSetAutoHideTime(static_cast<u32>(ms));
  return 1;
}

u32 get_hide_cursor_time(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, SettingGet(kSettingCursorHideMs), "get_hide_cursor_time");
  return 1;
}

}  // namespace

// The commands above have internal linkage, so this is the one place that can bind them: a new
// command needs a line here as well as its function.
void RegisterDisplayCommands() noexcept {
  ADV_COMMAND(set_effect_enable);
  ADV_COMMAND(is_effect_enable);
  ADV_COMMAND(change_window_size);
  ADV_COMMAND(change_aspect_mode);
  ADV_COMMAND(aspect_position_enable);
  ADV_COMMAND(is_aspect_position_enable);
  ADV_COMMAND(get_aspect_mode);
  ADV_COMMAND(get_monitor_size);
  ADV_COMMAND(get_window_pos);
  ADV_COMMAND(get_system_metrics);
  ADV_COMMAND(set_allmosaicthumbnail);
  ADV_COMMAND(enable_window_change);
  ADV_COMMAND(is_enable_window_change);
  ADV_COMMAND(is_active);
  ADV_COMMAND(set_system_path);
  ADV_COMMAND(get_exe_run_mode);
  ADV_COMMAND(set_cursor);
  ADV_COMMAND(set_hide_cursor_time);
  ADV_COMMAND(get_hide_cursor_time);
}
