// In-text links: a running game whose message draws a link runs the enter
// routine once while the message waits and the leave routine at each
// advance after (the leave flag sticks); the routines read the link's
// rectangle, which covers the link's glyphs in the body sprite.  Then the
// tips commands one at a time against the ring: the parameter table, the
// search for the last equal text, and refusals of bad links and registers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/advance_bits.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "support/headless_game.h"
#include "platform/qel/qel_texture.h"
#include "support/script_builder.h"
#include "text/text_links.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

// The ring and the click latch are process-wide globals, so a test that left them alone would
// inherit links, labels and a stuck leave flag from whichever test ran before. Tests here play a
// whole assembled game out of the sandbox instead of calling single commands.
class LinksGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
    // The latch outlives a game as well, so it is put back before the first frame and the scripted
    // clicks start from a known state.
    AdvClickLatchReset(g_advClickLatch, true);
  }
  // Clearing again on the way out protects tests that use the ring without this fixture.
  void TearDown() override { std::memset(&g_tipLinks, 0, sizeof g_tipLinks); }
  Sandbox box;
};

// user[1] counts enter runs, user[2] leave runs, user[3] which message is
// shown; user[10..13] the link's x, y, endX and bottom as enter read them.
constexpr char kScript[] =
    "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
    "    tips_set_label enter, leave\n"
    "    mov r0, 3\n"
    "    mov user[r0], 1\n"
    "    text 0x0FFFFFFF, \"Name\", \"aaaa<d5>word</d>bbbb\", -1\n"
    "    mov r0, 3\n"
    "    mov user[r0], 2\n"
    "    text 0x0FFFFFFF, \"Name\", \"plain\", -1\n"
    "    mov r0, 3\n"
    "    mov user[r0], 3\n"
    "idle:\n"
    "    wait_next_frame\n"
    "    jmp idle\n"
    "enter:\n"
    "    mov r0, 1\n"
    "    add user[r0], 1\n"
    "    r1 = tips_get_param 0, 1\n"
    "    mov r0, 10\n"
    "    mov user[r0], r1\n"
    "    r1 = tips_get_param 0, 2\n"
    "    mov r0, 11\n"
    "    mov user[r0], r1\n"
    "    r1 = tips_get_param 0, 3\n"
    "    mov r0, 12\n"
    "    mov user[r0], r1\n"
    "    r1 = tips_get_param 0, 4\n"
    "    mov r0, 13\n"
    "    mov user[r0], r1\n"
    "    ret\n"
    "leave:\n"
    "    mov r0, 2\n"
    "    add user[r0], 1\n"
    "    ret\n";

// One frame's sample of the script's counters. The zero defaults matter: a frame the hook never
// reached reads as no message shown and no routine run.
struct Seen {
  i32 shown = 0, enters = 0, leaves = 0;
};

