// Input: the per-frame snapshot fed by an input script, clearing, cancel
// masks, key repeat, touch settings, and the script parser's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "qel_test_tasks.h"
#include "support/sandbox.h"

namespace {

using qel::InputSnapshot;
using qeltest::QelSession;
using qeltest::Spawn;

// Feeds a session with an input script from a sandbox file and watches the result from inside a
// task, where game code reads its input.
class InputTest : public QelSession {
 protected:
  // Runs `frames` frames with the script and returns what a task saw each frame.
  std::vector<InputSnapshot> Record(const std::string& script, int frames) {
    path_ = box_.writeGameFile("input.txt", script);
    // params keeps a bare pointer, so the text lives in the member path_, which outlasts the run.
    // A local string in a helper would be gone too early.
    params.inputScript = path_.c_str();
    params.maxFrames = frames;
    std::vector<InputSnapshot> seen;
    Run([&] {
      // The task reads once per frame, so the index in seen is the frame number, starting at 0.
      Spawn({.exec = [&] { seen.push_back(qel::InputRead()); }});
      return 1u;
    });
    // Ends the session so that a test can call Record again and start from a fresh state.
    QelUninit();
    return seen;
  }

  advtest::Sandbox box_;
  std::string path_;
};

constexpr u32 kEnter = kQelKeyReturn;
constexpr u32 kClick = kQelKeyClick;

// Builds an expected snapshot in which onEx equals on; a test where the two differ sets onEx
// afterwards. The default position -1, -1 is what a snapshot holds while there is no cursor
// position.
InputSnapshot Snap(u32 push, u32 pull, u32 on, u32 keyEx = 0, u32 wheel = 0, i32 x = -1, i32 y = -1) {
  return {.push = push, .pull = pull, .on = on, .onEx = on, .keyEx = keyEx, .wheel = wheel, .mouseX = x, .mouseY = y};
}

// Snapshots are compared as text so that a failure prints the fields by name. The longest text is
// 42 characters of labels, 48 of hex digits and 23 for the position, 113 in all, and fits the
// buffer.
std::string Show(const InputSnapshot& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "push %X pull %X on %X onEx %X keyEx %X wheel %X mouse %d,%d", s.push, s.pull,
                s.on, s.onEx, s.keyEx, s.wheel, s.mouseX, s.mouseY);
  return buf;
}

// ---- the snapshot over a script ------------------------------------------------

TEST_F(InputTest, PushPullAndOnFollowPressHoldAndRelease) {
  // A number with + counts from the frame of the line before: +2 after frame 4 is frame 6, where
  // its 2 notches and the -1 of the next line add up to 1. The line at 11 releases ctrl by its bit
  // mask instead of its name, and one line ends in \r\n to show that this is accepted.
  const std::string script =
      "# press, hold, release\n"
      "1 down enter\n"
      "3 up ENTER\n"
      "4 click 100 200        # moves, then presses; released at 5\n"
      "+2 wheel 2\n"
      "6 wheel -1\n"
      "7 wheel -1\n"
      "8 windowmode\n"
      "9 down ctrl\n"
      "9 press space\n"
      "11 up 0x8\n"
      "12 mouse out\n"
      "13 down f1 rclick\r\n"
      "13 up f1\n"
      "14 down f1\n"
      "14 down f1            # already down: no second push\n"
      "15 up rclick f1\n";
  // The index is the frame number. push and pull last one frame, while on lasts from press to
  // release. The mouse position stays from frame 4 until the script moves it out at 12. A key that
  // goes down and up within one frame shows in push and pull but not in on, as F1 does in frame
  // 13.
  const std::vector<InputSnapshot> want = {
      Snap(0, 0, 0),                                // 0
      Snap(kEnter, 0, kEnter),                      // 1
      Snap(0, 0, kEnter),                           // 2: held
      Snap(0, kEnter, 0),                           // 3
      Snap(kClick, 0, kClick, 0, 0, 100, 200),      // 4
      Snap(0, kClick, 0, 0, 0, 100, 200),           // 5: the click's release
      Snap(0, 0, 0, 0, 1, 100, 200),                // 6: +2 and -1 in one frame
      Snap(0, 0, 0, 0, 0xFFFF, 100, 200),           // 7: -1 in the low 16 bits
      Snap(0, 0, 0, kQelKeyExWindowMode, 0, 100, 200),
      Snap(kQelKeyCtrl | kQelKeySpace, 0, kQelKeyCtrl | kQelKeySpace, 0, 0, 100, 200),  // 9
      Snap(0, kQelKeySpace, kQelKeyCtrl, 0, 0, 100, 200),                               // 10
      Snap(0, kQelKeyCtrl, 0, 0, 0, 100, 200),                                          // 11
      Snap(0, 0, 0),                                                                    // 12: mouse out
      Snap(kQelKeyF1 | kQelKeyRClick, kQelKeyF1, kQelKeyRClick),  // 13: F1 down and up in one frame
      Snap(kQelKeyF1, 0, kQelKeyF1 | kQelKeyRClick),               // 14
      Snap(0, kQelKeyF1 | kQelKeyRClick, 0),                       // 15
      Snap(0, 0, 0),                                               // 16
  };
  // Runs as many frames as there are expected snapshots, so the last one, frame 16, checks that
  // nothing lingers after the script's end.
  std::vector<InputSnapshot> seen = Record(script, static_cast<int>(want.size()));
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Show(seen[i]), Show(want[i])) << "frame " << i;
  }
}

