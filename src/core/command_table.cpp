#include "core/command_table.h"

#include <array>

#include "core/advance_state.h"
#include "core/ini_commands.h"
#include "graphics/draw_queue.h"
#include "graphics/image_file_commands.h"
#include "graphics/layer_commands.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "sound/music.h"
#include "sound/sound_effects.h"
#include "sound/voices.h"
#include "text/text_commands.h"

namespace {

// Handler tables, sized as the command set defines them.  Unbuilt commands
// stay empty until their subsystem registers them.
constexpr std::array<CommandHandler, 67> TextTable() {
  std::array<CommandHandler, 67> t{};
  t[0] = text_init;
  t[1] = text_set_icon;
  t[2] = text;
  t[3] = text_hide;
  t[4] = text_show;
  t[5] = text_set_btn;
  t[6] = text_uninit;
  t[7] = text_set_rect;
  t[8] = text_clear;
  t[9] = text_set_time;
  t[10] = text_get_time;
  t[11] = text_window_set_alpha;
  t[12] = text_voice_play;
  t[13] = text_force_advance;
  t[14] = text_set_icon_animation_time;
  t[15] = text_w;
  t[16] = text_a;
  t[17] = text_wa;
  t[18] = text_n;
  t[19] = text_cat;
  t[20] = set_history;
  t[21] = is_text_visible;
  t[22] = text_set_base;
  t[23] = enable_voice_cut;
  t[24] = is_voice_cut;
  t[28] = text_set_color;
  t[29] = text_redraw;
  t[30] = set_text_mode;
  t[31] = text_init_visualnovelmode;
  t[32] = text_set_icon_mode;
  t[33] = text_vn_br;
  t[34] = set_history_enable;
  t[35] = get_text;
  t[47] = text_animation_set_mode;
  t[48] = text_set_star_mode;
  t[49] = text_set_paint_color;
  t[50] = text_set_line_interval;
  t[51] = text_set_priority;
  t[52] = set_history_ex;
  t[53] = is_text_read;
  t[54] = set_text_read;
  t[55] = text_set_external_icon;
  t[56] = text_set_read_flag;
  t[57] = text_buffer_clear;
  t[58] = set_click_through;
  t[59] = get_click_through;
  t[60] = text_set_char_space;
  t[61] = text_set_wrap_mode;
  t[62] = text_h;
  t[63] = text_wh;
  t[64] = text_get_state;
  t[65] = text_wait_cancel;
  t[66] = text_set_read_color;
  return t;
}
std::array<CommandHandler, 67> g_text = TextTable();
std::array<CommandHandler, 21> g_bgm = {bgm_play,
                                        bgm_stop,
                                        bgm_set_volume,
                                        bgm_get_volume,
                                        bgm_get_auto_volume,
                                        bgm_set_volume_users,
                                        bgm_set_auto_volume,
                                        bgm_pause,
                                        get_bgm_filename,
                                        bgm_load,
                                        bgm_play2,
                                        set_master_volume,
                                        get_master_volume,
                                        mute_master_volume,
                                        bgm_mute,
                                        mute_bgm_auto_volume,
                                        get_bgm_status,
                                        get_bgm_pos,
                                        get_bgm_ch,
                                        sound_read_reg,
                                        sound_ch_to_qel_ch};
std::array<CommandHandler, 19> g_se = {
    se_load,        se_play,          se_play_ex,       se_stop,
    se_set_volume,  se_get_volume,    se_unload,        se_wait,
    set_se_info,    get_se_ex_volume, set_se_ex_volume, se_enable,
    is_se_enable,   se_set_pan,       se_mute,          se_set_freq,
    se_get_ch_freq, se_play_ch_ex,    se_set_ch_volume};
CommandHandler g_select[11];
CommandHandler g_wait[13];
CommandHandler g_button[48];
CommandHandler g_system[65];
std::array<CommandHandler, 41> g_save = {save, load, save_set_title, save_get_time_value, save_set_thumbnail_size, thumbnail_set, save_get_title, save_set_font_size, save_get_date_value, is_save, save_get_usermemory, save_point, save_thumbnail_mosaic_set, get_save_time, get_save_date, save_set_text_rect, get_save_text, get_new_savefile, nullptr, nullptr, nullptr, save_set_text, thumbnail_renew, save_set_font_type, set_load_after_process, system_save, save_set_font_effect, save_set_font_color, delete_file, move_file, copy_file, load_thumbnail, save_lock, is_save_lock, is_prev_data, save_point_clear, save_point_lock, history_save, history_load, history_file_exists, histsave_get_usermemory};
CommandHandler g_movie[14];
CommandHandler g_systemButton[3];
std::array<CommandHandler, 31> g_voice = {voice_play,
                                          voice_stop,
                                          voice_set_volume,
                                          voice_get_volume,
                                          set_voice_info,
                                          voice_enable,
                                          is_voice_enable,
                                          voice_info_enable,
                                          bgv_play,
                                          bgv_stop,
                                          bgv_enable,
                                          get_voice_ex_volume,
                                          set_voice_ex_volume,
                                          voice_check_enable,
                                          voice_autopan_initialize,
                                          voice_autopan_enable,
                                          set_voice_autopan,
                                          is_voice_autopan_enable,
                                          voice_wait,
                                          bgv_pause,
                                          bgv_mute,
                                          set_bgv_volume,
                                          get_bgv_volume,
                                          set_bgv_auto_volume,
                                          voice_mute,
                                          voice_call,
                                          voice_call_clear,
                                          set_voice_speed,
                                          get_voice_speed,
                                          is_voice_play,
                                          is_voice_audible};
CommandHandler g_backlog[26];
CommandHandler g_debug[14];
CommandHandler g_effect[6];
CommandHandler g_action[47];
// The interpreter's own commands are there from the start.
constexpr std::array<CommandHandler, 135> MiscTable() {
  std::array<CommandHandler, 135> t{};
  t[kCmdGetAccess] = get_access;
  t[kCmdEntry] = entry;
  t[kCmdUpdateAccess] = update_access;
  t[kCmdClearAccess] = clear_access;
  t[kCmdAsyncBegin] = async_begin;
  t[kCmdAsyncEnd] = async_end;
  t[kCmdSetLastProcess] = set_last_process;
  t[kCmdGetPrivateProfileString] = get_private_profile_string;
  t[kCmdGetPrivateProfileInt] = get_private_profile_int;
  t[kCmdSetPrivateProfileString] = set_private_profile_string;
  t[kCmdSetPrivateProfileInt] = set_private_profile_int;
  t[kCmdClearSavePoint] = clear_save_point;
  t[kCmdSetSavePoint] = set_save_point;
  t[kCmdSetThreadResume] = set_thread_resume;
  t[kCmdSaveJpeg] = save_jpeg;
  t[kCmdSavePng] = save_png;
  t[kCmdGraphStretch] = graph_stretch;
  t[kCmdLoadFile] = load_file;
  return t;
}
std::array<CommandHandler, 135> g_misc = MiscTable();
constexpr std::array<CommandHandler, 92> SpriteTable() {
  std::array<CommandHandler, 92> t{};
  t[2] = sp_set;
  t[3] = sp_set_ex;
  t[5] = sp_cls;
  t[8] = get_filename;
  t[11] = sp_cls_ex;
  t[13] = sp_cls_transition;
  t[32] = sp_create;
  t[33] = sp_anime_clear;
  t[41] = sp_load;
  t[42] = sp_load_wait;
  t[43] = sp_draw;
  t[44] = sp_lock;
  t[45] = sp_unlock;
  t[46] = sp_show;
  t[47] = sp_hide;
  t[48] = is_sp;
  t[50] = sp_set_transition;
  t[51] = sp_copy_image;
  t[52] = sp_transition;
  t[54] = get_backbuffer;
  t[57] = sp_set_anime;
  t[69] = sp_get_show;
  return t;
}
std::array<CommandHandler, 92> g_sprite = SpriteTable();
CommandHandler g_raster[4];
CommandHandler g_math[12];
CommandHandler g_thread[5];
std::array<CommandHandler, 3> g_run = {run, run_no_wait, run_stack};
CommandHandler g_message[3];

struct CommandCategory {
  CommandHandler *table;
  u32 size;
};

template <std::size_t N>
constexpr CommandCategory Of(CommandHandler (&table)[N]) {
  return {table, static_cast<u32>(N)};
}
template <std::size_t N>
constexpr CommandCategory Of(std::array<CommandHandler, N> &table) {
  return {table.data(), static_cast<u32>(N)};
}

const CommandCategory g_categories[kCommandCategorySlots] = {
    {},          {},           Of(g_text),         Of(g_sprite),  Of(g_bgm),
    Of(g_se),    Of(g_select), Of(g_wait),         Of(g_button),  Of(g_system),
    Of(g_save),  Of(g_movie),  Of(g_systemButton), Of(g_voice),   Of(g_backlog),
    Of(g_debug), Of(g_effect), Of(g_action),       Of(g_misc),    Of(g_raster),
    Of(g_math),  Of(g_thread), Of(g_run),          Of(g_message), {},
};

CommandHandler *Slot(u32 category, u32 index) noexcept {
  if (category >= kCommandCategorySlots)
    return nullptr;
  const CommandCategory &c = g_categories[category];
  if (index >= c.size)
    return nullptr;
  return &c.table[index];
}

} // namespace

u32 AdvCommandTableSize(u32 category) noexcept {
  return category < kCommandCategorySlots ? g_categories[category].size : 0;
}

bool AdvCommandRegister(u32 category, u32 index,
                        CommandHandler handler) noexcept {
  CommandHandler *slot = Slot(category, index);
  if (slot == nullptr)
    return false;
  *slot = handler;
  return true;
}

CommandHandler AdvCommandGet(u32 category, u32 index) noexcept {
  CommandHandler *slot = Slot(category, index);
  return slot != nullptr ? *slot : nullptr;
}

u32 AdvCommandCall(GameContext &ctx, u32 command) noexcept {
  CommandHandler *slot = Slot(command >> 16, command & 0xFFFF);
  if (slot == nullptr || *slot == nullptr)
    return 0;
  win32::PathTrustScope scope(win32::PathTrust::Script);
  return (*slot)(ctx);
}

u32 AdvPcBack(GameContext &ctx) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0)
    return 0;
  ctx.run.pc -= 12;
  return 1;
}
