#include "graphics/layer_commands.h"

// Not built yet.
u32 sp_set(GameContext&) noexcept { return 1; }
u32 sp_set_ex(GameContext&) noexcept { return 1; }
u32 sp_cls(GameContext&) noexcept { return 1; }
u32 get_filename(GameContext&) noexcept { return 1; }
u32 sp_cls_ex(GameContext&) noexcept { return 1; }
u32 sp_cls_transition(GameContext&) noexcept { return 1; }
u32 sp_create(GameContext&) noexcept { return 1; }
u32 sp_anime_clear(GameContext&) noexcept { return 1; }
u32 sp_load(GameContext&) noexcept { return 1; }
u32 sp_load_wait(GameContext&) noexcept { return 1; }
u32 sp_draw(GameContext&) noexcept { return 1; }
u32 sp_lock(GameContext&) noexcept { return 1; }
u32 sp_unlock(GameContext&) noexcept { return 1; }
u32 sp_show(GameContext&) noexcept { return 1; }
u32 sp_hide(GameContext&) noexcept { return 1; }
u32 is_sp(GameContext&) noexcept { return 1; }
u32 sp_set_transition(GameContext&) noexcept { return 1; }
u32 sp_copy_image(GameContext&) noexcept { return 1; }
u32 sp_transition(GameContext&) noexcept { return 1; }
u32 get_backbuffer(GameContext&) noexcept { return 1; }
u32 sp_set_anime(GameContext&) noexcept { return 1; }
u32 sp_get_show(GameContext&) noexcept { return 1; }
