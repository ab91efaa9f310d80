// The category-2 text commands in a running game: the message variants, the
// scene-skip stop at unread text, read marks, speaker colours and the
// option commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/system_data.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "support/headless_game.h"
#include "support/qel_readback.h"
#include "text/backlog.h"
#include "text/text_window.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

using advtest::YieldHere;

// Runs short scripts in a headless game and compares the text window, script memory, backlog and
// log with what each command should leave. Run wraps a case's script between this opening and an
// idle loop, changes state just before frame 2 through setup, and copies results out after the
// frames; inspect lets a case look at each frame itself. Scripts report through user memory: a
// value stored after a command shows whether the script got past it. Cases that need a different
// opening or a fresh sandbox build the game directly.
constexpr char kInit[] = "text_init 24, 0, 400, 640, 120, 0, 360, 0\n";
// The call number has 7 in its upper half and 0 in its lower, the pair under which the fixture
// registers YieldHere. The loop hands back control through it on each pass; without that the jump
// would go round with no end to the frame.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// Copied out of the game, which is gone once Run returns. The slot pointers inside window are
// therefore fit only for comparison with null; anything behind them has to be read in a hook, as
// bodyX is.
struct Observed {
  TextWindow window;  // after frame 2, the message's frame
  u32 latchEnabled;
  u32 snapshots;
  // A script held at its message has not reached the store after it, so this is still 0.
  i32 user0AtFrame3;
  i32 user[4];  // at the end
  u32 stackCount;
  std::string savePointText;
  i32 bodyX;  // the body slot's base x after frame 2
  i32 historyCount;   // backlog entries, at the end
  u32 recordingOff;   // backlog recording switch, at the end
};

class TextCommandTest : public ::testing::Test {
 protected:
  // The latch, the save-point text and the read-colour switch are globals that outlive a game.
  // Cases that loop over several games call this again where one run's leftovers would spoil the
  // next.
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
    std::memset(g_savePointText, 0, sizeof g_savePointText);
    g_textWindowSettings.readColourOn = 0;
  }
  void TearDown() override { AdvClickLatchReset(g_advClickLatch, true); }

  // Assembles the opening, the body and the idle loop, then plays the given number of frames. The
  // frame 2 and frame 3 fields stay zero if the run is too short to reach those frames.
  Observed Run(const std::string& body, u32 frames = 4, std::function<void(GameTaskData&)> setup = {},
               const std::string& input = "") {
    advtest::WriteGame(box, GameFiles::Assemble(std::string(kInit) + body + kIdle));
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 2 && setup) setup(t);
    };
    Observed o{};
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) {
        o.window = t.ctx.text;
        o.latchEnabled = g_advClickLatch.enabled.load();
        o.snapshots = t.ctx.save.snapshotValid;
        o.savePointText = g_savePointText;
        o.bodyX = t.ctx.text.bodySlot != nullptr ? t.ctx.text.bodySlot->pos[0] : -1;
      }
      // From here on the copies are made after each frame and overwrite the last, so what remains
      // is the state at the end of the run.
      if (frame == 3) o.user0AtFrame3 = t.ctx.memory.UserMemory[0];
      std::copy_n(t.ctx.memory.UserMemory, 4, o.user);
      o.stackCount = t.ctx.memory.stackCount;
      o.historyCount = t.ctx.history.count;
      o.recordingOff = t.ctx.history.recordingOff;
      // Called after the standard copies. It usually captures a test's locals by reference and
      // stays set between runs, so a loop must assign it again before its old locals are used.
      if (inspect) inspect(t, frame);
    };
    game.Run(static_cast<int>(frames));
    return o;
  }

  // One sandbox serves all runs of a test, so saved data passes from one Run to the next and the
  // order of cases can matter.
  Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
  std::function<void(GameTaskData&, u32)> inspect;
};

struct VariantCase {
  const char* command;
  bool threeArgs;
  // The upper half differs by variant, though text, text_h and text_cat share 0x10000. The
  // three-argument forms have no display time to sit through: text_a is already at 2 and text_wa
  // is back at 0.
  u32 state;  // after the frame's wait step, with a long display time
  u32 armed;
  bool entry;  // a backlog entry and the save-point text
  bool held;   // a script point holds the script
};

