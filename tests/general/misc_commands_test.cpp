// The engine's own commands of category 18 in a running game: the slot
// table, machine and device queries, gestures, timing, latches, titles,
// message boxes and opening pages or documents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_catalogue.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/startup_values.h"
#include "game/game_install.h"
#include "general/gestures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_device.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/machine_info.h"
#include "platform/win32/message_box.h"
#include "platform/win32/monitors.h"
#include "platform/win32/shell_open.h"
#include "platform/win32/system_info.h"
#include "support/headless_game.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;
using advtest::YieldHere;

// Runs short scripts in a headless game and checks what they leave in registers, TempMemory, the
// window title and the log. A test sets the machine's answers (facts, monitors, dialog buttons),
// Run assembles its script and plays it up to a chosen frame, and a hook copies the state at that
// frame into an Observed. The answers and records are process-wide, so the fixture clears them
// around its tests. This loop is appended to a script's body to give it something to run until the
// chosen frame; it yields once a turn.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// A copy of the state, since the game it was taken from ends with the run. temp holds the first 16
// words of TempMemory.
struct Observed {
  i32 r[16];
  std::vector<i32> temp;
  std::string title;
};

class MiscCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    win32::MachineFactsReset();
    win32::ShellRecordsClear();
    win32::DialogAnswersClear();
    qel::Device3DSet(false);
  }
  // Monitors and system overrides are reset here and not in SetUp, so a test that sets them does
  // not change the answers for the tests after it.
  void TearDown() override {
    win32::MachineFactsReset();
    win32::SetDisplayMonitors({});
    win32::SystemInfoOverridesReset();
    qel::Device3DSet(false);
    qel::LogClear();
  }

  // Runs the body, then idles; what frame `at` left.
  Observed Run(const std::string& body, u32 at = 2, const std::string& input = {}) {
    // The body falls through into the idle loop, so it needs no yield or end of its own.
    return RunFiles(GameFiles::Assemble(body + kIdle), at, input);
  }
  Observed RunFiles(const GameFiles& files, u32 at, const std::string& input) {
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    game.inputScript = input;
    Observed o{};
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame != at) return;
      std::copy_n(t.ctx.memory.registers, 16, o.r);
      o.temp.assign(t.ctx.memory.TempMemory, t.ctx.memory.TempMemory + 16);
      o.title = qel::WindowTitle();
    };
    // Frames count from 0, so frame at is the last of at + 1: the default 2 plays frames 0, 1 and
    // 2.
    game.Run(static_cast<int>(at) + 1);
    return o;
  }
  // In these tests channel 10 carries the traces of the commands and channel 0 the refusals and
  // errors.
  static bool Logged(u32 channel, const std::string& line) { return advtest::LogHasLine(channel, line); }

  Sandbox box;
  // Puts YieldHere at category 7, index 0, which the scripts reach as call 0x00070000: category in
  // the high half, index in the low half. The loops count frames only because each turn passes
  // through it.
  advtest::ScopedCommand yield{7, 0, YieldHere};
};

// ---- the slot table ----------------------------------------------------------------------

