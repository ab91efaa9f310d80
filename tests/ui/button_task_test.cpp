// The button task end to end: an assembled script makes buttons whose
// routines record what ran, and an input script moves the mouse and clicks.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_time.h"
#include "save/snapshot.h"
#include "support/headless_game.h"
#include "support/sound_files.h"
#include "ui/buttons.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;

// Group 0: A (button 1) at x 0..79, B (2) at 100..179, C (3, no click
// routine) at 200..279, D (4) at 300..379; all 40 high at y 0.  Each routine
// records its code: button x 10 + 1 mouse-on, + 2 mouse-off, + 3 click.
// Nothing lies under x 500.
constexpr char kButtons[] =
    "    mov r5, 1\n"
    "    btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    btn_set_ex 0, 1, @\"#FFFF0000\", clickA, onA, offA, 0, 0, 0, 0, 0, 80, 40\n"
    "    btn_set_ex 0, 2, @\"#FF00FF00\", clickB, onB, offB, 0, 100, 0, 0, 0, 80, 40\n"
    "    btn_set_ex 0, 3, @\"#FF0000FF\", 0, onC, offC, 0, 200, 0, 0, 0, 80, 40\n"
    "    btn_set_ex 0, 4, @\"#FFFFFF00\", clickD, onD, offD, 0, 300, 0, 0, 0, 80, 40\n"
    "    run_no_wait\n";
// Calls command 7:0, which the tests bind to YieldHere, in an endless loop. The script thus gives
// each frame back and never runs off its end while the button task does its work.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";
// Builds a routine that appends its code to user memory and returns. r5 is the next free index and
// kButtons starts it at 1, so a first code of 11 lands in user[1] and r5 becomes 2. Script text
// added by a test must leave r5 alone.
std::string Routine(const char* label, int code) {
  return std::string(label) + ":\n    mov user[r5], " + std::to_string(code) + "\n    add r5, 1\n    ret\n";
}
std::string Routines() {
  std::string out;
  const char* names[] = {"A", "B", "C", "D"};
  for (int b = 0; b < 4; ++b) {
    out += Routine((std::string("on") + names[b]).c_str(), 10 * (b + 1) + 1);
    out += Routine((std::string("off") + names[b]).c_str(), 10 * (b + 1) + 2);
    // C (b == 2) gets no click routine; kButtons passes 0 in its place, so a clickC label would
    // never be used.
    if (b != 2) out += Routine((std::string("click") + names[b]).c_str(), 10 * (b + 1) + 3);
  }
  return out;
}

// A recorded code with the frame after which the test first saw it in user memory.
struct Event {
  u32 frame;
  i32 code;
  bool operator==(const Event&) const = default;
};

// Run builds a fresh game from the same box each time, turns the codes its routines record into
// events, and leaves per-frame values in invalid and times for the tests to index.
class ButtonTaskTest : public ::testing::Test {
 protected:
  // The tests search the whole of channel 10 for trace lines, so lines from an earlier test could
  // satisfy them.
  void SetUp() override { qel::LogClear(); }

  // Runs the buttons, `middle` and the idle loop for `frames` frames; the
  // routines' codes with the frame they ran in.
  std::vector<Event> Run(const std::string& input, u32 frames, const std::string& middle = "",
                         std::function<void(GameTaskData&, u32)> before = {},
                         std::function<void(GameTaskData&, u32)> after = {}) {
    // The routines come after the endless idle loop, so the script cannot fall into them; they run
    // only when they are called through a button.
    files = GameFiles::Assemble(std::string(kButtons) + middle + kIdle + Routines());
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      // Calling an empty std::function throws, and most tests pass no hook.
      if (before) before(t, frame);
    };
    std::vector<Event> events;
    game.after = [&](GameTaskData& t, u32 frame) {
      const ScriptMemory& m = t.ctx.memory;
      // user[1] to user[r5 - 1] are filled, and seen is the last index already read. With seen at
      // 1 and r5 at 4, entries 2 and 3 become events of this frame and seen moves to 3.
      for (i32 i = static_cast<i32>(seen) + 1; i < m.registers[5]; ++i) events.push_back({frame, m.UserMemory[i]});
      // The maximum stops seen from falling when r5 is lower, as when r5 is still 0 and r5 - 1
      // gives -1.
      seen = std::max<i32>(static_cast<i32>(seen), m.registers[5] - 1);
      // Grown to the current frame so that the frame number itself is the index; frames without a
      // call of this hook read as 0.
      invalid.resize(frame + 1);
      invalid[frame] = t.ctx.buttons.invalidTime;
      times.resize(frame + 1);
      times[frame] = QeltimeGetTime();
      // Runs last, when this frame's events and values have already been stored.
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(frames));
    return events;
  }
  // nth counts down only on entries whose code matches, so 0 means the first one and 1 the second.
  // Returns 0 when there is no such event, and callers treat frame 0 as not found.
  static u32 FrameOf(const std::vector<Event>& events, i32 code, u32 nth = 0) {
    for (const Event& e : events)
      if (e.code == code && nth-- == 0) return e.frame;
    return 0;
  }
  static std::vector<i32> Codes(const std::vector<Event>& events) {
    std::vector<i32> out;
    for (const Event& e : events) out.push_back(e.code);
    return out;
  }
  // Text for failure messages: code 11 in frame 6 prints as " 11@6".
  static std::string Show(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) out += " " + std::to_string(e.code) + "@" + std::to_string(e.frame);
    return out;
  }

  advtest::Sandbox box;
  GameFiles files;
  // Stays bound for the fixture's lifetime, which covers every game that Run creates.
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  // Highest user memory index already turned into an event. It outlives a single Run.
  u32 seen = 0;
  std::vector<u32> invalid;
  std::vector<u32> times;
};