TEST_F(TextCommandTest, TheEightVariants) {
  const VariantCase cases[] = {
      {"text", false, 0x10001, 0, true, true},     {"text_w", false, 0x20001, 1, true, false},
      {"text_a", true, 0x40002, 0, true, true},    {"text_wa", true, 0, 1, true, false},
      {"text_n", false, 0x80001, 1, false, true},  {"text_h", false, 0x10001, 0, false, true},
      {"text_wh", false, 0x20001, 1, false, false}, {"text_cat", false, 0x10001, 0, false, true},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Clears the save-point text and the latch, which the previous variant may have changed.
    SetUp();
    // The 5000 keeps the timed variants in their first state through the frames that are checked.
    const std::string args = c.threeArgs ? " 0x0FFFFFFF, \"Who\", \"Said this\"\n" : " 0x0FFFFFFF, \"Who\", \"Said this\", 5000\n";
    const Observed o = Run(std::string(c.command) + args + "mov r0, 0\nmov user[r0], 1\n");
    EXPECT_EQ(o.window.state, c.state);
    EXPECT_EQ(o.latchEnabled, c.armed);
    EXPECT_EQ(o.historyCount, c.entry ? 1 : 0) << "backlog entry";
    EXPECT_EQ(o.savePointText, c.entry ? "Said this" : "") << "save-point text";
    EXPECT_EQ(o.user0AtFrame3, c.held ? 0 : 1) << "script point";
    EXPECT_EQ(o.recordingOff, 0u) << "recording is on after every variant";
    EXPECT_EQ(o.snapshots, std::strcmp(c.command, "text_cat") == 0 ? 0u : 1u) << "snapshot before the pop";
    EXPECT_EQ(o.window.shown, 1u);
  }
}

TEST_F(TextCommandTest, PageModeAppendsTheVariantsThatSaySo) {
  struct Case {
    const char* command;
    bool appended;
  };
  for (const Case& c : {Case{"text", true}, Case{"text_wh", true}, Case{"text_n", false}}) {
    SCOPED_TRACE(c.command);
    const Observed o = Run(std::string("text_init_visualnovelmode 10, 20, 600, 400\nset_text_mode 1\n") + c.command +
                           " 0x0FFFFFFF, \"Who\", \"Said this\", 5000\n");
    EXPECT_EQ(o.window.mode, 1u);
    ASSERT_NE(o.window.pageSlot, nullptr);
    const std::string page = o.window.page.pageText;
    EXPECT_EQ(page.find("Said this") != std::string::npos, c.appended) << page;
    if (c.appended) {
      // The name and the body each end in a line break, and a reset tag closes the entry so that
      // its formatting does not run into the next one.
      EXPECT_EQ(page, "Who<br>Said this<br><reset>");
      EXPECT_EQ(o.bodyX, 10) << "the body moves onto the page";
    }
  }
}

// The page height of 100000 keeps the height limit out of play. Each message would add 63
// characters, 11 for the name and its break and 52 for the body and its tags, so 200 of them come
// to 12600 and press on the buffer's size alone.
TEST_F(TextCommandTest, ManyPageMessagesNeverOverrunThePageText) {
  std::string script = "text_init_visualnovelmode 0, 0, 600, 100000\nset_text_mode 1\n";
  for (int i = 0; i < 200; ++i)
    script += "text_wh 0x0FFFFFFF, \"Speaker\", \"A message of some length to fill the page\", -1\n";
  const Observed o = Run(script, 3);
  EXPECT_LT(std::strlen(o.window.page.pageText), sizeof o.window.page.pageText);
}

TEST_F(TextCommandTest, ASceneSkipStopsAtTheFirstUnreadText) {
  // The bodies are the script's texts 0, 1 and 2; 0 and 1 were read.
  const std::string script =
      "mov r0, 0\n"
      "text 0x0FFFFFFF, 0x0FFFFFFF, \"one\", 0\n"
      "mov user[r0], 1\n"
      "text 0x0FFFFFFF, 0x0FFFFFFF, \"two\", 0\n"
      "mov user[r0], 2\n"
      "text 0x0FFFFFFF, 0x0FFFFFFF, \"three\", 0\n"
      "mov user[r0], 3\n";
  // 99 marks a frame that was not seen, so the check for 0 cannot pass by default.
  std::vector<u32> skipByFrame(8, 99);
  std::vector<std::string> bodies(8);
  inspect = [&](GameTaskData& t, u32 frame) {
    if (frame < 8) {
      skipByFrame[frame] = t.ctx.flags.sceneSkip;
      bodies[frame] = t.ctx.text.body;
    }
  };
  const Observed o = Run(script, 7, [](GameTaskData& t) {
    AdvReadFlagSet(t.ctx, 0);
    AdvReadFlagSet(t.ctx, 1);
    t.ctx.flags.sceneSkip = 1;
  });
  const auto trace = qel::LogLines(10);
  // The command runs a second time after the stop, but the skip is off by then, so the line
  // appears once.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "cancel scene skip text\n"), 1);
  EXPECT_EQ(skipByFrame[2], 0u) << "the skip ended at the unread text";
  EXPECT_EQ(o.user[0], 2) << "the read texts were passed, the unread one holds the script";
  EXPECT_EQ(o.stackCount, 0u) << "the arguments were put back and taken again";
  EXPECT_EQ(bodies[3], "three") << "shown normally once the command runs again";
  EXPECT_EQ(o.window.state, 0u) << "nothing waits in the frame the skip stopped";
}

