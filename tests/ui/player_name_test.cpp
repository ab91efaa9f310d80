// The player-name entry: the check table, the flow and its change flag, the
// cuts at the 32-byte field, the layout scaling, the typing of the edit
// control, and a headless game where the typed name reaches the next message.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/startup_values.h"
#include "general/string_command_fixture.h"
#include "platform/backend/backend.h"
#include "platform/backend/edit_control.h"
#include "platform/win32/message_box.h"
#include "support/headless_game.h"
#include "text/player_name.h"
#include "text/text_render.h"

namespace {

using advtest::SReg;

// Full-width letters and spaces as CP932.
const std::string kTaro = "\x91\xbe\x98\x59";    // 太郎
const std::string kJiro = "\x8e\x9f\x98\x59";    // 次郎
const std::string kWideSpace = "\x81\x40";       // 　
const std::string kSo = "\x83\x5c";              // ソ (trail byte 5C)

// The edit control and the screen size outlive a single test, so the fixture saves the size and
// starts from no open control. The helpers below reach the name either through the script commands
// or straight through the context.
class PlayerNameTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    DirectCommandTest::SetUp();
    // Without a window the client area is the 800 x 600 logical screen.
    savedW = ScreenWidth;
    savedH = ScreenHeight;
    ScreenWidth = 800;
    ScreenHeight = 600;
    backend::EditControlDestroy();
    win32::DialogAnswersClear();
  }
  void TearDown() override {
    // The window goes while the context still exists, since the base class tears the context's
    // fixture down last.
    AdvPlayerNameDestroyWindow(ctx());
    ScreenWidth = savedW;
    ScreenHeight = savedH;
    DirectCommandTest::TearDown();
  }
  // Plants a stored name without going through the commands, so that a test chooses what was there
  // before. The whole field is zeroed first, which leaves no tail of an earlier name. The copy has
  // no bound of its own; callers pass at most 32 bytes.
  void Name(const std::string& s) {
    std::memset(ctx().playerName.name, 0, sizeof ctx().playerName.name);
    std::memcpy(ctx().playerName.name, s.data(), s.size());
    ctx().playerName.length = static_cast<u32>(s.size());
  }
  // The default text travels in string register 15, and the remaining arguments go by value. The
  // result is 1 when the control was opened and 0 when the command refused.
  u32 Begin(const std::string& def, i32 maxChars = 8, i32 x = 100, i32 y = 50, i32 w = 200, i32 h = 30,
            i32 font = 24) {
    Set(15, def);
    return Call("player_name_set_begin", {SReg(15), maxChars, x, y, w, h, font});
  }
  // The read stops after 33 bytes, so a name that lost its terminator shows up as a wrong string
  // and not as an endless read.
  std::string Stored() { return std::string(ctx().playerName.name, strnlen(ctx().playerName.name, 33)); }

  i32 savedW = 0, savedH = 0;
};

struct CheckCase {
  const char* name;
  // These are CP932 bytes, as the control hands them to the check, and not UTF-8.
  std::string typed;
  bool accepted;
};

class PlayerNameCheckTable : public PlayerNameTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PlayerNameCheckTable, AcceptsOnlyDoubleByteNamesWithContent) {
  const CheckCase& c = GetParam();
  // The stored name and the default are both kJiro, so a refusal can be told from an acceptance by
  // the text left in the control.
  Name(kJiro);
  ASSERT_EQ(Begin(kJiro), 1u);
  backend::EditControlSetText(c.typed);
  // The count runs on across tests, so the test compares against its value before the check.
  const u32 beeps = backend::EditControlBeeps();
  Call("player_name_set_check", {});
  EXPECT_EQ(Result(), c.accepted ? 1 : 0);
  EXPECT_EQ(Log(10).back(), std::string("[") + (c.accepted ? "1" : "0") + "]player_name_set_check");
  if (c.accepted) {
    EXPECT_EQ(backend::EditControlText(), c.typed);
    EXPECT_EQ(backend::EditControlBeeps(), beeps);
  } else {
    EXPECT_EQ(backend::EditControlText(), kJiro) << "a rejection puts the stored name back";
    EXPECT_EQ(backend::EditControlBeeps(), beeps + 1);
  }
}