TEST(MiscCommandSlots, EverySlotOfCategory18IsItsCommandOrListedEmpty) {
  // Index order; "" for the four empty slots.
  static const char* const kSlots[135] = {
      "", "app_exec", "is_playername", "str_contains_nocase", "strcatf", "strgetcf", "string", "strcpyf",
      "file_exist", "wsprint", "", "is_debug", "get_access", "entry", "update_access", "", "set_window_title", "",
      "strreplace", "get_time_10ms", "get_reserved_flag", "strlenf", "player_name_set_begin",
      "player_name_set_end", "player_name_set_check", "player_name_relayout", "player_name_reset",
      "player_name_set_direct", "async_begin", "async_end", "open_file", "read_file", "close_file",
      "set_file_pointer", "file_string", "set_last_process", "get_private_profile_string",
      "get_private_profile_int", "set_private_profile_string", "set_private_profile_int", "clear_access",
      "is_tweet", "twitter", "save_jpeg", "edit", "save_png", "graph_stretch", "file_delete", "load_file",
      "get_temp_folder", "get_save_folder", "get_exe_folder", "file_rename", "clear_save_point", "set_save_point",
      "text_file_save", "strslim", "strcut", "strcpy", "strcat", "favinit", "favadd", "favdel", "favswap",
      "favload", "favsave", "favget", "favgetflag", "favsetflag", "favsetfile", "favsearchno", "favsync",
      "favsetmem", "favgetmem", "result_tweet", "get_tweet_key", "set_tweet_key", "is_string", "tweet_authorize",
      "favsetmax", "get_char", "set_thread_resume", "tips_csv_read", "tips_csv_get", "tips_csv_search",
      "tips_csv_sort", "tips_acc_set", "tips_acc_save", "is_network", "is_touch", "debug_output_log",
      "touch_enable", "debug_output_history", "get_max_texture_width", "get_max_texture_height",
      "is_texture_pow2", "is_3d", "get_memory_status", "get_disk_free", "get_os_version", "get_adapter_info",
      "set_touch_mode", "is_touch_mode", "gesture_call_set", "gesture_call_reset", "get_gesture_info", "set_pow",
      "strlen", "is_scene_skip", "str_compare_nocase", "get_texture_memory", "get_state_flags",
      "set_reserved_word", "truncate_file", "append_set_file", "append_file", "dir_exist", "get_global_flag",
      "set_global_flag", "substr", "get_str_char", "get_tick", "sleep_ms", "get_alloc_count", "begin_skip",
      "end_skip", "get_begin_skip_keystate", "get_change_window_mode_time", "string_shift", "cat_str_char",
      "download_text", "str_indexof", "favaddex", "messagebox_ex", "get_active_string_add_no"};
  // The engine's own commands: each must have its handler now.
  static const char* const kOwn[] = {
      "app_exec", "is_debug", "set_window_title", "get_time_10ms", "get_reserved_flag", "is_tweet", "twitter",
      "result_tweet", "get_tweet_key", "set_tweet_key", "tweet_authorize", "is_network", "is_touch",
      "touch_enable", "get_max_texture_width", "get_max_texture_height", "is_texture_pow2", "is_3d",
      "get_memory_status", "get_disk_free", "get_os_version", "get_adapter_info", "set_touch_mode",
      "is_touch_mode", "gesture_call_set", "gesture_call_reset", "get_gesture_info", "set_pow",
      "get_texture_memory", "get_state_flags", "set_reserved_word", "get_global_flag", "set_global_flag",
      "get_tick", "sleep_ms", "get_alloc_count", "begin_skip", "end_skip", "get_begin_skip_keystate",
      "get_change_window_mode_time", "messagebox_ex"};
  AdvGameInstall();
  EXPECT_EQ(AdvCommandTableSize(18), 135u);
  // A command is reached by its category and index, so a name that moves to another index changes
  // what existing calls do. The catalogue gives the name of a slot and the table its handler; an
  // empty slot must be empty in both.
  for (u32 i = 0; i < 135; ++i) {
    const adv::CommandInfo* c = adv::FindCommand(18, i);
    if (kSlots[i][0] == 0) {
      EXPECT_EQ(c, nullptr) << i;
      EXPECT_EQ(AdvCommandGet(18, i), nullptr) << i;
      continue;
    }
    ASSERT_NE(c, nullptr) << i;
    EXPECT_STREQ(c->name, kSlots[i]) << i;
  }
  // Handlers are required here only for the commands listed as the engine's own; for the other
  // slots the name alone is checked.
  for (const char* name : kOwn) EXPECT_NE(AdvCommandFind(name), nullptr) << name;
}

// ---- memory and disk ---------------------------------------------------------------------

TEST_F(MiscCommandTest, AmountsSplitIntoLowResultAndHighTempWord) {
  win32::MachineFacts f;
  // Amounts are counted in MiB: 4 PiB is 2^52 bytes, or 2^32 MiB, so the count is 2^32 + 3. Its
  // low 32 bits, 3, become the result and its high bits, 1, go to the TempMemory word.
  const u64 amount = (u64{4} << 50) + (u64{3} << 20);  // 4 PiB + 3 MiB: 2^32 + 3 MiB
  f.totalPhys = amount;
  f.availVirtual = amount;
  f.diskFreeToCaller = amount;
  f.diskTotal = amount;
  win32::MachineFactsSet(f);
  // Word 4 gets the marker 77 first. The second argument of each query is the word for the high
  // half, with -1 for none and 4096 as one outside TempMemory.
  const Observed o = Run(
      "mov r8, 77\nmov r9, 4\nmov temp[r9], r8\n"
      "r1 = get_memory_status 1, 0\n"
      "r2 = get_memory_status 6, 1\n"
      "r3 = get_disk_free 0, 2\n"
      "r4 = get_disk_free 1, -1\n"
      "r5 = get_memory_status 0, 3\n"
      "r6 = get_memory_status 1, 4096\n"
      "r7 = get_disk_free 9, 5\n");
  EXPECT_EQ(o.r[1], 3);
  EXPECT_EQ(o.temp[0], 1);
  EXPECT_EQ(o.r[2], 3);
  EXPECT_EQ(o.temp[1], 1);
  EXPECT_EQ(o.r[3], 3);
  EXPECT_EQ(o.temp[2], 1);
  EXPECT_EQ(o.r[4], 3) << "destination -1 still gives the result";
  EXPECT_EQ(o.r[5], 0) << "kind 0, the memory load, is no amount";
  EXPECT_EQ(o.temp[3], 0);
  EXPECT_EQ(o.r[6], 3) << "a refused destination still gives the result";
  EXPECT_EQ(o.temp[4], 77) << "the word before 4096 is untouched";
  EXPECT_TRUE(Logged(0, "get_memory_status : destination 4096 is outside TempMemory"));
  EXPECT_EQ(o.r[7], 0);
  EXPECT_EQ(o.temp[5], 0);
}

