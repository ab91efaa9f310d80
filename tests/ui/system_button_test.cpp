// System buttons end to end: an assembled script binds slots to routines
// that count their firings in UserMemory[slot], and an input script gives
// the keys and the wheel.  Then the three commands' slot checks, called
// directly.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "ui/button_fixture.h"
#include "ui/system_buttons.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;

// The number 0x00070000 matches the command 7, 0 that the fixture's `yield` member registers, so
// each pass through the loop calls YieldHere before it jumps back.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// fireN adds 1 to UserMemory[N] for every slot.
std::string Routines() {
  // Every routine is emitted even when a setup binds just one, so a firing of the wrong slot is
  // still counted under its own number. The routines overwrite r0, which the idle loop does not
  // use.
  std::string out;
  for (u32 n = 0; n < kSystemButtonSlots; ++n) {
    const std::string s = std::to_string(n);
    out += "fire" + s + ":\n    mov r0, " + s + "\n    add user[r0], 1\n    ret\n";
  }
  return out;
}

// One counted firing. The defaulted comparison lets a test compare whole vectors, which checks
// number, order, frame and slot at once.
struct Firing {
  u32 frame;
  u32 slot;
  bool operator==(const Firing&) const = default;
};

// Text for failure messages: firings of slot 2 in frames 6 and 9 read " slot 2@6 slot 2@9", and no
// firings give an empty string.
std::string Show(const std::vector<Firing>& fired) {
  std::string out;
  for (const Firing& f : fired) out += " slot " + std::to_string(f.slot) + "@" + std::to_string(f.frame);
  return out;
}

// Builds a game from script text, plays it headless and turns the growth of the UserMemory
// counters into a list of firings. Run can be called several times in one test, as each call
// writes the game again and starts a new HeadlessGame.
class SystemButtonGameTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // Runs `setup`, then the idle loop, for `frames` frames with `input`;
  // every firing with its frame, counted as the input script counts them.
  std::vector<Firing> Run(const std::string& setup, const std::string& input, u32 frames,
                          std::function<void(GameTaskData&, u32)> after = {}) {
    // The order of the parts matters: execution runs from the setup into the idle loop, and the
    // loop's jump keeps it from falling through into the routines behind it.
    advtest::WriteGame(box, GameFiles::Assemble(setup + kIdle + Routines()));
    HeadlessGame game(box);
    game.inputScript = input;
    // The counter values seen in the previous frame; the hook reports only what was added since
    // then.
    std::vector<i32> last(kSystemButtonSlots, 0);
    std::vector<Firing> fired;
    game.after = [&](GameTaskData& t, u32 gameFrame) {
      // The input script counts the loading frame as its frame 0.
      const u32 frame = gameFrame - 1;
      const ScriptMemory& m = t.ctx.memory;
      for (u32 n = 0; n < kSystemButtonSlots; ++n) {
        // One entry for each step of the counter: going from 2 to 4 within a frame gives two
        // entries with the same frame, so a double firing is not hidden.
        for (i32 k = last[n]; k < m.UserMemory[n]; ++k) fired.push_back({frame, n});
        last[n] = m.UserMemory[n];
      }
      // Indexed by the input script's frame. Frame 0 shrinks the vector to one element, which
      // drops the times of an earlier Run. The hook's frame number has to start at 1, since the
      // subtraction above is unsigned.
      times.resize(frame + 1);
      times[frame] = QeltimeGetTime();
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(frames));
    return fired;
  }

  advtest::Sandbox box;
  // A member rather than a local of Run, so the command the idle loop calls stays registered for
  // the whole test.
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  std::vector<u32> times;
};

// A key tapped within one frame: pushed, and no longer held.
std::string Tap(const char* key, u32 frame = 5) {
  // Tap("f1") gives "5 down f1" and "5 up f1" on two lines, both in frame 5.
  const std::string f = std::to_string(frame);
  return f + " down " + key + "\n" + f + " up " + key + "\n";
}