TEST_F(TextCommandTest, IsTextReadGivesTheMaskedBit) {
  // Ten texts before it make "k" the script's text 10.
  std::string script;
  for (int i = 0; i < 10; ++i) script += "r2 = is_text_read \"p" + std::to_string(i) + "\"\n";
  script += "r1 = is_text_read \"k\"\nmov r0, 0\nmov user[r0], r1\n";
  for (bool read : {false, true}) {  // system.dat keeps the bit for the next run
    SCOPED_TRACE(read);
    const Observed o = Run(script, 3, [&](GameTaskData& t) {
      if (read) AdvReadFlagSet(t.ctx, 10);
    });
    // The result is the bit in place and not a plain 1: text 10 is bit 10 - 8 = 2 of the second
    // byte, and 1 << 2 is 4.
    EXPECT_EQ(o.user[0], read ? 4 : 0);
  }
}

TEST_F(TextCommandTest, AMessageMarksItsTextReadAndKnowsWhetherItWasBefore) {
  const std::string script =
      "text_a 0x0FFFFFFF, 0x0FFFFFFF, \"body\"\n"
      "mov r0, 0\n"
      "mov user[r0], 1\n";
  // The unread case has to come first. Its run marks the text, and the sandbox would carry that
  // mark into a later run.
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    bool nowRead = false;
    inspect = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) nowRead = AdvReadFlagTest(t.ctx, 0) != 0;
    };
    const Observed o = Run(script, 3, [&](GameTaskData& t) {
      if (before) AdvReadFlagSet(t.ctx, 0);
    });
    // The window keeps the state from before this showing, although the same command has set the
    // mark by the end of the frame.
    EXPECT_EQ(o.window.textRead, before ? 1u : 0u);
    EXPECT_TRUE(nowRead);
  }
}

TEST_F(TextCommandTest, TextSpeedIsAtMostAHundred) {
  struct Case {
    i32 set, got;
  };
  // A negative speed is not raised to 0: -1 ends at 100, just as 150 does.
  for (const Case& c : {Case{30, 30}, Case{150, 100}, Case{-1, 100}}) {
    SCOPED_TRACE(c.set);
    const Observed o =
        Run("text_set_time " + std::to_string(c.set) + "\nr1 = text_get_time\nmov r0, 0\nmov user[r0], r1\n", 3);
    EXPECT_EQ(o.user[0], c.got);
  }
}

TEST_F(TextCommandTest, SpeakerColoursAreKeptAndBadSlotsAndLongNamesRefused) {
  // 40 bytes are over the limit of 31, while slot 4 itself is valid, so the name is the only
  // reason for the refusal.
  const std::string longName(40, 'n');
  SpeakerColor stored[16]{};
  inspect = [&](GameTaskData& t, u32) { std::copy_n(t.settings.speaker, 16, stored); };
  Run("text_set_color 3, \"Alice\", 0xFF0000, 0x00FF00\n"
      "text_set_color 16, \"Bob\", 1, 2\n"
      "text_set_color 4, \"" + longName + "\", 1, 2\n",
      3);
  EXPECT_EQ(stored[3].used, 1u);
  EXPECT_EQ(stored[3].colour, 0xFF0000u);
  EXPECT_EQ(stored[3].edgeColour, 0x00FF00u);
  EXPECT_EQ(stored[3].nameLength, 5u);
  EXPECT_STREQ(stored[3].name, "Alice");
  EXPECT_EQ(stored[4].used, 0u) << "a name over 31 bytes does not fit the entry";
  // The slots run from 0 to 15, which makes 16 the first one outside. Both refusals use the same
  // wording and differ in the slot number.
  const auto errors = qel::LogLines(0);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "over : text_set_color 16"), errors.end());
  EXPECT_NE(std::find(errors.begin(), errors.end(), "over : text_set_color 4"), errors.end());
}

// Whether any drawn pixel of the sprite has the colour (RGB).
bool Drawn(u32 sprite, u32 rgb) {
  // Alpha is tested as well, because an untouched pixel can hold a matching RGB value, such as
  // black.
  for (u32 p : advtest::Pixels(sprite))
    if ((p >> 24) != 0 && (p & 0xFFFFFF) == rgb) return true;
  return false;
}