TEST_F(ButtonTaskTest, MovingFromAToBRunsAsMouseOffThenBsMouseOnInTheNextFrame) {
  const auto events = Run("5 mouse 40 20\n15 mouse 140 20\n", 24);
  ASSERT_EQ(Codes(events), (std::vector<i32>{11, 12, 21})) << Show(events);
  const u32 off = FrameOf(events, 12);
  EXPECT_GT(off, FrameOf(events, 11));
  // A move between buttons takes two frames, because only one of the two routines runs in each.
  EXPECT_EQ(FrameOf(events, 21), off + 1);
  EXPECT_EQ(invalid[off], 0u) << "leaving for another button sets no invalid time";
  EXPECT_EQ(invalid[off + 1], 50u) << "the mouse-on does";
  const auto trace = qel::LogLines(10);
  const auto on =
      std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("on btn[0][1] [", 0) == 0; });
  ASSERT_NE(on, trace.end());
  EXPECT_NE(on->find("/ stack(0)"), std::string::npos) << *on;
}

TEST_F(ButtonTaskTest, AClickRunsTheHoveredMouseOffFirstThenTheClickRoutine) {
  const auto events = Run("5 mouse 140 20\n15 click 140 20\n", 24);
  // Must stop the test when it fails, since the .at() calls below would throw on a shorter list.
  ASSERT_GE(events.size(), 3u) << Show(events);
  // The mouse stays over B, so its mouse-on may follow again.
  EXPECT_EQ(Codes(events).at(0), 21) << Show(events);
  EXPECT_EQ(Codes(events).at(1), 22) << Show(events);
  EXPECT_EQ(Codes(events).at(2), 23) << Show(events);
  // Unlike a move to another button, a click does not spread the two routines over two frames.
  EXPECT_EQ(FrameOf(events, 22), FrameOf(events, 23)) << "in the click's frame";
  const auto trace = qel::LogLines(10);
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& l) { return l.rfind("click btn[0][2] [", 0) == 0; }),
            trace.end());
}

TEST_F(ButtonTaskTest, AClickOnAButtonWithoutAClickRoutineIsSwallowed) {
  // A message waits, and text_force_advance would let it go on in the
  // click's frame: a swallowed click still takes the frame.
  const std::string message =
      "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
      "    text 0x0FFFFFFF, \"Name\", \"Body\", -1\n"
      "    mov r7, 1\n";
  for (const bool onButton : {true, false}) {
    SCOPED_TRACE(onButton ? "on C" : "on nothing");
    // The second game starts again at user[1], so an index kept from the first would hide its
    // first codes.
    seen = 0;
    bool advanced = false;
    const auto events = Run(
        onButton ? "5 mouse 240 20\n15 click 240 20\n" : "5 mouse 240 20\n15 click 500 20\n", 24, message,
        [](GameTaskData& t, u32) {
          // Set before the task runs, in the very frame of the click, so the message would go on
          // at once unless the task keeps that frame for itself.
          if ((QelInputGetKeyPush() & kQelKeyClick) != 0) t.ctx.text.forceAdvance = 1;
        },
        [&](GameTaskData& t, u32) { advanced = advanced || t.ctx.memory.registers[7] == 1; });
    if (onButton) {
      EXPECT_EQ(Codes(events), std::vector<i32>{31}) << "no mouse-off either:" << Show(events);
      EXPECT_FALSE(advanced) << "the task took the click's frame";
    } else {
      // x 500 is off every button, so the pointer leaves C, whose mouse-off 32 runs, and the click
      // is free to advance the message.
      EXPECT_EQ(Codes(events), (std::vector<i32>{31, 32})) << Show(events);
      EXPECT_TRUE(advanced);
    }
  }
}

