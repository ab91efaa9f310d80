// Animation programs on buttons: attaching one to a button's slot, freeing
// it, and asking about or stopping the one that runs.
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "graphics/animation.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "ui/button_checks.h"
#include "ui/button_commands.h"

namespace {

// The slot's program number when one is in use, else 0.
u32 RunningAnime(const GraphicSlot& slot) noexcept {
  // A non-zero number alone is not enough: the program may be over while the slot still holds its
  // number, so the animation state is asked as well.
  return slot.anime != 0 && AdvAnimeStateGet(slot.anime) != 0 ? slot.anime : 0;
}

// Clears the slot's number even when the program is no longer in use, so an old number does not
// stay on the button. AdvAnimeFree is called only for a number whose state is not 0.
void FreeAnime(GraphicSlot& slot) noexcept {
  if (const u32 anime = RunningAnime(slot)) AdvAnimeFree(anime);
  slot.anime = 0;
}

// A group outside the range is logged, but a number outside it ends quietly, because AdvButtonFind
// gives null for it. Both return 1, so the script goes on.
u32 btn_set_anim(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const u32 program = static_cast<u32>(AdvStackPop(ctx));
  const i32 deferred = AdvStackPop(ctx);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "***btn_set_anim %d, %d, %d, %d over ID", g, number, static_cast<i32>(program), deferred);
    return 1;
  }
  AdvFileName name;
  AdvFileNameFetch(ctx, program, 1, name);
  QelDebugPrintf(10, 0, "btn_set_anim %d, %d, %s, %d", g, number, name, deferred);
  ButtonSlot* b = AdvButtonFind(ctx, g, number);
  if (b == nullptr) return 1;
  GraphicSlot& slot = *b->slot;
  // The old program goes before the new one is loaded, so a slot holds at most one and its number
  // is not overwritten while still in use.
  FreeAnime(slot);
  // The loader adds the ".ani" of the program's file itself.
  slot.anime = AdvAnimeLoad(ctx, slot, name);
  if (deferred != 0) {
    // Started by the next run, together with the rest of the scene.
    AdvDrawQueuePush(ctx, kDrawQueueAnimeStart, slot.anime);
  } else if (slot.anime != 0 && AdvAnimeStateGet(slot.anime) == kAnimeStateParked) {
    // Only a parked program is resumed. A load that gave 0, or a program in another state, is left
    // as it is.
    AdvAnimeResume(slot.anime);
  }
  return 1;
}

u32 btn_anim_clear(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_anim_clear %d, %d", g, number);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "***btn_anim_clear %d, %d over ID", g, number);
    return 1;
  }
  // A missing button or one without a program is no error; the command then changes nothing.
  if (ButtonSlot* b = AdvButtonFind(ctx, g, number)) FreeAnime(*b->slot);
  return 1;
}

// A number outside the ranges returns 0 before the result is set, while a missing button answers 0
// just like an idle one.
u32 btn_anime_is(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  const ButtonSlot* b = AdvButtonFind(ctx, g, number);
  const bool running = b != nullptr && RunningAnime(*b->slot) != 0;
  AdvResultSet(ctx, running ? 1 : 0);
  QelDebugPrintf(10, 0, running ? "btn_anime_is  %d, %d TRUE" : "btn_anime_is  %d, %d FALSE", g, number);
  return 1;
}

// Gives the state value itself where btn_anime_is gives only 1 or 0. A button without a program
// answers 0, but a missing button leaves the result of the previous command in place.
u32 btn_anime_get_status(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  const ButtonSlot* b = AdvButtonFind(ctx, g, number);
  if (b == nullptr) return 1;
  const u32 anime = RunningAnime(*b->slot);
  const i32 state = anime != 0 ? static_cast<i32>(AdvAnimeStateGet(anime)) : 0;
  AdvResultSet(ctx, state);
  QelDebugPrintf(10, 0, "btn_anime_get_status  %d, %d %d", g, number, state);
  return 1;
}

// Takes the program off through AdvAnimeStop, where btn_anim_clear uses AdvAnimeFree. The number
// is cleared only when a program was running; an old number may stay, and RunningAnime reads it as
// 0.
u32 btn_anime_finish(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  QelDebugPrintf(10, 0, "btn_anime_finish  %d, %d", g, number);
  ButtonSlot* b = AdvButtonFind(ctx, g, number);
  if (b == nullptr) return 1;
  // Stopped, not ended: whatever the program meant to leave is dropped.
  if (const u32 anime = RunningAnime(*b->slot)) {
    AdvAnimeStop(anime);
    b->slot->anime = 0;
  }
  return 1;
}

}  // namespace

// The handlers above have internal linkage, so a new one can be bound only by a line here.
void RegisterButtonAnimeCommands() noexcept {
  ADV_COMMAND(btn_set_anim);
  ADV_COMMAND(btn_anim_clear);
  ADV_COMMAND(btn_anime_is);
  ADV_COMMAND(btn_anime_get_status);
  ADV_COMMAND(btn_anime_finish);
}
