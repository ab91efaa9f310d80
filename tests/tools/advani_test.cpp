// The animation program assembler: its output byte for byte against the
// test builder, its errors, and assembled programs in a whole headless game:
// sp_set_anime moves the layer, and the program comes back after a load, in
// the same run and in the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "advani/ani_assembler.h"
#include "graphics/graphic_slots.h"
#include "support/adv_program.h"
#include "support/ani_builder.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

std::string Bytes(const advani::AssembleResult& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

TEST(AdvaniAssemble, WritesOpcodesOperandsLabelsAndTheStartWord) {
  const advani::AssembleResult r = advani::Assemble(
      "# a comment\n"
      "keep\n"
      "start\n"
      "top:            ; label 0\n"
      "  move 10, -20, 0, 500\n"
      "  sub 3, side\n"
      "  wait forever\n"
      "side:\n"
      "  circle 0 0 8 8 512 512 0 0 0x3E8\n"
      "  op 77 1 2\n"
      "  jump top\n"
      "  end\n");
  ASSERT_EQ(r.error, "");
  advtest::AniBuilder b;
  b.op(19).start().label(0).op(0, {10, static_cast<u32>(-20), 0, 500}).op(11, {3, 1}).op(1, {0xFFFFFFFFu});
  b.label(1).op(21, {0, 0, 8, 8, 512, 512, 0, 0, 1000}).op(77, {1, 2}).op(10, {0}).op(255);
  EXPECT_EQ(Bytes(r), b.bytes());
}

TEST(AdvaniAssemble, RefusesBadSourceWithItsLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  for (const Case& c : {
           Case{"", "line 0: no operations"},
           Case{"wait 1\nfly 3\n", "line 2: unknown operation 'fly'"},
           Case{"move 1 2 3\n", "line 1: move takes 4 operands"},
           Case{"wait ten\n", "line 1: bad number 'ten'"},
           Case{"wait 0x100000000\n", "line 1: bad number '0x100000000'"},
           Case{"jump nowhere\nend\n", "line 1: label 'nowhere' is never defined"},
           Case{"a:\nend\na:\n", "line 3: label 'a' defined twice"},
           Case{"start\nend\nstart\n", "line 3: a second start"},
           Case{"op 256\n", "line 1: bad opcode '256'"},
       }) {
    SCOPED_TRACE(c.source);
    const advani::AssembleResult r = advani::Assemble(c.source);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.bytes.empty());
  }
}

// ---------------------------------------------------------------- in a game

// Bobs up 20 and back over a second, for ever.
constexpr char kBob[] =
    "top:\n"
    "  move 0 -20 0 500\n"
    "  wait 500\n"
    "  move 0 20 0 500\n"
    "  wait 500\n"
    "  jump top\n";

// Frame yields through text_hide; the save and the load happen once (the
// system word 1 remembers the load across it).
const std::string kScript = std::string(
    "    mov r0, 1\n"
    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
    "    sp_create 0, @\"#FFFF0000\", 0, 100, 32, 32\n"
    "    sp_set_anime 0, @\"BOB\", 0\n"
    "    run 0, 0, 0\n"
    "    gosub wait40\n"
    "    save_point 0\n"
    "    save 3, 1\n"
    "    mov r8, sys[r0]\n"
    "    jz reload, r8\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n"
    "reload:\n"
    "    mov sys[r0], 1\n"
    "    gosub wait40\n"
    "    load 3\n"
    "    jmp idle\n") +
                             advtest::WaitFramesRoutine("wait40", 40);

