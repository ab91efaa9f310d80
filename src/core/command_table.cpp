#include "core/command_table.h"

#include <array>

#include "core/advance_state.h"
#include "graphics/draw_queue.h"
#include "graphics/image_file_commands.h"
#include "graphics/layer_commands.h"
#include "platform/win32/paths.h"

namespace {

// Handler tables, sized as the command set defines them.  Unbuilt commands
// stay empty until their subsystem registers them.
CommandHandler g_text[67];
CommandHandler g_bgm[21];
CommandHandler g_se[19];
CommandHandler g_select[11];
CommandHandler g_wait[13];
CommandHandler g_button[48];
CommandHandler g_system[65];
CommandHandler g_save[41];
CommandHandler g_movie[14];
CommandHandler g_systemButton[3];
CommandHandler g_voice[31];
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
  CommandHandler* table;
  u32 size;
};

template <std::size_t N>
constexpr CommandCategory Of(CommandHandler (&table)[N]) {
  return {table, static_cast<u32>(N)};
}
template <std::size_t N>
constexpr CommandCategory Of(std::array<CommandHandler, N>& table) {
  return {table.data(), static_cast<u32>(N)};
}

const CommandCategory g_categories[kCommandCategorySlots] = {
    {},               {},          Of(g_text),   Of(g_sprite), Of(g_bgm),          Of(g_se),
    Of(g_select),     Of(g_wait),  Of(g_button), Of(g_system), Of(g_save),         Of(g_movie),
    Of(g_systemButton), Of(g_voice), Of(g_backlog), Of(g_debug), Of(g_effect),     Of(g_action),
    Of(g_misc),       Of(g_raster), Of(g_math),  Of(g_thread), Of(g_run),          Of(g_message),
    {},
};

CommandHandler* Slot(u32 category, u32 index) noexcept {
  if (category >= kCommandCategorySlots) return nullptr;
  const CommandCategory& c = g_categories[category];
  if (index >= c.size) return nullptr;
  return &c.table[index];
}

}  // namespace

u32 AdvCommandTableSize(u32 category) noexcept {
  return category < kCommandCategorySlots ? g_categories[category].size : 0;
}

bool AdvCommandRegister(u32 category, u32 index, CommandHandler handler) noexcept {
  CommandHandler* slot = Slot(category, index);
  if (slot == nullptr) return false;
  *slot = handler;
  return true;
}

CommandHandler AdvCommandGet(u32 category, u32 index) noexcept {
  CommandHandler* slot = Slot(category, index);
  return slot != nullptr ? *slot : nullptr;
}

u32 AdvCommandCall(GameContext& ctx, u32 command) noexcept {
  CommandHandler* slot = Slot(command >> 16, command & 0xFFFF);
  if (slot == nullptr || *slot == nullptr) return 0;
  win32::PathTrustScope scope(win32::PathTrust::Script);
  return (*slot)(ctx);
}

u32 AdvPcBack(GameContext& ctx) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0) return 0;
  ctx.run.pc -= 12;
  return 1;
}
