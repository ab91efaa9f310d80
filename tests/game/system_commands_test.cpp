// The system and UI commands: getters read back what their setters gave the
// font, window and screen modules and the settings words; the return list
// with op_ret; the memory stack; the clock; monitors and metrics; the
// keyboard; the cursor; and variables that lie outside TempMemory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/opcodes.h"
#include "core/system_data_format.h"
#include "game/system_command_fixture.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_cursor.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/local_time.h"
#include "platform/win32/monitors.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

using systemtest::kNone;

// Runs script commands by name on the headless platform and checks what they leave in the result
// register, TempMemory, the settings words, the platform modules and the log. Refusals are looked
// for in log 0 and command traces in log 10. SetUp is inherited, so a test starts with a new task
// block and a cleared log, while module state carries over from one test to the next unless the
// tear-down resets it.
class SystemCommandTest : public systemtest::SystemCommandFixture {
 protected:
  // The resets come before the base tear-down because that one shuts the platform down. A new test
  // that changes module state not listed here has to put it back itself, as the clock test does.
  void TearDown() override {
    // Module state that outlives QelUninit.
    QelEffectEnable(1);
    QelChangeAspectMode(0);
    QelWindowChangeEnable(1);
    QelCursorSetAutoHideTime(0);
    win32::SetDisplayMonitors({});
    SystemCommandFixture::TearDown();
  }
};

// ---- setters and getters --------------------------------------------------------

