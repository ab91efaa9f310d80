// The history window called command by command on a bare game context: the
// measuring of history_begin, the page layout, the face buttons, the release
// of the rows and the refusals of history_get_text.
#include <cstring>
#include <string>

#include "button_fixture.h"
#include "platform/qel/qel_font.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/sound_files.h"
#include "text/backlog.h"
#include "text/text_render.h"

namespace {

using buttontest::ButtonFixture;

// Fills the history ring by hand, runs the script commands on the fixture's context and compares
// the window's state and sprites with heights measured through the text renderer. Line() puts
// entries into the ring, history_begin turns them into a page of row sprites, history_set_top lays
// the page out again and history_end takes it down. BacklogFaceTest adds a button group, because
// the face and jump buttons of the rows are made as buttons of a group. The handles in
// HistoryWindow and the slots of that group must agree, so several tests look at both.
constexpr i32 kFontSize = 20;
constexpr i32 kTextWidth = 400;
constexpr i32 kTextHeight = 100;
// Passed to history_init and expected between rows only: three rows have two gaps, 2 * 10 = 20.
constexpr i32 kGap = 10;
constexpr u32 kFaceGroup = 2;

class BacklogWindowTest : public ButtonFixture {
 protected:
  // A fatal assertion in the base only returns from the base's SetUp, so the check keeps this one
  // from going on with a context that is not ready. The text window gets the same sizes that
  // Rendered() passes to the renderer; if the two differ, the expected heights no longer match the
  // page.
  void SetUp() override {
    ButtonFixture::SetUp();
    if (HasFatalFailure()) return;
    qel::FontUseBoxFont(true);
    TextWindow& w = ctx->text;
    w.fontSize = kFontSize;
    w.rubySize = 10;
    w.width = kTextWidth;
    w.height = kTextHeight;
    w.textColour = 0xFFFFFFFF;
    RubySpacing = 1;
    // The 24 is how far the text starts below the row's top when the row has a name. The last two
    // values are the normal and the hover colour.
    Call("history_init", {0, 0, 0, 24, 0, 0, kGap, 0xFFFFFF, 0xFF0000});
  }
  // history_end needs the context, so it runs before the base takes that down. The box font is
  // switched without a context and would stay on for the tests that follow.
  void TearDown() override {
    Call("history_end", {});
    qel::FontUseBoxFont(false);
    ButtonFixture::TearDown();
  }

