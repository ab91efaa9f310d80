// Category 9, input: this frame's keys and mouse, the pushed-keys total the
// frame driver keeps, the key-cancel masks and the keyboard itself.
#include "core/command_table.h"
#include "core/operands.h"
#include "core/command_results.h"
#include "game/game_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_window.h"
#include "text/text_window.h"

namespace {

// "CTRLキーの制御がキャンセルされました" (CP932)
constexpr char kMsgCtrlCancelled[] =
    "CTRL\x83L\x81[\x82\xCC\x90\xA7\x8C\xE4\x82\xAA\x83L\x83\x83\x83\x93\x83Z\x83\x8B\x82\xB3\x82\xEA"
    "\x82\xDC\x82\xB5\x82\xBD";

u32 get_mouse_pos(GameContext& ctx) noexcept {
  const i32 xVar = AdvStackPop(ctx);
  const i32 yVar = AdvStackPop(ctx);
  AdvVariableWrite(ctx, xVar, QelInputGetMouseX(), "get_mouse_pos");
  AdvVariableWrite(ctx, yVar, QelInputGetMouseY(), "get_mouse_pos");
  return 1;
}

u32 set_cursor_pos(GameContext& ctx) noexcept {
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  QelCursorSetPos(x, y);
  return 1;
}

u32 get_pull_key(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, static_cast<i32>(QelInputGetKeyPull()), " get_pull_key");
  return 1;
}

u32 get_on_key(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, static_cast<i32>(QelInputGetKeyOn()), " get_on_key");
  return 1;
}

u32 get_push_key(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, static_cast<i32>(QelInputGetKeyPush()), " get_push_key");
  return 1;
}

u32 get_push_key_total(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(ctx.flags.pushedKeys));
  return 1;
}

u32 clear_push_key_total(GameContext& ctx) noexcept {
  ctx.flags.pushedKeys = 0;
  return 1;
}

u32 input_clear(GameContext& ctx) noexcept {
  QelInputClear();
  QelInputKeyRepeatClear();
  AdvTextWindowForceAdvanceClear(ctx);
  QelDebugPrintf(10, 0, "input_clear");
  return 1;
}

// Only while the game has the focus: keys typed into another window are
// not the player's answer to this game.
u32 get_async_key(GameContext& ctx) noexcept {
  const i32 key = AdvStackPop(ctx);
  if (IsActive() && (static_cast<u16>(GetAsyncKeyState(key)) & 0x8000) != 0) {
    AdvResultSet(ctx, 1);
    QelDebugPrintf(10, 0, "[%d] get_async_key %d", 1, key);
  } else {
    AdvResultSet(ctx, 0);
  }
  return 1;
}

// Mask 1 is saved with the game and cleared by a reset; mask 2 is neither.
u32 key_canncel(GameContext& ctx) noexcept {
  const u32 mask1 = static_cast<u32>(AdvStackPop(ctx));
  const u32 mask2 = static_cast<u32>(AdvStackPop(ctx));
  ctx.keyCancelMask1 = mask1;
  ctx.flags.keyCancelMask2 = mask2;
  QelInputKeyCancel(mask1, mask2);
  QelDebugPrintf(10, 0, "key_canncel %d", static_cast<int>(mask1));
  if (QelDebugIs() && (mask1 & kQelKeyCtrl) != 0) QelDebugPrintf(10, 0, "%s", kMsgCtrlCancelled);
  return 1;
}

}  // namespace

void RegisterInputCommands() noexcept {
  ADV_COMMAND(get_mouse_pos);
  ADV_COMMAND(set_cursor_pos);
  ADV_COMMAND(get_pull_key);
  ADV_COMMAND(get_on_key);
  ADV_COMMAND(get_push_key);
  ADV_COMMAND(get_push_key_total);
  ADV_COMMAND(clear_push_key_total);
  ADV_COMMAND(input_clear);
  ADV_COMMAND(get_async_key);
  ADV_COMMAND(key_canncel);
}
