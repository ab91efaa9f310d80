// The save commands of category 10: save and load, history files, the
// save screen's data (texts, dates, times, titles, thumbnails drawn into
// layers) and the management of the slot files.
#pragma once

#include "core/game_context.h"

// Files, saving and loading (save_commands.cpp).
u32 save(GameContext& ctx);
u32 load(GameContext& ctx);
u32 is_save(GameContext& ctx);
u32 save_point(GameContext& ctx);
u32 get_new_savefile(GameContext& ctx);
u32 set_load_after_process(GameContext& ctx);
u32 system_save(GameContext& ctx);
u32 delete_file(GameContext& ctx);
u32 move_file(GameContext& ctx);
u32 copy_file(GameContext& ctx);
u32 save_lock(GameContext& ctx);
u32 is_prev_data(GameContext& ctx);
u32 save_point_clear(GameContext& ctx);
u32 save_point_lock(GameContext& ctx);
u32 history_save(GameContext& ctx);
u32 history_load(GameContext& ctx);
u32 history_file_exists(GameContext& ctx);
u32 histsave_get_usermemory(GameContext& ctx);

// The save screen and thumbnails (save_screen_commands.cpp).
u32 save_set_title(GameContext& ctx);
u32 save_get_time_value(GameContext& ctx);
u32 save_set_thumbnail_size(GameContext& ctx);
u32 thumbnail_set(GameContext& ctx);
u32 save_get_title(GameContext& ctx);
u32 save_set_font_size(GameContext& ctx);
u32 save_get_date_value(GameContext& ctx);
u32 save_get_usermemory(GameContext& ctx);
u32 save_thumbnail_mosaic_set(GameContext& ctx);
u32 get_save_time(GameContext& ctx);
u32 get_save_date(GameContext& ctx);
u32 save_set_text_rect(GameContext& ctx);
u32 get_save_text(GameContext& ctx);
u32 save_set_text(GameContext& ctx);
u32 thumbnail_renew(GameContext& ctx);
u32 save_set_font_type(GameContext& ctx);
u32 save_set_font_effect(GameContext& ctx);
u32 save_set_font_color(GameContext& ctx);
u32 load_thumbnail(GameContext& ctx);
u32 is_save_lock(GameContext& ctx);