TEST_F(InputTest, TheGettersAnswerTheSnapshotAndRepeatedReadsAgree) {
  path_ = box_.writeGameFile("input.txt", "2 down ctrl\n2 click 7 9\n2 wheel 3\n2 windowmode\n");
  params.inputScript = path_.c_str();
  params.maxFrames = 3;
  std::vector<std::string> seen;
  Run([&] {
    Spawn({.exec = [&] {
      // All script lines are at frame 2, the last of the three frames, so the other frames are
      // skipped.
      if (qel::FrameNumber() != 2) return;
      // Reads twice through the getters and then once as a whole: reading must not use up push,
      // wheel or keyEx.
      for (int i = 0; i < 2; ++i) {
        seen.push_back(Show({.push = QelInputGetKeyPush(), .pull = QelInputGetKeyPull(), .on = QelInputGetKeyOn(),
                             .onEx = QelInputGetKeyOnEx(), .keyEx = QelInputGetKeyEx(),
                             .wheel = QelInputGetWheel(), .mouseX = QelInputGetMouseX(),
                             .mouseY = QelInputGetMouseY()}));
      }
      seen.push_back(Show(qel::InputRead()));
    }});
    return 1u;
  });
  // The 8 is the keyEx bit that the windowmode line sets. The click also moves the mouse to 7, 9.
  const std::string want = Show(Snap(kQelKeyCtrl | kClick, 0, kQelKeyCtrl | kClick, 8, 3, 7, 9));
  EXPECT_EQ(seen, (std::vector<std::string>{want, want, want}));
}

TEST_F(InputTest, TwoRunsOfTheSameScriptSeeTheSameInput) {
  // Space is held for 100 frames, about 1667 ms, well past the 500 ms delay before a held key
  // repeats.
  std::vector<std::pair<int, std::string>> lines = {{50, "down space"}, {150, "up space"}};  // long enough to repeat
  for (int f = 0; f < 200; f += 7) {
    lines.emplace_back(f, f % 2 ? "press esc" : "click " + std::to_string(f) + " 3");
    // f % 5 - 2 runs from -2 to 2. The parser refuses a wheel count of 0, so 1 takes its place.
    lines.emplace_back(f + 3, "wheel " + std::to_string(f % 5 - 2 == 0 ? 1 : f % 5 - 2));
  }
  // The parser refuses a frame that is lower than an earlier one, so the lines must be sorted. The
  // stable sort keeps lines of the same frame in the order they were added, which keeps the script
  // fixed.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string script;
  for (const auto& [f, line] : lines) script += std::to_string(f) + " " + line + "\n";
  std::vector<InputSnapshot> first = Record(script, 210);
  std::vector<InputSnapshot> second = Record(script, 210);
  ASSERT_EQ(first.size(), 210u);
  EXPECT_TRUE(first == second);
  int pushes = 0;
  // The first push is the press itself, so a count above 1 needs at least one repeat.
  for (const InputSnapshot& s : first) pushes += (s.push & kQelKeySpace) != 0;
  EXPECT_GT(pushes, 1) << "the held key repeated";
}