// The samples at frames 8, 15, 18, 25 and 30 lie between and after the clicks at 10 and 20, so
// each advance has several frames to settle before it is judged.
TEST_F(LinksGameTest, EnterRunsOnceWhileTheLinkedMessageWaitsAndLeaveRunsAtEveryAdvanceAfter) {
  advtest::WriteGame(box, GameFiles::Assemble(kScript));
  HeadlessGame game(box);
  game.inputScript = "10 click\n20 click\n";
  std::vector<Seen> seen(31);
  std::vector<u32> body;
  i32 rect[4] = {};
  u32 pitch = 0;
  // The hook only copies values out; all checks wait until the run is over. The bound on frame
  // keeps a longer run from writing past the 31 samples.
  game.after = [&](GameTaskData& t, u32 frame) {
    const ScriptMemory& m = t.ctx.memory;
    if (frame < seen.size()) seen[frame] = {m.UserMemory[3], m.UserMemory[1], m.UserMemory[2]};
    // Pixels and rectangle are taken in the same frame, two before the first click, because the
    // next message redraws the body and the two would no longer belong together.
    if (frame == 8) {
      const u32 sprite = t.ctx.text.bodySlot->sprite;
      i32 p = 0, rows = 0;
      // The pitch is used as a count of 32-bit pixels, not bytes: p * rows is added to a u32
      // pointer. If the lock fails, body stays empty and the ASSERT after the run stops the test.
      if (const u32* px = QelSpriteLock(sprite, &p, &rows)) {
        body.assign(px, px + static_cast<std::size_t>(p) * rows);
        pitch = static_cast<u32>(p);
        QelSpriteUnlock(sprite);
      }
      // The routine stored parameters 1 to 4 in user[10..13], so rect holds x, y, endX and bottom
      // in that order.
      for (int i = 0; i < 4; ++i) rect[i] = m.UserMemory[10 + i];
    }
  };
  game.Run(30);
  EXPECT_EQ(seen[8].shown, 1);
  EXPECT_EQ(seen[8].enters, 1) << "the enter routine ran once while the message waited";
  EXPECT_EQ(seen[8].leaves, 0);
  EXPECT_EQ(seen[15].shown, 2);
  EXPECT_EQ(seen[15].leaves, 1) << "the advance ran the leave routine";
  EXPECT_EQ(seen[18].enters, 1) << "a message without links runs no enter routine";
  EXPECT_EQ(seen[25].shown, 3);
  EXPECT_EQ(seen[25].leaves, 2) << "the leave flag sticks: its advance runs leave again";
  EXPECT_EQ(seen[30].enters, 1);

  // The rectangle the routine read covers the link's glyphs, and the text
  // before it lies to its left.
  ASSERT_FALSE(body.empty());
  // Guards the division on the next line.
  ASSERT_GT(pitch, 0u);
  const u32 rows = static_cast<u32>(body.size()) / pitch;
  // Counts pixels with any alpha in a half-open rectangle. The bounds are clamped to the sprite,
  // so a wrong rectangle gives a count of 0 and a failed check instead of a read outside the
  // vector.
  auto inkIn = [&](i32 x0, i32 x1, i32 y0, i32 y1) {
    int n = 0;
    for (i32 y = std::max(y0, 0); y < y1 && y < static_cast<i32>(rows); ++y)
      for (i32 x = std::max(x0, 0); x < x1 && x < static_cast<i32>(pitch); ++x)
        n += (body[static_cast<u32>(y) * pitch + static_cast<u32>(x)] >> 24) != 0;
    return n;
  };
  EXPECT_GT(rect[0], 0) << "the link starts after 'aaaa'";
  EXPECT_GT(rect[2], rect[0]);
  EXPECT_GT(rect[3], rect[1]);
  EXPECT_GT(inkIn(rect[0], rect[2], rect[1], rect[3]), 0) << "the link's glyphs";
  // The right bound stops one column short of the link, so ink touching the link's own left edge
  // cannot pass for the text before it.
  EXPECT_GT(inkIn(0, rect[0] - 1, rect[1], rect[3]), 0) << "'aaaa' before the link";
}

// ---------------------------------------------------------------- one command at a time

class TipsCommandTest : public ::testing::Test {
 protected:
  // No game runs here: each handler is called directly on a default context, with the ring filled
  // by hand. Only the globals need resetting, since the context is new for each test.
  void SetUp() override {
    qel::LogClear();
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
  }
  void TearDown() override {
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
    // The font effect is global too and changes the sizes tips_get_param reports, so it must not
    // leak into later tests.
    QelFontSetEffect(0);
  }
  // Arguments in pop order.
  i32 Call(const char* name, std::vector<i32> args = {}, u32* returned = nullptr) {
    // Pushed back to front so that the first argument ends on top and is popped first: for {4, p}
    // the handler pops link 4, then p.
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(*ctx, *it);
    // A marker no test expects. A handler that forgets to write its result gives this value back
    // instead of a 0 that might look right.
    ctx->memory.registers[0] = 0x5A5A5A5A;
    CommandHandler h = AdvCommandFind(name);
    // An unknown name fails the check but does not end the test, hence the null test before the
    // call below.
    EXPECT_NE(h, nullptr) << name;
    const u32 r = h != nullptr ? h(*ctx) : 0;
    if (returned != nullptr) *returned = r;
    return ctx->memory.registers[0];
  }
  // Tags a number as a string register without checking its range, which lets the refusal cases
  // build register 16.
  static i32 Reg(u32 n) { return static_cast<i32>(kStringRegisterBit | n); }
  std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>();
};