// One input against one bound slot. Frame 0 can stand for "never" because no case sends its input
// before frame 5.
struct InputCase {
  const char* name;
  u32 slot;
  std::string input;
  bool onRelease;  // btn_mode 1
  u32 frame;       // where it fires; 0 never
};

// Only the slot under test is bound, so an input that belongs to another slot has to leave the
// list empty. The wheel case with 2 also shows that a larger turn is still one firing.
TEST_F(SystemButtonGameTest, EachSlotFiresOnItsOwnInput) {
  const InputCase cases[] = {
      {"RightClick", 0, Tap("rclick"), false, 5},
      {"WheelDown", 1, "5 wheel -1\n", false, 5},
      {"WheelUp", 2, "5 wheel 2\n", false, 5},
      {"WheelUpIsNotDown", 1, "5 wheel 1\n", false, 0},
      {"Click", 3, Tap("click"), false, 5},
      {"Tap", 3, Tap("tap"), false, 5},
      {"F1", 4, Tap("f1"), false, 5},
      {"F9", 12, Tap("f9"), false, 5},
      {"F2IsNotF1", 4, Tap("f2"), false, 0},
      {"PageUp", 13, Tap("pageup"), false, 5},
      {"Backspace", 15, Tap("backspace"), false, 5},
      {"Escape", 16, Tap("esc"), false, 5},
      {"Up", 17, "5 press up\n", false, 5},
      {"Down", 18, "5 press down\n", false, 5},
      {"Right", 20, "5 press right\n", false, 5},
      {"LeftIsNotRight", 20, "5 press left\n", false, 0},
      // A press held over frames blocks the task while it is down; in
      // release mode slots 0 and 3 take the frame it goes up.
      {"RightClickHeldThenReleased", 0, "5 down rclick\n8 up rclick\n", false, 0},
      {"RightClickOnRelease", 0, "5 down rclick\n8 up rclick\n", true, 8},
      {"ClickOnRelease", 3, "5 down click\n8 up click\n", true, 8},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string slot = std::to_string(c.slot);
    // For slot 4 this gives "system_btn_set 4, fire4, 0", with btn_mode 1 on the line before it in
    // the release cases.
    const std::string setup =
        std::string(c.onRelease ? "    btn_mode 1\n" : "") + "    system_btn_set " + slot + ", fire" + slot + ", 0\n";
    // Twelve frames reach past the last input in frame 8, so a late or repeated firing would also
    // be seen.
    const auto fired = Run(setup, c.input, 12);
    if (c.frame == 0) {
      EXPECT_TRUE(fired.empty()) << Show(fired);
    } else {
      EXPECT_EQ(fired, (std::vector<Firing>{{c.frame, c.slot}})) << Show(fired);
    }
  }
}

// The wheel turns in frame 6, inside the hold from frame 4 to 9. Slot 2 is the only one bound, so
// the held key itself can add no firing. The run goes on after the release, which shows that a
// blocked wheel turn is not kept for later.
TEST_F(SystemButtonGameTest, AHeldKeyOutsideTheArrowsBlocksEverySlot) {
  struct Case {
    const char* key;
    bool blocks;
  };
  for (const Case& c : {Case{"ctrl", true}, Case{"f1", true}, Case{"click", true}, Case{"up", false},
                        Case{"down", false}, Case{"right", false}}) {
    SCOPED_TRACE(c.key);
    const auto fired = Run("    system_btn_set 2, fire2, 0\n",
                           std::string("4 down ") + c.key + "\n6 wheel 1\n9 up " + c.key + "\n", 12);
    if (c.blocks) {
      EXPECT_TRUE(fired.empty()) << Show(fired);
    } else {
      EXPECT_EQ(fired, (std::vector<Firing>{{6, 2}})) << Show(fired);
    }
  }
}