TEST_F(InputTest, WithoutAScriptThereIsNoInput) {
  params.maxFrames = 3;
  std::vector<InputSnapshot> seen;
  Run([&] {
    Spawn({.exec = [&] { seen.push_back(qel::InputRead()); }});
    return 1u;
  });
  // Nothing is pressed and the mouse has no position, so it reads -1, -1 in all three frames.
  EXPECT_EQ(seen, std::vector<InputSnapshot>(3, Snap(0, 0, 0)));
}

// ---- moving the cursor ---------------------------------------------------------------

TEST_F(InputTest, CursorSetPosMovesTheMouseFromTheNextFrameUntilThePlayerMovesIt) {
  path_ = box_.writeGameFile("input.txt", "1 mouse 10 20\n5 mouse 30 40\n9 mouse out\n");
  params.inputScript = path_.c_str();
  params.maxFrames = 12;
  std::vector<std::pair<i32, i32>> seen;
  Run([&] {
    Spawn({.exec = [&] {
      const u64 frame = qel::FrameNumber();
      // The position is read before the cursor is set, so each entry shows what the frame began
      // with. The call in frame 2 appears in entry 3.
      seen.emplace_back(QelInputGetMouseX(), QelInputGetMouseY());
      if (frame == 2) QelCursorSetPos(100, 200);
      if (frame == 4) QelCursorSetPos(300, 400);  // the player's move in the next frame wins
      // The result is 799, 0: x is limited to the last column of the screen and y to the first
      // row.
      if (frame == 6) QelCursorSetPos(5000, -7);  // kept on the screen
      if (frame == 10) {
        // The mouse left the window in frame 9, but a set position brings it back: frame 11 reads
        // 2, 3.
        QelCursorSetPos(1, 1);
        QelCursorSetPos(2, 3);  // the last one counts
      }
    }});
    return 1u;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<i32, i32>>{{-1, -1},
                                                    {10, 20},
                                                    {10, 20},
                                                    {100, 200},
                                                    {100, 200},
                                                    {30, 40},
                                                    {30, 40},
                                                    {799, 0},
                                                    {799, 0},
                                                    {-1, -1},
                                                    {-1, -1},
                                                    {2, 3}}));
}

TEST_F(InputTest, CursorSetPosFromTheWorkProcessMovesTheMouseToo) {
  params.maxFrames = 8;
  std::vector<std::pair<i32, i32>> seen;
  Run([&] {
    Spawn({.exec = [&] {
      seen.emplace_back(QelInputGetMouseX(), QelInputGetMouseY());
      if (qel::FrameNumber() == 1) {
        // Attached in frame 1, with the call made by the work process and not by the task. The
        // test fixes no exact frame for the move, only that it has arrived by the last of the 8
        // frames.
        QelAttachWorkProcess([](void*) { QelCursorSetPos(50, 60); }, nullptr);
      }
    }});
    return 1u;
  });
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.front(), std::make_pair(-1, -1));
  EXPECT_EQ(seen.back(), std::make_pair(50, 60));
}

// ---- clearing and cancelling ------------------------------------------------------

TEST_F(InputTest, InputClearZeroesTheRestOfTheFrameOnly) {
  path_ = box_.writeGameFile("input.txt", "1 down enter ctrl\n1 wheel 1\n1 windowmode\n1 mouse 5 6\n");
  params.inputScript = path_.c_str();
  params.maxFrames = 3;
  std::vector<std::string> log;
  Run([&] {
    Spawn({.exec = [&] {
            if (qel::FrameNumber() == 0) return;
            log.push_back("before " + Show(qel::InputRead()));
            // Called in frame 1 only, between two reads of the same task, so the log shows the
            // state just before and just after it.
            if (qel::FrameNumber() == 1) QelInputClear();
            log.push_back("after " + Show(qel::InputRead()));
          }},
          1);
    // The second task logs after the first one in each frame, so it shows whether the clear holds
    // for others as well.
    Spawn({.exec = [&] {
            if (qel::FrameNumber() != 0) log.push_back("later task " + Show(qel::InputRead()));
          }},
          2);
    return 1u;
  });
  const u32 held = kEnter | kQelKeyCtrl;
  // The clear zeroes push, pull, on, keyEx and wheel. The mouse position stays, and onEx still
  // names the held keys, so it has to be set apart from on here.
  InputSnapshot cleared = Snap(0, 0, 0, 0, 0, 5, 6);
  cleared.onEx = held;
  EXPECT_EQ(log, (std::vector<std::string>{
                     "before " + Show(Snap(held, 0, held, 8, 1, 5, 6)),
                     "after " + Show(cleared),
                     "later task " + Show(cleared),
                     // Next frame: still held, nothing new pushed.
                     "before " + Show(Snap(0, 0, held, 0, 0, 5, 6)),
                     "after " + Show(Snap(0, 0, held, 0, 0, 5, 6)),
                     "later task " + Show(Snap(0, 0, held, 0, 0, 5, 6)),
                 }));
}

