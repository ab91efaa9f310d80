// A save made by one run of adv is loaded by the next: the memories, the
// layers, the buttons and the message come back, the screen shows what it
// showed when the snapshot was taken, the music starts again with its
// fade-in, and an action that ran at the save runs again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/sound_files.h"

namespace {

using advtest::RunAdv;
std::string Quote(const std::string& s) { return advtest::ShellQuote(s); }

// The first run (SystemMemory[1] still 0) shows a picture and a message with
// music, sets UserMemory[7], and after the click saves to slot 3.  Every
// later run loads slot 3.
const std::string kScript = std::string(advtest::kFirstRunElseLoadSlot3) +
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

// An action across two runs: a red 32 x 32 box moved 200 px right over 2 s
// by a run slot of 5 s; the first run saves about a second into the move.
// The second run waits about a second with an empty screen and then loads
// (so that the load's time is not the saved start's time on the virtual
// clock).  The load starts the slot's lines again from their first step,
// timed from the load, on the box's base position, which the running move
// has not changed (its delta is folded only when the slot ends): the box
// starts again from x = 0 and ends at x = 200 as in the first run.
const std::string kActionScript = std::string(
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
    "    run 0, 0, 0\n"
    "    action_straight 0, 0, 200, 0, 0, 2000\n"
    "    action_run -1, 5000\n"
    "    gosub wait60\n"
    "    save_point 0\n"
    "    save 3, 1\n"
    "    mov r2, 8\n"
    "    mov user[r2], 1\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n") +
                             advtest::WaitFramesRoutine("wait60", 60);

// The box's left edge on row 116 (-1: not on the screen).
int BoxLeft(const std::string& shot) { return advtest::ScreenshotFirstX(shot, 116, 0xFFFF0000u); }

TEST(AdvSaveRoundTrip, AnActionRunningAtTheSaveStartsAgainAfterTheLoad) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kActionScript));
  const auto shot = [&box](int run, int frame) {
    return box.root() + "/run" + std::to_string(run) + "-" + std::to_string(frame) + ".png";
  };
  const auto shots = [&](int run, std::initializer_list<int> frames) {
    std::string args;
    for (int f : frames) args += " --screenshot " + std::to_string(f) + ":" + Quote(shot(run, f));
    return args;
  };
  const std::string dump1 = box.root() + "/first.txt", log2 = box.root() + "/second.log";
  ASSERT_EQ(RunAdv(box, "--frames 420" + shots(1, {40, 200, 400}) + " --dump " + Quote(dump1)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  ASSERT_NE(advtest::Sandbox::readReal(dump1).find("user 8 1\n"), std::string::npos) << "the first run saved";
  const int savedMid = BoxLeft(shot(1, 40));
  ASSERT_GT(savedMid, 0) << "the box moves before the save";
  ASSERT_LT(savedMid, 200);

  ASSERT_EQ(RunAdv(box, "--frames 430" + shots(2, {50, 70, 120, 160, 260, 420}) + " --log " + Quote(log2)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string log = advtest::Sandbox::readReal(log2);
  EXPECT_EQ(log.find("load error"), std::string::npos) << log;
  EXPECT_EQ(BoxLeft(shot(2, 50)), -1) << "nothing is shown before the load";
  // Early after the load (at about frame 61) the box stands left of where
  // it stood before the save: it went back to its base and moves again.
  const int early = BoxLeft(shot(2, 70)), mid = BoxLeft(shot(2, 120)), late = BoxLeft(shot(2, 160));
  EXPECT_GE(early, 0) << "the loaded box is on the screen";
  EXPECT_LT(early, savedMid);
  EXPECT_GT(mid, early) << "the loaded action moves the box";
  // The move takes its full 2 s from the load, not the second it had left.
  EXPECT_GT(late, mid);
  EXPECT_LT(late, 200);
  // Once the move is over, and again once the slot has ended, both runs
  // show the box at x = 200, and nothing else differs.
  for (const auto& [first, second] : {std::pair{200, 260}, std::pair{400, 420}}) {
    SCOPED_TRACE(second);
    EXPECT_EQ(BoxLeft(shot(1, first)), 200);
    EXPECT_EQ(BoxLeft(shot(2, second)), 200);
    EXPECT_EQ(advtest::Sandbox::readReal(shot(2, second)), advtest::Sandbox::readReal(shot(1, first)));
  }
}

}  // namespace