TEST_F(SystemButtonGameTest, TheFirstSlotWhoseInputCameTakesTheFrameEvenWithoutARoutine) {
  // Slot 21 has no input of its own and fires as soon as the task reaches it,
  // once: its routine switches it off.  Slot 17 (the up key) comes first.
  const std::string setup =
      "    system_btn_set 17, 0, 0\n"
      "    system_btn_set 21, once, 0\n";
  // The routine disables its own slot before it jumps to the counter; otherwise slot 21, which
  // waits for no input, would fire again and again.
  const std::string once =
      "once:\n"
      "    system_btn_enable 21, 0\n"
      "    jmp fire21\n";
  // The explicit jump is needed because `once` stands between the setup and the idle loop; without
  // it the setup would run straight into the routine.
  const auto alone = Run(setup + "    jmp idle\n" + once, "", 10);
  ASSERT_EQ(alone.size(), 1u) << Show(alone);
  // Measured, not assumed: the frame in which the task first reaches slot 21 depends on the
  // loading and the setup.
  const u32 first = alone[0].frame;
  // The up key arrives in exactly that frame. Slot 17 takes it although it has no routine to call,
  // so slot 21 comes one frame later: 2 would become 3.
  const auto withUp = Run(setup + "    jmp idle\n" + once, std::to_string(first) + " press up\n", 10);
  EXPECT_EQ(withUp, (std::vector<Firing>{{first + 1, 21}})) << "slot 17 took the frame:" << Show(withUp);
}

// The same press with the last operand 1 and 0. Both fire in frame 5, but only the held slot goes
// on firing while the key stays down.
TEST_F(SystemButtonGameTest, AHeldSlotFiresEvery50MsWhileItsKeyIsDown) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    // Down for 20 frames, under the key repeat's 500 ms delay.
    const auto fired = Run(std::string("    system_btn_set 18, fire18, ") + (held ? "1" : "0") + "\n",
                           "5 down down\n25 up down\n", 30);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired[0].frame, 5u);
    if (!held) {
      EXPECT_EQ(fired.size(), 1u) << Show(fired);
      continue;
    }
    EXPECT_GE(fired.size(), 5u) << Show(fired);
    for (std::size_t i = 1; i < fired.size(); ++i) {
      // Measured on the game clock through `times`, as the frame numbers alone do not say how many
      // milliseconds passed.
      const u32 gap = times[fired[i].frame] - times[fired[i - 1].frame];
      EXPECT_GE(gap, kSystemButtonInvalidMs) << Show(fired);
      // The upper bound leaves 20 ms beyond the invalid time, because a firing can only happen on
      // a frame and not at the exact millisecond.
      EXPECT_LT(gap, kSystemButtonInvalidMs + 20) << "the first frame the invalid time allows" << Show(fired);
      EXPECT_LT(fired[i].frame, 25u);
    }
  }
}

// The key is down in frames 5 to 10 and goes up in 11, which gives six firings without the gap
// that the invalid time makes in normal play.
TEST_F(SystemButtonGameTest, WhileSkippingASlotFiresInConsecutiveFrames) {
  const auto fired =
      Run("    set_skip_unread 1\n"
          "    skip_set 1\n"
          "    system_btn_set 18, fire18, 1\n",
          "5 down down\n11 up down\n", 14);
  ASSERT_EQ(fired.size(), 6u) << Show(fired);
  for (u32 i = 0; i < fired.size(); ++i) EXPECT_EQ(fired[i], (Firing{5 + i, 18})) << Show(fired);
}