  // A committed line as the text commands make it; name null: no speaker.
  void Line(const char* name, const char* text, const char* voice = "") {
    // The calls with 4 and 5 frame the entry; name, text and voice go in between as kinds 1, 2 and
    // 3.
    AdvHistoryAdd(*ctx, nullptr, 4);
    AdvHistoryAdd(*ctx, name, 1);
    AdvHistoryAdd(*ctx, text, 2);
    AdvHistoryAdd(*ctx, voice, 3);
    AdvHistoryAdd(*ctx, nullptr, 5);
  }
  // The height the renderer gives a text in a sprite of the row's size.
  i32 Rendered(const char* text, i32 width, i32 height) {
    // The sprite is larger than the 400 by 100 text area, so wrapping comes from the width and
    // height passed on and not from the sprite's edge.
    const u32 s = QelSpriteCreate(render, 1024, 256, 0);
    i32 x = 0, y = 0;
    const u32 colours[2] = {0xFFFFFFFF, 0};
    AdvTextRender(s, text, &x, &y, width, height, kFontSize, 10, colours, nullptr);
    // The bottom edge of the drawn area is the height, because drawing starts at y 0. It is read
    // before the release, while the handle is still valid.
    const i32 h = QelSpriteGetRect(s).b;
    QelSpriteRelease(render, s);
    return h;
  }
  // Adds the heights of text and name without any gap. A null name adds nothing, which is the
  // height expected of a row without speaker.
  i32 RowHeight(const char* name, const char* text) {
    return Rendered(text, kTextWidth, kTextHeight) + (name != nullptr ? Rendered(name, kTextWidth, kTextHeight) : 0);
  }
  // Reads the register that resultIndex names once the command has run, so it suits commands that
  // write a result.
  i32 Result(const char* command, std::initializer_list<i64> args = {}) {
    Call(command, args);
    return ctx->memory.registers[ctx->memory.resultIndex];
  }
  HistoryWindow& W() { return ctx->history.window; }
  // A handle of 0 stands for no sprite and is answered without asking the sprite library.
  static bool Alive(u32 sprite) {
    QelSpriteInfo info{};
    return sprite != 0 && QelSpriteGetInfo(sprite, &info) != 0;
  }
};

// No rectangle is set here, so the page ends at 480. Rows stack upward from there: row 0 starts at
// 480 - h0, and row 1 ends one gap above that and starts at 480 - h0 - 10 - h1.
TEST_F(BacklogWindowTest, BeginMeasuresFromTheOldestAndLaysOutTheNewestAtTheBottom) {
  Line("Ann", "first line");
  Line(nullptr, "a line without speaker that wraps over more than one row of the box font");
  Line("Bob", "third");
  Call("history_begin", {});
  const i32 h0 = RowHeight("Bob", "third");
  const i32 h1 = RowHeight(nullptr, "a line without speaker that wraps over more than one row of the box font");
  const i32 h2 = RowHeight("Ann", "first line");
  // Guards the test itself: if the long text fitted on one line, rows of different height would
  // not be covered.
  ASSERT_GT(h1, Rendered("third", kTextWidth, kTextHeight)) << "the long line wraps";
  EXPECT_EQ(Result("history_get_height"), h0 + h1 + h2 + 2 * kGap) << "no gap after the last row";
  EXPECT_EQ(Result("history_get_top_max"), 0);
  EXPECT_EQ(Result("history_get_page_count"), 3);
  EXPECT_EQ(Result("history_get_count"), 3);
  // Row 0 is the newest, its text just above the bottom, its name above it.
  const QelSpriteInfo text0 = Info(W().rowText[0]);
  // Name and text are separate sprites of one row, held under the same row index.
  const QelSpriteInfo name0 = Info(W().rowName[0]);
  EXPECT_EQ(static_cast<i32>(name0.y), 480 - h0) << "name at the row's top";
  EXPECT_EQ(static_cast<i32>(text0.y), 480 - h0 + 24) << "text offset below the name";
  // The line without speaker: the text alone at the row's top, no text offset.
  const QelSpriteInfo text1 = Info(W().rowText[1]);
  EXPECT_EQ(static_cast<i32>(text1.y), 480 - h0 - kGap - h1);
  EXPECT_FALSE(Info(W().rowName[1]).shown) << "its name sprite stays hidden";
}

TEST_F(BacklogWindowTest, LinesPastThePageTopGiveATopMaxAndThePageHeight) {
  for (int i = 0; i < 6; ++i) Line("Ann", "line");
  // Measured first because the page is built from it. With a row of 48, for example, the page is 2
  // * 48 + 10 + 24 = 130 high: two rows need 106 and fit, three need 164 and do not.
  const i32 row = RowHeight("Ann", "line");
  // Room for two rows and their gap, not for the third.
  Call("history_set_rect", {0, 100, 640, 100 + 2 * row + kGap + row / 2});
  Call("history_begin", {});
  // From the oldest (5) upward: 5 and 4 fit, 3 reaches the bottom.
  EXPECT_EQ(Result("history_get_top_max"), 4);
  // Six rows are higher than the page, so the reported height is that of the page and not the sum
  // of the rows.
  EXPECT_EQ(Result("history_get_height"), 2 * row + kGap + row / 2);
  EXPECT_EQ(Result("history_get_page_count"), 2) << "the page shows what fits from the newest";
}

// The height of n rows is their sum plus n - 1 gaps. With n = 0 that is 0 - 10, so callers must
// expect a negative height for an empty ring.
TEST_F(BacklogWindowTest, AnEmptyRingHasNoRowsAndMinusTheGapAsHeight) {
  Call("history_begin", {});
  EXPECT_EQ(Result("history_get_top_max"), 0);
  EXPECT_EQ(Result("history_get_height"), -kGap);
  EXPECT_EQ(Result("history_get_page_count"), 0);
}

TEST_F(BacklogWindowTest, SetTopLaysOutAgainOnlyForANewTopAndLeavesTheRingUntouchedOutside) {
  for (int i = 0; i < 3; ++i) Line("Ann", "line");
  Call("history_begin", {});
  // Kept to tell a page left alone from one laid out again: a new layout makes new sprites.
  const u32 first = W().rowText[0];
  Call("history_set_top", {0});
  EXPECT_EQ(W().rowText[0], first) << "the same top keeps the page";
  struct Case {
    i32 top;
    i32 rows;
  };
  for (const Case c : {Case{1, 2}, Case{3, 0}, Case{4, 0}, Case{-1, 0}, Case{-200, 0}, Case{0, 3}}) {
    SCOPED_TRACE(c.top);
    Call("history_set_top", {c.top});
    EXPECT_EQ(Result("history_get_page_count"), c.rows);
    // The handles behind the last row must be 0, or a later layout would release sprites that are
    // already gone.
    for (i32 r = c.rows; r < 4; ++r) EXPECT_EQ(W().rowText[r], 0u);
  }
  EXPECT_FALSE(Alive(first)) << "the first page's sprites went with it";
}

TEST_F(BacklogWindowTest, EndThenBeginReleasesNoHandleTwice) {
  advtest::Sandbox box;
  box.writeGameFile("MARK.png", advtest::PngBytes(std::vector<std::uint32_t>(8 * 8, 0xFFFF00FFu), 8, 8));
  box.writeGameFile("ICON.png", advtest::PngBytes(std::vector<std::uint32_t>(8 * 8, 0xFF00FFFFu), 8, 8));
  Call("history_set", {Str(1, "MARK")});
  Call("history_set_row_icon", {1, Str(2, "ICON"), 0, 0});
  // The lines carry a voice name, so that the rows get the voice mark set above.
  for (int i = 0; i < 3; ++i) Line("Ann", "line", "VOA001");
  // Counted after the pictures are set and the lines added, so that the difference comes from the
  // page alone.
  const u32 before = LiveSprites();
  Call("history_begin", {});
  // Without a mark and an icon the release of those two sprites would not be tested.
  ASSERT_NE(W().rowVoiceMark[0], 0u);
  ASSERT_NE(W().rowIcon[0], 0u);
  Call("history_end", {});
  EXPECT_EQ(LiveSprites(), before) << "every row sprite and the highlight are gone";
  EXPECT_EQ(Result("history_get_page_count"), 0);
  // The handle has to be cleared along with the sprite; the second history_begin depends on it.
  EXPECT_EQ(W().rowVoiceMark[0], 0u);
  Call("history_begin", {});
  // Stale handles released by the new layout would take the new page's
  // sprites, which reuse the numbers.
  for (i32 r = 0; r < 3; ++r) {
    EXPECT_TRUE(Alive(W().rowText[r])) << r;
    EXPECT_TRUE(Alive(W().rowName[r])) << r;
    EXPECT_TRUE(Alive(W().rowVoiceMark[r])) << r;
    EXPECT_TRUE(Alive(W().rowIcon[r])) << r;
  }
  EXPECT_TRUE(Alive(W().highlight));
  Call("history_end", {});
  // A second end finds cleared handles and must release nothing more.
  Call("history_end", {});
  EXPECT_EQ(LiveSprites(), before);
}

TEST_F(BacklogWindowTest, TextsCutInsideATagAreLaidOut) {
  // The 383-byte cut leaves tags without their end, as an old save may.
  for (const char* tail : {"<c#FF", "<r\x82\xa9\x82\xf1>\x8a\xbf", "<s", "<", "&f[", "<br"}) {
    SCOPED_TRACE(tail);
    // Empties the ring in each round, so entry 0 is this round's line and the page has one row.
    AdvBacklogReset(*ctx);
    // The 380 letters leave three bytes before the cut: "<c#FF" becomes "<c#", and the <r tail is
    // cut after \x82, in the middle of its text.
    Line("Ann", (std::string(380, 'a') + tail + std::string(20, 'b')).c_str());
    // Accepts 382 as well as 383, so a cut that ends one byte earlier passes too.
    ASSERT_GE(std::strlen(ctx->history.entries[0].text), 382u);
    Call("history_begin", {});
    EXPECT_EQ(Result("history_get_page_count"), 1);
    Call("history_end", {});
  }
}

// Both words of the save point go to 0 while its pc stays 0x40. Recording, switched off by hand
// before, is on again after the clear.
TEST_F(BacklogWindowTest, ClearEmptiesTheRingAndForgetsTheSavePointsLine) {
  Line("Ann", "line");
  ctx->history.recordingOff = 1;
  ctx->flags.savePoint = SavePoint{0x40, {3, 4}};
  Call("history_clear", {});
  EXPECT_EQ(Result("history_get_count"), 0);
  EXPECT_EQ(ctx->history.entries[0].text[0], '\0');
  EXPECT_EQ(ctx->history.recordingOff, 0u);
  EXPECT_EQ(ctx->flags.savePoint.pc, 0x40u);
  EXPECT_EQ(ctx->flags.savePoint.words[0], 0u);
  EXPECT_EQ(ctx->flags.savePoint.words[1], 0u);
}

class BacklogFaceTest : public BacklogWindowTest {
 protected:
  // Sets up group 2 without sounds; the row buttons of these tests go there.
  void SetUp() override {
    BacklogWindowTest::SetUp();
    if (HasFatalFailure()) return;
    Call("btn_init", {kFaceGroup, buttontest::kNone, buttontest::kNone});
  }
  // The picture the face button of row 0 asked for, "" when none was made.
  std::string FacePictureOf(const char* voice, u32 faceOn, u32 setting, u32 group) {
    AdvBacklogReset(*ctx);
    AdvHistoryAdd(*ctx, nullptr, 4);
    // Written straight into the entry between the opening call and the rest, so that the case
    // decides the flag.
    ctx->history.entries[0].faceFlag = faceOn;
    AdvHistoryAdd(*ctx, "Ann", 1);
    AdvHistoryAdd(*ctx, "text", 2);
    AdvHistoryAdd(*ctx, voice, 3);
    AdvHistoryAdd(*ctx, nullptr, 5);
    Call("history_set_face", {static_cast<i64>(setting), 5, 6});
    Call("history_set_face_button", {group, 0, 1});
    // Cleared right before the page is made, so that an error of an earlier command is not taken
    // for the face picture.
    qel::LogClear();
    Call("history_begin", {});
    const std::string log = Lines(0);
    Call("history_end", {});
    const std::size_t at = log.find("sprite load error [");
    if (at == std::string::npos) return "";
    const std::size_t end = log.find(']', at);
    // The searched text is 19 characters long. In "sprite load error [IC12]" the bracket closes at
    // 23, so 23 - 19 = 4 characters are taken.
    return log.substr(at + 19, end - at - 19);
  }
};

TEST_F(BacklogFaceTest, TheFacePictureComesFromTheVoiceNameAndTheSwitches) {
  struct Case {
    const char* voice;
    u32 faceOn, setting, group;
    const char* picture;
  };
  // The number after VO is used as it stands: 12 gives IC12 and 3 gives IC3 without a leading
  // zero, while a voice without a number there gives IC99. Another prefix or no voice gives no
  // picture. The last three cases each turn off one of flag, setting and group.
  const Case cases[] = {
      {"VO12A", 1, 1, kFaceGroup, "IC12"}, {"VOxA", 1, 1, kFaceGroup, "IC99"},
      {"VO3", 1, 1, kFaceGroup, "IC3"},    {"XO12A", 1, 1, kFaceGroup, ""},
      {"", 1, 1, kFaceGroup, ""},          {"VO12A", 0, 1, kFaceGroup, ""},
      {"VO12A", 1, 0, kFaceGroup, ""},     {"VO12A", 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.voice) + " flag " + std::to_string(c.faceOn) + " setting " + std::to_string(c.setting) +
                 " group " + std::to_string(c.group));
    EXPECT_EQ(FacePictureOf(c.voice, c.faceOn, c.setting, c.group), c.picture);
  }
}