TEST_F(InputTest, KeyCancelRemovesOnlyItsBitsUntilTheNextCall) {
  path_ = box_.writeGameFile("input.txt", "1 down ctrl enter\n1 windowmode\n1 keyex 0x10\n2 up ctrl enter\n");
  params.inputScript = path_.c_str();
  params.maxFrames = 3;
  std::vector<std::string> log;
  Run([&] {
    Spawn({.exec = [&] {
      u64 f = qel::FrameNumber();
      if (f == 1) {
        // The script makes keyEx 0x18 in this frame, 8 from windowmode and 0x10 from keyex;
        // without the cancelled bit 0x10 remains. Ctrl disappears from push, on and onEx, and
        // enter stays.
        QelInputKeyCancel(kQelKeyCtrl, kQelKeyExWindowMode);
        log.push_back(Show(qel::InputRead()));
      }
      if (f == 2) {
        log.push_back(Show(qel::InputRead()));  // still in force in the next frame
        // A call with zeros replaces both masks. The release of ctrl, hidden a moment ago, is
        // visible in the same frame, so the masks act on what is read and do not erase the
        // snapshot.
        QelInputKeyCancel(0, 0);
        log.push_back(Show(qel::InputRead()));
      }
    }});
    return 1u;
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     Show(Snap(kEnter, 0, kEnter, 0x10)),
                     Show(Snap(0, kEnter, 0)),
                     Show(Snap(0, kEnter | kQelKeyCtrl, 0)),
                 }));
}

// ---- key repeat ---------------------------------------------------------------------

struct RepeatCase {
  // Also becomes the test's name, and googletest accepts only letters, digits and underscores
  // there.
  const char* name;
  const char* script;
  int repeatClearFrame;  // -1: none
  // The frames in which push is not 0, the first press included.
  std::vector<int> pushFrames;
};

// InputTest already brings googletest's Test base, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KeyRepeatTest : public InputTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(KeyRepeatTest, HeldKeysPulseAfterTheDelay) {
  // Frame n starts at floor(n * 1000 / 60) ms: frame 1 at 16 ms, the first
  // pulse at 516 ms or later (frame 31), then every 50 ms.
  const RepeatCase& c = GetParam();
  path_ = box_.writeGameFile("input.txt", c.script);
  params.inputScript = path_.c_str();
  // Frames 0 to 60. A key held from frame 1 pulses last at 58, since the next pulse would fall in
  // frame 61.
  params.maxFrames = 61;
  std::vector<int> pushes;
  Run([&] {
    Spawn({.exec = [&] {
      int f = static_cast<int>(qel::FrameNumber());
      if (QelInputGetKeyPush() != 0) pushes.push_back(f);
      // The repeat is restarted after this frame's push was noted. Frame numbers start at 0, so -1
      // matches no frame.
      if (f == c.repeatClearFrame) QelInputKeyRepeatClear();
    }});
    return 1u;
  });
  EXPECT_EQ(pushes, c.pushFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyRepeatTest,
    ::testing::Values(RepeatCase{"Held", "1 down enter\n", -1, {1, 31, 34, 37, 40, 43, 46, 49, 52, 55, 58}},
                      // Restarted at frame 20 (333 ms): the next pulse at 833 ms, frame 50.
                      RepeatCase{"RestartedByRepeatClear", "1 down enter\n", 20, {1, 50, 53, 56, 59}},
                      RepeatCase{"ReleasedBeforeTheDelay", "1 down enter\n25 up enter\n", -1, {1}},
                      // The last key pressed repeats, from its own press.
                      RepeatCase{"TheLastKeyPressed", "1 down enter\n20 down down\n", -1, {1, 20, 50, 53, 56, 59}},
                      RepeatCase{"ModifiersAndButtonsDoNot", "1 down ctrl\n1 down click\n1 down esc f1\n", -1, {1}}),
    [](const ::testing::TestParamInfo<RepeatCase>& p) { return std::string(p.param.name); });

// ---- touch and gestures ----------------------------------------------------------------

