// Commands are bound by name from their own files: every catalogue entry has
// a handler or is on the list of commands not built yet, and no handler sits
// in a slot the catalogue does not name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/command_catalogue.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "game/game_install.h"
#include "platform/qel/qel_debug.h"
#include "support/script_builder.h"

namespace {

// Catalogue entries that have no handler yet.  The list only shrinks: a
// command that gets its handler leaves it, and one that loses its handler
// fails the test below.
const std::set<std::string> kNotBuiltYet = {
    // category 2
    "tips_set_label",
    "tips_get_index", "tips_get_str", "tips_get_param", "tips_reset", "tips_search", "tips_set_color",
    "tips_stop", "tips_get_flag", "tips_init", "tips_pause",
    // category 3
    "render_list_clear", "render_list_add", "render_list_draw",
    // category 7
    "wait", "wait_click", "wait_sync_begin", "wait_sync", "wait_sync_end", "wait_next_frame", "wait_clear",
    "wait_click_no_anim", "wait_sync_get_time", "wait_time_push", "wait_time_pop", "wait_get_time",
    "wait_is_clear",
    // category 9
    "set_effect_enable", "is_effect_enable",
    "get_mouse_pos", "get_local_date", "clear_work_area", "load_font", "unload_font", "set_font_type",
    "key_canncel", "set_font_color", "load_font_ex", "push", "pop", "lpush", "lpop", "clear_push_key_total",
    "get_push_key_total", "set_font_size", "get_font_size", "get_font_type", "set_font_effect",
    "get_font_effect", "get_pull_key", "get_on_key", "get_push_key", "input_clear", "change_window_size",
    "change_aspect_mode", "aspect_position_enable", "is_aspect_position_enable", "get_aspect_mode",
    "get_monitor_size", "get_window_pos", "get_system_metrics", "set_system_path", "set_allmosaicthumbnail",
    "enable_window_change", "is_enable_window_change", "set_cursor", "set_hide_cursor_time",
    "get_hide_cursor_time", "lsize", "get_async_key", "get_font_color", "get_date_number", "get_time_number",
    "set_cursor_pos", "is_active", "get_exe_run_mode",
    // category 11
    "movie_play", "msp_set", "msp_cls", "msp_wait", "msp_lock", "msp_unlock", "msp_play", "msp_stop",
    "movie_set_volume_type", "movie_set_volume", "movie_get_volume", "movie_mute", "msp_get_state",
    "msp_set_volume",
    // category 15
    "debug_print", "messagebox", "set_window_text", "debug_access_all", "debug_output",
    "debug_window_set_state", "debug_window_get_state", "get_ebp", "get_stack_point", "set_stack_point",
    "debug_break", "set_ebp", "get_stack_count", "debug_nop",
    // category 18
    "app_exec",
    "is_debug", "set_window_title", "get_time_10ms",
    "get_reserved_flag",
    "is_tweet", "twitter",
    "favinit", "favadd", "favdel", "favswap", "favload", "favsave", "favget",
    "favgetflag", "favsetflag", "favsetfile", "favsearchno", "favsync", "favsetmem", "favgetmem",
    "result_tweet", "get_tweet_key", "set_tweet_key", "tweet_authorize", "favsetmax",
    "is_network", "is_touch", "debug_output_log", "touch_enable", "debug_output_history",
    "get_max_texture_width", "get_max_texture_height", "is_texture_pow2", "is_3d", "get_memory_status",
    "get_disk_free", "get_os_version", "get_adapter_info", "set_touch_mode", "is_touch_mode",
    "gesture_call_set", "gesture_call_reset", "get_gesture_info", "set_pow",
    "get_texture_memory", "get_state_flags", "set_reserved_word",
    "get_global_flag", "set_global_flag",
    "get_tick", "sleep_ms", "get_alloc_count", "begin_skip", "end_skip",
    "get_begin_skip_keystate", "get_change_window_mode_time", "download_text",
    "favaddex", "messagebox_ex",
};

}  // namespace

TEST(CommandRegistration, EveryCatalogueEntryHasAHandlerOrIsNotBuiltYet) {
  AdvGameInstall();
  u32 built = 0;
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) {
    const bool registered = AdvCommandGet(c.category, c.index) != nullptr;
    const bool listed = kNotBuiltYet.count(c.name) != 0;
    if (registered) ++built;
    EXPECT_NE(registered, listed) << c.name << (registered ? " has its handler now: take it off the list of commands"
                                                               " not built yet"
                                                             : " has no handler and is not on the list of commands"
                                                               " not built yet");
  }
  EXPECT_EQ(built + kNotBuiltYet.size(), adv::CommandCatalogue().size()) << "every listed name is in the catalogue";
}

TEST(CommandRegistration, NoHandlerSitsInASlotTheCatalogueDoesNotName) {
  AdvGameInstall();
  for (u32 category = 0; category <= 24; ++category) {
    for (u32 index = 0; index < AdvCommandTableSize(category); ++index) {
      if (adv::FindCommand(category, index) == nullptr) {
        EXPECT_EQ(AdvCommandGet(category, index), nullptr) << category << "/" << index;
      }
    }
  }
}

TEST(CommandRegistration, ANameOutsideTheCatalogueIsRefusedAndLogged) {
  qel::LogClear();
  EXPECT_FALSE(AdvCommandBind("no_such_command", [](GameContext&) -> u32 { return 1; }));
  EXPECT_EQ(advtest::LogUtf8(0), (std::vector<std::string>{"command no_such_command is not in the catalogue"}));
  qel::LogClear();
}

TEST(CommandRegistration, InstallingTwiceLeavesTheSameHandlers) {
  AdvGameInstall();
  const CommandHandler first = advtest::CommandFor("bgm_play");
  AdvGameInstall();
  EXPECT_EQ(advtest::CommandFor("bgm_play"), first);
}

#ifdef ADV_COMMAND_POP_CHECK
namespace {

// se_stop takes 2 arguments.
u32 PopsNone(GameContext&) { return 1; }
u32 PopsTwo(GameContext& ctx) {
  AdvStackPop(ctx);
  AdvStackPop(ctx);
  return 1;
}
u32 PopsOne(GameContext& ctx) {
  AdvStackPop(ctx);
  return 1;
}

// Binds a stand-in to se_stop by name for one test.
class BoundStandIn {
 public:
  explicit BoundStandIn(CommandHandler handler) : original_(advtest::CommandFor("se_stop")) {
    EXPECT_TRUE(AdvCommandBind("se_stop", handler));
  }
  ~BoundStandIn() { AdvCommandBind("se_stop", original_); }
  BoundStandIn(const BoundStandIn&) = delete;
  BoundStandIn& operator=(const BoundStandIn&) = delete;

 private:
  CommandHandler original_;
};

void RunSeStop() {
  advtest::ScriptBuilder b;
  b.Push(advtest::Imm(1)).Push(advtest::Imm(2)).Call("se_stop");
  advtest::LoadedScript s(b.Build());
  s.Run();
}

}  // namespace

TEST(CommandPopCheck, ACommandPopsNothingOrExactlyItsArguments) {
  for (CommandHandler h : {PopsNone, PopsTwo}) {
    BoundStandIn bound(h);
    RunSeStop();
  }
}

TEST(CommandPopCheckDeathTest, ACommandPoppingAnyOtherCountStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BoundStandIn bound(PopsOne);
  EXPECT_DEATH(RunSeStop(), "command se_stop: 1 values popped, 2 arguments in the catalogue");
}
#endif