TEST_F(TextCommandTest, ASpeakerColourDrawsItsMessageAndReadTextTakesTheReadColour) {
  struct Case {
    const char* name;
    std::string script;
    bool markRead;
    u32 rgb;
    bool nameDrawn, bodyDrawn;
  };
  const Case cases[] = {
      {"the speaker's colour", "text_set_color 3, \"Alice\", 0xFF0000, 0x0000FF\n"
       "text_a 0x0FFFFFFF, \"Alice\", \"Hello\"\n", false, 0xFF0000, true, true},
      {"another speaker keeps the font's colour", "text_set_color 3, \"Alice\", 0xFF0000, 0x0000FF\n"
       "text_a 0x0FFFFFFF, \"Bob\", \"Hello\"\n", false, 0xFF0000, false, false},
      {"read text in the read colour", "text_set_read_color 1, 0x00FF00, 0\n"
       "text_a 0x0FFFFFFF, \"Bob\", \"Hello\"\n", true, 0x00FF00, false, true},
      {"unread text in the font's colour", "text_set_read_color 1, 0x00FF00, 0\n"
       "text_a 0x0FFFFFFF, \"Bob\", \"Hello\"\n", false, 0x00FF00, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox fresh;  // system.dat keeps speaker colours and read marks
    bool nameDrawn = false, bodyDrawn = false;
    inspect = [&](GameTaskData& t, u32 frame) {
      if (frame != 2) return;
      // A failed assertion here leaves only the lambda. The game runs on, and both flags stay
      // false for the checks below.
      ASSERT_NE(t.ctx.text.bodySlot, nullptr);
      nameDrawn = Drawn(t.ctx.text.nameSlot->sprite, c.rgb);
      bodyDrawn = Drawn(t.ctx.text.bodySlot->sprite, c.rgb);
    };
    advtest::WriteGame(fresh, GameFiles::Assemble(std::string(kInit) + c.script + kIdle));
    HeadlessGame game(fresh);
    game.before = [&](GameTaskData& t, u32 frame) {
      qel::FontUseBoxFont(true);
      // "Hello" is the script's second text after the first literal name.
      if (frame == 2 && c.markRead) {
        // Marking 0 to 3 covers the body without depending on how many literals before it were
        // numbered.
        for (u32 n = 0; n < 4; ++n) AdvReadFlagSet(t.ctx, n);
      }
    };
    game.after = [&](GameTaskData& t, u32 frame) { inspect(t, frame); };
    game.Run(3);
    qel::FontUseBoxFont(false);
    EXPECT_EQ(nameDrawn, c.nameDrawn);
    EXPECT_EQ(bodyDrawn, c.bodyDrawn);
  }
  // TearDown does not touch this switch, and the scripts above turn it on, so it is put back for
  // whatever runs next in the process.
  g_textWindowSettings.readColourOn = 0;
}

TEST_F(TextCommandTest, GetTextNeedsStringRegisters) {
  std::string reg0;
  inspect = [&](GameTaskData& t, u32) { reg0 = t.ctx.memory.strings[0]; };
  // text_a holds the script until the scripted click; the three get_text calls run only after
  // that. The regs table supplies string registers 0, 1, 2 and 16, and each result goes to its own
  // user slot.
  const Observed o = Run(
      "text_a 0x0FFFFFFF, \"Who\", \"Said this\"\n"
      "data regs = 0x10000000, 0x10000001, 0x10000002, 0x10000010\n"
      "mov r5, 0\nmov r6, 1\nmov r7, 2\nmov r8, 3\n"
      "r1 = get_text mem[r5 + regs], mem[r6 + regs], mem[r7 + regs]\n"
      "r2 = get_text 5, mem[r6 + regs], mem[r7 + regs]\n"
      "r3 = get_text mem[r8 + regs], mem[r6 + regs], mem[r7 + regs]\n"
      "mov r0, 0\nmov user[r0], r1\nmov r0, 1\nmov user[r0], r2\nmov r0, 2\nmov user[r0], r3\n",
      4, {}, "2 click\n");
  EXPECT_EQ(reg0, "Who");
  EXPECT_EQ(o.user[0], 1);
  EXPECT_EQ(o.user[1], 0) << "a plain value is not a register";
  EXPECT_EQ(o.user[2], 0) << "register 16 does not exist";
}

TEST_F(TextCommandTest, CommandsBeforeTextInitAreRefused) {
  // Built without Run, which would put text_init in front of the script.
  advtest::WriteGame(box, GameFiles::Assemble(std::string("text 0x0FFFFFFF, \"Who\", \"Hi\", 0\n") + kIdle));
  HeadlessGame game(box);
  game.Run(3);
  const auto errors = qel::LogLines(0);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "text initialize error : text"), errors.end());
}