// A full-width space may stand in a name but cannot be all of it. The trail byte 5C equals an
// ASCII backslash, so a check that looked at single bytes would wrongly refuse that name. The
// katakana B1 B2 are one byte each and fail as half width.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerNameCheckTable,
    ::testing::Values(CheckCase{"half_width_letters", "abc", false},
                      CheckCase{"a_half_width_blank_among_full_width", kTaro + " " + kJiro, false},
                      CheckCase{"a_full_width_space_first", kWideSpace + kTaro, true},
                      CheckCase{"full_width_spaces_only", kWideSpace + kWideSpace, false},
                      CheckCase{"empty", "", false}, CheckCase{"a_trail_byte_5c", kSo + kTaro, true},
                      CheckCase{"half_width_katakana", "\xb1\xb2", false}),
    [](const auto& p) { return std::string(p.param.name); });

// Three rounds share one context: each end leaves the stored name that the next one is compared
// with. The check gives its verdict and leaves the name alone; the end stores the text and sets
// the flag.
TEST_F(PlayerNameTest, FlowAndChangeFlag) {
  Name(kJiro);
  ASSERT_EQ(Begin(kJiro), 1u);
  backend::EditControlSetText(kTaro);
  Call("player_name_set_check", {});
  ASSERT_EQ(Result(), 1);
  EXPECT_EQ(Stored(), kJiro) << "the check does not store yet";
  Call("player_name_set_end", {});
  EXPECT_EQ(Stored(), kTaro);
  // The length counts bytes: two characters of two bytes give 4.
  EXPECT_EQ(ctx().playerName.length, 4u);
  EXPECT_EQ(ctx().playerName.changed, 1u);
  EXPECT_FALSE(backend::EditControlSnapshot().exists) << "the end closes the control";
  Call("is_playername", {});
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Log(10).back(), "[1]is_playername");

  ASSERT_EQ(Begin(kTaro), 1u);
  Call("player_name_set_check", {});
  Call("player_name_set_end", {});
  EXPECT_EQ(ctx().playerName.changed, 0u) << "the same name is no change";

  // A longer name that starts like the stored one is a change.
  ASSERT_EQ(Begin(kTaro), 1u);
  // The stored name is 4 bytes and the new one 8, the first 4 being equal. A comparison over the
  // old length alone would call them the same and leave the flag at 0.
  backend::EditControlSetText(kTaro + kJiro);
  Call("player_name_set_check", {});
  Call("player_name_set_end", {});
  EXPECT_EQ(ctx().playerName.changed, 1u);
}

TEST_F(PlayerNameTest, EndWithoutACheckKeepsTheOldNameAndLength) {
  // The 8 bytes here differ from the 4 of both the default and the typed text, so the length shows
  // whether begin or an unchecked end replaced it.
  Name(kJiro + kJiro);
  ASSERT_EQ(Begin(kTaro), 1u);
  backend::EditControlSetText(kTaro);
  Call("player_name_set_end", {});
  EXPECT_EQ(ctx().playerName.length, 8u);
  EXPECT_EQ(Log(10).back(), "player_name_set_end");
  // The first end closed the control. From here on each of the three commands finds none, logs
  // "not run", and the check gives 0.
  Call("player_name_set_end", {});
  EXPECT_EQ(Log(10).back(), "player_name_set_end not run");
  Call("player_name_set_check", {});
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(10).back(), "player_name_set_check not run");
  Call("player_name_reset", {});
  EXPECT_EQ(Log(10).back(), "player_name_reset not run");
}

