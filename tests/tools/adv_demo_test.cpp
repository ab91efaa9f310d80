// The demo game as the README's main command plays it headless: built into
// its game folder, started through the whole start-up (version block,
// System.ini and the archives of data/archive.dat), clicked through by
// demo/input.txt to its end, saving and loading on the way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/adv_program.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(AdvDemo, PlaysToItsEndThroughItsArchivesSavingAndLoading) {
  const std::string game = ADV_DEMO_FOLDER;
  ASSERT_TRUE(fs::exists(game + "/Script.src")) << "the build makes the demo game";
  ASSERT_TRUE(fs::exists(game + "/graphic.pac"));
  ASSERT_TRUE(fs::exists(game + "/sound.pac"));
  advtest::Sandbox box;
  const std::string save = box.root() + "/save";
  const std::string dump = box.root() + "/dump.txt";
  const std::string log = box.root() + "/log.txt";
  const std::string title = box.root() + "/title.png";
  const std::string loaded = box.root() + "/loaded.png";
  const std::string wav = box.root() + "/sound.wav";
  // A lock folder of its own: another copy of the demo (a developer playing
  // it, another build's tests) must not keep this one from starting.
  const std::string command = "XDG_RUNTIME_DIR=" + Quote(box.root()) + " " + advtest::kAdvTimeLimit + ADV_ADV_PATH + " --headless --frames 0 --game " + Quote(game) +
                              " --save " + Quote(save) + " --input " + Quote(std::string(ADV_DEMO_SOURCE) + "/input.txt") +
                              " --dump " + Quote(dump) + " --log " + Quote(log) + " --screenshot 66:" + Quote(title) +
                              " --screenshot 1285:" + Quote(loaded) + " --sound-wav " + Quote(wav) +
                              " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << advtest::Sandbox::readReal(log);

  const std::string d = advtest::Sandbox::readReal(dump);
  EXPECT_NE(d.find("status ok\n"), std::string::npos) << d;
  // SystemMemory[1]: the run loaded its save once and then ended.
  EXPECT_NE(d.find("sys 1 1\n"), std::string::npos) << d;
  const std::string l = advtest::Sandbox::readReal(log);
  EXPECT_NE(l.find("save001.dat"), std::string::npos);
  EXPECT_NE(l.find("[10] load "), std::string::npos);
  // The title's START button was clicked, and the choice was made twice:
  // with the mouse before the load, with the down key after it.
  EXPECT_NE(l.find("[10] click btn[0][0]"), std::string::npos) << l;
  // The config screen: opened from the title's CONFIG, the music knob
  // dragged to 80, the text speed stepped by the wheel to 60, the
  // skip-unread switch on and off, closed; opened again in play by the wheel.
  EXPECT_NE(l.find("[10] click btn[0][2]"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] click btn[1][0]"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] bgm_set_volume  8000"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] btn_set_toggle  1, 2, 1"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] btn_set_toggle  1, 2, 0"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] system btn[1]"), std::string::npos) << l;
  // AUTO went on; SKIP was refused on unread text, then taken after the load.
  const std::size_t autoOn = l.find("[10] auto_set 1");
  const std::size_t refused = l.find("[10] cancel skip_set");
  const std::size_t skipOn = l.find("[10] skip_set 1");
  EXPECT_NE(autoOn, std::string::npos) << l;
  EXPECT_NE(refused, std::string::npos) << l;
  EXPECT_NE(skipOn, std::string::npos) << l;
  EXPECT_LT(refused, l.find("[10] load "));
  EXPECT_GT(skipOn, l.find("[10] load "));
  // The message routine: skip mode stopped at her unread answer after the
  // load, and the routine switched it off; the window-mode key pressed twice
  // asked for full screen and then for windowed again.
  const std::size_t stopped = l.find("[10] get_message  0x0001", l.find("[16] SELECT[\xE6\x98\x9F"));
  EXPECT_NE(stopped, std::string::npos) << l;
  EXPECT_EQ(l.find("[10] skip_set 0", stopped), l.find("[10] ", stopped + 1)) << l;
  const std::size_t fullScreen = l.find("[10] get_message  0x0000\n[10] get_message_param  0x00000001");
  EXPECT_NE(fullScreen, std::string::npos) << l;
  EXPECT_NE(l.find("[10] get_message  0x0000\n[10] get_message_param  0x00000000", fullScreen), std::string::npos) << l;
  // CONFIG in the text window opened the config screen in play; the wheel
  // opened the backlog at her answer and closed it again.
  EXPECT_NE(l.find("[10] click btn[2][3]"), std::string::npos) << l;
  const std::size_t backlog = l.find("[10] history_begin");
  EXPECT_NE(backlog, std::string::npos) << l;
  EXPECT_NE(l.find("[10] history_end", backlog), std::string::npos) << l;
  // Her first line's JUMP in the backlog went back to that line through its
  // history file and a history skip, and the game played on from there: the
  // choice came again before the closing line.
  const std::size_t jump = l.find("[10] history_load ok [", backlog);
  EXPECT_NE(jump, std::string::npos) << l;
  const std::size_t landed = l.find("[10] history_skip end [", jump);
  EXPECT_NE(landed, std::string::npos) << l;
  const std::string herLine = "[10] text  <r\xE3\x82\x88\xE3\x82\x8B>";
  EXPECT_NE(l.find(herLine, landed), std::string::npos) << l;
  EXPECT_LT(l.find(herLine, landed), l.find("[10] select[0] ", landed)) << l;
  int choicesBeforeTheLoad = 0;
  for (std::size_t at = l.find("[16] SELECT["); at < l.find("[10] load "); at = l.find("[16] SELECT[", at + 1))
    ++choicesBeforeTheLoad;
  EXPECT_EQ(choicesBeforeTheLoad, 2) << "the first choice, then again after the jump";
  // The script thread blinks the text window's marker; it counts its frames
  // in r22.
  EXPECT_NE(l.find("[10] create_thread "), std::string::npos) << l;
  EXPECT_NE(d.find("\nreg 22 "), std::string::npos) << d;
  // The menu's slide-in, her hop and the mask wipe ran as actions.
  EXPECT_NE(l.find("[10] action_run 0, 1000"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] action_sync_run 0, 320"), std::string::npos) << l;
  EXPECT_NE(l.find("[10] action_sync_run 0, 700"), std::string::npos) << l;
  const std::size_t moon = l.find("[16] SELECT[\xE6\x9C\x88\xE3\x82\x92\xE8\xA6\x8B\xE4\xB8\x8A\xE3\x81\x92\xE3\x82\x8B]");
  const std::size_t star = l.find("[16] SELECT[\xE6\x98\x9F\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x82\x92\xE8\x81\x9E\xE3\x81\x8F]");
  EXPECT_NE(moon, std::string::npos) << l;
  EXPECT_NE(star, std::string::npos) << l;
  EXPECT_LT(moon, star);
  // Every picture and sound came out of the archives.
  EXPECT_EQ(l.find("sound load error"), std::string::npos) << l;
  // No line of the error channel (a trace may hold "[0] " itself, as in
  // "click btn[0][0] [...]").
  EXPECT_NE(l.rfind("[0] ", 0), 0u) << l;
  EXPECT_EQ(l.find("\n[0] "), std::string::npos) << l;
  EXPECT_TRUE(fs::exists(save + "/save001.dat"));
  EXPECT_TRUE(fs::exists(save + "/system.dat"));
  EXPECT_TRUE(fs::exists(save + "/config.dat"));
  EXPECT_GT(fs::file_size(title), 8000u);
  EXPECT_GT(fs::file_size(loaded), 10000u);
  // About nine seconds of 48 kHz stereo 16-bit sound.
  EXPECT_GT(fs::file_size(wav), 48000u * 4 * 8);
}

}  // namespace