TEST_F(TextCommandTest, ArgumentsOutsideTheirTablesAreRefused) {
  struct Case {
    const char* line;
    const char* log;  // on channel 0
  };
  const Case cases[] = {
      {"text_set_rect 4, 10, 10, 0, 0", "text_set_rect : invalid param"},
      {"text_set_icon 3, 0, 0, 0", "text_set_icon : invalid param"},
      {"set_text_mode 3", "set_text_mode 3 : invalid param"},
      {"text_set_icon_mode 2", "text_set_icon_mode 2 : invalid param"},
      {"text_set_btn 16", "text_set_btn 16 : invalid param"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case must find its own message in a log that starts empty.
    qel::LogClear();
    TextWindow after{};
    inspect = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) after = t.ctx.text;
    };
    Run(std::string(c.line) + "\n", 3);
    const auto errors = qel::LogLines(0);
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.log), errors.end());
    // A refused command must change nothing, so all three fields are checked in each case,
    // whichever command was given.
    EXPECT_EQ(after.mode, 0u);
    EXPECT_EQ(after.iconPlacement, 0u);
    EXPECT_EQ(after.buttonGroup, kTextNoButtonGroup);
  }
}

TEST_F(TextCommandTest, APageThatWouldPassItsHeightStartsAgain) {
  // One-line entries of 24 pixels: the third would end at 48 + 24 + 24 > 80.
  std::vector<std::string> pages;
  // Keeps a page text only when it differs from the last one, which leaves the order of the page's
  // states without repeats.
  inspect = [&](GameTaskData& t, u32) {
    const std::string page = t.ctx.text.page.pageText;
    if (pages.empty() || pages.back() != page) pages.push_back(page);
  };
  Run("text_init_visualnovelmode 0, 0, 600, 80\nset_text_mode 1\n"
      "text_wh 0x0FFFFFFF, 0x0FFFFFFF, \"one\", -1\n"
      "text_wh 0x0FFFFFFF, 0x0FFFFFFF, \"two\", -1\n"
      "text_wh 0x0FFFFFFF, 0x0FFFFFFF, \"three\", -1\n",
      6);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), "three<br><reset>");
  // The second entry still fits, ending at 24 + 24 + 24 = 72 of 80. With 0x0FFFFFFF in the name's
  // place an entry has no name line.
  EXPECT_NE(std::find(pages.begin(), pages.end(), "one<br><reset>two<br><reset>"), pages.end());
}

// text_h makes no backlog entry and ends with recording on, whatever the switch was before. A
// script that wants it off has to turn it off again after the command.
TEST_F(TextCommandTest, TextHLeavesRecordingOnEvenWhenItWasOff) {
  const Observed o = Run("set_history_enable 0\ntext_h 0x0FFFFFFF, \"Who\", \"Said this\", -1\n", 3);
  EXPECT_EQ(o.recordingOff, 0u);
  EXPECT_EQ(o.historyCount, 0);
}

TEST_F(TextCommandTest, TextCatKeepsTheFirstPartAndResumesItsReveal) {
  TextWindow last{};
  inspect = [&](GameTaskData& t, u32 frame) {
    // text_n holds the script, so the joined message is looked at one frame after the first part.
    if (frame == 3) last = t.ctx.text;
  };
  Run("text_n 0x0FFFFFFF, 0x0FFFFFFF, \"first \", -1\n"
      "text_cat 0x0FFFFFFF, 0x0FFFFFFF, \"second\", 1000\n",
      4);
  // The parts are joined as they are; the space between them belongs to the first.
  EXPECT_STREQ(last.body, "first second");
  // The resumed position is a share of this length, so a zero would leave the next two checks
  // without meaning. If the first part were a quarter of the length, the reveal would resume at
  // 250 of 1000.
  ASSERT_GT(last.revealLength, 0u);
  // The resumed share of the new time is the old part's share of the length.
  EXPECT_GT(last.revealOffset, 0u);
  EXPECT_LT(last.revealOffset, 1000u);

  // The line-ordered length of the continued message is that of the joined
  // text drawn at once: the first part is not counted twice.
  TextWindow whole{};
  inspect = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) whole = t.ctx.text;
  };
  Run("text_n 0x0FFFFFFF, 0x0FFFFFFF, \"first second\", -1\n", 3);
  EXPECT_EQ(last.revealLength, whole.revealLength);
}

}  // namespace