TEST_F(BacklogFaceTest, AFaceButtonIsAButtonOfTheGroupAtTheFaceOffset) {
  advtest::Sandbox box;
  box.writeGameFile("IC12.png", advtest::PngBytes(std::vector<std::uint32_t>(16 * 16, 0xFF00FF00u), 16, 16));
  // Must come before Line(), because the entry takes the flag over when it is added.
  ctx->flags.backlogRows[1] = 1;  // face on when the line is added
  Line("Ann", "text", "VO12A");
  Call("history_set_face", {1, 5, 6});
  Call("history_set_face_button", {kFaceGroup, 0, 3});
  Call("history_begin", {});
  const ButtonSlot& b = B(kFaceGroup, 0);
  ASSERT_NE(b.slot, nullptr);
  // The window and the button hold the same sprite, so the button has to go together with the row.
  EXPECT_EQ(W().rowFace[0], b.slot->sprite);
  EXPECT_EQ(b.clickRoutine, buttontest::LabelOffset(3));
  const QelSpriteInfo face = Info(b.slot->sprite);
  EXPECT_EQ(static_cast<i32>(face.x), 5);
  // Placed before the name takes its room: beside the top of the text.
  EXPECT_EQ(static_cast<i32>(face.y), 6 + 480 - Rendered("text", kTextWidth, kTextHeight));
  Call("history_end", {});
  EXPECT_EQ(B(kFaceGroup, 0).slot, nullptr) << "the row's button goes with the page";
}