// ---- the headless query table -------------------------------------------------------------

TEST_F(MiscCommandTest, NetworkAnswersAndTheirTraces) {
  struct Case {
    DWORD network;
    i32 result;
    const char* trace;
  } cases[] = {{0, 0, "is_network Network is not alive."},
               {NETWORK_ALIVE_LAN, 1, "is_network NETWORK_ALIVE_LAN"},
               {NETWORK_ALIVE_WAN, 2, "is_network NETWORK_ALIVE_WAN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    qel::LogClear();
    win32::MachineFacts f;
    f.network = c.network;
    win32::MachineFactsSet(f);
    const Observed o = Run("r1 = is_network\n");
    EXPECT_EQ(o.r[1], c.result);
    EXPECT_TRUE(Logged(10, c.trace));
  }
}

TEST_F(MiscCommandTest, TouchAnswersFollowTheDigitizer) {
  struct Case {
    int digitizer;
    const char* trace;  // null: none of the two
  } cases[] = {{0, "is_touch Touch is not alive."},
               {NID_INTEGRATED_TOUCH, "is_touch Touch is not ready."},
               {NID_INTEGRATED_TOUCH | NID_MULTI_INPUT | NID_READY, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digitizer);
    qel::LogClear();
    win32::MachineFacts f;
    f.digitizer = c.digitizer;
    win32::MachineFactsSet(f);
    // The mode is kept as a yes or no: 5 reads back as 1.
    const Observed o = Run("r1 = is_touch\nset_touch_mode 5\nr2 = is_touch_mode\nset_touch_mode 0\nr3 = is_touch_mode\n");
    EXPECT_EQ(o.r[1], 0) << "the headless backend has no touch device";
    EXPECT_EQ(o.r[2], 1);
    EXPECT_EQ(o.r[3], 0);
    if (c.trace != nullptr) {
      EXPECT_TRUE(Logged(10, c.trace));
    }
    // The prefix matches both messages, so the count proves exactly one line for the first two
    // digitizers and none for a ready one.
    EXPECT_EQ(advtest::LogCount(10, "is_touch Touch is not"), c.trace != nullptr ? 1 : 0);
  }
}

TEST_F(MiscCommandTest, DeviceValuesOnlyWith3D) {
  // The second monitor spans x from 1920 to 4480, so its adapter is 2560 wide and 1440 high.
  win32::SetDisplayMonitors({{.monitor = {0, 0, 1920, 1080}, .work = {0, 0, 1920, 1040}, .primary = true},
                             {.monitor = {1920, 0, 4480, 1440}, .work = {1920, 0, 4480, 1440}, .primary = false}});
  const std::string body =
      "r1 = is_3d\nr2 = get_max_texture_width\nr3 = get_max_texture_height\nr4 = is_texture_pow2\n"
      "r5 = get_texture_memory\nr6 = get_adapter_info 0, 0\nr7 = get_adapter_info 1, 1\n"
      "r8 = get_adapter_info 2, 1\nr9 = get_adapter_info 3, 0\nr10 = get_adapter_info 1, 2\n"
      "r11 = get_adapter_info 4, 0\n";
  const Observed flat = Run(body);
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(flat.r[i], 0) << "r" << i << " without 3D";
  qel::Device3DSet(true);
  const Observed o = Run(body);
  EXPECT_EQ(o.r[1], 1);
  EXPECT_EQ(o.r[2], 16384);
  EXPECT_EQ(o.r[3], 16384);
  EXPECT_EQ(o.r[4], 0);
  EXPECT_EQ(o.r[5], 2048);
  EXPECT_EQ(o.r[6], 2) << "an adapter per display";
  EXPECT_EQ(o.r[7], 2560);
  EXPECT_EQ(o.r[8], 1440);
  EXPECT_EQ(o.r[9], 60);
  EXPECT_EQ(o.r[10], 0) << "no third adapter";
  EXPECT_EQ(o.r[11], 0);
}

TEST_F(MiscCommandTest, OsVersionKinds) {
  const std::string body =
      "r1 = get_os_version 0\nr2 = get_os_version 1\nr3 = get_os_version 2\nr4 = get_os_version 3\n"
      "r5 = get_os_version 4\nr6 = get_os_version 5\nr7 = get_os_version 6\nr8 = get_os_version 7\n"
      "r9 = get_os_version 8\nr10 = get_os_version 9\nr11 = get_os_version -1\n";
  // A global function pointer: it is kept here and put back after the last run, so later tests
  // find it as it was.
  const GetProductInfoFn kept = GetProductInfoAddress;
  // Builds the answer from the version passed in: 10 and 0 give 1000 + 0x30, so kind 8 also shows
  // which numbers the command hands over.
  GetProductInfoAddress = [](DWORD major, DWORD minor, DWORD, DWORD, DWORD* type) -> BOOL {
    *type = major * 100 + minor + 0x30;
    return TRUE;
  };
  const Observed o = Run(body);
  const i32 want[] = {10, 0, 19045, 2, 0, 0, 0x100, 1, 1000 + 0x30, 0, 0};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(o.r[i + 1], want[i]) << "kind r" << i + 1;
  GetProductInfoAddress = nullptr;
  // A null pointer means that the system lacks the function; kind 8 must then give 0 without
  // calling it.
  const i32 without = Run(body).r[9];
  GetProductInfoAddress = kept;
  EXPECT_EQ(without, 0) << "kind 8 without GetProductInfo";
}

// ---- gestures ----------------------------------------------------------------------------

// The routine counts its runs in r2 and keeps the gesture's values; the main
// loop counts frames in r1.  A code offset depends on the immediates before
// it, so the source is assembled until the offset it names is its own.
GameFiles GestureGame(const std::string& afterSet) {
  u32 offset = 0;
  // Pass 0 writes offset 0 and learns where pan lies; the next pass writes that offset, which can
  // change the code's length and move pan again. The search ends when the offset written equals
  // the one assembled, and gives up after four passes.
  for (int pass = 0; pass < 4; ++pass) {
    // Codes 4 (pan) and 7 (press and tap) share one routine. afterSet runs once between the
    // registration and the main loop, and the routine's ret leads back into that loop.
    const std::string source = "gesture_call_set 4, " + std::to_string(offset) +
                               "\nr0 = gesture_call_set 7, " + std::to_string(offset) + "\n" + afterSet +
                               "main:\n    add r1, 1\n    call 0x00070000\n    jmp main\n"
                               "pan:\n    add r2, 1\n    r3 = get_gesture_info 0\n    r4 = get_gesture_info 1\n"
                               "    r5 = get_gesture_info 2\n    r6 = get_gesture_info 3\n"
                               "    r8 = get_gesture_info 4\n    r9 = get_gesture_info 5\n    ret\n";
    GameFiles files = GameFiles::Assemble(source);
    if (files.labels.at("pan") == offset) return files;
    offset = files.labels.at("pan");
  }
  ADD_FAILURE() << "the routine's offset did not settle";
  return {};
}

TEST_F(MiscCommandTest, APanGestureRunsItsRoutineAndTheScriptReturns) {
  const GameFiles files = GestureGame("");
  const Observed before = RunFiles(files, 5, "5 gesture pan 300 200 0x123456789\n");
  EXPECT_EQ(before.r[2], 0) << "nothing before the gesture's frame";
  const Observed o = RunFiles(files, 12, "5 gesture pan 300 200 0x123456789\n");
  EXPECT_EQ(o.r[2], 1) << "the routine ran once";
  EXPECT_EQ(o.r[3], 0x23456789) << "the low word of the arguments, less the primary monitor's left edge 0";
  EXPECT_EQ(o.r[4], 300);
  EXPECT_EQ(o.r[5], 200);
  EXPECT_EQ(o.r[6], 1);
  EXPECT_EQ(o.r[8], 1);
  EXPECT_EQ(o.r[9], 0);
  // Seven more frames were played than in the first run; asking for more than four leaves room for
  // those the routine took.
  EXPECT_GT(o.r[1], before.r[1] + 4) << "the main loop went on counting after the routine returned";
}

TEST_F(MiscCommandTest, GestureInfoOnASecondMonitor) {
  // The x of 2000 used below lies on the second monitor, whose left edge is 1920.
  win32::SetDisplayMonitors({{.monitor = {0, 0, 1920, 1080}, .work = {0, 0, 1920, 1040}, .primary = true},
                             {.monitor = {1920, 0, 3840, 1080}, .work = {1920, 0, 3840, 1080}, .primary = false}});
  const GameFiles files = GestureGame("");
  // Press and tap: the arguments hold the tap's point (y << 16 | x).
  const Observed tap = RunFiles(files, 8, "3 gesture pressandtap 2000 100 " + std::to_string(150u << 16 | 2100u) + "\n");
  EXPECT_EQ(tap.r[2], 1);
  EXPECT_EQ(tap.r[3], static_cast<i32>(150u << 16 | 2100u)) << "kind 0 keeps the word for id 7";
  EXPECT_EQ(tap.r[4], 2100 - 1920);
  EXPECT_EQ(tap.r[5], 150);
  // A pan does the reverse of a tap: its point stays in screen coordinates, and the left edge
  // comes off the arguments, 5000 - 1920 = 3080.
  const Observed pan = RunFiles(files, 8, "3 gesture pan 2000 100 5000\n");
  EXPECT_EQ(pan.r[3], 5000 - 1920) << "kind 0 subtracts the monitor's left edge for pans";
  EXPECT_EQ(pan.r[4], 2000);
  EXPECT_EQ(pan.r[5], 100);
}

// The routine would move the position under the block: a gesture made while
// it runs is taken over in the first frame after async_end.
TEST_F(MiscCommandTest, AGestureDuringTheAsynchronousBlockWaitsForItsEnd) {
  // The block counts r10 to 200 in steps of one, to last over several frames. lt overwrites its
  // first operand with the outcome, so the counter is copied to r11 before each comparison.
  const GameFiles files = GestureGame(
      "async_begin\nmov r10, 0\nspin:\n    add r10, 1\n    mov r11, r10\n    lt r11, 200\n    jz spun, r11\n"
      "    jmp spin\nspun:\n    async_end\n");
  advtest::WriteGame(box, files);
  HeadlessGame game(box);
  bool sent = false;
  std::vector<std::pair<bool, i32>> frames;  // busy at the frame's start, routine runs after it
  // The gesture is sent before a frame, once, and only while the block is known to be running.
  // Busy is read at the frame's start because the block may end within the frame.
  game.before = [&](GameTaskData& t, u32) {
    const bool busy = t.ctx.workerBusy.load() != 0;
    if (!sent && busy) {
      GESTUREINFO g{};
      g.cbSize = sizeof g;
      g.dwID = GID_PAN;
      AdvGestureCallback(&g);
      sent = true;
    }
    frames.push_back({busy, 0});
  };
  game.after = [&](GameTaskData& t, u32) { frames.back().second = t.ctx.memory.registers[2]; };
  game.Run(40);
  ASSERT_TRUE(sent) << "the block ran across frames";
  bool ended = false;
  for (const auto& [busy, runs] : frames) {
    // A frame that began idle may run the routine; one that began busy may not, even if the block
    // ended in it.
    if (busy) {
      EXPECT_EQ(runs, 0) << "entered under the block";
    }
    ended = ended || !busy;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(frames.back().second, 1) << "entered once after the block";
}

TEST_F(MiscCommandTest, GestureCodesOutsideTheirRangeAreRefused) {
  // The accepted codes run from 3 to 7. Set is tried just below and at the lower end, reset just
  // above and at the upper end, and -1 is refused and logged as a negative number.
  const Observed o = Run(
      "r1 = gesture_call_set 2, 0\nr2 = gesture_call_set 3, 0\nr3 = gesture_call_reset 8\n"
      "r4 = gesture_call_reset 7\nr5 = gesture_call_set -1, 0\n");
  EXPECT_EQ(o.r[1], 0);
  EXPECT_EQ(o.r[2], 1);
  EXPECT_EQ(o.r[3], 0);
  EXPECT_EQ(o.r[4], 1);
  EXPECT_EQ(o.r[5], 0);
  EXPECT_TRUE(Logged(0, "gesture_call_set : 未定義コード[2]"));
  EXPECT_TRUE(Logged(0, "gesture_call_reset : 未定義コード[8]"));
  EXPECT_TRUE(Logged(0, "gesture_call_set : 未定義コード[-1]"));
}

TEST_F(MiscCommandTest, AGestureRoutineOutsideTheCodeIsNeverEntered) {
  // The offset lies far past the end of this short script. The game must log that and go on, so
  // the main loop still counts over 5 in the nine frames played.
  const Observed o = Run(
      "gesture_call_set 4, 0xFFFFF0\nmain:\n    add r1, 1\n    call 0x00070000\n    jmp main\n", 8,
      "3 gesture pan 10 10\n");
  EXPECT_GT(o.r[1], 5) << "the main loop ran on";
  EXPECT_EQ(advtest::LogCount(0, "is outside the code"), 1);
}

TEST_F(MiscCommandTest, AGestureRecordOfTheWrongSizeIsIgnored) {
  advtest::WriteGame(box, GestureGame(""));
  HeadlessGame game(box);
  i32 runs = -1;
  game.before = [&](GameTaskData&, u32 frame) {
    if (frame != 3) return;
    // None of these is the record's size, so each must be dropped with a log line of its own. The
    // other fields describe a pan with the largest extra length, to show that the size alone
    // decides.
    for (UINT size : {0u, 40u, 56u, 0xFFFFFFFFu}) {
      GESTUREINFO g{};
      g.cbSize = size;
      g.dwID = GID_PAN;
      g.cbExtraArgs = 0xFFFFFFFF;
      AdvGestureCallback(&g);
    }
  };
  game.after = [&](GameTaskData& t, u32) { runs = t.ctx.memory.registers[2]; };
  game.Run(8);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(advtest::LogCount(0, "gesture : a record of"), 4);
}

// ---- timing and latches ------------------------------------------------------------------

TEST_F(MiscCommandTest, SleepMovesTheVirtualClock) {
  // sleep_ms moves the game's clock and get_tick shows it at once, while get_time_10ms keeps the
  // time taken for the frame, in units of 10 ms. The -1 is read as unsigned, 4294967295 ms, before
  // it is cut.
  const Observed o = Run(
      "r1 = get_tick\nsleep_ms 100\nr2 = get_tick\nr3 = get_time_10ms\n"
      "sleep_ms -1\nr4 = get_tick\n");
  EXPECT_EQ(o.r[2] - o.r[1], 100);
  EXPECT_EQ(o.r[3], o.r[1] / 10) << "the frame's time, from before the sleep";
  EXPECT_EQ(o.r[4] - o.r[2], 10000) << "a huge sleep is cut to 10 s";
  EXPECT_TRUE(Logged(0, "sleep_ms : 4294967295 ms is too long; sleeping 10000 ms"));
}

TEST_F(MiscCommandTest, GlobalFlagReservedWordsAndCounters) {
  // The global flag is stored as 0 or 1, so 9 and -5 both read back as 1.
  const Observed o = Run(
      "r1 = get_global_flag\nset_global_flag 9\nr2 = get_global_flag\nset_global_flag 0\nr3 = get_global_flag\n"
      "set_global_flag -5\nr4 = get_global_flag\nr5 = get_reserved_flag\nset_reserved_word 77\n"
      "r6 = is_debug\nr7 = get_alloc_count\nr8 = get_change_window_mode_time\nset_pow 0x1234\n");
  EXPECT_EQ(o.r[1], 0);
  EXPECT_EQ(o.r[2], 1);
  EXPECT_EQ(o.r[3], 0);
  EXPECT_EQ(o.r[4], 1);
  EXPECT_EQ(o.r[5], 0);
  EXPECT_EQ(o.r[6], 0);
  EXPECT_GT(o.r[7], 0);
  EXPECT_EQ(o.r[8], 0);
  // Only the low byte of 0x1234 is kept.
  EXPECT_EQ(QelGetPow(), 0x34u);
  EXPECT_TRUE(Logged(10, "get_change_window_mode_time 0"));
}

TEST_F(MiscCommandTest, BeginSkipKeepsAClickUntilEndSkip) {
  // The loop yields six times, so the click made in frame 3 is over when the key state is read.
  // begin_skip has to keep it until then, and end_skip clears it, which r3 shows.
  const Observed o = Run(
      "begin_skip\nmov r1, 0\n"
      "wait_loop:\n    call 0x00070000\n    add r1, 1\n    mov r2, r1\n    lt r2, 6\n    jz done, r2\n"
      "    jmp wait_loop\n"
      "done:\n    r2 = get_begin_skip_keystate\n    end_skip\n    r3 = get_begin_skip_keystate\n",
      10, "3 click\n");
  EXPECT_NE(o.r[2], 0) << "the click stayed in the key state";
  EXPECT_EQ(o.r[3], 0);
  EXPECT_TRUE(Logged(10, "begin_skip"));
  EXPECT_TRUE(Logged(10, "end_skip"));
}

// ---- the tweet stubs ---------------------------------------------------------------------

TEST_F(MiscCommandTest, TheTweetCommandsFailAsTheInterpreterReports) {
  struct Case {
    const char* line;
    const char* trace;
  } cases[] = {{"r1 = is_tweet\n", "is_tweet : NOT SUPPORT"},
               {"twitter 1, 2\n", "twitter : NOT SUPPORT"},
               {"r1 = result_tweet\n", "result_tweet : NOT SUPPORT"},
               {"get_tweet_key 1, 2\n", "get_tweet_key : NOT SUPPORT"},
               {"set_tweet_key 1, 2\n", "set_tweet_key : NOT SUPPORT"},
               {"tweet_authorize\n", "tweet_authorize : NOT SUPPORT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qel::LogClear();
    Run(std::string("mov r1, 5\n") + c.line);
    EXPECT_TRUE(Logged(10, c.trace));
    // 0x0012 is category 18 in the high half of the command code; the prefix leaves out the index,
    // which differs from command to command.
    EXPECT_EQ(advtest::LogCount(0, "内部エラー code = [0x0012"), 1);
  }
  // The command counts as failed but still leaves -1 in its destination.
  EXPECT_EQ(Run("r1 = result_tweet\n").r[1], -1);
}

// ---- window title and message boxes ------------------------------------------------------

TEST_F(MiscCommandTest, WindowTitleChangesAndTheNoneValueYieldsOnly) {
  // 0x0FFFFFFF is the value for no title: the second call leaves First in place.
  const Observed o = Run("set_window_title \"First\"\nset_window_title 0x0FFFFFFF\nmov r1, 1\n", 2);
  EXPECT_EQ(o.title, "First");
  // Each call yields: two frames for the two titles, then r1.
  const Observed early = Run("set_window_title \"First\"\nset_window_title 0x0FFFFFFF\nmov r1, 1\n", 1);
  EXPECT_EQ(early.r[1], 0) << "the script stops after a title change";
}

TEST_F(MiscCommandTest, MessageBoxExReturnsTheScriptedButton) {
  // SetUp does not clear the box records, and the count below must cover this run only.
  win32::BoxRecordsClear();
  // The first answer is bound to the caption Question, the second to none; the boxes come in the
  // same order, so each gets its own.
  win32::DialogAnswerPush(IDNO, "Question");
  win32::DialogAnswerPush(IDYES);
  const Observed o = Run("r1 = messagebox_ex \"Quit?\", \"Question\", 4\nr2 = messagebox_ex \"Sure?\", \"Again\", 4\n");
  EXPECT_EQ(o.r[1], IDNO);
  EXPECT_EQ(o.r[2], IDYES);
  const auto boxes = win32::BoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].textUtf8, "Quit?");
  EXPECT_EQ(boxes[0].captionUtf8, "Question");
  EXPECT_EQ(boxes[0].flags, 4u);
}

// ---- opening pages and documents ---------------------------------------------------------

TEST_F(MiscCommandTest, OpeningDecisionsForNames) {
  box.writeGameFile("manual.html", "<p>manual</p>");
  box.writeGameFile("docs/readme.txt", "readme");
  box.writeGameFile("run.sh", "#!/bin/sh\n");
  chmod((box.game() + "/run.sh").c_str(), 0755);
  box.writeGameFile("tool.html", "x");
  // An executable bit is enough for a refusal, even with an .html name that would otherwise open.
  chmod((box.game() + "/tool.html").c_str(), 0755);
  box.writeGameFile("game.desktop", "[Desktop Entry]\n");
  box.writeGameFile("data.dat", "x");
  // The scheme is written in lower case and the host kept as given. Bytes outside ASCII are turned
  // from CP932 into UTF-8 and percent-encoded, so 82 A0 becomes %E3%81%82, while an escape already
  // there is not encoded again. In file names a backslash separates folders, letter case is
  // ignored, and a path that climbs out with .. or begins with a backslash is refused.
  struct Case {
    const char* name;
    int result;
    // Null when nothing may open; "" for a local file, whose URL depends on the sandbox's place
    // and is checked in part; otherwise the exact URL.
    const char* url;  // when opened
  } cases[] = {
      {"http://example.com/a?b=1#c", kShellOpened, "http://example.com/a?b=1#c"},
      {"HTTPS://EXAMPLE.COM/X", kShellOpened, "https://EXAMPLE.COM/X"},
      {"https://example.com/%E3%81%82", kShellOpened, "https://example.com/%E3%81%82"},
      {"http://example.com/\x82\xa0", kShellOpened, "http://example.com/%E3%81%82"},
      {"http://example.com/a b", kShellRefused, nullptr},
      {"http://example.com/a\rb", kShellRefused, nullptr},
      {"http://example.com/\"a", kShellRefused, nullptr},
      {"http://example.com/'a", kShellRefused, nullptr},
      {"http://example.com/a|b", kShellRefused, nullptr},
      {"http://example.com/`id`", kShellRefused, nullptr},
      {"http://", kShellRefused, nullptr},
      {"file:///etc/passwd", kShellRefused, nullptr},
      {"javascript:alert(1)", kShellRefused, nullptr},
      {"mailto:a@b.c", kShellRefused, nullptr},
      {"C:\\Windows\\notepad.exe", kShellRefused, nullptr},
      {"manual.html", kShellOpened, ""},
      {"MANUAL.HTML", kShellOpened, ""},
      {"docs\\readme.txt", kShellOpened, ""},
      {"..\\x.html", kShellRefused, nullptr},
      {"docs\\..\\..\\x.html", kShellRefused, nullptr},
      {"\\manual.html", kShellRefused, nullptr},
      {"run.sh", kShellRefused, nullptr},
      {"tool.html", kShellRefused, nullptr},
      {"game.desktop", kShellRefused, nullptr},
      {"data.dat", kShellRefused, nullptr},
      {"docs", kShellRefused, nullptr},
      {"missing.html", kShellFileNotFound, nullptr},
      {"", kShellRefused, nullptr},
  };
  HeadlessGame game(box);  // mounts the game folder
  advtest::WriteGame(box, GameFiles::Assemble(kIdle));
  // The names are put to the test from inside a running game, once, in frame 1, with the game
  // folder mounted as it is for a script.
  game.after = [&](GameTaskData&, u32 frame) {
    if (frame != 1) return;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const win32::ShellTarget t = win32::ShellTargetOf(c.name);
      EXPECT_EQ(t.result, c.result) << t.reason;
      if (c.url != nullptr && c.url[0] != 0) {
        EXPECT_EQ(t.url, c.url);
      }
      if (c.url != nullptr && c.url[0] == 0) {
        EXPECT_TRUE(t.url.starts_with("file:///")) << t.url;
        // The URL carries the name as it is on disk: MANUAL.HTML has to end up at /manual.html.
        EXPECT_NE(t.url.find(c.name[0] == 'd' ? "/docs/readme.txt" : "/manual.html"), std::string::npos) << t.url;
      }
      if (c.result != kShellOpened) {
        EXPECT_TRUE(t.url.empty());
      }
    }
  };
  game.Run(2);
}