TEST_F(PlayerNameTest, ResetPutsTheStoredNameBack) {
  Name(kJiro);
  ASSERT_EQ(Begin(kJiro), 1u);
  backend::EditControlSetText(kTaro);
  Call("player_name_reset", {});
  EXPECT_EQ(backend::EditControlText(), kJiro);
  EXPECT_EQ(Log(10).back(), "player_name_reset");
}

TEST_F(PlayerNameTest, ASecondBeginClosesTheFirst) {
  ASSERT_EQ(Begin(kTaro), 1u);
  // Every number differs from the defaults of the first call, so x = 10 can come from the second
  // control alone.
  ASSERT_EQ(Begin(kJiro, 8, 10, 20, 30, 40, 12), 1u);
  const auto view = backend::EditControlSnapshot();
  EXPECT_TRUE(view.exists);
  EXPECT_EQ(view.text, kJiro);
  EXPECT_EQ(view.layout.x, 10);
  EXPECT_TRUE(Log(0).empty()) << "no failed creation";
}

TEST_F(PlayerNameTest, NamesNeverPassTheField) {
  // A default longer than 32 bytes is refused with the box.
  const std::string long33(33, 'a');
  // The records are cleared so that the two refusals below are the whole list, in the order of the
  // calls.
  win32::BoxRecordsClear();
  EXPECT_EQ(Begin(long33), 0u);
  EXPECT_FALSE(backend::EditControlSnapshot().exists);
  Set(15, long33);
  EXPECT_EQ(Call("player_name_set_direct", {SReg(15)}), 0u);
  const auto boxes = win32::BoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].captionUtf8, "player_name_set_begin");
  EXPECT_EQ(boxes[1].captionUtf8, "player_name_set_direct");
  EXPECT_EQ(boxes[1].textUtf8, "\u30d0\u30c3\u30d5\u30a1\u30aa\u30fc\u30d0\u30fc");
  EXPECT_EQ(Stored(), "") << "nothing changes";

  // Max chars above 16: the default still stops at the field, terminated.
  std::string name31 = std::string(31, 'b');
  // The field is filled with z, so a default copied without its terminator would show a z behind
  // it.
  Name(std::string(32, 'z'));
  // The limit of 40 characters allows 80 bytes, more than the field. The default is 31 letters and
  // the lead byte 82, whose trail byte is absent, so the copy drops it and ends at 31.
  ASSERT_EQ(Begin(name31 + "\x82", 40), 1u);
  EXPECT_EQ(Stored(), name31) << "no half character";
  EXPECT_EQ(ctx().playerName.maxBytes, 80u);
  AdvPlayerNameDestroyWindow(ctx());

  // Max chars 2 copies 4 bytes of the default and ends the name there.
  Name(std::string(10, 'z'));
  // The limit of 2 characters is 4 bytes, which is kTaro out of the 8-byte default. The z bytes
  // behind it must not show.
  ASSERT_EQ(Begin(kTaro + kJiro, 2), 1u);
  EXPECT_EQ(Stored(), kTaro);
  AdvPlayerNameDestroyWindow(ctx());

  // Typed text is cut at 32 bytes on a character boundary.
  ASSERT_EQ(Begin(""), 1u);
  std::string typed;
  // Twenty characters make 40 bytes in CP932, and 16 of them fill the field exactly. The control
  // was opened for 8 characters, so the cut seen here is the field's and not that of the limit.
  for (int i = 0; i < 20; ++i) typed += "\xe5\xa4\xaa";  // 太, 2 bytes each in CP932
  backend::EditControlType(typed, true);
  EXPECT_EQ(backend::EditControlText().size(), 32u);
  // Byte 32 would be the lead byte of the next character, so the cut falls back to 31.
  backend::EditControlSetText(std::string(31, 'x') + kTaro);
  EXPECT_EQ(backend::EditControlText(), std::string(31, 'x')) << "set text is cut too";

  // Direct: exactly length bytes are shown for /n, the old tail is not.
  Name(kTaro + kJiro);
  // The new name has 4 bytes and the old one 8. The expansion of /n must follow the new length, or
  // the second half of the old name would appear.
  Set(15, kJiro);
  ASSERT_EQ(Call("player_name_set_direct", {SReg(15)}), 1u);
  EXPECT_EQ(Log(10).back(), "player_name_set_direct " + kJiro);
  char out[64];
  AdvTextExpand(ctx(), out, sizeof out, "[/n]");
  EXPECT_EQ(std::string(out), "[" + kJiro + "]");
  // A length beyond the field can be planted only from outside the commands; the reader must still
  // hold it to 32 and not run past the buffer.
  ctx().playerName.length = 1000;
  u32 length = 0;
  AdvPlayerNameText(ctx(), &length);
  EXPECT_EQ(length, 32u) << "a damaged length is held to the field";
}

