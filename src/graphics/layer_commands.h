// The category-3 commands that put pictures on layers and take them off:
// load (at once or asynchronously), clear, transitions, show and hide, lock,
// animation attach, and queries.  Most of them only prepare: what becomes
// visible is queued for the next `run`.
#pragma once

#include "core/game_context.h"

constexpr u32 kCategorySprite = 3;

u32 sp_set(GameContext& ctx) noexcept;              // 2
u32 sp_set_ex(GameContext& ctx) noexcept;           // 3
u32 sp_cls(GameContext& ctx) noexcept;              // 5
u32 get_filename(GameContext& ctx) noexcept;        // 8
u32 sp_cls_ex(GameContext& ctx) noexcept;           // 11
u32 sp_cls_transition(GameContext& ctx) noexcept;   // 13
u32 sp_create(GameContext& ctx) noexcept;           // 32
u32 sp_anime_clear(GameContext& ctx) noexcept;      // 33
u32 sp_load(GameContext& ctx) noexcept;             // 41
u32 sp_load_wait(GameContext& ctx) noexcept;        // 42
u32 sp_draw(GameContext& ctx) noexcept;             // 43
u32 sp_lock(GameContext& ctx) noexcept;             // 44
u32 sp_unlock(GameContext& ctx) noexcept;           // 45
u32 sp_show(GameContext& ctx) noexcept;             // 46
u32 sp_hide(GameContext& ctx) noexcept;             // 47
u32 is_sp(GameContext& ctx) noexcept;               // 48
u32 sp_set_transition(GameContext& ctx) noexcept;   // 50
u32 sp_copy_image(GameContext& ctx) noexcept;       // 51
u32 sp_transition(GameContext& ctx) noexcept;       // 52
u32 get_backbuffer(GameContext& ctx) noexcept;      // 54
u32 sp_set_anime(GameContext& ctx) noexcept;        // 57
u32 sp_get_show(GameContext& ctx) noexcept;         // 69
