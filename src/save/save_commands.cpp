#include "save/save_commands.h"

// Not built yet.
u32 save(GameContext&) { return 1; }
u32 load(GameContext&) { return 1; }
u32 is_save(GameContext&) { return 1; }
u32 save_point(GameContext&) { return 1; }
u32 get_new_savefile(GameContext&) { return 1; }
u32 set_load_after_process(GameContext&) { return 1; }
u32 system_save(GameContext&) { return 1; }
u32 delete_file(GameContext&) { return 1; }
u32 move_file(GameContext&) { return 1; }
u32 copy_file(GameContext&) { return 1; }
u32 save_lock(GameContext&) { return 1; }
u32 is_prev_data(GameContext&) { return 1; }
u32 save_point_clear(GameContext&) { return 1; }
u32 save_point_lock(GameContext&) { return 1; }
u32 history_save(GameContext&) { return 1; }
u32 history_load(GameContext&) { return 1; }
u32 history_file_exists(GameContext&) { return 1; }
u32 histsave_get_usermemory(GameContext&) { return 1; }