// The script button calls fire30, so its click shows up as slot 30 although no system slot 30 is
// bound. The wheel turns in frame 6, the frame of the release, so both compete for it. The point
// 40 20 lies on the 80 by 40 button and 400 300 does not.
TEST_F(SystemButtonGameTest, TheWheelFiresOnlyInAFrameNoScriptButtonTook) {
  // Release mode: the button's click comes in the frame the key goes up,
  // when nothing holds the system buttons back but the button task.
  const std::string setup =
      "    btn_mode 1\n"
      "    btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF\n"
      "    btn_set_ex 0, 1, @\"#FFFF0000\", fire30, 0, 0, 0, 0, 0, 0, 0, 80, 40\n"
      "    run_no_wait\n"
      "    system_btn_set 2, fire2, 0\n";
  for (const bool onButton : {true, false}) {
    SCOPED_TRACE(onButton ? "click on the button" : "click on nothing");
    const auto fired = Run(setup, std::string("5 click ") + (onButton ? "40 20" : "400 300") + "\n6 wheel 1\n", 10);
    if (onButton) {
      EXPECT_EQ(fired, (std::vector<Firing>{{6, 30}})) << Show(fired);
    } else {
      EXPECT_EQ(fired, (std::vector<Firing>{{6, 2}})) << Show(fired);
    }
  }
}

TEST_F(SystemButtonGameTest, AFiringLogsItsSlotAndRoutineAndSetsTheInvalidTime) {
  // Gets one value per frame from frame 0 on, so the index is the input script's frame.
  std::vector<u32> invalid;
  const auto fired = Run("    system_btn_set 1, fire1, 0\n", "5 wheel -1\n", 8,
                         [&](GameTaskData& t, u32) { invalid.push_back(t.ctx.buttons.invalidTime); });
  ASSERT_EQ(fired, (std::vector<Firing>{{5, 1}})) << Show(fired);
  // Guards the reads of elements 4 and 5 below.
  ASSERT_GE(invalid.size(), 6u);
  // Zero in the frame before the wheel turns, and the full value at the end of the frame that
  // fired: the countdown has not yet begun there.
  EXPECT_EQ(invalid[4], 0u);
  EXPECT_EQ(invalid[5], kSystemButtonInvalidMs);
  bool logged = false;
  // rfind with position 0 is a prefix test, so the routine's value after the second bracket is
  // left open.
  for (const std::string& l : advtest::LogUtf8(10)) logged = logged || l.rfind("system btn[1][", 0) == 0;
  EXPECT_TRUE(logged) << advtest::LogShow(10);
}

// ---- the commands, called directly ----------------------------------------------

class SystemButtonCommandTest : public buttontest::ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so this one has to check for
    // it before it goes on.
    if (HasFatalFailure()) return;
    qel::LogClear();
  }
  const SystemButtonSlot& S(u32 n) const { return ctx->systemButtons[n]; }
};

TEST_F(SystemButtonCommandTest, SetBindsTheLabelsOffsetAndTheHeldMask) {
  // The operand 1 becomes a mask of all ones and 0 becomes 0. The second call binds the same slot
  // again and has to overwrite both the routine and the mask of the first.
  ASSERT_EQ(Call("system_btn_set", {5, 3, 1}), 1u);
  EXPECT_EQ(S(5).set, 1u);
  EXPECT_EQ(S(5).enabled, 1u);
  EXPECT_EQ(S(5).heldMask, 0xFFFFFFFFu);
  EXPECT_EQ(S(5).routine, buttontest::LabelOffset(3));
  EXPECT_TRUE(HasLine(10, "system_btn_set  5, 3, 1")) << Lines(10);
  ASSERT_EQ(Call("system_btn_set", {5, 0, 0}), 1u);
  EXPECT_EQ(S(5).routine, 0u) << "label 0: no routine";
  EXPECT_EQ(S(5).heldMask, 0u);
}

TEST_F(SystemButtonCommandTest, ALabelBeyondPointDatBindsNoRoutine) {
  // kLabels + 1 is the first label past the end. The command still returns 1 and marks the slot as
  // set; the routine alone stays 0.
  ASSERT_EQ(Call("system_btn_set", {6, buttontest::kLabels + 1, 0}), 1u);
  EXPECT_EQ(S(6).set, 1u);
  EXPECT_EQ(S(6).routine, 0u);
  EXPECT_FALSE(advtest::LogUtf8(0).empty()) << "the bad label is logged";
}

