// Animation programs (".ani" byte code): 128 process-wide program slots, each
// attached to one graphic slot and able to run eight sub-programs beside it.
// Running operations write the slot's motion offsets; finished ones add to
// its animation offsets, which are dropped at the end unless op 19 kept them.
#pragma once

#include "core/game_context.h"
#include "graphics/graphic_slots.h"

// Steps every running program's sub-programs and then the program, newest
// first, each frame; a program that ends is freed.
void AdvAnimeUpdate(GameContext& ctx) noexcept;
// Frees every slot (the end of the game, a reset).
void AdvAnimeFreeAll(GameContext& ctx) noexcept;

// AnimeSlot states the layer code reads.
constexpr u32 kAnimeStateRunning = 2;
constexpr u32 kAnimeStateParked = 4;
// Loads `name`.ani onto the slot (its anime field) and parks it until shown,
// or runs it at once while fast-forwarding; its AnimeSlot number, 0 when none
// can be loaded (logged) or it ended at once.
u32 AdvAnimeLoad(GameContext& ctx, GraphicSlot& slot, const char* name) noexcept;
// Frees an AnimeSlot (0 or one not in use does nothing); what op 19 kept is
// folded into the owner's local values.
void AdvAnimeFree(u32 animeSlot) noexcept;
// The slot's state, 0 when it is not in use.
u32 AdvAnimeStateGet(u32 animeSlot) noexcept;
// A parked slot is set running and run once at once; others are left alone.
void AdvAnimeResume(u32 animeSlot) noexcept;
// Stops a slot in use: its result is dropped and it is freed.
void AdvAnimeStop(u32 animeSlot) noexcept;
