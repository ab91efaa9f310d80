#include "sound/sound_effects.h"

// Not built yet.
u32 se_load(GameContext&) { return 1; }
u32 se_play(GameContext&) { return 1; }
u32 se_play_ex(GameContext&) { return 1; }
u32 se_stop(GameContext&) { return 1; }
u32 se_set_volume(GameContext&) { return 1; }
u32 se_get_volume(GameContext&) { return 1; }
u32 se_unload(GameContext&) { return 1; }
u32 se_wait(GameContext&) { return 1; }
u32 set_se_info(GameContext&) { return 1; }
u32 get_se_ex_volume(GameContext&) { return 1; }
u32 set_se_ex_volume(GameContext&) { return 1; }
u32 se_enable(GameContext&) { return 1; }
u32 is_se_enable(GameContext&) { return 1; }
u32 se_set_pan(GameContext&) { return 1; }
u32 se_mute(GameContext&) { return 1; }
u32 se_set_freq(GameContext&) { return 1; }
u32 se_get_ch_freq(GameContext&) { return 1; }
u32 se_play_ch_ex(GameContext&) { return 1; }
u32 se_set_ch_volume(GameContext&) { return 1; }
