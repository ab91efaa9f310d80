// A save made by one run of adv is loaded by the next: the memories, the
// layers, the buttons and the message come back, the screen shows what it
// showed when the snapshot was taken, and the music starts again with its
// fade-in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/sound_files.h"
#include "support/version_file.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

int RunAdv(const advtest::Sandbox& box, const std::string& args) {
  advtest::EnsureStartupFiles(box);
  const std::string command = std::string(ADV_ADV_PATH) + " --headless --game " + Quote(box.game()) + " " + args +
                              " >/dev/null 2>>" + Quote(box.root() + "/stderr.txt");
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first run (SystemMemory[1] still 0) shows a picture and a message with
// music, sets UserMemory[7], and after the click saves to slot 3.  Every
// later run loads slot 3.
constexpr char kScript[] =
    "    mov r0, 1\n"
    "    mov r8, sys[r0]\n"
    "    jz first, r8\n"
    "    load 3\n"
    "    end\n"
    "first:\n"
    "    mov sys[r0], 1\n"
    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
    "    sp_set @\"#FF336699\", 0, 10, 0\n"
    "    run 0, 0, 0\n"
    "    mov r2, 7\n"
    "    mov user[r2], 1234\n"
    "    bgm_play 0, @\"TONE\", 5, 1000, 0, 0, 0\n"
    "    text 0x0FFFFFFF, \"Name\", \"Saved here\", 0\n"
    "    save 3, 1\n"
    "    mov r2, 8\n"
    "    mov user[r2], 1\n"
    "idle:\n"
    "    run 0, 0, 0\n"
    "    jmp idle\n";

TEST(AdvSaveRoundTrip, TheNextRunLoadsTheSavedMessageAsItWas) {
  advtest::Sandbox box;
  box.writeGameFile("TONE.wav", advtest::WavBytes({.ms = 2000, .hz = 440}));
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kScript));
  box.writeGameFile("click.txt", "40 click\n");
  const std::string shot1 = box.root() + "/first.png", shot2 = box.root() + "/second.png";
  const std::string dump1 = box.root() + "/first.txt", dump2 = box.root() + "/second.txt";
  ASSERT_EQ(RunAdv(box, "--frames 80 --input " + Quote(box.game() + "/click.txt") + " --screenshot 30:" +
                            Quote(shot1) + " --dump " + Quote(dump1)),
            0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string firstDump = advtest::Sandbox::readReal(dump1);
  ASSERT_NE(firstDump.find("user 8 1\n"), std::string::npos) << "the first run got past its save";
  ASSERT_FALSE(advtest::Sandbox::readReal(box.game() + "/save/save003.dat").empty());

  const std::string log2 = box.root() + "/second.log";
  ASSERT_EQ(RunAdv(box, "--frames 40 --screenshot 30:" + Quote(shot2) + " --dump " + Quote(dump2) + " --log " +
                            Quote(log2)),
            0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string secondDump = advtest::Sandbox::readReal(dump2);
  EXPECT_NE(secondDump.find("user 7 1234\n"), std::string::npos) << secondDump;
  EXPECT_EQ(secondDump.find("user 8 "), std::string::npos) << "it waits at the saved message again";
  EXPECT_EQ(advtest::Sandbox::readReal(shot2), advtest::Sandbox::readReal(shot1))
      << "the loaded screen equals the one the snapshot was taken on";
  if (const char* keep = std::getenv("ADV_KEEP_SHOTS")) {
    advtest::Sandbox::writeReal(std::string(keep) + "/roundtrip-first.png", advtest::Sandbox::readReal(shot1));
    advtest::Sandbox::writeReal(std::string(keep) + "/roundtrip-second.png", advtest::Sandbox::readReal(shot2));
  }
  const std::string log = advtest::Sandbox::readReal(log2);
  EXPECT_EQ(log.find("load error"), std::string::npos) << log;
}

// Buttons across two runs: the first run hovers button A of group 0 (its
// mouse-on routine runs, its picture shows the hover cell) before the save
// point that takes the snapshot, and saves; the second run loads with the
// mouse at the same place.  A 64 x 32 strip of three cells: normal red,
// hover green, pressed blue.
constexpr char kButtonScript[] =
    "    mov r0, 1\n"
    "    mov r8, sys[r0]\n"
    "    jz first, r8\n"
    "    load 3\n"
    "    end\n"
    "first:\n"
    "    mov sys[r0], 1\n"
    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
    "    btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    btn_set_ex 0, 0, @\"BTN\", 0, on_a, 0, 0, 100, 100, 0, 0, 64, 32\n"
    "    btn_set_ex 0, 1, @\"BTN\", 0, on_b, 0, 0, 300, 100, 0, 0, 64, 32\n"
    "    run 0, 0, 0\n"
    "    mov r9, 20\n"
    "settle:\n"
    "    text_hide 1\n"
    "    sub r9, 1\n"
    "    mov r7, r9\n"
    "    gt r7, 0\n"
    "    jz shown, r7\n"
    "    jmp settle\n"
    "shown:\n"
    "    save_point 0\n"
    "    save 3, 1\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n"
    "on_a:\n"
    "    mov r2, 1\n"
    "    add user[r2], 1\n"
    "    ret\n"
    "on_b:\n"
    "    mov r2, 2\n"
    "    add user[r2], 1\n"
    "    ret\n";

std::string ButtonStrip() {
  std::vector<std::uint32_t> px(64 * 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 64; ++x) px[static_cast<std::size_t>(y) * 64 + x] = y < 32 ? 0xFFFF0000u : y < 64 ? 0xFF00FF00u : 0xFF0000FFu;
  return advtest::PgdBytes('1', 0, 0, 64, 32, nullptr, advtest::PngBytes(px, 64, 96));
}

TEST(AdvSaveRoundTrip, TheNextRunBringsTheButtonsBackWithTheHoveredLook) {
  advtest::Sandbox box;
  box.writeGameFile("BTN.pgd", ButtonStrip());
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kButtonScript));
  // The mouse rests on button A from the first frame on, in both runs.
  box.writeGameFile("mouse.txt", "0 mouse 132 116\n");
  const std::string input = " --input " + Quote(box.game() + "/mouse.txt");
  const std::string shot1 = box.root() + "/first.png", shot2 = box.root() + "/second.png";
  const std::string dump1 = box.root() + "/first.txt", dump2 = box.root() + "/second.txt";
  const std::string log2 = box.root() + "/second.log";
  ASSERT_EQ(RunAdv(box, "--frames 60" + input + " --screenshot 50:" + Quote(shot1) + " --dump " + Quote(dump1)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string firstDump = advtest::Sandbox::readReal(dump1);
  ASSERT_NE(firstDump.find("user 1 1\n"), std::string::npos) << "A's mouse-on ran once: " << firstDump;
  ASSERT_FALSE(advtest::Sandbox::readReal(box.game() + "/save/save003.dat").empty());

  ASSERT_EQ(RunAdv(box, "--frames 40" + input + " --screenshot 30:" + Quote(shot2) + " --dump " + Quote(dump2) +
                            " --log " + Quote(log2)),
            0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  advtest::RgbaImage first, second;
  ASSERT_TRUE(advtest::ReadPngFile(shot1, first));
  ASSERT_TRUE(advtest::ReadPngFile(shot2, second));
  // A shows its hover cell, B its normal one, in both runs.
  EXPECT_EQ(advtest::ArgbAt(first, 132, 116), 0xFF00FF00u);
  EXPECT_EQ(advtest::ArgbAt(first, 332, 116), 0xFFFF0000u);
  EXPECT_EQ(advtest::Sandbox::readReal(shot2), advtest::Sandbox::readReal(shot1))
      << "the loaded screen equals the one the snapshot was taken on";
  // The hover is not part of a save: the loaded game runs A's mouse-on again
  // (user 1 is back to 1 from the save, then 2), and B's never.
  const std::string secondDump = advtest::Sandbox::readReal(dump2);
  EXPECT_NE(secondDump.find("user 1 2\n"), std::string::npos) << secondDump;
  EXPECT_EQ(secondDump.find("user 2 "), std::string::npos) << secondDump;
  const std::string log = advtest::Sandbox::readReal(log2);
  EXPECT_EQ(log.find("load error"), std::string::npos) << log;
  EXPECT_NE(log.find("[10] on btn[0][0]"), std::string::npos) << log;
}

}  // namespace