TEST_F(ButtonTaskTest, EmptySpaceOrADisabledButtonEndsTheHover) {
  const auto events =
      Run("5 mouse 40 20\n15 mouse 500 20\n25 mouse 40 20\n35 mouse 340 20\n", 44, "", [](GameTaskData& t, u32 frame) {
        // Sets the slot's flag directly, without btn_enable, long before the mouse reaches D in
        // frame 35. The flag has to be enough to keep D from being hovered.
        if (frame == 3) t.ctx.buttons.groups[0].buttons[4].flags |= kButtonDisabled;
      });
  // The second 12 comes from moving onto D: a disabled button counts as empty space, so A still
  // loses its hover.
  EXPECT_EQ(Codes(events), (std::vector<i32>{11, 12, 11, 12})) << "D is never hovered:" << Show(events);
  const u32 toEmpty = FrameOf(events, 12);
  EXPECT_EQ(invalid[toEmpty], 50u) << "a mouse-off to nothing sets 50 ms";
}

TEST_F(ButtonTaskTest, TheInvalidGateHoldsEveryButtonUntilItIsCleared) {
  const auto events = Run("5 mouse 40 20\n", 40, "", [](GameTaskData& t, u32 frame) {
    // The largest u32, so the wait cannot run out within the 40 frames and only the reset in frame
    // 30 can end it.
    if (frame == 3) t.ctx.buttons.invalidTime = 0xFFFFFFFFu;
    if (frame == 30) t.ctx.buttons.invalidTime = 0;
  });
  ASSERT_EQ(Codes(events), std::vector<i32>{11}) << Show(events);
  // The hook clears the gate before the task runs, so the waiting mouse-on fires in that same
  // frame.
  EXPECT_EQ(FrameOf(events, 11), 30u);
}

TEST_F(ButtonTaskTest, ATimedLockEndsByItselfAndTheGroupReactsTheFrameAfter) {
  u32 lockStart = 0;
  const auto events = Run("3 mouse 40 20\n", 60, "    btn_lock 0, 500\n", {}, [&](GameTaskData& t, u32) {
    // Keeps the first start time seen, whatever the field holds once the lock has ended.
    if (lockStart == 0) lockStart = t.ctx.buttons.groups[0].lockStart;
  });
  ASSERT_EQ(Codes(events), std::vector<i32>{11}) << Show(events);
  // Without a recorded start the differences below would mean nothing.
  ASSERT_NE(lockStart, 0u);
  const u32 on = FrameOf(events, 11);
  // If the mouse-on ran in frame 33, the clock had passed 500 ms after frame 32 but not yet after
  // frame 31. The lock therefore ended during frame 32, and the group reacted one frame later.
  EXPECT_GE(times[on - 1] - lockStart, 500u) << "the lock ended in the frame before";
  EXPECT_LT(times[on - 2] - lockStart, 500u);
}

TEST_F(ButtonTaskTest, WhileSkippingRoutinesRunInConsecutiveFrames) {
  bool skipping = false;
  const auto events =
      Run("5 mouse 40 20\n6 mouse 500 20\n7 mouse 40 20\n8 mouse 500 20\n", 14, "", [&](GameTaskData& t, u32) {
        // Set again before every frame, and skipping records that AdvSkipIs agreed at least once;
        // otherwise the test could pass without any skipping.
        t.ctx.flags.skipMode = 1;
        skipping = skipping || AdvSkipIs(t.ctx) != 0;
      });
  ASSERT_TRUE(skipping);
  ASSERT_EQ(Codes(events), (std::vector<i32>{11, 12, 11, 12})) << Show(events);
  // The 50 ms that a mouse-on or a mouse-off to nothing sets elsewhere must not hold back the next
  // routine here.
  for (u32 i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].frame, events[i - 1].frame + 1) << Show(events);
}

