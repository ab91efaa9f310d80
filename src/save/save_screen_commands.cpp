#include "save/save_commands.h"

// Not built yet.
u32 save_set_title(GameContext&) { return 1; }
u32 save_get_time_value(GameContext&) { return 1; }
u32 save_set_thumbnail_size(GameContext&) { return 1; }
u32 thumbnail_set(GameContext&) { return 1; }
u32 save_get_title(GameContext&) { return 1; }
u32 save_set_font_size(GameContext&) { return 1; }
u32 save_get_date_value(GameContext&) { return 1; }
u32 save_get_usermemory(GameContext&) { return 1; }
u32 save_thumbnail_mosaic_set(GameContext&) { return 1; }
u32 get_save_time(GameContext&) { return 1; }
u32 get_save_date(GameContext&) { return 1; }
u32 save_set_text_rect(GameContext&) { return 1; }
u32 get_save_text(GameContext&) { return 1; }
u32 save_set_text(GameContext&) { return 1; }
u32 thumbnail_renew(GameContext&) { return 1; }
u32 save_set_font_type(GameContext&) { return 1; }
u32 save_set_font_effect(GameContext&) { return 1; }
u32 save_set_font_color(GameContext&) { return 1; }
u32 load_thumbnail(GameContext&) { return 1; }
u32 is_save_lock(GameContext&) { return 1; }
