// The debug commands: the script's printf (conversions, widths, argument
// limits, overflow), the values popped outside debug mode, the channels the
// commands print on, the stack and frame-base commands with the refusal of
// counts outside the value stack, the debug_break dump, the debug window
// state, and set_window_text's title and scene point, also in a whole game.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/advance_bits.h"
#include "core/debug_output.h"
#include "core/startup_values.h"
#include "game/system_command_fixture.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/message_box.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

using systemtest::kNone;

// Adds two helpers to the system command fixture: Format calls the formatter directly and returns
// its line, while Args builds the full list of values that the debug_output commands pop.
class DebugCommandTest : public systemtest::SystemCommandFixture {
 protected:
  // The formatter's line for a format and its arguments (unused ones 0).
  std::string Format(const std::string& format, std::vector<i32> args, bool* overflow = nullptr) {
    // Unused arguments stay 0, and values past kDebugOutputArgs are ignored.
    i32 a[kDebugOutputArgs] = {};
    for (std::size_t i = 0; i < args.size() && i < kDebugOutputArgs; ++i) a[i] = args[i];
    // The line is static and keeps the text of the call before, so the length check below also
    // shows that the formatter ends its text properly each time. Callers get a copy.
    static AdvDebugLine line;
    AdvDebugFormat(*ctx, format.c_str(), a, line);
    if (overflow != nullptr) *overflow = line.overflow;
    EXPECT_EQ(line.length, std::strlen(line.text));
    return line.text;
  }
  // debug_output and its pair: the format value and seven arguments.
  std::vector<i64> Args(u32 format, std::vector<i64> rest) {
    // The result has eight values whatever the caller gives: {5} becomes the format, 5 and six
    // zeros. A shorter list would make the command pop values that belong to something else.
    std::vector<i64> all{format};
    rest.resize(7, 0);
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }
};

// ---- the formatter --------------------------------------------------------------