// Nearly every field has a value of its own, so a parameter that reads the wrong field shows up.
// The index into want is the parameter number; 10 and 11 are not plain copies but endSize 30 and
// endAdvance 34, each plus 4 for font effect 3.
TEST_F(TipsCommandTest, GetParamGivesEveryFieldOfAWrappedLink) {
  TipLink& l = g_tipLinks.links[4];
  l = TipLink{};
  l.id = 77;
  l.x = 11, l.y = 12, l.endX = 13, l.bottom = 14;
  l.x2 = 15, l.y2 = 16, l.endX2 = 17, l.bottom2 = 18;
  l.endSize = 30, l.endAdvance = 34;
  l.wrapped = 1;
  l.startType = 2, l.startSize = 28, l.startEffect = 3;
  TextWindow& w = ctx->text;
  w.fontSize = 24, w.x = 100, w.y = 400, w.nameX = 110, w.nameY = 370, w.rubySize = 10;
  QelFontSetEffect(3);
  const i32 want[] = {77, 11, 12, 13, 14, 15, 16, 17, 18, 1, 34, 38, 24, 100, 400, 110, 370, 10, 2, 28, 3};
  for (i32 p = 0; p <= 20; ++p) EXPECT_EQ(Call("tips_get_param", {4, p}), want[p]) << "parameter " << p;
  // Parameters outside 0 to 20 give 0 on both sides of the range.
  EXPECT_EQ(Call("tips_get_param", {4, 21}), 0);
  EXPECT_EQ(Call("tips_get_param", {4, -1}), 0);
  EXPECT_EQ(advtest::LogCount(10, "tips_get_param 4 20"), 1);
}

// The extra is added when the parameter is read, not stored in the link: with effect 3 the stored
// 20 and 22 come back as 24 and 26, while effect 4 adds nothing.
TEST_F(TipsCommandTest, TheSizesAtTheLinksEndGrowWithTheFontEffect) {
  g_tipLinks.links[0].endSize = 20;
  g_tipLinks.links[0].endAdvance = 22;
  const struct {
    u32 effect;
    i32 extra;
  } cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 0}};
  for (const auto& c : cases) {
    QelFontSetEffect(c.effect);
    if (QelFontGetEffect() != c.effect) continue;  // the font refuses the effect
    EXPECT_EQ(Call("tips_get_param", {0, 10}), 20 + c.extra) << c.effect;
    EXPECT_EQ(Call("tips_get_param", {0, 11}), 22 + c.extra) << c.effect;
  }
}

// Slots 0 to 3 count as recorded. "rose" must give 2: slot 0 is an earlier match, slot 3 merely
// begins with the word, and slot 4 lies at the index and is not searched.
TEST_F(TipsCommandTest, SearchFindsTheLastLinkWithTheWholeTextAmongThoseRecorded) {
  const char* texts[] = {"rose", "lily", "rose", "roses", "rose"};
  for (u32 i = 0; i < 5; ++i) std::strcpy(g_tipLinks.links[i].text, texts[i]);
  g_tipLinks.index = 4;  // slot 4 is not recorded yet
  std::strcpy(ctx->memory.strings[2], "rose");
  EXPECT_EQ(Call("tips_search", {Reg(2)}), 2);
  std::strcpy(ctx->memory.strings[2], "lily");
  EXPECT_EQ(Call("tips_search", {Reg(2)}), 1);
  std::strcpy(ctx->memory.strings[2], "tulip");
  EXPECT_EQ(Call("tips_search", {Reg(2)}), -1);
  EXPECT_EQ(advtest::LogCount(10, "tips_search [tulip] -1"), 1);
}

// The last argument picks the whole text (0), the part before the wrap (1) or the part after it
// (2). The text goes to the named string register while the link's id is the numeric result.
TEST_F(TipsCommandTest, GetStrCopiesTheChosenTextAndGivesTheId) {
  TipLink& l = g_tipLinks.links[7];
  l.id = 9;
  std::strcpy(l.text, "wholeword");
  std::strcpy(l.text1, "whole");
  std::strcpy(l.text2, "word");
  const char* want[] = {"wholeword", "whole", "word"};
  for (i32 which = 0; which < 3; ++which) {
    EXPECT_EQ(Call("tips_get_str", {7, Reg(15), which}), 9);
    EXPECT_STREQ(ctx->memory.strings[15], want[which]);
  }
  // A text that fills its field without a terminator stays inside it.
  std::memset(l.text, 'x', sizeof l.text);
  EXPECT_EQ(Call("tips_get_str", {7, Reg(1), 0}), 9);
  // The copy stops one byte short of the register's size to leave room for the terminator. Cutting
  // is no refusal, so the id is still returned.
  EXPECT_EQ(std::strlen(ctx->memory.strings[1]), kStringRegisterSize - 1);
}