TEST_F(SystemCommandTest, GettersReadBackWhatTheSettersGaveThePlatformAndTheSettings) {
  // One row is one round trip: the setter runs, then the getter's result, the module's own value
  // and, where there is one, the settings word are compared.
  struct Case {
    const char* name;
    const char* setter;
    std::vector<i64> setArgs;
    const char* getter;
    std::vector<i64> getArgs;
    i32 expected;                  // the getter's result
    i32 settingsWord;              // -1: none
    std::function<u32()> spy;      // what the platform module holds now
    u32 spyExpected;
  };
  // The two colour rows share a setter and differ in the getter's argument: 0 reads the first
  // colour, 0x112233, and 7 reads the second, 0x445566. Two different colours are needed to show a
  // getter that mixes them up.
  const std::vector<Case> cases = {
      {"font size", "set_font_size", {30}, "get_font_size", {}, 30, -1, [] { return QelFontGetFontSize(); }, 30},
      {"font type", "set_font_type", {1}, "get_font_type", {}, 1, -1, [] { return QelFontGetType(); }, 1},
      {"font effect", "set_font_effect", {3}, "get_font_effect", {}, 3, -1, [] { return QelFontGetEffect(); }, 3},
      {"text colour", "set_font_color", {0x112233, 0x445566}, "get_font_color", {0}, 0x112233, -1,
       [] {
         u32 t = 0, e = 0;
         QelFontGetColor(&t, &e);
         return t;
       },
       0x112233},
      {"edge colour", "set_font_color", {0x112233, 0x445566}, "get_font_color", {7}, 0x445566, -1,
       [] {
         u32 t = 0, e = 0;
         QelFontGetColor(&t, &e);
         return e;
       },
       0x445566},
      {"cursor hide time", "set_hide_cursor_time", {1500}, "get_hide_cursor_time", {}, 1500, kSettingCursorHideMs,
       [] { return QelCursorGetAutoHideTime(); }, 1500},
      {"window mode", "set_window_mode", {1}, "get_window_mode", {}, 1, kSettingWindowMode,
       [] { return QelCheckWindowMode(); }, 1},
      {"aspect mode", "change_aspect_mode", {2}, "get_aspect_mode", {}, 2, -1, [] { return QelCheckAspectMode(); },
       2},
      {"effects off", "set_effect_enable", {0}, "is_effect_enable", {}, 0, kSettingEffects,
       [] { return QelEffectEnableIs(); }, 0},
      {"aspect position", "aspect_position_enable", {1}, "is_aspect_position_enable", {}, 1, kSettingAspect,
       [] { return 1u; }, 1},
      {"window change off", "enable_window_change", {0}, "is_enable_window_change", {}, 0, -1,
       [] { return QelWindowChangeEnableIs(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects -7, so a setter that leaves its settings word alone fails the comparison
    // below.
    if (c.settingsWord >= 0) Setting(static_cast<u32>(c.settingsWord)) = -7;
    // A setter may write a result too, as set_font_size does with the old size. Naming register 3
    // first keeps that write in a known place.
    ctx->memory.resultIndex = 3;
    Call(c.setter, c.setArgs);
    // Result fills register 3 with -12345 before the call, so neither the setter's leftover nor a
    // getter that writes nothing can pass for the expected value.
    EXPECT_EQ(Result(c.getter, c.getArgs),
              c.expected);
    EXPECT_EQ(c.spy(), c.spyExpected);
    if (c.settingsWord >= 0) {
      EXPECT_EQ(Setting(static_cast<u32>(c.settingsWord)), c.expected);
    }
  }
  Call("set_allmosaicthumbnail", {1});
  EXPECT_EQ(Setting(kSettingAllMosaic), 1);
}

// The setter's result is the size it replaces, so the second call gives the 40 set by the first.
// The type is set through the module with bits above the low 16: 0x30002 & 0xFFFF is 2.
TEST_F(SystemCommandTest, SetFontSizeGivesTheSizeBeforeAndGettersKeepTheLow16Bits) {
  EXPECT_EQ(Result("set_font_size", {40}), 24) << "the start size";
  EXPECT_EQ(Result("set_font_size", {18}), 40);
  QelFontSetType(0x30002);
  EXPECT_EQ(Result("get_font_type"), 2);
}

// Mode 1 is set first because the tear-down's mode is 0: a refusal that fell back to 0 would
// otherwise look like a mode that stayed. The bad values lie just above the range, just below it
// and at the largest i32. Clearing the log in each round ties the single message to one value.
TEST_F(SystemCommandTest, AnAspectModeOutsideZeroToThreeIsRefusedAndTheModeStays) {
  Call("change_aspect_mode", {1});
  for (const i64 bad : {4, -1, 0x7FFFFFFF}) {
    qel::LogClear();
    Call("change_aspect_mode", {bad});
    EXPECT_EQ(QelCheckAspectMode(), 1u) << bad;
    EXPECT_EQ(advtest::LogCount(0, "no aspect mode"), 1) << advtest::LogShow(0);
  }
}

// The traced values are decimal, so the mask 0x20 shows as 32. The window size is also read back
// from the platform, which shows that the request was made and not just traced.
TEST_F(SystemCommandTest, TracesNameTheCommandAndItsValues) {
  Call("change_window_size", {800, 450});
  Call("set_font_color", {1, 2});
  Call("key_canncel", {0x20, 0});
  EXPECT_TRUE(advtest::LogHasLine(10, "change_window_size 800, 450")) << advtest::LogShow(10);
  EXPECT_TRUE(advtest::LogHasLine(10, "set_font_color 1, 2"));
  EXPECT_TRUE(advtest::LogHasLine(10, "key_canncel 32"));
  EXPECT_EQ(qel::WindowSizeRequested().w, 800);
  EXPECT_EQ(qel::WindowSizeRequested().h, 450);
}

// The generation is compared rather than the size, so a request that was made and then corrected
// would show as well. The log is not cleared between rounds: the three bad pairs, with a zero
// width, a negative height and a width one past the limit, add up to three messages.
TEST_F(SystemCommandTest, AWindowSizeOutsideOneTo16384IsRefused) {
  Call("change_window_size", {1024, 576});
  const qel::WindowSizeRequest before = qel::WindowSizeRequested();
  for (const auto& [w, h] : std::vector<std::pair<i64, i64>>{{0, 100}, {100, -5}, {16385, 100}}) {
    Call("change_window_size", {w, h});
    EXPECT_EQ(qel::WindowSizeRequested().generation, before.generation) << w << " x " << h;
  }
  EXPECT_EQ(advtest::LogCount(0, "is no window size"), 3);
}

// ---- input ----------------------------------------------------------------------

TEST_F(SystemCommandTest, KeyCancelKeepsMaskOneForTheSaveAndHidesItsBits) {
  // Both keys are marked as down and as held, so that the push getter and the hold getter would
  // each report them if no mask applied. With Return masked, just the Space bit is left in both.
  qel::InputFrame f;
  f.keyDown = f.keyHeld = kQelKeyReturn | kQelKeySpace;
  qel::InputSample(f, 0);
  Call("key_canncel", {kQelKeyReturn, 0x8});
  EXPECT_EQ(ctx->keyCancelMask1, kQelKeyReturn);
  EXPECT_EQ(ctx->flags.keyCancelMask2, 0x8u);
  EXPECT_EQ(static_cast<u32>(Result("get_on_key")), kQelKeySpace);
  EXPECT_EQ(static_cast<u32>(Result("get_push_key")), kQelKeySpace);
  Call("key_canncel", {0, 0});
}

// The final count covers all three calls. The first has Ctrl but no debug mode, the second has
// both and writes the line even with Return in the mask, and the third has debug mode but no Ctrl.
TEST_F(SystemCommandTest, KeyCancelOfCtrlSaysSoOnlyInDebugMode) {
  const std::string line = "CTRLキーの制御がキャンセルされました";
  Call("key_canncel", {kQelKeyCtrl, 0});
  EXPECT_EQ(advtest::LogCount(10, line), 0);
  qel::SetDebugMode(true);
  Call("key_canncel", {kQelKeyCtrl | kQelKeyReturn, 0});
  Call("key_canncel", {kQelKeyReturn, 0});
  EXPECT_EQ(advtest::LogCount(10, line), 1) << advtest::LogShow(10);
  Call("key_canncel", {0, 0});
}

TEST_F(SystemCommandTest, ThePushedKeysTotalIsReadAndCleared) {
  ctx->flags.pushedKeys = kQelKeyReturn | kQelKeyClick;
  EXPECT_EQ(static_cast<u32>(Result("get_push_key_total")), kQelKeyReturn | kQelKeyClick);
  Call("clear_push_key_total", {});
  EXPECT_EQ(Result("get_push_key_total"), 0);
}

// No new frame is sampled after input_clear, so the zeros come from the command itself and not
// from a later frame without keys.
TEST_F(SystemCommandTest, InputClearDropsTheFramesKeysAndTheForcedAdvance) {
  qel::InputFrame f;
  f.keyDown = f.keyHeld = kQelKeyClick;
  qel::InputSample(f, 0);
  ctx->text.forceAdvance = 1;
  Call("input_clear", {});
  EXPECT_EQ(Result("get_push_key"), 0);
  EXPECT_EQ(Result("get_on_key"), 0);
  EXPECT_EQ(ctx->text.forceAdvance, 0u);
  EXPECT_TRUE(advtest::LogHasLine(10, "input_clear"));
}

TEST_F(SystemCommandTest, AsyncKeysAnswerFromTheHeldKeysOfTheHeadlessWindow) {
  qel::InputFrame f;
  // The function keys occupy consecutive bits from F1, so a shift by 2 gives F3, whose Windows
  // virtual key code is 0x72. Click answers for the left button, code 0x01.
  f.keyDown = f.keyHeld = kQelKeyReturn | kQelKeyClick | (kQelKeyF1 << 2);
  qel::InputSample(f, 0);
  struct Case {
    i64 vk;
    i32 down;
  };
  // The first three codes match held keys, the next three name keys that are not held, and the
  // last two lie outside the virtual key codes and answer 0 instead of indexing anything.
  const Case cases[] = {{0x0D, 1}, {0x01, 1}, {0x72, 1}, {0x20, 0}, {0x02, 0}, {0x41, 0}, {-1, 0}, {0x10000, 0}};
  for (const Case& c : cases) EXPECT_EQ(Result("get_async_key", {c.vk}), c.down) << c.vk;
  EXPECT_EQ(advtest::LogCount(10, "get_async_key 13"), 1) << advtest::LogShow(10);
}

TEST_F(SystemCommandTest, MousePositionsGoToTheirVariablesUnlessMinusOne) {
  Call("set_cursor_pos", {123, 45});
  qel::InputFrame f;
  // set_cursor_pos moves the pointer in the backend. The position reaches get_mouse_pos once the
  // backend has filled a frame and that frame has been sampled, so this order matters.
  qel::ActiveBackend()->pumpEvents(f);
  qel::InputSample(f, 0);
  Call("get_mouse_pos", {10, 11});
  EXPECT_EQ(ctx->memory.TempMemory[10], 123);
  EXPECT_EQ(ctx->memory.TempMemory[11], 45);
  // The 5 replaces the 123 written before, so a write despite the -1 would show.
  ctx->memory.TempMemory[10] = 5;
  Call("get_mouse_pos", {-1, 11});
  EXPECT_EQ(ctx->memory.TempMemory[10], 5);
  EXPECT_EQ(advtest::LogCount(0, "variable"), 0) << "-1 is no error";
}

// ---- variables ------------------------------------------------------------------

TEST_F(SystemCommandTest, VariablesOutsideTempMemoryAreRefusedAndNothingIsWritten) {
  const i32 sentinel = 0x5A5A5A5A;
  for (i32& w : ctx->memory.TempMemory) w = sentinel;
  // The indices lie on both sides of the array. -2 and -5 are refused like any other bad index,
  // since -1 alone means that the value is not wanted.
  const std::vector<std::pair<const char*, std::vector<i64>>> calls = {
      {"get_local_date", {4096, -2, 0x7FFFFFFF}},
      {"get_mouse_pos", {4096, -5}},
      {"get_window_pos", {-4096, 70000}},
      {"get_monitor_size", {4096, 5000}},
  };
  for (const auto& [name, args] : calls) {
    qel::LogClear();
    Call(name, args);
    // One message per argument means that a bad variable does not end the command early:
    // get_local_date with three bad ones reports three.
    EXPECT_EQ(advtest::LogCount(0, "is outside TempMemory"), static_cast<int>(args.size()))
        << name << advtest::LogShow(0);
  }
  for (const i32 w : ctx->memory.TempMemory) ASSERT_EQ(w, sentinel);
}

// ---- the return list ------------------------------------------------------------

TEST_F(SystemCommandTest, LpopTakesEntriesAndSetsTheDropCountFromWhatItTook) {
  // The drop count is the number of entries taken less one, because the entry that op_ret uses
  // next accounts for one frame pair by itself. It never goes below 0.
  struct Case {
    const char* name;
    u32 entries;
    i64 n;
    u32 left;       // entries after
    u32 dropCount;
    bool error;     // "error : lpop non stack"
  };
  // With 3 entries, lpop 2 leaves 1 and sets a drop count of 1. With 2 entries, lpop 5 takes both,
  // so the count is 2 - 1 = 1 and not 4, and the error is logged. The last row writes the smallest
  // i32 as a subtraction because the literal 0x80000000 is unsigned and would stay positive when
  // negated.
  const Case cases[] = {
      {"one", 3, 1, 2, 0, false},
      {"two", 3, 2, 1, 1, false},
      {"zero acts as one", 3, 0, 2, 0, false},
      {"all of them", 3, 3, 0, 2, false},
      {"more than there are: only those taken count", 2, 5, 0, 1, true},
      {"none to take", 0, 1, 0, 0, true},
      {"a negative count is refused", 2, -1, 2, 0, false},
      {"the most negative count", 2, -0x7FFFFFFF - 1, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one context, so entries and a drop count left by the row before would change
    // the next result.
    AdvCallListClear(*ctx);
    ctx->flags.returnDropCount = 0;
    for (u32 i = 1; i <= c.entries; ++i) Call("lpush", {i});
    EXPECT_EQ(Result("lsize"), static_cast<i32>(c.entries));
    // Cleared after the pushes, so that what is found below was written by lpop.
    qel::LogClear();
    Call("lpop", {c.n});
    EXPECT_EQ(Returns(), c.left);
    EXPECT_EQ(ctx->flags.returnDropCount, c.dropCount);
    EXPECT_EQ(advtest::LogHasLine(0, "error : lpop non stack"), c.error) << advtest::LogShow(0);
    if (c.n < 0) {
      EXPECT_EQ(advtest::LogCount(0, "negative count"), 1);
    }
  }
}

// The return list holds positions and not label numbers. Label 2 names code offset 200, and the
// run base of 12 makes it 212.
TEST_F(SystemCommandTest, LpushPushesTheLabelsPositionAndLpopTracesIt) {
  Call("lpush", {2});
  EXPECT_TRUE(advtest::LogHasLine(10, "lpush 212")) << advtest::LogShow(10);
  Call("lpop", {1});
  EXPECT_TRUE(advtest::LogHasLine(10, "lpop [212]")) << advtest::LogShow(10);
}

// Three nested routines, each with its saved frame pair on the stack: lpop 2
// leaves the inner two, and the next op_ret returns through the outer entry
// taking the one frame pair the left routines kept above it.
TEST_F(SystemCommandTest, OpRetAfterLpopLeavesTheRoutinesAtOnce) {
  ScriptMemory& m = ctx->memory;
  Call("lpush", {1});  // the outer routine's return: 112
  Call("lpush", {2});
  Call("lpush", {3});
  AdvStackPush(*ctx, 77);    // a value of the outer routine
  // The pair is popped with ebp first, so esp has to be pushed before it.
  AdvStackPush(*ctx, 501);   // esp of the pair
  AdvStackPush(*ctx, 500);   // ebp of the pair
  // Takes the entries of labels 3 and 2 and leaves that of label 1. Two taken gives a drop count
  // of 1, the number of pairs op_ret must remove.
  Call("lpop", {2});
  ASSERT_EQ(ctx->flags.returnDropCount, 1u);
  // Values that differ from the saved 501 and 500 show that op_ret restored both registers.
  m.ebp = 9;
  m.esp = 9;
  op_ret(*ctx);
  EXPECT_EQ(ctx->run.pc, 112u);
  EXPECT_EQ(m.ebp, 500);
  EXPECT_EQ(m.esp, 501);
  EXPECT_EQ(m.stackCount, 1u) << "one pair popped";
  EXPECT_EQ(m.stack[0], 77);
  EXPECT_EQ(ctx->flags.returnDropCount, 0u);
  EXPECT_EQ(Returns(), 0u);
  AdvStackPop(*ctx);
}

// ---- the memory stack -----------------------------------------------------------

TEST_F(SystemCommandTest, TheMemoryStackHolds32FramesAndRestoresThemInOrder) {
  // A frame is the first 256 words of TempMemory. Words 0 and 255 are marked with the frame's
  // number to check both of its ends.
  ScriptMemory& m = ctx->memory;
  for (i32 k = 0; k < 32; ++k) {
    m.TempMemory[0] = k;
    m.TempMemory[255] = 1000 + k;
    Call("push", {});
  }
  EXPECT_EQ(m.memoryStackCount, 32u);
  // Word 0 now differs from the top frame's 31, so a refused push that still copied would be seen.
  // Word 256 is the first one beyond the frame and must survive the pops.
  m.TempMemory[0] = 99;
  m.TempMemory[256] = 4;
  qel::LogClear();
  Call("push", {});
  EXPECT_TRUE(advtest::LogHasLine(0, "push memory stack over"));
  EXPECT_EQ(m.memoryStackCount, 32u);
  EXPECT_EQ(m.memoryStack[31][0], 31) << "the top frame is not overwritten";
  EXPECT_EQ(m.TempMemory[0], 99);
  for (i32 k = 31; k >= 0; --k) {
    Call("pop", {});
    EXPECT_EQ(m.TempMemory[0], k);
    EXPECT_EQ(m.TempMemory[255], 1000 + k);
  }
  EXPECT_EQ(m.TempMemory[256], 4) << "words above the frame are not the stack's";
  qel::LogClear();
  Call("pop", {});
  EXPECT_TRUE(advtest::LogHasLine(0, "pop memory stack none"));
  // This is the 0 that the last stored frame put back; the pop without a frame leaves it.
  EXPECT_EQ(m.TempMemory[0], 0);
}

TEST_F(SystemCommandTest, ClearWorkAreaZeroesUserMemoryOnly) {
  for (i32& w : ctx->memory.UserMemory) w = 3;
  ctx->memory.TempMemory[0] = 3;
  Call("clear_work_area", {});
  for (const i32 w : ctx->memory.UserMemory) ASSERT_EQ(w, 0);
  EXPECT_EQ(ctx->memory.TempMemory[0], 3);
}

// ---- the clock ------------------------------------------------------------------

TEST_F(SystemCommandTest, TheHeadlessClockIsFixed) {
  // The date packs as year * 10000 + month * 100 + day. The time packs as hour, minute, second and
  // three digits of milliseconds, so 13:45:01.250 gives 134501250.
  EXPECT_EQ(Result("get_date_number"), 20240315);
  EXPECT_EQ(Result("get_time_number"), 134501250);
  Call("get_local_date", {100, 101, 102});
  EXPECT_EQ(ctx->memory.TempMemory[100], 2024);
  EXPECT_EQ(ctx->memory.TempMemory[101], 3);
  EXPECT_EQ(ctx->memory.TempMemory[102], 15);
}

TEST_F(SystemCommandTest, TheClockNumbersPackEveryField) {
  // The latest time of a day gives 235959999, which still fits an i32.
  win32::SetFixedLocalTime(SYSTEMTIME{.wYear = 1999, .wMonth = 12, .wDayOfWeek = 5, .wDay = 31, .wHour = 23,
                                      .wMinute = 59, .wSecond = 59, .wMilliseconds = 999});
  EXPECT_EQ(Result("get_date_number"), 19991231);
  EXPECT_EQ(Result("get_time_number"), 235959999);
  // SYSTEMTIME has the day of the week before the day, so the 6 is the weekday and the 1 after it
  // the day. Midnight packs to a plain 0.
  win32::SetFixedLocalTime(SYSTEMTIME{2000, 1, 6, 1, 0, 0, 0, 0});
  EXPECT_EQ(Result("get_date_number"), 20000101);
  EXPECT_EQ(Result("get_time_number"), 0);
  // The fixed time outlives the test and the tear-down does not reset it.
  win32::SetFixedLocalTime(win32::HeadlessLocalTime());
}

// ---- monitors and metrics -------------------------------------------------------

// The headless window's client area stands at 0, 0 with the 640 x 480 screen:
// its centre is (320, 240).
TEST_F(SystemCommandTest, TheMonitorSizeIsThatOfTheMonitorUnderTheWindowsCentre) {
  struct Case {
    const char* name;
    std::vector<win32::DisplayMonitor> monitors;
    i32 w, h;
  };
  // In the last row the point (320, 240) is 680 to the left of the first monitor and 3320 to the
  // right of the second. The first is nearer, and its width is 2280 - 1000 = 1280.
  const std::vector<Case> cases = {
      {"the second of two, its full rectangle not its work area",
       {{{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}, true}, {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, false}}, 2560, 1440},
      {"the first of two", {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}, {{1920, 0, 3200, 1024}, {}, false}}, 1920,
       1080},
      {"none holds it: the nearest", {{{1000, 0, 2280, 1024}, {}, true}, {{-5000, 0, -3000, 900}, {}, false}}, 1280,
       1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32::SetDisplayMonitors(c.monitors);
    qel::LogClear();
    Call("get_monitor_size", {20, 21});
    EXPECT_EQ(ctx->memory.TempMemory[20], c.w);
    EXPECT_EQ(ctx->memory.TempMemory[21], c.h);
    EXPECT_TRUE(advtest::LogHasLine(10, "get_monitor_size " + std::to_string(c.w) + ", " + std::to_string(c.h)));
  }
}

TEST_F(SystemCommandTest, SystemMetricsComeFromTheMonitors) {
  win32::SetDisplayMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                             {{1920, -200, 4480, 1240}, {1920, -200, 4480, 1200}, false}});
  struct Case {
    i64 index;
    i32 value;
  };
  // Indices 76 to 79 describe the rectangle around both monitors: left 0, top -200, width 4480 - 0
  // and height 1240 + 200 = 1440. Indices 0 and 1 give the primary monitor's full size, 16 and 17
  // its work area. An index that is not answered gives 0.
  const Case cases[] = {{0, 1920},  {1, 1080},  {16, 1920}, {17, 1040}, {76, 0},  {77, -200},
                        {78, 4480}, {79, 1440}, {80, 2},    {43, 3},    {75, 1},  {34, 136},
                        {35, 39},   {4, 23},    {-1, 0},    {1000, 0},  {94, 0}};
  for (const Case& c : cases) EXPECT_EQ(Result("get_system_metrics", {c.index}), c.value) << c.index;
  EXPECT_EQ(advtest::LogCount(10, "get_system_metrics 80"), 1) << advtest::LogShow(10);
}

TEST_F(SystemCommandTest, TheWindowPosAndActivityOfTheHeadlessWindow) {
  Call("get_window_pos", {30, 31});
  EXPECT_EQ(ctx->memory.TempMemory[30], 0);
  EXPECT_EQ(ctx->memory.TempMemory[31], 0);
  EXPECT_EQ(Result("is_active"), 1);
  EXPECT_TRUE(advtest::LogHasLine(10, "is_active 1H"));
}

// ---- the cursor -----------------------------------------------------------------

class SystemCursorTest : public SystemCommandTest {
 protected:
  // Makes a PNG of one colour. The width is widened before the multiplication, so the pixel count
  // is computed as a size_t.
  static std::string Picture(int w, int h, u32 argb) {
    return advtest::PngBytes(std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, argb), w, h);
  }
  advtest::Sandbox box;
};

TEST_F(SystemCursorTest, APictureBecomesTheCursorAndTheNullPictureTheArrow) {
  // The file holds PNG data under a .tga name, so loading goes by the content. The script's "cur"
  // finds it without the extension and in another letter case.
  box.writeGameFile("CUR.tga", Picture(4, 3, 0xFF00FF00u));
  Call("set_cursor", {Str(1, "cur"), 2, 1});
  qel::CursorPicture c = qel::CursorRead();
  EXPECT_FALSE(c.arrow);
  EXPECT_EQ(c.name, "CUR.tga");
  EXPECT_EQ(c.width, 4);
  EXPECT_EQ(c.height, 3);
  EXPECT_EQ(c.hotX, 2);
  EXPECT_EQ(c.hotY, 1);
  ASSERT_EQ(c.pixels.size(), 12u);
  EXPECT_EQ(c.pixels[0], 0xFF00FF00u);
  EXPECT_TRUE(advtest::LogHasLine(10, "set_cursor CUR, 2, 1")) << advtest::LogShow(10);
  // The position 50, 60 would lie outside the 4 x 3 picture, yet it causes no refusal because no
  // picture is named.
  Call("set_cursor", {kNone, 50, 60});
  EXPECT_TRUE(qel::CursorRead().arrow) << "x and y are ignored";
  EXPECT_TRUE(advtest::LogHasLine(10, "set_cursor NULL"));
}

TEST_F(SystemCursorTest, ACursorThatDoesNotLoadKeepsTheCursorItHad) {
  box.writeGameFile("CUR.tga", Picture(4, 3, 0xFF00FF00u));
  box.writeGameFile("BAD.tga", std::string("not a picture at all"));
  box.writeGameFile("BIG.tga", Picture(300, 2, 0xFF000000u));
  Call("set_cursor", {Str(1, "cur"), 0, 0});
  // Two of the rows name the same picture again, where the name alone could not tell a kept cursor
  // from a replaced one. The generation can.
  const u32 generation = qel::CursorGeneration();
  struct Case {
    const char* name;
    const char* file;
    i64 hx, hy;
  };
  // A hot spot must lie inside the picture: at a width of 4 the last valid x is 3, so 4 is
  // refused.
  const Case cases[] = {{"missing", "none", 0, 0},    {"not a picture", "bad", 0, 0}, {"too large", "big", 0, 0},
                        {"hot spot outside", "cur", 4, 0}, {"negative hot spot", "cur", 0, -1}};
  for (const Case& c : cases) {
    qel::LogClear();
    Call("set_cursor", {Str(2, c.file), c.hx, c.hy});
    EXPECT_EQ(qel::CursorGeneration(), generation) << c.name;
    EXPECT_EQ(qel::CursorRead().name, "CUR.tga") << c.name;
    EXPECT_GE(advtest::LogCount(0, "QelSetCursor"), 1) << c.name << advtest::LogShow(0);
  }
}

}  // namespace