TEST_F(DebugCommandTest, TheFormatterConvertsAsTheScriptAsks) {
  const u32 text = Str(1, "hello");
  const u32 file = Str(2, "cur.tga");
  struct Case {
    const char* name;
    std::string format;
    std::vector<i32> args;
    std::string out;
  };
  // Odd results here are the expected behaviour. "%%" prints nothing and takes no argument, so
  // "%%%d" with 9 gives "9". A width that isn't followed by d, or has 14 digits, loses the percent
  // and its first digit, and the rest is plain text: 14 digits leave 13 and the d, and the next %d
  // still gets the 4. After seven conversions an eighth prints nothing, but the text behind it
  // does.
  const std::vector<Case> cases = {
      {"decimal and hex", "a%db%xc", {5, 255}, "a5b000000FFc"},
      {"upper-case letters too", "%D|%X", {-1, -1}, "-1|FFFFFFFF"},
      {"a zero-padded width", "%05d", {42}, "00042"},
      {"a width of blanks", "[%4d]", {7}, "[   7]"},
      {"a width with no d drops the percent and one digit", "%5x", {1}, "x"},
      {"a trailing percent is dropped", "abc%", {}, "abc"},
      {"%% takes no argument", "%%%d", {9}, "9"},
      {"an unknown letter takes no argument", "%q%d", {3}, "3"},
      {"a text", "<%t>", {static_cast<i32>(text)}, "<hello>"},
      {"a file name as File.dat keeps it", "%F", {static_cast<i32>(file)}, "CUR.TGA"},
      {"no text", "[%t]", {static_cast<i32>(kNone)}, "[]"},
      {"seven conversions, then nothing", "%d%d%d%d%d%d%d%d|", {1, 2, 3, 4, 5, 6, 7}, "1234567|"},
      {"an eighth width conversion prints nothing", "%d%d%d%d%d%d%d%05d.", {1, 2, 3, 4, 5, 6, 7}, "1234567."},
      {"13 digits are a width", "%0000000000003d", {4}, "004"},
      {"14 digits are not: the rest is text", "%00000000000003d%d", {4}, "0000000000003d4"},
      {"no conversion at all", "plain", {}, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.out) << c.name;
}

TEST_F(DebugCommandTest, AWidthLargerThanTheLineStopsTheFormattingBeforeIt) {
  bool overflow = false;
  // The first width doesn't fit in 32 bits, the second does but is larger than the 2,048-byte
  // line. Both keep the "ab" already written and drop the "cd" or the end that follows.
  EXPECT_EQ(Format("ab%9999999999999dcd", {1}, &overflow), "ab");
  EXPECT_TRUE(overflow);
  EXPECT_EQ(Format("ab%3000d", {1}, &overflow), "ab");
  EXPECT_TRUE(overflow);
}

// Texts are cut at 515 characters: three fit into the 2,048-byte line and the
// fourth does not.
TEST_F(DebugCommandTest, AnOverflowIsLoggedAndWhatFitIsPrinted) {
  // Each text is 600 characters long, so the cut applies: three take 1,545 bytes, and a fourth
  // would make 2,060. The "!" behind it is lost as well.
  std::vector<i64> texts;
  for (u32 n = 0; n < 4; ++n) texts.push_back(Str(n, std::string(600, static_cast<char>('a' + n))));
  qel::SetDebugMode(true);
  Call("debug_output", Args(Str(5, "%t%t%t%t!"), texts));
  EXPECT_TRUE(advtest::LogHasLine(0, "Error AdvDebugOutputCore szOut over size")) << advtest::LogShow(0);
  const std::vector<std::string> out = advtest::LogUtf8(16);
  // A fatal check, because out[0] is read next.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::string(515, 'a') + std::string(515, 'b') + std::string(515, 'c'));
}

TEST_F(DebugCommandTest, TheFormatCommandsPrintOnTheirChannelsOnlyInDebugMode) {
  struct Case {
    const char* command;
    u32 channel;
  };
  const Case cases[] = {{"debug_output", 16}, {"debug_output_log", 0}, {"debug_output_history", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    qel::SetDebugMode(false);
    qel::LogClear();
    // The value is a marker: a command that popped too many would take it, and one that popped too
    // few would leave more than one value on the stack.
    AdvStackPush(*ctx, 1234);  // below the arguments: must stay
    Call(c.command, Args(Str(1, "v=%d"), {5}));
    EXPECT_EQ(ctx->memory.stackCount, 1u) << "the eight values are popped";
    EXPECT_EQ(AdvStackPop(*ctx), 1234);
    EXPECT_TRUE(advtest::LogUtf8(c.channel).empty()) << advtest::LogShow(c.channel);
    // The log isn't cleared again here; the check above has shown the channel empty, so exactly
    // one line is expected after the second call.
    qel::SetDebugMode(true);
    Call(c.command, Args(Str(1, "v=%d"), {5}));
    EXPECT_EQ(advtest::LogUtf8(c.channel), (std::vector<std::string>{"v=5"}));
  }
}

TEST_F(DebugCommandTest, DebugPrintPrintsTheTextUnchangedInDebugMode) {
  // Debug mode is still off for this first call, so nothing may be printed.
  Call("debug_print", {Str(1, "100%d done")});
  EXPECT_TRUE(advtest::LogUtf8(16).empty());
  qel::SetDebugMode(true);
  Call("debug_print", {Str(1, "100%d done")});
  EXPECT_EQ(advtest::LogUtf8(16), (std::vector<std::string>{"100%d done"}));
}

// ---- the stack and the frame base -----------------------------------------------

TEST_F(DebugCommandTest, TheStackCountIsSetWithinTheValueStackOnly) {
  struct Case {
    i32 count;
    u32 after;
    bool refused;
  };
  // 64 is the size of the value stack and still allowed, while 65 is the first count refused. A
  // refused count leaves 3, the number of values below the argument.
  const Case cases[] = {{5, 5, false}, {0, 0, false}, {64, 64, false}, {65, 3, true}, {-1, 3, true},
                        {0x7FFFFFFF, 3, true}};
  const CommandHandler set = advtest::CommandFor("set_stack_point");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    qel::LogClear();
    // Three values are counted before the push makes four; the command pops its own argument
    // first, so it starts from three again.
    ctx->memory.stackCount = 3;
    AdvStackPush(*ctx, c.count);
    set(*ctx);
    EXPECT_EQ(ctx->memory.stackCount, c.after);
    EXPECT_EQ(advtest::LogCount(0, "set_stack_point"), c.refused ? 1 : 0) << advtest::LogShow(0);
    if (!c.refused) {
      EXPECT_EQ(Result("get_stack_point"), static_cast<i32>(c.after));
      EXPECT_EQ(Result("get_stack_count"), static_cast<i32>(c.after));
    }
  }
  // The last case leaves a count of 3 for values that were never pushed.
  ctx->memory.stackCount = 0;
}

TEST_F(DebugCommandTest, TheFrameBaseRoundTripsAndAFarOneStaysInsideTempMemory) {
  Call("set_ebp", {300});
  EXPECT_EQ(Result("get_ebp"), 300);
  // The command takes a far value as it is and get_ebp returns it unchanged; the bounds are
  // applied only when an operand is worked out.
  Call("set_ebp", {0x7FFFFF00});
  EXPECT_EQ(Result("get_ebp"), 0x7FFFFF00);
  // TempMemory[R1 + ebp + 4]: far outside, so the sink word.
  ctx->memory.registers[1] = 0;
  // The index is 0 + 0x7FFFFF00 + 4 = 0x7FFFFF04, and the pointer must not land in TempMemory.
  i32* p = AdvOperandAt(*ctx, advtest::Temp(1, 4).word, ctx->run.pc);
  EXPECT_FALSE(p >= ctx->memory.TempMemory && p < ctx->memory.TempMemory + kTempMemoryWords);
  ctx->memory.ebp = 0;
}

TEST_F(DebugCommandTest, DebugBreakDumpsTheStateInOrder) {
  ctx->run.pc = 0x1A0;
  // A negative base shows that the dump prints the same word both as unsigned hex and as a signed
  // number.
  ctx->memory.ebp = -2;
  ctx->buttons.invalidTime = 250;
  // Button 3 is set but not enabled and button 31 is both, so the two fields can't be swapped
  // unnoticed.
  ctx->systemButtons[3] = {1, 0, 0, 0};
  ctx->systemButtons[31] = {1, 1, 0, 0};
  Call("lpush", {1});
  Call("lpush", {2});
  AdvStackPush(*ctx, 10);
  AdvStackPush(*ctx, -1);
  // The calls that set up the state may log too; from here the channel holds the dump alone.
  qel::LogClear();
  Call("debug_break", {});
  std::vector<std::string> want = {"-- debug_break --", "scrpt point: 0x1A0", "stack point: 0x2 (2 / MAX 64)",
                                   "ebp : 0xFFFFFFFE (-2)", "btn dwInvalidTime=250"};
  // All 32 buttons get a line, also those that were never set.
  for (int i = 0; i < 32; ++i) {
    const auto& s = ctx->systemButtons[i];
    want.push_back("btn [" + std::to_string(i) + "] bInit=" + std::to_string(s.set) +
                   " / bEnable=" + std::to_string(s.enabled));
  }
  // The value stack is listed from the top down: -1 was pushed last and comes first, with its
  // index 1.
  want.push_back("stack -- 1[-1 (0xFFFFFFFF)] --");
  want.push_back("stack -- 0[10 (0x0000000A)] --");
  want.push_back("ret stack 000000d4 1/2");
  want.push_back("ret stack 00000070 2/2");
  want.push_back("-----------------");
  // The whole list is compared, so an extra, missing or moved line fails.
  EXPECT_EQ(advtest::LogUtf8(10), want);
  ctx->memory.stackCount = 0;
}

// ---- windows, access states and the message box ---------------------------------

TEST_F(DebugCommandTest, TheDebugWindowStateIsSetWithinTheWindowsThatExist) {
  QelDebugWindowCreate(10, "history", 1);
  QelDebugWindowCreate(16, "output", 1);
  // Setting every bit and reading the state back gives the mask of the windows that exist, since
  // the others don't stick.
  QelDebugWindowSetState(0xFFFFFFFFu);
  const u32 made = QelDebugWindowGetState();  // other tests of the process may have made more
  ASSERT_EQ(made & 0x41u, 0x41u);
  // Bits 0 and 6, for the windows 10 and 16 made above, are the known state to start from.
  QelDebugWindowSetState(0x41);
  EXPECT_EQ(Result("debug_window_set_state", {0x1}), 0x41) << "the state before";
  EXPECT_EQ(Result("debug_window_get_state"), 0x1);
  EXPECT_EQ(Result("debug_window_set_state", {0xFFFF}), 0x1);
  EXPECT_EQ(static_cast<u32>(Result("debug_window_get_state")), made & 0xFFFFu) << "only windows that were made";
  // The window state belongs to the process, so all windows are switched on again for later tests.
  QelDebugWindowSetState(made);
}

TEST_F(DebugCommandTest, DebugAccessAllMarksEveryFileUsedAndNew) {
  // 37 is no multiple of 4 or 8, so a fill by whole words would miss the last bytes.
  std::vector<u8> states(37, 0x12);
  ctx->access.accessStates = states.data();
  ctx->access.accessStatesSize = static_cast<u32>(states.size());
  Call("debug_access_all", {});
  EXPECT_EQ(states, std::vector<u8>(37, 0xFF));
  // The context only borrows the vector's buffer, so the pointer is dropped before the vector
  // goes.
  ctx->access.accessStates = nullptr;
  ctx->access.accessStatesSize = 0;
  Call("debug_access_all", {});  // none: nothing to mark
}

TEST_F(DebugCommandTest, MessageboxShowsInEveryModeOverTheGameWindow) {
  win32::BoxRecordsClear();
  // The answer is queued before the call, so the box returns without a user.
  win32::DialogAnswerPush(IDOK);
  Call("messagebox", {Str(1, "hello there")});
  const std::vector<win32::BoxRecord> boxes = win32::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].captionUtf8, "messagebox");
  EXPECT_EQ(boxes[0].textUtf8, "hello there");
  // MB_OK is 0, so a plain OK box has no other flag.
  EXPECT_EQ(boxes[0].flags, MB_TOPMOST);
  EXPECT_TRUE(boxes[0].owned);
  win32::DialogAnswersClear();
}

