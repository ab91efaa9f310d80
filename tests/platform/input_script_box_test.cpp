// The input script's "box" lines: answers for message boxes, in script order,
// outside the frame timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/message_box.h"

namespace {

// Feeds "box" lines to the input script parser and checks the answers it collects, the timeline
// events it leaves alone and the error texts. One table holds scripts that parse, another scripts
// that are refused, and a plain test between them mixes box lines with key lines. Expected and
// parsed answers are both turned into text by Show before they are compared, so a mismatch prints
// two readable lists.
struct GoodBox {
  const char* script;
  std::vector<qel::InputBoxAnswer> boxes;
};

std::string Show(const std::vector<qel::InputBoxAnswer>& boxes) {
  std::string s;
  for (const auto& b : boxes) s += std::to_string(b.answer) + " [" + b.captionUtf8 + "] line " + std::to_string(b.line) + "; ";
  return s;
}

class InputBoxLineTest : public ::testing::TestWithParam<GoodBox> {};

TEST_P(InputBoxLineTest, GivesTheAnswerAndCaption) {
  std::vector<qel::InputEvent> events;
  // The list starts with a stale entry, so the comparison below also shows that parsing replaces
  // old answers instead of adding to them.
  std::vector<qel::InputBoxAnswer> boxes{{.answer = 99, .captionUtf8 = "stale", .line = 0}};
  std::string error;
  ASSERT_TRUE(qel::ParseInputScript(GetParam().script, events, error, &boxes)) << error;
  EXPECT_EQ(Show(boxes), Show(GetParam().boxes));
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputBoxLineTest,
    ::testing::Values(
        GoodBox{"box yes", {{IDYES, "", 1}}},
        GoodBox{"BOX No   Delete the saves?  \r\n", {{IDNO, "Delete the saves?", 1}}},
        GoodBox{"box ok\nbox cancel\nbox abort\nbox retry\nbox ignore\nbox tryagain\nbox CONTINUE\n",
                {{IDOK, "", 1}, {IDCANCEL, "", 2}, {IDABORT, "", 3}, {IDRETRY, "", 4}, {IDIGNORE, "", 5},
                 {IDTRYAGAIN, "", 6}, {IDCONTINUE, "", 7}}},
        GoodBox{"# answers\n\nbox 12 \xE7\xA2\xBA\xE8\xAA\x8D  two words # not the caption\n",
                {{12, "\xE7\xA2\xBA\xE8\xAA\x8D  two words", 3}}},
        GoodBox{"box 0", {{0, "", 1}}}));

TEST(InputBoxScriptTest, BoxLinesStandOutsideTheFrames) {
  std::vector<qel::InputEvent> events;
  std::vector<qel::InputBoxAnswer> boxes;
  std::string error;
  // A box line neither moves "+N" on nor counts as a frame going back.
  ASSERT_TRUE(qel::ParseInputScript("10 down enter\nbox yes Save\n+2 up enter\nbox no\n", events, error, &boxes))
      << error;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame, 10u);
  EXPECT_EQ(events[1].frame, 12u);
  EXPECT_EQ(events[1].line, 3u);
  EXPECT_EQ(Show(boxes), Show({{IDYES, "Save", 2}, {IDNO, "", 4}}));

  // Without a list they are checked and dropped: the backend's events are the same.
  std::vector<qel::InputEvent> alone;
  ASSERT_TRUE(qel::ParseInputScript("10 down enter\nbox yes Save\n+2 up enter\nbox no\n", alone, error));
  EXPECT_EQ(alone.size(), 2u);
}

struct BadBox {
  const char* script;
  const char* error;
};

class InputBoxErrorTest : public ::testing::TestWithParam<BadBox> {};

TEST_P(InputBoxErrorTest, NamesTheLineAndLeavesNoAnswers) {
  // Without a list the answers must still be checked, with the same error text.
  for (bool withList : {true, false}) {
    std::vector<qel::InputEvent> events;
    std::vector<qel::InputBoxAnswer> boxes;
    std::string error;
    EXPECT_FALSE(qel::ParseInputScript(GetParam().script, events, error, withList ? &boxes : nullptr));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(boxes.empty());
  }
}

// In the second case two good lines come before the bad one, so the empty lists show that a
// failure leaves nothing half-parsed behind. In the last case the frame number makes 'box' an
// action, and no such action exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputBoxErrorTest,
    ::testing::Values(
        BadBox{"box", "line 1: 'box' needs an answer"},
        BadBox{"box yes\n5 click\n\nbox maybe Delete?",
               "line 4: 'maybe' is not a box answer (ok, cancel, abort, retry, ignore, yes, no, tryagain, continue "
               "or a number)"},
        BadBox{"box -1", "line 1: '-1' is not a box answer (ok, cancel, abort, retry, ignore, yes, no, tryagain, "
                         "continue or a number)"},
        BadBox{"box 99999999999", "line 1: '99999999999' is not a box answer (ok, cancel, abort, retry, ignore, yes, "
                                  "no, tryagain, continue or a number)"},
        BadBox{"box yes\n7 box no", "line 2: unknown action 'box'"}));

}  // namespace
