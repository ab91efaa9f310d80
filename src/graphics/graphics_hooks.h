// What graphics calls on the text floor while a game runs: the draw queue
// shows and hides the message window with the layers, and a loaded layer
// redraws the texts drawn onto it.  The game fills the table at start; until
// then every entry is inert.
#pragma once

#include "core/game_context.h"

struct GraphicsHooks {
  // Logs the message being shown (a transition's trace).
  void (*textLogCurrent)(GameContext&) noexcept = [](GameContext&) noexcept {};
  // Whether the message window is shown.
  u32 (*textWindowShownIs)(const GameContext&) noexcept = [](const GameContext&) noexcept -> u32 { return 0; };
  // A transition ends the message's forced advance.
  void (*textWindowForceAdvanceClear)(GameContext&) noexcept = [](GameContext&) noexcept {};
  // Draws one of a layer's texts onto its sprite again; false on failure.
  bool (*layerTextDraw)(u32 sprite, const LayerExText& text) noexcept = [](u32, const LayerExText&) noexcept {
    return false;
  };
};

inline GraphicsHooks g_graphicsHooks;