void GestureA(const GESTUREINFO*) {}

// The settings are changed in even frames and the taps come in odd ones, so each change is in
// force before the next tap. The three taps give the tap key alone, then tap and click together in
// touch mode 1, then nothing once touch is disabled.
TEST_F(InputTest, TouchSettingsShapeTapsAndTheGestureCallbackIsKept) {
  path_ = box_.writeGameFile("input.txt", "1 press tap\n3 press tap\n5 press tap\n");
  params.inputScript = path_.c_str();
  params.maxFrames = 6;
  std::vector<u32> pushes;
  // Starts as TRUE, so the FALSE checked below can only come from the call in the task.
  BOOL touch = TRUE;
  Run([&] {
    QelSetGesture(GestureA);
    Spawn({.exec = [&] {
      u64 f = qel::FrameNumber();
      touch = QelIsTouch();
      if (f % 2 == 1) pushes.push_back(QelInputGetKeyPush());
      if (f == 2) QelTouchMode(1);
      if (f == 4) QelTouchEnable(0);
    }});
    return 1u;
  });
  EXPECT_EQ(touch, FALSE) << "headless has no touch device";
  EXPECT_EQ(pushes, (std::vector<u32>{kQelKeyTap, kQelKeyTap | kClick, 0}));
  // Disabling touch in frame 4 leaves the mode as it was set in frame 2.
  EXPECT_EQ(QelIsTouchMode(), 1u);
  // The callback outlasts the run and is dropped only by QelUninit, which also resets the mode.
  EXPECT_EQ(qel::InputGestureCallback(), &GestureA);
  QelUninit();
  EXPECT_EQ(QelIsTouchMode(), 0u) << "back to the defaults";
  EXPECT_EQ(qel::InputGestureCallback(), nullptr);
}

// ---- readers on other threads ------------------------------------------------------------

