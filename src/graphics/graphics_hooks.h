// What graphics calls on the floors above while a game runs: the draw queue
// shows and hides the message window with the layers, a loaded layer redraws
// the texts drawn onto it, and a sound cue of an action plays its channel.
// The game fills the table at start; until then every entry is inert.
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
  // Plays the sound prepared in SE channel ch (0..15) for a sound cue: loop
  // non-zero loops, fadeMs non-zero fades in over that time; skipping drops a
  // one-shot sound.
  void (*seActionPlay)(GameContext&, i32 ch, u32 loop, u32 fadeMs) noexcept = [](GameContext&, i32, u32,
                                                                                  u32) noexcept {};
};

inline GraphicsHooks g_graphicsHooks;