// A is hovered from about frame 5, the snapshot and first picture are taken in frame 15, the load
// happens before frame 20 runs, the groups are read in frame 21 and the second picture is taken in
// frame 35.
TEST_F(ButtonTaskTest, ASnapshotBringsGroupsZeroToThreeBackWithTheHoveredLook) {
  // Groups 1 and 3 have a button each, and group 4 one that is never shown
  // (it would be missing from the screen after the load).
  const std::string more =
      "    btn_init 1, 0x0FFFFFFF, 0x0FFFFFFF\n"
      "    btn_set_ex 1, 7, @\"#FF808080\", 0, 0, 0, 0, 0, 100, 0, 0, 80, 40\n"
      "    btn_init 3, 0x0FFFFFFF, 0x0FFFFFFF\n"
      "    btn_set_ex 3, 0, @\"#FF404040\", 0, 0, 0, 0, 100, 100, 0, 0, 80, 40\n"
      "    run_no_wait\n"
      "    btn_init 4, 0x0FFFFFFF, 0x0FFFFFFF\n"
      "    btn_set_ex 4, 0, @\"#FFC0C0C0\", 0, 0, 0, 0, 200, 100, 0, 0, 80, 40\n";
  qel::Frame saved, loaded;
  bool resumed = false;
  std::vector<u32> groupsAfter;
  const auto events = Run(
      "5 mouse 40 20\n", 40, more,
      [&](GameTaskData& t, u32 frame) {
        if (frame == 20) resumed = AdvSnapshotResume(t.ctx);
      },
      [&](GameTaskData& t, u32 frame) {
        GameContext& c = t.ctx;
        if (frame == 15) {
          // The saved picture has to show a hovered button, or the comparison would not test that
          // look. A failed ASSERT inside this lambda leaves only the hook, not the whole test.
          ASSERT_NE(c.buttons.groups[0].hovered, nullptr);
          // The address of the idle label in the loaded script, so the game resumes in the loop
          // and does not run the button setup again. That way the groups can only come from the
          // snapshot.
          c.save.resumePc = c.run.base + files.labels.at("idle");
          c.save.afterLoadLabel = -1;
          c.save.position = 0;
          AdvSnapshotWrite(c);
          saved = qel::CaptureFrame();
        }
        if (frame == 21)
          for (const ButtonGroup& g : c.buttons.groups) groupsAfter.push_back(g.initialised);
        if (frame == 35) loaded = qel::CaptureFrame();
      });
  ASSERT_TRUE(resumed) << advtest::LogUtf8(10).back();
  // One flag for each of the 16 groups, in order. Group 2 was never initialised, while group 4 was
  // and must still come back as 0.
  EXPECT_EQ(groupsAfter, (std::vector<u32>{1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "group 4 is not saved";
  EXPECT_NE(FrameOf(events, 11), 0u) << Show(events);
  ASSERT_EQ(saved.width, loaded.width);
  EXPECT_TRUE(saved.rgba == loaded.rgba) << "the screen after the load is the screen that was saved";
}

TEST(ButtonSoundTest, AGroupsSoundsLiveWithTheGroup) {
  qel::LogClear();
  advtest::Sandbox box;
  box.writeGameFile("click.wav", advtest::WavBytes());
  box.writeGameFile("tick.wav", advtest::WavBytes({.ms = 50}));
  // The call between the two halves ends a frame, so the load of group 2 and its release fall in
  // different frames and can be counted separately.
  advtest::WriteGame(box, GameFiles::Assemble("    btn_init 2, @\"click\", @\"tick\"\n"
                                              "    call 0x00070000\n"
                                              "    btn_uninit 2\n"
                                              "    btn_init 3, @\"click\", 0x0FFFFFFF\n"
                                              "idle:\n"
                                              "    call 0x00070000\n"
                                              "    jmp idle\n"));
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  HeadlessGame game(box);
  std::vector<std::size_t> live;
  // One count is added after each frame, so live is indexed by the number of frames run so far.
  game.after = [&](GameTaskData&, u32) { live.push_back(qel::SoundLiveHandles(5).size()); };
  const advtest::GameRun run = game.Run(5);
  ASSERT_GE(live.size(), 3u);
  EXPECT_EQ(live[1], 2u) << "btn_init loads both";
  // Two handles go and one comes in the same frame: group 3 has a sound only for its first
  // argument, as 0x0FFFFFFF stands for none.
  EXPECT_EQ(live[2], 1u) << "btn_uninit frees them; the next group has one";
  // The script never releases group 3 itself, so a cleared flag here must come from the shutdown
  // of the game.
  EXPECT_EQ(run.last->ctx.buttons.groups[3].initialised, 0u) << "the end releases every group";
}

}  // namespace