TEST_F(MiscCommandTest, AppExecOpensNothingHeadlessAndRefusesCommandLines) {
  box.writeGameFile("manual.html", "<p>manual</p>");
  box.writeGameFile("u.ini", "[A]\r\nu=https://example.com/a-rather-long-page-name-beyond-32-bytes\r\n");
  // The page address takes the way a script would use: from the ini file into memory at regs, then
  // to app_exec by its location. It is longer than 32 bytes, so a copy cut there would show in the
  // record.
  Run("data regs = 0x10000000\nmov r5, 0\n"
      "get_private_profile_string \"A\", \"u\", \"\", mem[r5 + regs], @\"u.ini\"\n"
      "app_exec mem[r5 + regs]\napp_exec @\"manual.html\"\n");
  const auto records = win32::ShellRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target.url, "https://example.com/a-rather-long-page-name-beyond-32-bytes");
  EXPECT_FALSE(records[0].launched) << "headless opens nothing";
  EXPECT_EQ(records[1].target.result, kShellOpened);
  EXPECT_FALSE(records[1].launched);
  EXPECT_TRUE(Logged(10, "app_exec  https://example.com/a-rather-long-page-name-beyond-32-bytes"));

  win32::ShellRecordsClear();
  // The function returns a handle type that carries a plain status number, hence the cast. A page
  // that opens by itself is refused as soon as a parameter string comes with it.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", "https://example.com", "--evil", nullptr,
                                                          SW_SHOWNORMAL)),
            kShellRefused);
  // The verb counts as well: the same page with runas instead of open is refused.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "runas", "https://example.com", nullptr, nullptr,
                                                          SW_SHOWNORMAL)),
            kShellRefused);
  EXPECT_EQ(advtest::LogCount(0, "ShellExecuteA: refused"), 2);
}

}  // namespace
