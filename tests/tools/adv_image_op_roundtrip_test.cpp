// Image operations logged while a scene skip fast-forwards draw nothing
// then; the state the skip reached, rebuilt when it is cancelled, replays
// them, and the next run of adv, loading the save, shows the same frame.
#include <gtest/gtest.h>
#include <string>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

using advtest::RunAdv;
std::string Quote(const std::string& s) { return advtest::ShellQuote(s); }

// The first run (SystemMemory[1] still 0) makes three layers, skips through
// a copy, a blur and a text, cancels the skip, and saves to slot 3.  Every
// later run loads slot 3.
const std::string kScript = std::string(advtest::kFirstRunElseLoadSlot3) +
    "    sp_create 1, @\"#FF204080\", 0, 0, 320, 240\n"
    "    sp_create 2, @\"#FFFF0000\", 0, 400, 64, 64\n"
    "    sp_create 3, @\"#00000000\", 320, 0, 320, 240\n"
    "    run 0, 0, 0\n"
    "    scene_skip 1\n"
    "    sp_bitblt 1, 40, 30, 64, 64, 2, 0, 0, 0\n"
    "    sp_gaussblur 3, 1, 6, 1\n"
    "    sp_text 1, \"Title\", 150, 150, 0\n"
    "    cancel_scene_skip\n"
    "    run 0, 0, 0\n"
    "    save 3, 1\n"
    "    mov r2, 8\n"
    "    mov user[r2], 1\n"
    "idle:\n"
    "    run 0, 0, 0\n"
    "    jmp idle\n";

TEST(AdvImageOpRoundTrip, OperationsSkippedThroughAreReplayedAndTheNextRunShowsTheSameFrame) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kScript));
  const std::string shot1 = box.root() + "/first.png", shot2 = box.root() + "/second.png";
  const std::string dump1 = box.root() + "/first.txt", log2 = box.root() + "/second.log";
  ASSERT_EQ(RunAdv(box, "--frames 40 --screenshot 30:" + Quote(shot1) + " --dump " + Quote(dump1)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  ASSERT_NE(advtest::Sandbox::readReal(dump1).find("user 8 1\n"), std::string::npos) << "the first run saved";
  advtest::RgbaImage first;
  ASSERT_TRUE(advtest::ReadPngFile(shot1, first));
  EXPECT_EQ(advtest::ArgbAt(first, 60, 50) & 0xFFFFFF, 0xFF0000u) << "the copy is on layer 1";
  EXPECT_EQ(advtest::ArgbAt(first, 10, 10) & 0xFFFFFF, 0x204080u);
  const u32 blurred = advtest::ArgbAt(first, 320 + 105, 30 + 32) & 0xFFFFFF;
  EXPECT_NE(blurred, 0xFF0000u) << "layer 3 holds a blurred copy of layer 1: the copy's edge is soft";
  EXPECT_NE(blurred, 0x204080u);

  ASSERT_EQ(RunAdv(box, "--frames 40 --screenshot 30:" + Quote(shot2) + " --log " + Quote(log2)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string log = advtest::Sandbox::readReal(log2);
  EXPECT_EQ(log.find("load error"), std::string::npos) << log;
  EXPECT_EQ(advtest::Sandbox::readReal(shot2), advtest::Sandbox::readReal(shot1))
      << "the loaded screen equals the saved one";
}

}  // namespace