// ---- set_window_text ------------------------------------------------------------

// The save-point lock keeps these cases to the title: no snapshot is taken.
TEST_F(DebugCommandTest, InDebugModeTheTitleShowsTheScene) {
  std::snprintf(ProductName, sizeof ProductName, "%s", "Star Night");
  ctx->save.savePointLock = 1;
  ctx->memory.TempMemory[0] = 0;
  struct Case {
    const char* name;
    bool debug;
    u32 text;
    i64 mode;
    std::string title;
  };
  // The order matters: the title carries over from case to case. The last case expects "Star
  // Night" because the case before it left that title and the command must not replace it.
  const std::vector<Case> cases = {
      {"product name and scene", true, Str(1, "Scene 1"), 0, "Star Night - Scene 1"},
      {"mode 1: the scene alone", true, Str(2, "Scene 2"), 1, "Scene 2"},
      {"no text: the product name", true, kNone, 0, "Star Night"},
      {"outside debug mode the title stays", false, Str(3, "Scene 3"), 0, "Star Night"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::SetDebugMode(c.debug);
    qel::LogClear();
    Call("set_window_text", {c.text, c.mode});
    EXPECT_EQ(qel::WindowTitle(), c.title);
    EXPECT_EQ(advtest::LogCount(10, "set_window_text " + c.title), c.debug ? 1 : 0) << advtest::LogShow(10);
  }
  qel::SetDebugMode(true);
  qel::LogClear();
  Call("set_window_text", {Str(1, "Scene 9"), 0});
  // The count is read after the call, so the check needs it to be the same as when the mark was
  // printed.
  const std::string mark = "-- Scene 9 -- / mem_cnt=" + std::to_string(QelGetAllocCount());
  EXPECT_EQ(advtest::LogUtf8(16), (std::vector<std::string>{mark}));
  EXPECT_TRUE(advtest::LogHasLine(0, mark)) << advtest::LogShow(0);
  EXPECT_EQ(ctx->save.resumePc, 0u) << "locked: no scene point";
  // ProductName is global, and the checks above are not fatal, so this line is reached even when
  // one fails.
  ProductName[0] = '\0';
}

TEST_F(DebugCommandTest, SetWindowTextEndsBeginSkip) {
  // Both the switch and a stored key state are set, since the command has to clear both.
  AdvBeginSkipSet(ctx->flags.beginSkip, 1);
  ctx->flags.beginSkip.keyState.store(8);
  ctx->save.savePointLock = 1;
  Call("set_window_text", {Str(1, "x"), 0});
  EXPECT_EQ(ctx->flags.beginSkip.on.load(), 0u);
  EXPECT_EQ(AdvBeginSkipKeyGet(ctx->flags.beginSkip), 0u);
}

// A whole game: the scene point writes the snapshot and a history file in
// every mode; debug mode adds the title, the output channel's mark and the
// script's own debug_output line.
TEST(DebugGame, SetWindowTextMarksTheSceneAndDebugModeShowsIt) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug mode" : "plain");
    // Each mode gets a new sandbox, so a history file from the plain run can't satisfy the check
    // in the debug run.
    advtest::Sandbox box;
    advtest::WriteGame(box, advtest::GameFiles::Assemble("    history_enable_jump_button 1, 0, 0\n"
                                                         "    set_window_text \"Scene one\", 0\n"
                                                         "    debug_output \"a%db%xc\", 5, 255, 0, 0, 0, 0, 0\n"
                                                         "    end\n"));
    advtest::HeadlessGame game(box);
    qel::SetDebugMode(debug);
    qel::LogClear();
    std::string titleBefore;
    // The title is taken at frame 1, so one that start-up sets isn't mistaken for a change by the
    // script.
    game.before = [&](GameTaskData&, u32 frame) {
      if (frame == 1) titleBefore = qel::WindowTitle();
    };
    const advtest::GameRun run = game.Run(10);
    // Debug mode is switched off before the fatal check below, which could leave the test with it
    // still on.
    qel::SetDebugMode(false);
    ASSERT_NE(run.last, nullptr);
    EXPECT_NE(run.last->ctx.save.snapshotValid, 0u) << "the scene point's snapshot";
    EXPECT_TRUE(std::filesystem::is_regular_file(box.game() + "/save/hist00000001.dat"))
        << "the scene point's history file";
    if (debug) {
      EXPECT_EQ(qel::WindowTitle(), std::string(ProductName) + " - Scene one");
      const std::vector<std::string> out = advtest::LogUtf8(16);
      ASSERT_EQ(out.size(), 2u) << advtest::LogShow(16);
      // rfind from position 0 tests for a prefix; the allocation count behind it varies from run
      // to run.
      EXPECT_EQ(out[0].rfind("-- Scene one -- / mem_cnt=", 0), 0u) << out[0];
      EXPECT_EQ(out[1], "a5b000000FFc");
    } else {
      EXPECT_EQ(qel::WindowTitle(), titleBefore) << "no title change outside debug mode";
      EXPECT_TRUE(advtest::LogUtf8(16).empty()) << advtest::LogShow(16);
    }
    qel::LogClear();
  }
}

}  // namespace
