#include "sound/voices.h"

// Not built yet.
u32 voice_play(GameContext&) { return 1; }
u32 voice_stop(GameContext&) { return 1; }
u32 voice_set_volume(GameContext&) { return 1; }
u32 voice_get_volume(GameContext&) { return 1; }
u32 set_voice_info(GameContext&) { return 1; }
u32 voice_enable(GameContext&) { return 1; }
u32 is_voice_enable(GameContext&) { return 1; }
u32 voice_info_enable(GameContext&) { return 1; }
u32 bgv_play(GameContext&) { return 1; }
u32 bgv_stop(GameContext&) { return 1; }
u32 bgv_enable(GameContext&) { return 1; }
u32 get_voice_ex_volume(GameContext&) { return 1; }
u32 set_voice_ex_volume(GameContext&) { return 1; }
u32 voice_check_enable(GameContext&) { return 1; }
u32 voice_autopan_initialize(GameContext&) { return 1; }
u32 voice_autopan_enable(GameContext&) { return 1; }
u32 set_voice_autopan(GameContext&) { return 1; }
u32 is_voice_autopan_enable(GameContext&) { return 1; }
u32 voice_wait(GameContext&) { return 1; }
u32 bgv_pause(GameContext&) { return 1; }
u32 bgv_mute(GameContext&) { return 1; }
u32 set_bgv_volume(GameContext&) { return 1; }
u32 get_bgv_volume(GameContext&) { return 1; }
u32 set_bgv_auto_volume(GameContext&) { return 1; }
u32 voice_mute(GameContext&) { return 1; }
u32 voice_call(GameContext&) { return 1; }
u32 voice_call_clear(GameContext&) { return 1; }
u32 set_voice_speed(GameContext&) { return 1; }
u32 get_voice_speed(GameContext&) { return 1; }
u32 is_voice_play(GameContext&) { return 1; }
u32 is_voice_audible(GameContext&) { return 1; }
