// Actions seen through the adv program: a synchronous run holds the script
// until its slot's time is up, and a slot marked with set_action_clear ends
// when the message it waits at goes on.
#include <gtest/gtest.h>
#include <string>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

using advtest::RunAdv;
using advtest::ShellQuote;

std::string Stderr(const advtest::Sandbox& box) { return advtest::Sandbox::readReal(box.root() + "/stderr.txt"); }

// Slot 0 holds one line that is done after 200 ms, yet the synchronous run
// lasts its whole 1500 ms: only then does the script set UserMemory[1] and
// make its next traced call.
constexpr char kSyncScript[] =
    "    action_wait 0, 200\n"
    "    action_sync_run -1, 1500\n"
    "    mov r2, 1\n"
    "    mov user[r2], 1\n"
    "    set_active_action 0\n"
    "idle:\n"
    "    run 0, 0, 0\n"
    "    jmp idle\n";

TEST(AdvAction, ASynchronousRunHoldsTheNextCommandUntilItsSlotsTimeIsUp) {
  struct Case {
    int frames;  // frame n starts at n * 1000 / 60 ms
    bool past;
  };
  // 60 frames end near 1 s (the line long done, the slot not), 120 near 2 s.
  for (const Case c : {Case{60, false}, Case{120, true}}) {
    SCOPED_TRACE(c.frames);
    advtest::Sandbox box;
    advtest::WriteGame(box, advtest::GameFiles::Assemble(kSyncScript));
    const std::string dump = box.root() + "/dump.txt", log = box.root() + "/log.txt";
    ASSERT_EQ(RunAdv(box, "--frames " + std::to_string(c.frames) + " --dump " + ShellQuote(dump) + " --log " +
                              ShellQuote(log)),
              0)
        << Stderr(box);
    const std::string dumpText = advtest::Sandbox::readReal(dump), logText = advtest::Sandbox::readReal(log);
    EXPECT_EQ(dumpText.find("user 1 1\n") != std::string::npos, c.past) << dumpText;
    const std::size_t run = logText.find("action_sync_run 0, 1500");
    const std::size_t next = logText.find("set_active_action 0");
    ASSERT_NE(run, std::string::npos) << logText;
    EXPECT_EQ(next != std::string::npos, c.past) << logText;
    if (c.past) {
      const std::size_t end = logText.find("action_uninit", run);
      EXPECT_NE(end, std::string::npos) << logText;
      EXPECT_LT(end, next) << "the slot ended before the next command: " << logText;
    }
  }
}

// A move of 400 px over 100 s runs in slot 0 while a message waits for the
// click at frame 40.  Marked with set_action_clear, the slot ends at the
// click: the box jumps to the move's end and is_action_run gives 0.
// Unmarked, it runs on.  UserMemory[1] = 10 + is_action_run after the
// message.
constexpr char kClearScript[] =
    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
    "    sp_create 0, @\"#FFFF0000\", 0, 100, 32, 32\n"
    "    run 0, 0, 0\n"
    "    action_straight 0, 0, 400, 0, 0, 100000\n"
    "    action_run -1, 100000\n"
    "MARK"
    "    text 0x0FFFFFFF, \"Name\", \"Click\", 0\n"
    "    r3 = is_action_run 0\n"
    "    add r3, 10\n"
    "    mov r2, 1\n"
    "    mov user[r2], r3\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n";

// The box's left edge on row 116 (-1: not on the screen).
int BoxLeft(const std::string& shot) { return advtest::ScreenshotFirstX(shot, 116, 0xFFFF0000u); }

TEST(AdvAction, SetActionClearEndsTheSlotWhenTheMessageGoesOn) {
  struct Case {
    bool marked;
    const char* user1;
    bool atEnd;  // the box stands at the move's end after the click
  };
  for (const Case c : {Case{true, "user 1 10\n", true}, Case{false, "user 1 11\n", false}}) {
    SCOPED_TRACE(c.marked);
    advtest::Sandbox box;
    std::string script = kClearScript;
    script.replace(script.find("MARK"), 4, c.marked ? "    set_action_clear 0\n" : "");
    advtest::WriteGame(box, advtest::GameFiles::Assemble(script));
    box.writeGameFile("click.txt", "40 click\n");
    const std::string dump = box.root() + "/dump.txt";
    const std::string before = box.root() + "/before.png", after = box.root() + "/after.png";
    ASSERT_EQ(RunAdv(box, "--frames 60 --input " + ShellQuote(box.game() + "/click.txt") +
                              " --screenshot 30:" + ShellQuote(before) + " --screenshot 50:" + ShellQuote(after) +
                              " --dump " + ShellQuote(dump)),
              0)
        << Stderr(box);
    const std::string dumpText = advtest::Sandbox::readReal(dump);
    EXPECT_NE(dumpText.find(c.user1), std::string::npos) << dumpText;
    // 400 px in 100 s: a few px by frame 50 while it runs.
    const int x0 = BoxLeft(before), x1 = BoxLeft(after);
    EXPECT_GE(x0, 0);
    EXPECT_LT(x0, 10) << "the slot runs while the message waits";
    if (c.atEnd)
      EXPECT_EQ(x1, 400);
    else
      EXPECT_LT(x1, 10);
  }
}

}  // namespace
