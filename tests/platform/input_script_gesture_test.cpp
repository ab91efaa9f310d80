// Gesture lines of an input script: what each builds, and the lines refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/backend.h"

namespace {

// Feeds gesture lines to the script parser, applies the resulting events to an input frame and
// checks the GESTUREINFO record that comes out. A table covers good lines; two further tests cover
// the lines refused and the number of gestures one frame can hold. Parsing and applying are
// separate steps: the parser reports bad lines, while the frame limits how many gestures are kept.
struct GestureLine {
  const char* line;
  u32 id;
  i32 x, y;
  u64 arguments;
};

class InputGestureLineTest : public ::testing::TestWithParam<GestureLine> {};

TEST_P(InputGestureLineTest, BuildsTheRecord) {
  const GestureLine& c = GetParam();
  std::vector<qel::InputEvent> events;
  std::string error;
  // The press line gives "+3" something to count from: 4 + 3 = 7, the frame that the absolute
  // cases name outright.
  ASSERT_TRUE(qel::ParseInputScript(std::string("4 press enter\n") + c.line + "\n", events, error)) << error;
  qel::InputFrame frame;
  for (const qel::InputEvent& e : events) {
    // The press on frame 4 is left out. A gesture filed under a wrong frame would be left out too,
    // and the count below would be 0.
    if (e.frame == 7) qel::ApplyInputEvent(e, frame);
  }
  ASSERT_EQ(frame.gestureCount, 1u);
  const GESTUREINFO& g = frame.gestures[0];
  EXPECT_EQ(g.cbSize, 48u);
  EXPECT_EQ(g.dwID, c.id);
  EXPECT_EQ(g.ptsLocation.x, c.x);
  EXPECT_EQ(g.ptsLocation.y, c.y);
  EXPECT_EQ(g.ullArguments, c.arguments);
  EXPECT_EQ(g.dwSequenceID, 1u) << "the script's first gesture";
  EXPECT_EQ(g.cbExtraArgs, 0u);
}

// A gesture is given by name in either case or by number. The coordinates reach both ends of the
// signed 16-bit range, and the arguments, 0 if absent, go up to the full 64 bits in hex or
// decimal.
INSTANTIATE_TEST_SUITE_P(
    Lines, InputGestureLineTest,
    ::testing::Values(GestureLine{"7 gesture pan 10 20", GID_PAN, 10, 20, 0},
                      GestureLine{"7 gesture ZOOM -1920 5 300", GID_ZOOM, -1920, 5, 300},
                      GestureLine{"+3 gesture 7 32767 -32768 0xFFFFFFFFFFFFFFFF", GID_PRESSANDTAP, 32767, -32768,
                                  ~u64{0}},
                      GestureLine{"7 gesture twofingertap 0 0 18446744073709551615", GID_TWOFINGERTAP, 0, 0, ~u64{0}},
                      GestureLine{"7 gesture rotate 1 2", GID_ROTATE, 1, 2, 0}));

TEST(InputGestureScriptTest, BadLinesNameTheirFault) {
  // Missing parts, an unknown name, numbers just outside the accepted gestures, coordinates beyond
  // 16 bits, a negative or oversized argument, and one word too many.
  const char* const bad[] = {
      "1 gesture",          "1 gesture pan",          "1 gesture pan 1",       "1 gesture swipe 1 2",
      "1 gesture 2 1 2",    "1 gesture 8 1 2",        "1 gesture pan 40000 1", "1 gesture pan 1 -32769",
      "1 gesture pan 1 2 -5", "1 gesture pan 1 2 0x1FFFFFFFFFFFFFFFF", "1 gesture pan 1 2 3 4",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::vector<qel::InputEvent> events;
    std::string error;
    EXPECT_FALSE(qel::ParseInputScript(line, events, error));
    EXPECT_TRUE(error.starts_with("line 1: ")) << error;
    EXPECT_TRUE(events.empty());
  }
}

TEST(InputGestureScriptTest, AFrameKeepsNoMoreGesturesThanItHasRoomFor) {
  std::string script;
  // All twelve share frame 2, and x carries the index, so the check below can tell which ones were
  // kept.
  for (int i = 0; i < 12; ++i) script += "2 gesture pan " + std::to_string(i) + " 0\n";
  std::vector<qel::InputEvent> events;
  std::string error;
  ASSERT_TRUE(qel::ParseInputScript(script, events, error)) << error;
  qel::InputFrame frame;
  for (const qel::InputEvent& e : events) qel::ApplyInputEvent(e, frame);
  ASSERT_EQ(frame.gestureCount, qel::InputFrame::kMaxGestures);
  EXPECT_EQ(frame.gestures[7].ptsLocation.x, 7) << "the first ones, in order";
  frame.newFrame();
  EXPECT_EQ(frame.gestureCount, 0u);
}

}  // namespace