// Faces are switched on first, since without that the label stays 0 for a valid group too. The
// command returns 1 even when it refuses; only the unchanged label shows the refusal.
TEST_F(BacklogFaceTest, AFaceButtonGroupOutsideTheGroupsIsRefused) {
  Call("history_set_face", {1, 0, 0});
  for (const i64 group : {16, 500, -1}) {
    EXPECT_EQ(Call("history_set_face_button", {group, 0, 1}), 1u);
    EXPECT_EQ(W().faceClickLabel, 0) << group;
  }
  Call("history_set_face_button", {kFaceGroup, 0, 1});
  EXPECT_EQ(W().faceClickLabel, 1);
}

TEST_F(BacklogWindowTest, GetTextCopiesIntoStringRegistersAndRefusesTheRest) {
  Line("Ann", "hello", "VOA001");
  // Set by hand to give the two read-outs known values: point comes back in the result register,
  // historyFile through history_get_file_no.
  ctx->history.entries[0].point = 0x1234;
  ctx->history.entries[0].historyFile = 7;
  // 0x10000000 | n names string register n. The order is entry, name, voice, text.
  EXPECT_EQ(Call("history_get_text", {0, 0x10000000 | 1, 0x10000000 | 2, 0x10000000 | 3}), 1u);
  EXPECT_EQ(ctx->memory.registers[ctx->memory.resultIndex], 0x1234);
  EXPECT_STREQ(ctx->memory.strings[1], "Ann");
  EXPECT_STREQ(ctx->memory.strings[2], "VOA001");
  EXPECT_STREQ(ctx->memory.strings[3], "hello");
  EXPECT_EQ(Result("history_get_file_no", {0}), 7);
  struct Case {
    i64 entry, name, voice, text;
  };
  // String registers end at 15 and ring entries at 127, so 16 and 128 are the first values past
  // them.
  const Case refused[] = {
      {0, 5, 0x10000000 | 2, 0x10000000 | 3},                 // a plain value
      {0, 0x10000000 | 1, 0x10000000 | 16, 0x10000000 | 3},   // past the registers
      {0, 0x10000000 | 1, 0x10000000 | 2, 0x1FFFFFFE},        // no register
      {128, 0x10000000 | 1, 0x10000000 | 2, 0x10000000 | 3},  // past the ring
      {-1, 0x10000000 | 1, 0x10000000 | 2, 0x10000000 | 3},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.voice) + " " + std::to_string(c.text));
    // Several cases have a valid name register and a bad later argument. The text must survive, so
    // all arguments are checked before anything is copied.
    std::strcpy(ctx->memory.strings[1], "kept");
    EXPECT_EQ(Call("history_get_text", {c.entry, c.name, c.voice, c.text}), 0u);
    EXPECT_EQ(ctx->memory.registers[ctx->memory.resultIndex], 0);
    EXPECT_STREQ(ctx->memory.strings[1], "kept");
  }
  for (const i64 entry : {128, -1, 1 << 20}) {
    EXPECT_EQ(Call("history_get_file_no", {entry}), 0u) << entry;
  }
}

}  // namespace

