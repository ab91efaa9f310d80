// Layer raster effects: the platform's wave on the picture of one script
// layer, kept in a process-wide pool of 8 records so that it leaves with its
// layer, is saved with the game and starts again after a load.
#pragma once

#include "core/game_context.h"

namespace adv {
class ByteReader;
}

constexpr u32 kFxNodeCount = 8;
constexpr u32 kFxBlockEnd = 0xFFFFFFFFu;

// One layer's effect: state 0 free, 1 running, 2 stopping; flag 0 when the
// parameters are saved with the game (the commands always set 0).
struct FxNode {
  u32 layer;
  u32 state;
  u32 flag;
  i32* params;  // {p1, p2, p3}, 12 bytes of QelMemoryAlloc
  FxNode* next;
  FxNode* prev;
};

// Frees the buffers of the raster-effect nodes and clears their globals (a reset).
void AdvRasterEffectReset(GameContext& ctx) noexcept;

// Ends a layer's raster effect and frees its node (null does nothing).
void AdvFxRelease(FxNode* node) noexcept;

// The save block: for each node from the newest, u32 state; a running node
// adds u32 layer, u32 flag and, with flag 0, i32 p1, p2, p3.  Ends with
// u32 0xFFFFFFFF.
void AdvFxSave(GameContext& ctx) noexcept;
// Whether a block of that form (at most 8 records) starts at the reader;
// passes over it.
bool AdvFxBlockValidate(adv::ByteReader& in) noexcept;
// Starts the saved running effects again through fx_raster_start's own start.
void AdvFxLoad(GameContext& ctx, adv::ByteReader& in) noexcept;

// For tests: the nodes in use (state 1 or 2) and whether fx_effect_wait holds.
u32 AdvFxNodesInUse() noexcept;
u32 AdvFxWaiting() noexcept;
