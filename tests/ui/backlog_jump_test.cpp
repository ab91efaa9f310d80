// The backlog's jump buttons in a running game: three lines go by with jump
// on, the backlog opens, and a click on the jump button of the middle row
// takes the game back to that line, its memory as it was there, and the
// game goes on from there.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

// user[0] is set before each save point, user[2] after it (so only a skip
// that runs the code between the save point and the line brings it back),
// user[1] counts the jump-end routine's runs and user[3] the passes through
// the backlog.  Registers are set again after each save point: neither a
// load nor a history file brings them back.  The jump routine is a game's
// own: the row pushed, the entry it shows, its history file and position;
// close the window, then skip from the history file to the line.
constexpr char kScript[] =
    "    btn_init 5, 0, 0\n"
    "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
    "    history_init 0, 0, 0, 24, 0, 0, 10, 0xFFFFFF, 0xFF0000\n"
    "    history_set_rect 0, 0, 640, 360\n"
    "    history_enable_jump_button 1, 560, 0\n"
    "    history_set_jump_button 5, @\"JUMP\", backlog_jump, 0, jump_end\n"
    "    mov r0, 0\n"
    "    mov user[r0], 10\n"
    "    set_save_point\n"
    "    mov r2, 2\n"
    "    mov user[r2], 1\n"
    "    text 0x0FFFFFFF, \"Ann\", \"one\", 0\n"
    "    mov r0, 0\n"
    "    mov user[r0], 20\n"
    "    set_save_point\n"
    "    mov r2, 2\n"
    "    mov user[r2], 2\n"
    "    text 0x0FFFFFFF, \"Ann\", \"two\", 0\n"
    "    mov r0, 0\n"
    "    mov user[r0], 30\n"
    "    set_save_point\n"
    "    mov r2, 2\n"
    "    mov user[r2], 3\n"
    "    text 0x0FFFFFFF, \"Ann\", \"three\", 0\n"
    "    mov r0, 3\n"
    "    add user[r0], 1\n"
    "    text_hide 0\n"
    "    history_begin\n"
    "backlog_loop:\n"
    "    history_update\n"
    "    call 0x00070000\n"
    "    jmp backlog_loop\n"
    "backlog_jump:\n"
    "    r10 = btn_get_push 5\n"
    "    r11 = history_get_top\n"
    "    add r11, r10\n"
    "    r12 = history_get_file_no r11\n"
    "    mov r0, 0\n"
    "    r13 = history_get_text r11, mem[r0 + regs], mem[r0 + regs + 1], mem[r0 + regs + 2]\n"
    "    history_end\n"
    "    text_show 0\n"
    "    history_skip r13\n"
    "    history_load r12\n"
    "    ret\n"
    "jump_end:\n"
    "    mov r0, 1\n"
    "    add user[r0], 1\n"
    "    ret\n"
    "data regs = 0x10000001, 0x10000002, 0x10000003\n";

struct Seen {
  std::string body;
  i32 user[4] = {};
  i32 count = 0;
  std::string newest;
  u32 newestFile = 0;  // the newest entry's history file
  bool open = false;
  u32 historySkip = 0;
  i32 jumpX = -1, jumpY = -1;  // the second row's jump button, while shown
  u32 secondFile = 0;          // the history file of the entry before the newest
};

class BacklogJumpTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // One run of the game in a fresh folder; seen[n] is the state after frame n.
  std::vector<Seen> Run(const std::string& input, int frames) {
    advtest::Sandbox box;
    box.writeGameFile("JUMP.png", advtest::PngBytes(std::vector<std::uint32_t>(32 * 16, 0xFF0000FFu), 32, 16));
    advtest::WriteGame(box, advtest::GameFiles::Assemble(kScript));
    advtest::HeadlessGame game(box);
    game.inputScript = input;
    std::vector<Seen> seen;
    game.before = [](GameTaskData&, u32) { qel::FontUseBoxFont(true); };
    game.after = [&](GameTaskData& t, u32 frame) {
      Seen s;
      s.body = t.ctx.text.body;
      for (int i = 0; i < 4; ++i) s.user[i] = t.ctx.memory.UserMemory[i];
      s.count = static_cast<i32>(t.ctx.history.count);
      s.newest = t.ctx.history.entries[0].text;
      s.newestFile = t.ctx.history.entries[0].historyFile;
      s.open = t.ctx.history.open != 0;
      s.historySkip = t.ctx.flags.historySkip;
      s.secondFile = t.ctx.history.entries[1].historyFile;
      QelSpriteInfo info{};
      const u32 jump = t.ctx.history.window.rowJump[1];
      if (s.open && jump != 0 && QelSpriteGetInfo(jump, &info) != 0) {
        s.jumpX = static_cast<i32>(info.x);
        s.jumpY = static_cast<i32>(info.y);
      }
      seen.resize(frame + 1);
      seen[frame] = s;
    };
    game.Run(frames);
    qel::FontUseBoxFont(false);
    return seen;
  }

  // Clicks through the three lines (a click ends the reveal, the next goes on).
  static std::string Clicks() {
    std::string s;
    for (int f = 4; f <= 24; f += 4) s += std::to_string(f) + " click\n";
    return s;
  }

  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
};