TEST_F(PlayerNameTest, TypingWidensAsciiAndDropsWhatCp932Lacks) {
  ASSERT_EQ(Begin(""), 1u);
  // Five typed characters, the blank included, become two bytes each. The control then holds 10
  // bytes, which is the offset the next check starts from.
  backend::EditControlType("Ta ro", false);
  EXPECT_EQ(backend::EditControlText(), "\x82\x73\x82\x81\x81\x40\x82\x92\x82\x8f") << "full width, blank to U+3000";
  // Two of the three characters are dropped, so the kept one lies at bytes 10 and 11 and the next
  // typed text begins at 12.
  backend::EditControlType("\xf0\x9f\x98\x80\x01\xe3\x81\x82", false);  // emoji, a control byte, あ
  EXPECT_EQ(backend::EditControlText().substr(10), "\x82\xa0");
  backend::EditControlType("x", true);
  EXPECT_EQ(backend::EditControlText().substr(12), "x") << "a committed composition is not widened";
  // The first backspace takes the one-byte x, from 13 bytes to 12, and the second the two-byte
  // character, to 10. The x has to go before the check, which refuses half-width letters.
  backend::EditControlBackspace();
  backend::EditControlBackspace();
  EXPECT_EQ(backend::EditControlText().size(), 10u) << "backspace removes whole characters";
  Call("player_name_set_check", {});
  EXPECT_EQ(Result(), 1) << "widened typing passes the check";
}

struct LayoutCase {
  const char* name;
  i32 screenW, screenH;  // logical screen against the 800 x 600 client
  i32 x, y, w, h, font;
};