// A refusal also returns 1, so it can be told from success only by the level 0 line and the
// untouched slots. The trace line is written in both cases.
TEST_F(SystemButtonCommandTest, SlotNumbersOutsideTheSlotsAreRefused) {
  struct Case {
    const char* command;
    std::vector<i64> args;
    const char* trace;
  };
  // 32 is the first number past the slots. 0xFFFF is refused by system_btn_set, although release
  // and enable take it as all slots.
  const Case cases[] = {
      {"system_btn_set", {32, 1, 0}, "system_btn_set  32, 1, 0"},
      {"system_btn_set", {-1, 1, 0}, "system_btn_set  -1, 1, 0"},
      {"system_btn_set", {0xFFFF, 1, 0}, "system_btn_set  65535, 1, 0"},
      {"system_btn_release", {32}, "system_btn_release  32"},
      {"system_btn_release", {-1}, "system_btn_release  -1"},
      {"system_btn_enable", {32, 1}, "system_btn_enable 32, 1"},
      {"system_btn_enable", {-1, 0}, "system_btn_enable -1, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    qel::LogClear();
    // Filled again for each case, with a routine of 7 as the mark, so that a slot changed by one
    // case cannot affect the next.
    for (u32 n = 0; n < kSystemButtonSlots; ++n) ctx->systemButtons[n] = {1, 1, 0, 7};
    // The cases have one, two or three operands. The default branch reads args[2], so a new case
    // with another count needs its own branch.
    switch (c.args.size()) {
      case 1: EXPECT_EQ(Call(c.command, {c.args[0]}), 1u); break;
      case 2: EXPECT_EQ(Call(c.command, {c.args[0], c.args[1]}), 1u); break;
      default: EXPECT_EQ(Call(c.command, {c.args[0], c.args[1], c.args[2]}), 1u); break;
    }
    EXPECT_TRUE(HasLine(10, c.trace)) << Lines(10);
    EXPECT_EQ(advtest::LogUtf8(0).size(), 1u) << "refused with a line: " << Lines(0);
    for (u32 n = 0; n < kSystemButtonSlots; ++n) {
      EXPECT_EQ(S(n).set, 1u);
      EXPECT_EQ(S(n).enabled, 1u);
      EXPECT_EQ(S(n).routine, 7u);
    }
  }
}

// Enable changes only the enabled flag, while release clears set, enabled and routine but not the
// held mask.
TEST_F(SystemButtonCommandTest, AllSlotsAtOnceWith0xFFFF) {
  for (u32 n = 0; n < kSystemButtonSlots; ++n) ctx->systemButtons[n] = {1, 1, 0xFFFFFFFFu, 100};
  ASSERT_EQ(Call("system_btn_enable", {0xFFFF, 0}), 1u);
  for (u32 n = 0; n < kSystemButtonSlots; ++n) {
    EXPECT_EQ(S(n).enabled, 0u) << n;
    EXPECT_EQ(S(n).routine, 100u) << "enable keeps the routine";
  }
  // A single slot number after the 0xFFFF call must touch that slot alone. It also leaves release
  // one enabled slot to switch off.
  ASSERT_EQ(Call("system_btn_enable", {4, 1}), 1u);
  EXPECT_EQ(S(4).enabled, 1u);
  EXPECT_EQ(S(5).enabled, 0u);
  ASSERT_EQ(Call("system_btn_release", {0xFFFF}), 1u);
  for (u32 n = 0; n < kSystemButtonSlots; ++n) {
    EXPECT_EQ(S(n).set, 0u) << n;
    EXPECT_EQ(S(n).enabled, 0u) << n;
    EXPECT_EQ(S(n).routine, 0u) << n;
    EXPECT_EQ(S(n).heldMask, 0xFFFFFFFFu) << "the held mask stays";
  }
  EXPECT_TRUE(HasLine(10, "system_btn_release  65535")) << Lines(10);
}

}  // namespace