TEST_F(BacklogJumpTest, TheJumpButtonOfAnEarlierRowTakesTheGameBackToThatLineAndOnFromThere) {
  // A first run finds where the backlog opens and where row 1 ("two") has
  // its jump button.
  const std::vector<Seen> probe = Run(Clicks(), 40);
  u32 opened = 0;
  for (u32 f = 0; f < probe.size() && opened == 0; ++f)
    if (probe[f].open && probe[f].jumpX >= 0) opened = f;
  ASSERT_NE(opened, 0u) << "the backlog never opened with a jump button on its second row";
  ASSERT_EQ(probe[opened].count, 3);
  ASSERT_EQ(probe[opened].user[0], 30);
  ASSERT_EQ(probe[opened].secondFile, 2u) << "the second save point's history file";

  const u32 click = opened + 3;
  const u32 goOn = click + 10;  // clicks on: "two" ends, then "three"
  std::string input = Clicks() + std::to_string(click) + " click " + std::to_string(probe[opened].jumpX + 4) + " " +
                      std::to_string(probe[opened].jumpY + 4) + "\n" + std::to_string(goOn) + " click 0 0\n";
  for (u32 f = goOn + 4; f <= goOn + 12; f += 4) input += std::to_string(f) + " click 0 0\n";
  const std::vector<Seen> seen = Run(input, static_cast<int>(goOn + 20));
  ASSERT_GT(seen.size(), goOn + 8);

  // Where the jump lands: the frame in which the jump-end routine has run.
  u32 landed = 0;
  for (u32 f = click + 1; f < goOn && landed == 0; ++f)
    if (seen[f].user[1] != 0) landed = f;
  ASSERT_NE(landed, 0u) << "the jump-end routine never ran";
  EXPECT_LE(landed, click + 3) << "the jump takes a frame or two, not a replay of the game";
  EXPECT_EQ(seen[landed].historySkip, 0u);
  const Seen& at = seen[landed];
  EXPECT_EQ(at.body, "two") << "the text window shows the line jumped to";
  EXPECT_EQ(at.user[0], 20) << "memory as at that line's save point";
  EXPECT_EQ(at.user[2], 2) << "and as the code up to the line left it";
  EXPECT_EQ(at.user[1], 1) << "the jump-end routine ran once";
  EXPECT_EQ(at.user[3], 0) << "the backlog was not opened yet at that line";
  EXPECT_EQ(at.count, 2) << "the backlog holds the lines up to that one, once each";
  EXPECT_EQ(at.newest, "two");
  EXPECT_EQ(at.newestFile, probe[opened].secondFile)
      << "the line names the file it came back from, so a second jump finds it again";
  for (u32 f = landed; f < goOn; ++f) {
    EXPECT_EQ(seen[f].body, "two") << f << ": the line waits for its click";
    EXPECT_FALSE(seen[f].open) << f;
  }

  // On from there: the next line comes, then the backlog again.
  const Seen& end = seen.back();
  EXPECT_EQ(end.body, "three");
  EXPECT_EQ(end.user[0], 30);
  EXPECT_EQ(end.user[2], 3);
  EXPECT_EQ(end.user[3], 1) << "the backlog opens again after the third line";
  EXPECT_EQ(end.count, 3);
  EXPECT_TRUE(end.open);
  EXPECT_EQ(advtest::LogCount(0, "history_load"), 0) << "no failed history load";
}

}  // namespace