class PlayerNameLayoutTable : public PlayerNameTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PlayerNameLayoutTable, ScalesFromTheLogicalScreenToTheWindow) {
  const LayoutCase& c = GetParam();
  // The scale is the client size over the logical size, each axis on its own: 800 / 400 doubles x
  // and w, while 600 / 600 leaves y and h. The font follows the width, so "wider_only" gets 50
  // from 25. Halves are cut off: 201 at half size gives 100, 31 gives 15 and 25 gives 12.
  ScreenWidth = c.screenW;
  ScreenHeight = c.screenH;
  ASSERT_EQ(Begin(kTaro, 8, 100, 50, 201, 31, 25), 1u);
  const auto l = backend::EditControlSnapshot().layout;
  EXPECT_EQ(l.x, c.x);
  EXPECT_EQ(l.y, c.y);
  EXPECT_EQ(l.w, c.w);
  EXPECT_EQ(l.h, c.h);
  EXPECT_EQ(l.fontHeight, c.font);
  // With the scale now 1, a layout computed afresh from the command's x of 100 would differ from
  // the 200 of the "twice" case. The relayout must therefore keep what it has.
  ScreenWidth = 800;
  ScreenHeight = 600;
  // relayout with no change of the window moves nothing.
  Call("player_name_relayout", {});
  EXPECT_EQ(backend::EditControlSnapshot().layout.x, c.x);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayerNameLayoutTable,
                         ::testing::Values(LayoutCase{"same_size", 800, 600, 100, 50, 201, 31, 25},
                                           LayoutCase{"twice", 400, 300, 200, 100, 402, 62, 50},
                                           LayoutCase{"wider_only", 400, 600, 200, 50, 402, 31, 50},
                                           LayoutCase{"smaller", 1600, 1200, 50, 25, 100, 15, 12}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PlayerNameTest, FarOffPlacesAreHeldInsteadOfOverflowing) {
  ScreenWidth = 1;
  ScreenHeight = 1;
  // On a 1 x 1 screen the scale is 800 across and 600 down, so these places leave the 32-bit range
  // and are held at 2^30 either way. The height of 5 gives 3000, which fits and stays as it is.
  ASSERT_EQ(Begin(kTaro, 8, 0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 5, 0x7FFFFFFF), 1u);
  const auto l = backend::EditControlSnapshot().layout;
  EXPECT_EQ(l.x, 1 << 30);
  EXPECT_EQ(l.y, -(1 << 30));
  EXPECT_EQ(l.h, 3000);
}

TEST_F(PlayerNameTest, TheResetDestroysTheControlAndKeepsTheName) {
  Name(kTaro);
  ASSERT_EQ(Begin(kTaro), 1u);
  // The flag is set by hand, as nothing was stored here, so the last line can tell a kept flag
  // from a cleared one.
  ctx().playerName.changed = 1;
  AdvPlayerNameDestroyWindow(ctx());
  AdvPlayerNameReset(ctx());
  EXPECT_FALSE(backend::EditControlSnapshot().exists);
  EXPECT_EQ(ctx().playerName.window, nullptr);
  EXPECT_EQ(Stored(), kTaro);
  EXPECT_EQ(ctx().playerName.changed, 1u);
}

// ---------------------------------------------------------------- a game

TEST(PlayerNameGame, TypedNameReachesTheNextMessage) {
  advtest::Sandbox box;
  // The wait lies between opening the control and the check, which gives the input script its
  // frames for typing. The message comes after the end, so its /n reads the name just stored, and
  // the idle loop keeps the game alive for the frames left.
  const std::string source = std::string("text_init 24, 0, 400, 640, 120, 0, 360, 0\n") +
                             "player_name_set_begin 0x0FFFFFFF, 8, 100, 100, 300, 32, 24\n"
                             "gosub wait20\n"
                             "player_name_set_check\n"
                             "player_name_set_end\n"
                             "text 0x0FFFFFFF, \"Heroine\", \"Hello, /n.\", 0\n"
                             "idle:\n"
                             "    call 0x00070000\n"
                             "    jmp idle\n" +
                             advtest::WaitFramesRoutine("wait20", 20);
  advtest::WriteGame(box, advtest::GameFiles::Assemble(source));
  advtest::HeadlessGame game(box);
  // The text is typed at frame 5, its last letter erased two frames later and typed again after
  // one more. The result is the full word, and all of it falls within the 20 frames of waiting.
  game.inputScript = "5 type Taro\n+2 erase\n+1 type o\n";
  std::string name;
  std::string expanded;
  // Both strings are overwritten after every frame, so what remains after the run is the state of
  // the last frame.
  game.after = [&](GameTaskData& t, u32) {
    name.assign(t.ctx.playerName.name, strnlen(t.ctx.playerName.name, 33));
    char out[256];
    AdvTextExpand(t.ctx, out, sizeof out, "Hello, /n.");
    expanded = out;
  };
  game.Run(40);
  const std::string taro = "\x82\x73\x82\x81\x82\x92\x82\x8f";  // ｔａｒｏ
  EXPECT_EQ(name, taro);
  EXPECT_EQ(expanded, "Hello, " + taro + ".");
  const auto lines = qel::LogLines(10);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[1]player_name_set_check"), lines.end());
}

}  // namespace
