// Snow saved by one run of adv starts again in the next, which loads the
// save: the frames of both runs are compared with golden pictures (the
// headless clock and random numbers are fixed), and the flakes keep falling.
// ADV_UPDATE_GOLDEN=1 rewrites the golden pictures instead.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using advtest::RunAdv;

// Runs the adv program twice in one sandbox, so that the second process finds the save left by the
// first. The script puts snow over a plain background, saves to slot 3 and idles; the test names
// the frames to photograph and judges the pictures from outside, by counting white pixels and by
// comparing PNG bytes with golden files kept beside this source. The order matters: the second run
// has something to load only once the first got past its save.
const fs::path kGoldenFolder = fs::path(__FILE__).parent_path() / "golden";

// user[8] is set after the save line, so "user 8 1" in the dump shows that the script got past it.
// The idle loop then keeps the script from ending.
const std::string kSnowScript = std::string(advtest::kFirstRunElseLoadSlot3) + std::string(
                                    "    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
                                    "    sp_set @\"#FF203050\", 0, 0, 0\n"
                                    "    run 0, 0, 0\n"
                                    "    snow @\"FLAKE\", 0, 500, 200\n"
                                    "    gosub wait30\n"
                                    "    save_point 0\n"
                                    "    save 3, 1\n"
                                    "    mov r2, 8\n"
                                    "    mov user[r2], 1\n"
                                    "idle:\n"
                                    "    text_hide 1\n"
                                    "    jmp idle\n") +
                                advtest::WaitFramesRoutine("wait30", 30);

// White pixels of a screenshot: the flakes (the background is blue).
int Flakes(const std::string& shot) {
  advtest::RgbaImage img;
  // An unreadable picture gives -1, so a check for more than 0 fails on a missing file just as it
  // does on a sky without flakes.
  if (!advtest::ReadPngFile(shot, img)) return -1;
  int n = 0;
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
    n += img.rgba[i] == 255 && img.rgba[i + 1] == 255 && img.rgba[i + 2] == 255;
  return n;
}

// Compares file bytes, not pixels, so a change in PNG encoding fails too. An empty screenshot is
// refused before the update branch, which keeps a failed run from becoming the golden picture.
testing::AssertionResult MatchesGolden(const std::string& shot, const char* name) {
  const fs::path golden = kGoldenFolder / name;
  const std::string bytes = advtest::Sandbox::readReal(shot);
  if (bytes.empty()) return testing::AssertionFailure() << "no screenshot " << shot;
  if (const char* update = std::getenv("ADV_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    fs::create_directories(kGoldenFolder);
    advtest::Sandbox::writeReal(golden.string(), bytes);
    return testing::AssertionSuccess();
  }
  if (advtest::Sandbox::readReal(golden.string()) == bytes) return testing::AssertionSuccess();
  // The path is relative, so the differing picture lands in the directory the test was started
  // from, outside the sandbox.
  advtest::Sandbox::writeReal(std::string("snow_actual_") + name, bytes);
  return testing::AssertionFailure() << "differs from " << golden << "; written as snow_actual_" << name;
}

TEST(AdvSnowRoundTrip, SnowFallsAgainAfterTheNextRunLoadsTheSave) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kSnowScript));
  box.writeGameFile("FLAKE.png", advtest::PngBytes(std::vector<u32>(36, 0xFFFFFFFFu), 6, 6));
  const auto shot = [&box](int run, int frame) {
    return box.root() + "/run" + std::to_string(run) + "-" + std::to_string(frame) + ".png";
  };
  // Each piece starts with a space so that it can follow the frame count: for run 2, frame 100
  // adds " --screenshot 100:" and the quoted path of run2-100.png.
  const auto shots = [&](int run, std::initializer_list<int> frames) {
    std::string args;
    for (int f : frames) args += " --screenshot " + std::to_string(f) + ":" + advtest::ShellQuote(shot(run, f));
    return args;
  };
  const std::string dump1 = box.root() + "/first.txt", log2 = box.root() + "/second.log";
  ASSERT_EQ(RunAdv(box, "--frames 60" + shots(1, {30}) + " --dump " + advtest::ShellQuote(dump1)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  ASSERT_NE(advtest::Sandbox::readReal(dump1).find("user 8 1\n"), std::string::npos) << "the first run saved";
  EXPECT_GT(Flakes(shot(1, 30)), 0);
  EXPECT_TRUE(MatchesGolden(shot(1, 30), "snow_first_run.png"));

  ASSERT_EQ(RunAdv(box, "--frames 140" + shots(2, {100, 130}) + " --log " + advtest::ShellQuote(log2)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string log = advtest::Sandbox::readReal(log2);
  EXPECT_EQ(log.find("load error"), std::string::npos) << log;
  EXPECT_NE(log.find("snow FLAKE, 0, 500, 200"), std::string::npos) << "the load started the snow again\n" << log;
  EXPECT_GT(Flakes(shot(2, 100)), 0) << "the loaded snow shows";
  // Two missing pictures would both read as empty and compare equal, so this fails for them too.
  EXPECT_NE(advtest::Sandbox::readReal(shot(2, 100)), advtest::Sandbox::readReal(shot(2, 130))) << "and keeps falling";
  EXPECT_TRUE(MatchesGolden(shot(2, 100), "snow_second_run.png"));
}

}  // namespace
