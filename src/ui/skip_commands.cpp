// Category 9, its skip and auto group.  These commands only set and read
// the modes; the message wait, the waits and the interpreter act on them.
// A scene skip is the exception: it runs the script within the command.
#include "ui/skip_commands.h"

#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/engine_messages.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "text/text_window.h"
#include "ui/buttons.h"

namespace {

constexpr u32 kSkipButtonStyle = 1;
constexpr u32 kAutoButtonStyle = 3;
constexpr u32 kSkipIcon = 1;
constexpr u32 kAutoIcon = 2;
constexpr u32 kSkipStoppedMessage = 1;
constexpr u32 kAutoTimeMax = 100;
// A scene skip started from a scene-skip run runs nested in it; deeper than
// this the skip goes on in the run already there.
constexpr u32 kSceneSkipNestMax = 4;

int Pos(const GameContext& ctx) noexcept { return static_cast<int>(ctx.run.pc); }

struct ModeButton {
  u32 style;
  const char* none;    // the text window has no button group
  const char* noIcon;  // the style button has no sprite
};
constexpr ModeButton kSkipButton{kSkipButtonStyle, "not skip button", "*Warnning skip_set SpriteIcon is NULL !!"};
constexpr ModeButton kAutoButton{kAutoButtonStyle, "not auto button", "*Warnning auto_set SpriteIcon is NULL !!"};

// The mode's button in the text window's group shows the mode's cell.
void ModeButtonShow(GameContext& ctx, const ModeButton& b, u32 cell) noexcept {
  const u32 group = ctx.text.buttonGroup;
  if ((group & 0xFFFF) == (kTextNoButtonGroup & 0xFFFF)) {
    QelDebugPrintf(10, 0, "%s", b.none);
    return;
  }
  const i32 n = AdvButtonStyleFind(ctx, group, b.style);
  if (n == -1) return;
  const ButtonGroup& g = ctx.buttons.groups[group];
  const GraphicSlot* slot = g.buttons[n].slot;
  if (slot == nullptr) {
    QelDebugPrintf(16, 0, "%s", b.noIcon);
    return;
  }
  QelButtonSetPos(g.object, slot->sprite, cell);
}

u32 skip_set(GameContext& ctx) noexcept {
  const i32 value = AdvStackPop(ctx);
  // Skip mode does not start on a text not read yet unless unread text is
  // skipped too: the script hears of it as when skipping meets such a text.
  if (value != 0 && AdvTextSettingGet(kSettingSkipUnread) == 0 && ctx.text.textRead == 0) {
    AdvMessagePost(ctx, kSkipStoppedMessage, 0);
    QelDebugPrintf(10, 0, "cancel skip_set");
    return 1;
  }
  InteractionFlags& f = ctx.flags;
  f.skipMode = static_cast<u8>(value);
  AdvTextIconSetMode(ctx, ctx.text, f.skipMode != 0 ? kSkipIcon : 0);
  ModeButtonShow(ctx, kSkipButton, u32{f.skipMode} * 3);
  QelDebugPrintf(10, 0, "skip_set %d", static_cast<int>(value));
  return 1;
}

u32 skip_is(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]skip_is", Pos(ctx));
  AdvResultSet(ctx, ctx.flags.skipMode);
  return 1;
}

u32 auto_set(GameContext& ctx) noexcept {
  const i32 value = AdvStackPop(ctx);
  InteractionFlags& f = ctx.flags;
  f.autoMode = static_cast<u32>(value);
  AdvTextIconSetMode(ctx, ctx.text, f.autoMode != 0 ? kAutoIcon : 0);
  ModeButtonShow(ctx, kAutoButton, f.autoMode * 3);
  QelDebugPrintf(10, 0, "auto_set %d", static_cast<int>(value));
  return 1;
}

u32 auto_is(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]auto_is", Pos(ctx));
  AdvResultSet(ctx, static_cast<i32>(ctx.flags.autoMode));
  return 1;
}

u32 auto_set_time(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  AdvTextSettingSet(kSettingAutoTime, static_cast<i32>(value > kAutoTimeMax ? kAutoTimeMax : value));
  return 1;
}