// The work process reads while the frame thread publishes.  Run under the
// thread sanitizer too: a word read without ordering is reported there.
TEST(InputSnapshotTest, AReaderNeverSeesHalfOfOneFrameAndHalfOfAnother) {
  // Starts from a known state, as this test has no session around it. The state is shared, so it
  // is reset again at the end for the tests that follow.
  qel::InputReset();
  qel::InputFrame f;
  f.mouseX = f.mouseY = 0;  // every word equal from the first read on
  // Publishes a snapshot of zeros before the reader starts. Otherwise the first read could find
  // the mouse at -1 beside zero keys and count as torn.
  qel::InputSample(f, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<u64> reads{0};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      // The writer gives these fields one value per frame, so two different values in one read
      // mean that it mixed two frames. The wheel is left out because the test does not set it.
      InputSnapshot s = qel::InputRead();
      u32 v = s.push;
      if (s.pull != v || s.on != v || s.onEx != v || s.keyEx != v || static_cast<u32>(s.mouseX) != v ||
          static_cast<u32>(s.mouseY) != v) {
        torn.fetch_add(1);
      }
      // Counted so that the writer keeps going until at least 1000 reads have happened, even if
      // the reader thread starts late.
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Values with no repeat key, so push is exactly the bits that went down.
  for (u32 n = 1; n <= 100000 || reads.load() < 1000; ++n) {
    // The multiplication spreads n over the bits, so successive values differ in many places. Keys
    // that repeat would add pushes of their own, and the push of a tap depends on the touch
    // settings, so both are masked out. Without the top bit the value also fits the signed mouse
    // fields.
    u32 v = (n * 0x9E3779B1u) & ~kQelKeyRepeatMask & ~kQelKeyTap & 0x7FFFFFFF;
    f.keyDown = f.keyUp = f.keyHeld = f.keyEx = v;
    f.mouseX = f.mouseY = static_cast<i32>(v);
    qel::InputSample(f, 0);
  }
  // The thread must be joined before it is destroyed, and before the reset, which would otherwise
  // change the state under a running reader.
  stop = true;
  reader.join();
  qel::InputReset();
  EXPECT_EQ(torn.load(), 0);
}

// ---- the script parser -------------------------------------------------------------------

struct BadScript {
  // A script and the exact text of the error it must produce, line number included.
  const char* script;
  const char* error;
};

class InputScriptErrorTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(InputScriptErrorTest, NamesTheLineAndWhatIsWrong) {
  // Starts with one event, so that the check for an empty list proves that a failed parse clears
  // it.
  std::vector<qel::InputEvent> events(1);
  std::string error;
  EXPECT_FALSE(qel::ParseInputScript(GetParam().script, events, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputScriptErrorTest,
    ::testing::Values(
        BadScript{"x down enter", "line 1: 'x' is not a frame number"},
        BadScript{"-1 down enter", "line 1: '-1' is not a frame number"},
        BadScript{"99999999999999999999 down enter", "line 1: '99999999999999999999' is not a frame number"},
        BadScript{"5 down enter\n3 up enter", "line 2: frame 3 comes before frame 5 of an earlier line"},
        BadScript{"# comment\r\n\r\n  7\r\n", "line 3: no action after the frame"},
        BadScript{"5 jump", "line 1: unknown action 'jump'"},
        BadScript{"5 down", "line 1: 'down' needs a key"},
        BadScript{"5 press", "line 1: 'press' needs a key"},
        BadScript{"5 down enter shift", "line 1: unknown key 'shift'"},
        BadScript{"5 up 0x0", "line 1: unknown key '0x0'"},
        BadScript{"5 up 0x1FFFFFFFF", "line 1: unknown key '0x1FFFFFFFF'"},
        BadScript{"5 up 12", "line 1: unknown key '12'"},
        BadScript{"5 click 10", "line 1: 'click' takes no position or X Y"},
        BadScript{"5 rclick 10 y", "line 1: '10 y' is not a position"},
        BadScript{"5 mouse 10", "line 1: 'mouse' needs X Y or 'out'"},
        BadScript{"5 mouse -1 10", "line 1: '-1 10' is not a position"},
        BadScript{"5 wheel 0", "line 1: 'wheel' needs a count of notches from -32768 to 32767, not 0"},
        BadScript{"5 wheel 40000", "line 1: 'wheel' needs a count of notches from -32768 to 32767, not 0"},
        BadScript{"5 wheel up", "line 1: 'wheel' needs a count of notches from -32768 to 32767, not 0"},
        BadScript{"5 windowmode now", "line 1: 'windowmode' takes no arguments"},
        BadScript{"5 keyex 8", "line 1: 'keyex' needs one hex bit mask such as 0x8"}));

TEST(InputScriptTest, APressReleasesOneFrameOnInScriptOrder) {
  std::vector<qel::InputEvent> events;
  std::string error;
  // The script begins with a UTF-8 byte order mark, which the parser skips. The literal is split
  // after it because the digits 10 would otherwise be read as part of the hex escape. Click with a
  // capital letter is accepted, as action names ignore case.
  ASSERT_TRUE(qel::ParseInputScript("\xEF\xBB\xBF" "10 press enter space\n10 down ctrl\n+1 Click\n", events, error))
      << error;
  using K = qel::InputEvent::Kind;
  std::vector<std::string> got;
  for (const auto& e : events) {
    // The bits are printed in decimal: 6 is enter and space together, 8 is ctrl, and 8388608 is
    // 0x800000, the click.
    got.push_back(std::to_string(e.frame) + (e.kind == K::KeyDown ? " down " : " up ") + std::to_string(e.bits) +
                  " line " + std::to_string(e.line));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"10 down 6 line 1", "10 down 8 line 2", "11 up 6 line 1",
                                           "11 down 8388608 line 3", "12 up 8388608 line 3"}));
}

TEST_F(InputTest, ABadScriptFailsQelInitSayingWhy) {
  path_ = box_.writeGameFile("bad.txt", "1 down enter\n\n2 squeeze enter\n");
  params.inputScript = path_.c_str();
  EXPECT_FALSE(QelInit(&params));
  EXPECT_EQ(qeltest::ErrorsContaining("QelInit: input script " + path_ + ": line 3: unknown action 'squeeze'"), 1);

  const std::string missing = box_.game() + "/missing.txt";
  params.inputScript = missing.c_str();
  EXPECT_FALSE(QelInit(&params));
  EXPECT_EQ(qeltest::ErrorsContaining("QelInit: cannot read the input script " + missing), 1);
  // A path that exists but cannot be read as a file must fail like a missing one.
  params.inputScript = box_.game().c_str();  // a folder
  EXPECT_FALSE(QelInit(&params));
  // The shorter text also matches the message about the missing file, so the count is 2.
  EXPECT_EQ(qeltest::ErrorsContaining("QelInit: cannot read the input script"), 2);
}

}  // namespace
