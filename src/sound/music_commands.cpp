#include "sound/music.h"

// Not built yet.
u32 bgm_play(GameContext&) { return 1; }
u32 bgm_stop(GameContext&) { return 1; }
u32 bgm_set_volume(GameContext&) { return 1; }
u32 bgm_get_volume(GameContext&) { return 1; }
u32 bgm_get_auto_volume(GameContext&) { return 1; }
u32 bgm_set_volume_users(GameContext&) { return 1; }
u32 bgm_set_auto_volume(GameContext&) { return 1; }
u32 bgm_pause(GameContext&) { return 1; }
u32 get_bgm_filename(GameContext&) { return 1; }
u32 bgm_load(GameContext&) { return 1; }
u32 bgm_play2(GameContext&) { return 1; }
u32 set_master_volume(GameContext&) { return 1; }
u32 get_master_volume(GameContext&) { return 1; }
u32 mute_master_volume(GameContext&) { return 1; }
u32 bgm_mute(GameContext&) { return 1; }
u32 mute_bgm_auto_volume(GameContext&) { return 1; }
u32 get_bgm_status(GameContext&) { return 1; }
u32 get_bgm_pos(GameContext&) { return 1; }
u32 get_bgm_ch(GameContext&) { return 1; }
u32 sound_read_reg(GameContext&) { return 1; }
u32 sound_ch_to_qel_ch(GameContext&) { return 1; }