u32 auto_get_time(GameContext& ctx) noexcept {
  const i32 time = AdvTextSettingGet(kSettingAutoTime);
  QelDebugPrintf(10, 0, "auto_get_time  [%d]", static_cast<int>(time));
  AdvResultSet(ctx, time);
  return 1;
}

u32 set_skip_unread(GameContext& ctx) noexcept {
  AdvTextSettingSet(kSettingSkipUnread, AdvStackPop(ctx));
  return 1;
}

u32 get_skip_unread(GameContext& ctx) noexcept {
  AdvResultSet(ctx, AdvTextSettingGet(kSettingSkipUnread));
  return 1;
}

u32 adv_skip_set(GameContext& ctx) noexcept {
  const u32 bits = AdvSkipIs(ctx);
  QelDebugPrintf(10, 0, "adv_skip_set %XH", bits);
  AdvResultSet(ctx, static_cast<i32>(bits));
  return 1;
}

u32 scene_skip(GameContext& ctx) noexcept {
  const i32 argument = AdvStackPop(ctx);
  InteractionFlags& f = ctx.flags;
  f.sceneSkip = 1;
  f.sceneSkipTarget = static_cast<u32>(argument);
  QelDebugPrintf(10, 0, "scene_skip %d", static_cast<int>(argument));
  RunContext& r = ctx.run;
  // No text holds the script any more.
  std::memset(r.points, 0, sizeof r.points);
  r.pointCount = 0;
  // A script that starts scene skips from its own scene skip would nest
  // without end: past a few levels the run already there goes on skipping.
  if (r.running.load(std::memory_order_relaxed) >= kSceneSkipNestMax) {
    QelDebugPrintf(0, 0, "[%d]scene_skip nests %d runs deep; the running skip goes on", Pos(ctx),
                   static_cast<int>(kSceneSkipNestMax));
    return 1;
  }
  AdvScriptRun(ctx);
  return 1;
}

// A skip cancelled by the script ends; the state fast-forwarding reached is
// rebuilt from a snapshot taken here, the way a load rebuilds it.  Nothing
// at all when that skip is not running.
u32 SkipCancel(GameContext& ctx, u32& skip, const char* line) noexcept {
  if (skip == 0) return 1;
  skip = 0;
  QelDebugPrintf(10, 0, "%s", line);
  SaveState& s = ctx.save;
  if (s.savePointLock != 0) return 1;
  s.resumePc = ctx.run.pc;
  s.position = 0;
  g_coreHooks.snapshotWrite(ctx);
  g_coreHooks.snapshotResume(ctx);
  return 1;
}

u32 cancel_scene_skip(GameContext& ctx) noexcept { return SkipCancel(ctx, ctx.flags.sceneSkip, "cancel scene skip"); }

u32 history_skip(GameContext& ctx) noexcept {
  const u32 target = static_cast<u32>(AdvStackPop(ctx));
  InteractionFlags& f = ctx.flags;
  f.historySkipTarget = target;
  f.historySkip = 1;
  QelDebugPrintf(10, 0, "history_skip %x", target);
  return 1;
}

u32 cancel_history_skip(GameContext& ctx) noexcept {
  return SkipCancel(ctx, ctx.flags.historySkip, "cancel history skip");
}

u32 is_history_skip(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(ctx.flags.historySkip));
  return 1;
}

}  // namespace

void RegisterSkipCommands() noexcept {
  ADV_COMMAND(skip_set);
  ADV_COMMAND(skip_is);
  ADV_COMMAND(auto_set);
  ADV_COMMAND(auto_is);
  ADV_COMMAND(auto_set_time);
  ADV_COMMAND(auto_get_time);
  ADV_COMMAND(set_skip_unread);
  ADV_COMMAND(get_skip_unread);
  ADV_COMMAND(adv_skip_set);
  ADV_COMMAND(scene_skip);
  ADV_COMMAND(cancel_scene_skip);
  ADV_COMMAND(history_skip);
  ADV_COMMAND(cancel_history_skip);
  ADV_COMMAND(is_history_skip);
}
