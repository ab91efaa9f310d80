// The input script's lines for the edit control and the text-entry dialog:
// "FRAME type TEXT", "FRAME erase [N]" and "edit ok TEXT" / "edit cancel".
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/edit_control.h"

namespace {

// Checks the script lines for text entry. "type" and "erase" become events on the frame timeline,
// while "edit" lines go to a separate list of dialog answers. The first two tests look at parsed
// results and error texts; the last applies hand-built events and reads the edit control back.
// That control is shared by the whole process, so the test destroys it before and after use.
TEST(InputScriptTyping, TypeEraseAndEditLines) {
  std::vector<qel::InputEvent> events;
  std::vector<qel::InputEditAnswer> edits;
  std::string error;
  // The null argument is the list for box answers, not wanted here. The frames work out as 3, 3 +
  // 2 = 5 and 5 + 1 = 6.
  ASSERT_TRUE(qel::ParseInputScript("3 type  Taro  Yamada  # a comment\n+2 erase\n+1 erase 3\n"
                                    "edit ok two\\nlines \\\\ here\nedit cancel\nedit OK\n",
                                    events, error, nullptr, &edits))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, qel::InputEvent::Kind::Type);
  EXPECT_EQ(events[0].frame, 3u);
  // Outer blanks and the comment are dropped; the double space inside the text stays.
  EXPECT_EQ(events[0].text, "Taro  Yamada");
  EXPECT_EQ(events[1].kind, qel::InputEvent::Kind::Erase);
  // An erase event carries its count in x, and a line without a count means 1.
  EXPECT_EQ(events[1].x, 1);
  EXPECT_EQ(events[2].x, 3);
  EXPECT_EQ(events[2].frame, 6u);
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_TRUE(edits[0].ok);
  // The parser sees a backslash followed by n and makes it a line feed; a doubled backslash
  // becomes a single one.
  EXPECT_EQ(edits[0].textUtf8, "two\nlines \\ here");
  EXPECT_FALSE(edits[1].ok);
  EXPECT_TRUE(edits[2].ok);
  // "edit OK" without a text confirms an empty entry, which is not the same as cancelling.
  EXPECT_EQ(edits[2].textUtf8, "");
}

TEST(InputScriptTyping, BadLinesSayWhy) {
  struct Case {
    const char* script;
    const char* error;
  };
  for (const Case& c : {Case{"1 type", "line 1: 'type' needs a text"},
                        Case{"1 erase 0", "line 1: 'erase' takes a count of characters from 1 to 1024"},
                        Case{"1 erase 2 3", "line 1: 'erase' takes a count of characters from 1 to 1024"},
                        Case{"edit maybe", "line 1: 'edit' needs 'ok TEXT' or 'cancel'"},
                        Case{"edit cancel now", "line 1: 'edit cancel' takes no text"}}) {
    std::vector<qel::InputEvent> events;
    std::string error;
    // No answer list is passed, so this also shows that "edit" lines are checked when nobody
    // collects them.
    EXPECT_FALSE(qel::ParseInputScript(c.script, events, error)) << c.script;
    EXPECT_EQ(error, c.error);
  }
}

TEST(InputScriptTyping, TypingGoesToTheControl) {
  backend::EditControlDestroy();
  qel::InputFrame frame;
  qel::InputEvent type{.frame = 0, .kind = qel::InputEvent::Kind::Type, .bits = 0, .x = 0, .y = 0, .line = 1,
                       .text = "ab"};
  qel::ApplyInputEvent(type, frame);
  EXPECT_EQ(backend::EditControlText(), "") << "no control, nothing typed";
  ASSERT_TRUE(backend::EditControlCreate({}));
  qel::ApplyInputEvent(type, frame);
  qel::ApplyInputEvent({.frame = 0, .kind = qel::InputEvent::Kind::Erase, .bits = 0, .x = 1, .y = 0, .line = 2,
                        .text = {}},
                       frame);
  // Only the second "ab" reached a control; erasing one character leaves "a".
  EXPECT_EQ(backend::EditControlText(), "a");
  EXPECT_EQ(frame.keyDown, 0u) << "typing is no key input";
  backend::EditControlDestroy();
}

}  // namespace