namespace {

// Button numbers follow the row numbers on the page, so a shorter page has to give up the higher
// ones.
TEST_F(BacklogFaceTest, JumpButtonsComeOnlyWithJumpOnAndKeepTheirLabels) {
  advtest::Sandbox box;
  box.writeGameFile("JUMP.png", advtest::PngBytes(std::vector<std::uint32_t>(8 * 8, 0xFF0000FFu), 8, 8));
  Line("Ann", "one");
  Line(nullptr, "two");
  // Jump off: the command sets nothing, not even the end routine.
  Call("history_set_jump_button", {kFaceGroup, Str(1, "JUMP"), 1, 2, 3});
  EXPECT_EQ(W().jumpGroup, 0);
  EXPECT_EQ(ctx->history.jumpRoutine, 0u);
  // Takes the switch and the offset of the buttons; the 7 is the x checked below.
  Call("history_enable_jump_button", {1, 7, 8});
  Call("history_set_jump_button", {kFaceGroup, Str(1, "JUMP"), 1, 2, 3});
  EXPECT_EQ(ctx->history.jumpRoutine, buttontest::LabelOffset(3));
  Call("history_begin", {});
  ASSERT_EQ(Result("history_get_page_count"), 2);
  for (u32 r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const ButtonSlot& b = B(kFaceGroup, r);
    ASSERT_NE(b.slot, nullptr) << "every row has one, with or without speaker";
    EXPECT_EQ(W().rowJump[r], b.slot->sprite);
    EXPECT_EQ(b.clickRoutine, buttontest::LabelOffset(1));
    EXPECT_EQ(b.onRoutine, buttontest::LabelOffset(2));
    EXPECT_EQ(static_cast<i32>(Info(b.slot->sprite).x), 7);
  }
  Call("history_set_top", {1});
  EXPECT_EQ(B(kFaceGroup, 1).slot, nullptr) << "a page of one row keeps one button";
  EXPECT_NE(B(kFaceGroup, 0).slot, nullptr);
  // Without its group the page could never take the shown buttons away.
  Call("history_clear_jump_button", {});
  EXPECT_EQ(B(kFaceGroup, 0).slot, nullptr) << "clearing takes the shown jump buttons away";
  Call("history_set_top", {0});
  EXPECT_EQ(B(kFaceGroup, 0).slot, nullptr) << "and the page makes none";
  EXPECT_EQ(B(kFaceGroup, 1).slot, nullptr);
}

}  // namespace

