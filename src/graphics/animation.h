// Animation programs: 128 slots of eight sub-programs.  Not built yet.
#pragma once

#include "core/game_context.h"
#include "graphics/graphic_slots.h"

// Steps every running slot's sub-programs and then the slot, each frame.
void AdvAnimeUpdate(GameContext& ctx) noexcept;
// Frees every slot (the end of the game, a reset).
void AdvAnimeFreeAll(GameContext& ctx) noexcept;

// AnimeSlot states the layer code reads.
constexpr u32 kAnimeStateRunning = 2;
constexpr u32 kAnimeStateParked = 4;
// The animation program `name` attached to the slot; its AnimeSlot number,
// 0 when none can be loaded.
u32 AdvAnimeLoad(GameContext& ctx, GraphicSlot& slot, const char* name) noexcept;
// Frees an AnimeSlot (0 does nothing).
void AdvAnimeFree(u32 animeSlot) noexcept;
// The slot's state, 0 when it is not in use.
u32 AdvAnimeStateGet(u32 animeSlot) noexcept;
// A parked slot is set running and run once at once; others are left alone.
void AdvAnimeResume(u32 animeSlot) noexcept;
// Stops a slot in use: its result is dropped and it is freed.
void AdvAnimeStop(u32 animeSlot) noexcept;