// A bad buffer number or register makes tips_get_str return 0, while a link outside the ring
// returns 1. A failed search also returns 1 but puts -1 in the result register, since 0 would name
// a real link.
TEST_F(TipsCommandTest, BadLinksBuffersAndRegistersAreRefused) {
  std::strcpy(g_tipLinks.links[0].text, "abc");
  g_tipLinks.links[0].id = 3;
  g_tipLinks.index = 1;
  struct Case {
    const char* name;
    const char* command;
    std::vector<i32> args;
    i32 result;
    u32 returned;
    const char* log;  // on channel 0
  };
  const Case cases[] = {
      {"which 3", "tips_get_str", {0, Reg(0), 3}, 0, 0, "tips_get_str : [3]バッファ指定ミス"},
      {"not a register", "tips_get_str", {0, 5, 0}, 0, 0, "tips_get_str : string型以外の型を指定しました。"},
      {"the scratch string", "tips_get_str", {0, 0x1FFFFFFF, 0}, 0, 0, "string型以外"},
      {"register 16", "tips_get_str", {0, Reg(16), 0}, 0, 0, "string型以外"},
      {"link 40", "tips_get_str", {40, Reg(0), 0}, 0, 1, "link 40 out of range"},
      {"link -1", "tips_get_str", {-1, Reg(0), 0}, 0, 1, "out of range"},
      {"param of link 40", "tips_get_param", {40, 0}, 0, 1, "link 40 out of range"},
      {"search without a register", "tips_search", {0x1FFFFFFF}, -1, 1, "tips_search : string型以外"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    // Register 0 is refilled for every case, so finding "kept" afterwards proves that the refused
    // call wrote nothing into it.
    std::strcpy(ctx->memory.strings[0], "kept");
    // Neither 0 nor 1, so a return value that was never stored cannot match.
    u32 returned = 9;
    EXPECT_EQ(Call(c.command, c.args, &returned), c.result);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(advtest::LogCount(0, c.log), 1);
    EXPECT_STREQ(ctx->memory.strings[0], "kept");
  }
}

// The steps build on each other: each command meets the flags the one before it left, so their
// order cannot be changed freely.
TEST_F(TipsCommandTest, ResetStopPauseAndInitSetTheFlags) {
  TipLinkRing& r = g_tipLinks;
  r.index = 5;
  r.links[5].id = 8;
  r.links[0].id = 6;
  r.links[1].id = 7;
  r.leaveFlag = 1;
  // The result is the slot before the index, 5 giving 4; after the reset an index of 0 gives 0,
  // not -1.
  EXPECT_EQ(Call("tips_get_index"), 4);
  Call("tips_reset");
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(r.enterFlag, 1);
  EXPECT_EQ(r.leaveFlag, 0) << "the sticky leave routine ends here";
  EXPECT_EQ(r.links[5].id, 0);
  EXPECT_EQ(r.links[0].id, 0);
  EXPECT_EQ(r.links[1].id, 7) << "only the current slot and slot 0";
  EXPECT_EQ(Call("tips_get_index"), 0);

  // Stopping is the mirror image of the reset: the enter flag goes off and the leave flag goes on.
  Call("tips_stop");
  EXPECT_EQ(r.enterFlag, 0);
  EXPECT_EQ(r.leaveFlag, 1);

  // Each call flips the flag and returns the value it had before, so 0 comes back while
  // tips_get_flag then reads 1.
  EXPECT_EQ(Call("tips_pause"), 0);
  EXPECT_EQ(Call("tips_get_flag"), 1);
  EXPECT_EQ(Call("tips_pause"), 1);
  EXPECT_EQ(Call("tips_get_flag"), 0);

  Call("tips_set_color", {0x00FF0000, 0x000000FF});
  EXPECT_EQ(r.colourOn, 1);
  EXPECT_EQ(r.linkColour, 0x00FF0000u);
  // A first value of -1 switches the link colours off, and the second value is ignored: 0x12 never
  // reaches the edge colour.
  Call("tips_set_color", {-1, 0x12});
  EXPECT_EQ(r.colourOn, 0);
  EXPECT_EQ(r.linkColour, 0x00FF0000u) << "switching off keeps the colours";
  EXPECT_EQ(r.linkEdgeColour, 0x000000FFu);

  // Unlike the reset, init also clears the labels and every slot this test filled, including slot
  // 1, which the reset had kept.
  r.enterLabel = 40;
  Call("tips_init");
  EXPECT_EQ(r.enterLabel, 0u);
  EXPECT_EQ(r.leaveFlag, 0);
  EXPECT_EQ(r.links[1].id, 0);
}

}  // namespace