TEST(AdvaniGame, SetAnimeMovesTheLayerAndTheProgramComesBackAfterALoad) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kScript));
  const advani::AssembleResult bob = advani::Assemble(kBob);
  ASSERT_EQ(bob.error, "");
  box.writeGameFile("BOB.ani", Bytes(bob));
  advtest::HeadlessGame game(box);
  std::vector<int> y;       // the layer's composed y per frame, -1 without a layer
  std::vector<u32> anime;   // its program number
  game.after = [&](GameTaskData& t, u32) {
    const GraphicSlot* s = t.ctx.layers[0].slot;
    y.push_back(s != nullptr ? AdvGraphicSlotCompose(*s).pos[1] : -1);
    anime.push_back(s != nullptr ? s->anime : 0);
  };
  const advtest::GameRun run = game.Run(200);
  ASSERT_GE(y.size(), 190u);
  const auto range = [&](std::size_t from, std::size_t to) {
    int lo = 1000, hi = -1000;
    for (std::size_t i = from; i < to; ++i) {
      if (y[i] == -1) continue;
      lo = std::min(lo, y[i]);
      hi = std::max(hi, y[i]);
    }
    return std::pair{lo, hi};
  };
  // Before the save: frames up to 40 cover more than half a second of bobbing.
  const auto [lo1, hi1] = range(0, 40);
  EXPECT_EQ(hi1, 100) << "the layer starts at its own place";
  EXPECT_LT(lo1, 90) << "and rises";
  EXPECT_GE(lo1, 80);
  EXPECT_NE(anime[30], 0u);
  // The bob moves at most a pixel a frame; the load puts the layer back to
  // its own place at once, and the program loaded anew starts from there.
  std::size_t jumps = 0;
  for (std::size_t i = 41; i < y.size(); ++i)
    if (y[i] - y[i - 1] >= 5 && y[i] == 100) ++jumps;
  EXPECT_EQ(jumps, 1u) << "one load";
  // After the load (about frame 80 on) the program was loaded again and bobs.
  const auto [lo2, hi2] = range(120, y.size());
  EXPECT_NE(anime.back(), 0u) << "the layer has a program after the load";
  EXPECT_LT(lo2, 90);
  EXPECT_GE(lo2, 80);
  EXPECT_LE(hi2, 100);
}

// Across two runs of adv: the first shows the bobbing layer and saves; the
// second waits a second with nothing on the screen, loads, and the layer
// bobs again with its program loaded anew from its start.
const std::string kTwoRunScript = std::string(
    "    mov r0, 1\n"
    "    mov r8, sys[r0]\n"
    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
    "    jz first, r8\n"
    "    gosub wait60\n"
    "    load 3\n"
    "    end\n"
    "first:\n"
    "    mov sys[r0], 1\n"
    "    sp_create 0, @\"#FFFF0000\", 0, 100, 32, 32\n"
    "    sp_set_anime 0, @\"BOB\", 0\n"
    "    run 0, 0, 0\n"
    "    gosub wait60\n"
    "    save_point 0\n"
    "    save 3, 1\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n") +
                             advtest::WaitFramesRoutine("wait60", 60);

TEST(AdvaniGame, TheNextRunLoadsTheProgramAnewAndTheLayerBobsAgain) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kTwoRunScript));
  const advani::AssembleResult bob = advani::Assemble(kBob);
  ASSERT_EQ(bob.error, "");
  box.writeGameFile("BOB.ani", Bytes(bob));
  const auto shot = [&box](int frame) { return box.root() + "/run2-" + std::to_string(frame) + ".png"; };
  ASSERT_EQ(advtest::RunAdv(box, "--frames 120"), 0) << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  ASSERT_FALSE(advtest::Sandbox::readReal(box.game() + "/save/save003.dat").empty()) << "the first run saved";
  std::string args = "--frames 200 --log " + advtest::ShellQuote(box.root() + "/second.log");
  for (int f : {50, 64, 90, 120, 150}) args += " --screenshot " + std::to_string(f) + ":" + advtest::ShellQuote(shot(f));
  ASSERT_EQ(advtest::RunAdv(box, args), 0) << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  EXPECT_EQ(advtest::Sandbox::readReal(box.root() + "/second.log").find("load error"), std::string::npos);
  // The 32 pixel box covers row 85 only when it has risen 15 pixels or more,
  // and row 125 only when it is within 6 pixels of its own place (y 100).
  const auto covers = [&](int frame, int row) { return advtest::ScreenshotFirstX(shot(frame), row, 0xFFFF0000u) == 0; };
  EXPECT_FALSE(covers(50, 125)) << "nothing is shown before the load";
  // The load (about frame 62) puts the box at its own place, and the program
  // starts from its first step: up 20 over half a second (the wait runs
  // beside the move), down over the next, and again.
  EXPECT_TRUE(covers(64, 125));
  EXPECT_FALSE(covers(64, 85));
  EXPECT_TRUE(covers(90, 85)) << "the loaded program moves the box up";
  EXPECT_FALSE(covers(90, 125));
  EXPECT_TRUE(covers(120, 125)) << "down again";
  EXPECT_FALSE(covers(120, 85));
  EXPECT_TRUE(covers(150, 85)) << "and up again";
}

}  // namespace