namespace {

TEST_F(BacklogWindowTest, FaceButtonSoundsAreTheGroupsTwoAndTheOneGivenWhileFaceButtonsAreSet) {
  advtest::Sandbox box;
  for (const char* n : {"SEA.wav", "SEB.wav", "SEC.wav"}) box.writeGameFile(n, advtest::WavBytes({.ms = 50}));
  Call("btn_init", {3, Str(1, "SEA"), Str(2, "SEB")});
  // Only the group is stored while faces are off, so the same call has to be repeated after
  // history_set_face.
  Call("history_set_face_button", {3, Str(3, "SEC"), 4});
  EXPECT_EQ(W().faceSounds[0], 0u) << "face buttons not set: nothing loads";
  EXPECT_EQ(W().faceClickLabel, 0);
  EXPECT_EQ(W().faceGroup, 3);
  Call("history_set_face", {1, 0, 0});
  Call("history_set_face_button", {3, Str(3, "SEC"), 4});
  // Entries 0 and 1 are the group's sounds SEA and SEB, and entry 2 is the SEC given to the
  // command.
  for (const u32 s : W().faceSounds) EXPECT_NE(s, 0u);
  EXPECT_EQ(W().faceClickLabel, 4);
  Call("history_release_button_sound", {});
  for (const u32 s : W().faceSounds) EXPECT_EQ(s, 0u);
  Call("history_set_face_button", {3, 0, 4});
  EXPECT_EQ(W().faceSounds[2], 0u) << "sound 0 is none";
  Call("history_release_button_sound", {});
}

}  // namespace
