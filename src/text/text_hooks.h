// What the text floor calls on the button groups and the choice above it:
// the message window shows, hides and sets the state of its group's buttons
// and the choice items, and a click on a button is not a click on the
// window.  The game fills the table at start; until then there are no
// buttons and no choice.
#pragma once

#include "core/game_context.h"

struct TextHooks {
  // Whether an initialised group 0..15 has a shown button under (x, y).
  bool (*buttonHitAny)(GameContext&, i32 x, i32 y) noexcept = [](GameContext&, i32, i32) noexcept { return false; };
  // Shows or hides a button of a group (-1: all of them).
  void (*buttonViewCtrl)(GameContext&, u32 group, i32 button, u32 show) noexcept =
      [](GameContext&, u32, i32, u32) noexcept {};
  void (*buttonSetState)(GameContext&, u32 group, i32 button, u32 enabled, u32 cell) noexcept =
      [](GameContext&, u32, i32, u32, u32) noexcept {};
  void (*buttonReset)(GameContext&, u32 group, i32 button) noexcept = [](GameContext&, u32, i32) noexcept {};
  // The group's button of that style, -1 none.
  i32 (*buttonStyleFind)(const GameContext&, u32 group, u32 style) noexcept =
      [](const GameContext&, u32, u32) noexcept -> i32 { return -1; };
  // text_set_btn: the group's locked word = 0.
  void (*buttonGroupUnlock)(GameContext&, u32 group) noexcept = [](GameContext&, u32) noexcept {};
  // The choice's items show (1) or hide (0) with the window.
  void (*selectItemsShow)(GameContext&, u32 show) noexcept = [](GameContext&, u32) noexcept {};
};

inline TextHooks g_textHooks;
