// The demo game as the README's main command plays it headless: built into
// its game folder, started through the whole start-up (version block,
// System.ini and the archives of data/archive.dat), clicked through by
// demo/input.txt to its end, saving and loading on the way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/adv_program.h"
#include "support/picture_files.h"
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
                              " --dump " + Quote(dump) + " --log " + Quote(log) + " --screenshot 165:" + Quote(title) +
                              " --screenshot 1892:" + Quote(loaded) + " --sound-wav " + Quote(wav) +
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

// The night scene's effects, her face, the click cursor, the chapter title,
// the flashback and the star table, from one headless run: its log and a
// few of its frames.
class AdvDemoScenes : public testing::Test {
 protected:
  // Frames of the run (at 60 a second, from 0).
  static constexpr int kOpening = 45;       // the opening movie, fading in
  static constexpr int kSwitchesOn = 239;   // the config screen, both switches on
  static constexpr int kSwitchesOff = 248;  // and off again
  static constexpr int kNameBox = 335;      // her question under the name box's panel
  static constexpr int kNameSaid = 370;     // her answer with the typed name, the panel gone
  static constexpr int kOnLink = 723;       // the mouse on the narration's link word
  static constexpr int kOffLink = 733;      // and off it again
  static constexpr int kFlash = 739;        // the shooting star's white flash
  static constexpr int kShake = 748;        // the screen shaking after it
  static constexpr int kSnow = 802;         // snow falling before she leaves
  static constexpr int kRevealing = 869;    // her first line still appearing
  static constexpr int kWaiting = 936;      // her line waiting for the click ...
  static constexpr int kWaitingLast = 944;  // ... up to this frame
  static constexpr int kBacklog = 1029;      // the backlog over the hidden window
  static constexpr int kStarDark = 1152;    // her line again, the star not pressed yet
  static constexpr int kStarLit = 1172;     // and after the click on it
  static constexpr int kMoon = 1319;        // the moonlit sky, as it is
  static constexpr int kFlashback = 1487;   // the same sky remembered
  static constexpr int kBackToSave = 1757;  // after the scene's end, before the load
  static constexpr int kLoaded = 1892;      // her line again, after the load
  static constexpr int kFadeOut = 2027;     // the game's last seconds
  static constexpr int kGlossary = 2180;    // the glossary after them

  static void SetUpTestSuite() {
    box_ = std::make_unique<advtest::Sandbox>();
    const std::string logFile = box_->root() + "/log.txt";
    std::string shots;
    for (int f : {kOpening, kSwitchesOn, kSwitchesOff, kNameBox, kNameSaid, kOnLink, kOffLink, kFlash, kShake, kSnow,
                  kRevealing, kBacklog, kStarDark, kStarLit, kMoon, kFlashback, kBackToSave, kLoaded, kFadeOut, kGlossary})
      shots += " --screenshot " + std::to_string(f) + ":" + Quote(Shot(f));
    for (int f = kWaiting; f <= kWaitingLast; ++f) shots += " --screenshot " + std::to_string(f) + ":" + Quote(Shot(f));
    const std::string command = "XDG_RUNTIME_DIR=" + Quote(box_->root()) + " " + advtest::kAdvTimeLimit + ADV_ADV_PATH +
                                " --headless --frames 0 --game " + Quote(ADV_DEMO_FOLDER) + " --save " +
                                Quote(box_->root() + "/save") + " --input " +
                                Quote(std::string(ADV_DEMO_SOURCE) + "/input.txt") + " --log " + Quote(logFile) +
                                shots + " >/dev/null 2>&1";
    status_ = std::system(command.c_str());
    log_ = advtest::Sandbox::readReal(logFile);
  }
  static void TearDownTestSuite() { box_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(WIFEXITED(status_));
    ASSERT_EQ(WEXITSTATUS(status_), 0) << log_;
  }

  static std::string Shot(int frame) { return box_->root() + "/frame" + std::to_string(frame) + ".png"; }
  static const advtest::RgbaImage& Frame(int frame) {
    static std::map<int, advtest::RgbaImage> frames;
    auto [it, fresh] = frames.try_emplace(frame);
    if (fresh) {
      EXPECT_TRUE(advtest::ReadPngFile(Shot(frame), it->second)) << "frame " << frame;
    }
    return it->second;
  }
  // Pixels of a frame's rectangle (x, y, width, height) that pass a test of
  // their red, green and blue.
  static int Count(int frame, int x, int y, int w, int h, const std::function<bool(int, int, int)>& test) {
    const advtest::RgbaImage& img = Frame(frame);
    int n = 0;
    for (int py = y; py < y + h && py < img.height; ++py)
      for (int px = x; px < x + w && px < img.width; ++px) {
        const std::uint32_t c = advtest::ArgbAt(img, px, py);
        n += test(static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255));
      }
    return n;
  }
  static bool White(int r, int g, int b) { return r == 255 && g == 255 && b == 255; }
  static bool Black(int r, int g, int b) { return r == 0 && g == 0 && b == 0; }
  // The sky below the chapter title and above the speaker's name: snowflakes
  // are its only pure white (the stars of the title picture are a little
  // blue short of it).
  static int Flakes(int frame) { return Count(frame, 0, 70, 1280, 430, White); }
  // The chapter title's box at the top left.
  static int TitleInk(int frame) { return Count(frame, 40, 24, 170, 32, White); }
  // Her face picture's cheek, beside the text window.
  static bool FaceShows(int frame) {
    return advtest::ArgbAt(Frame(frame), 70, 625) == 0xFFF8D6B8u;  // the face picture's skin colour
  }
  // The click cursor after her first line's last character: bright or dim.
  static int Cursor(int frame, std::uint32_t colour) {
    return Count(frame, 615, 575, 30, 30, [colour](int r, int g, int b) {
      return (0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
              static_cast<std::uint32_t>(b)) == colour;
    });
  }
  static std::size_t Find(const std::string& what, std::size_t from = 0) { return log_.find(what, from); }

  static inline std::unique_ptr<advtest::Sandbox> box_;
  static inline int status_ = -1;
  static inline std::string log_;
};

TEST_F(AdvDemoScenes, TheOpeningMoviePlaysBeforeTheTitleAndTheMoonGlowsAsAMovieSprite) {
  const std::size_t movie = Find("[10] movie_play  OP.mpg\n");
  EXPECT_NE(movie, std::string::npos) << log_;
  EXPECT_LT(movie, Find("[10] btn_init 0, ")) << "before the title";
  // Its first second fades the night sky in from black: the moon is on its
  // way to its full colour, the sky still dark, no menu yet.
  const std::uint32_t moon = advtest::ArgbAt(Frame(kOpening), 890, 180);
  EXPECT_GT(moon >> 16 & 255, 60u) << std::hex << moon;
  EXPECT_LT(moon >> 16 & 255, 240u) << std::hex << moon;
  // The moon answer adds a looping movie of a glow over the picture's moon:
  // the crescent is brighter than the picture's own colour, which shows
  // again once the movie is cleared.
  EXPECT_NE(Find("[10] msp_set loop[1], sp[0], ep[0]\n"), std::string::npos) << log_;
  const auto pictureMoon = [](int r, int g, int b) { return r == 0xFA && g == 0xEC && b == 0xB4; };
  EXPECT_EQ(Count(kMoon, 885, 165, 20, 30, pictureMoon), 0);
  EXPECT_GT(Count(kBackToSave, 885, 165, 20, 30, pictureMoon), 500);
}

TEST_F(AdvDemoScenes, TheStarKeepsHerVoicedLineAsAFavourite) {
  const std::size_t kept = Find("[10] click btn[2][4] ");
  ASSERT_NE(kept, std::string::npos) << log_;
  // The current message's name, voice and text, then the file written.
  EXPECT_EQ(Find("[10] favaddex [-1][\xE3\x82\xA2\xE3\x83\xAA\xE3\x82\xB9][VO_ALICE01][<r", kept),
            log_.find('\n', kept) + 1)
      << log_.substr(kept, 300);
  EXPECT_NE(Find("fav.txt]\n", kept), std::string::npos) << log_;
  EXPECT_EQ(Find("favsave error"), std::string::npos) << log_;
  EXPECT_EQ(Find("favload error"), std::string::npos) << "no file to read on the first run";
  const std::string file = advtest::Sandbox::readReal(box_->root() + "/save/fav.txt");
  EXPECT_NE(file.find(",\"VO_ALICE01\","), std::string::npos) << file;
  const auto gold = [](int r, int g, int b) { return r >= 200 && g >= 170 && g < 230 && b < 120; };
  EXPECT_EQ(Count(kStarDark, 792, 662, 32, 32, gold), 0);
  EXPECT_GT(Count(kStarLit, 792, 662, 32, 32, gold), 100) << "lit once kept";
  EXPECT_EQ(Count(kMoon, 792, 662, 32, 32, gold), 0) << "dark again for the next line";
}

TEST_F(AdvDemoScenes, TheConfigScreensFullScreenSwitchFollowsTheWindowMode) {
  // Clicked on, the switch reads the window mode (windowed), asks for full
  // screen and lights; clicked again it reads full screen back and goes off.
  const std::size_t on = Find("[10] click btn[1][4] ");
  ASSERT_NE(on, std::string::npos) << log_;
  const std::size_t lit = Find("[10] btn_set_toggle  1, 4, 1\n", on);
  EXPECT_NE(lit, std::string::npos) << log_;
  EXPECT_NE(Find("[10] btn_set_toggle  1, 4, 0\n", Find("[10] click btn[1][4] ", lit)), std::string::npos) << log_;
  // The switch's "on" cells are filled gold, its "off" cells dark blue (a
  // lighter gold only edges the one under the mouse).
  const auto gold = [](int r, int g, int b) { return r >= 140 && r < 250 && g >= 100 && g < 200 && b < 80; };
  EXPECT_GT(Count(kSwitchesOn, 600, 502, 160, 56, gold), 4000);
  EXPECT_EQ(Count(kSwitchesOff, 600, 502, 160, 56, gold), 0);
  // The game's pointer was set up (a headless run draws no pointer).
  EXPECT_NE(Find("[10] set_cursor CURSOR, 2, 2\n[10] set_hide_cursor_time 3000\n"), std::string::npos) << log_;
}

TEST_F(AdvDemoScenes, TheStarAnswerIsFormattedFromTheDataTablesFirstRow) {
  // Name, constellation and distance of the table's first row, in the
  // format's Japanese sentence: "that bright star is Deneb, the first
  // magnitude star of Cygnus ... about 1400 light years from here."
  const std::string line =
      "[10] text  \xE3\x81\x82\xE3\x81\xAE\xE6\x98\x8E\xE3\x82\x8B\xE3\x81\x84\xE6\x98\x9F\xE3\x81\xAF"
      "\xE3\x83\x87\xE3\x83\x8D\xE3\x83\x96\xE3\x80\x81\xE3\x81\xAF\xE3\x81\x8F\xE3\x81\xA1\xE3\x82\x87"
      "\xE3\x81\x86\xE5\xBA\xA7\xE3\x81\xAE\xE4\xB8\x80\xE7\xAD\x89\xE6\x98\x9F\xE3\x81\xA7\xE3\x81\x99"
      "\xE3\x80\x82\xE5\xA4\x8F\xE3\x81\xAE\xE5\xA4\xA7\xE4\xB8\x89\xE8\xA7\x92\xE3\x81\xAE\xE3\x81\xB2"
      "\xE3\x81\xA8\xE3\x81\xA4\xE3\x81\xA7\xE3\x80\x81\xE3\x81\x93\xE3\x81\x93\xE3\x81\x8B\xE3\x82\x89"
      "1400\xE5\x85\x89\xE5\xB9\xB4\xE3\x81\xBB\xE3\x81\xA9\xE3\x80\x82\n";
  const std::size_t answer = Find(line);
  EXPECT_NE(answer, std::string::npos) << log_;
  EXPECT_GT(answer, Find("[16] SELECT[\xE6\x98\x9F")) << "the answer to the star item";
  EXPECT_EQ(Find("open_file error"), std::string::npos) << log_;
  EXPECT_EQ(Find("file_string :"), std::string::npos) << log_;
  EXPECT_EQ(Find("\n[0] "), std::string::npos) << log_;
}

TEST_F(AdvDemoScenes, TheLinkWordsNoteShowsWhileTheMouseIsOnIt) {
  // The link's routines ran: enter read its rectangle, leave took the note
  // away as the line went on, and the script paused a second after it.
  const std::size_t enter = Find("[10] tips_get_param 0 1\n[10] tips_get_param 0 13\n");
  EXPECT_NE(enter, std::string::npos) << log_;
  EXPECT_LT(enter, Find("[10] flush ")) << "while the narration waited";
  EXPECT_NE(Find("[10] wait 1000, 1\n"), std::string::npos) << log_;
  // The note's dark box above the word, only while the mouse is on the word.
  const auto noteBox = [](int r, int g, int b) { return r == 0x17 && g == 0x26 && b == 0x4B; };
  EXPECT_GT(Count(kOnLink, 420, 508, 560, 44, noteBox), 10000);
  EXPECT_EQ(Count(kOffLink, 420, 508, 560, 44, noteBox), 0);
  // The word itself in the link colour.
  const auto linkColour = [](int r, int g, int b) { return r == 0x90 && g == 0xD0 && b == 0xFF; };
  EXPECT_GT(Count(kOnLink, 420, 560, 56, 32, linkColour), 20);
}

TEST_F(AdvDemoScenes, SnowFallsAtNightStopsWithTheSceneAndComesBackWithTheLoad) {
  const std::string snow = "[10] snow FLAKE, 0, 240, 200\n";
  const std::size_t started = Find(snow);
  const std::size_t saved = Find("save001.dat");
  const std::size_t stopped = Find("[10] effect_stop 4, 800\n");
  const std::size_t load = Find("[10] load ");
  ASSERT_NE(started, std::string::npos) << log_;
  ASSERT_NE(load, std::string::npos) << log_;
  EXPECT_LT(started, saved) << "snow is on when the game saves";
  EXPECT_LT(stopped, load) << "the scene's end stops it before the load";
  EXPECT_NE(Find(snow, load), std::string::npos) << "the load starts it again\n" << log_;
  EXPECT_GT(Flakes(kSnow), 100);
  EXPECT_EQ(Flakes(kBackToSave), 0) << "the snow faded out with the scene";
  EXPECT_GT(Flakes(kLoaded), 100) << "and falls again after the load";
  EXPECT_EQ(Flakes(kFadeOut), 0);
}

TEST_F(AdvDemoScenes, AShootingStarFlashesTheScreenWhiteAndShakesIt) {
  const std::size_t flash = Find("[10] flush 0xFFFFFFFF\n[10] shake 2, 16, 500, 0\n");
  EXPECT_NE(flash, std::string::npos) << log_;
  EXPECT_LT(flash, Find("[10] face_set ")) << "before her line";
  const advtest::RgbaImage& img = Frame(kFlash);
  EXPECT_EQ(Count(kFlash, 0, 0, img.width, img.height, White), img.width * img.height);
  // Shaken, the layers leave a black band along at least one edge of the
  // screen; still, they cover it.
  const auto blackEdge = [](int frame) {
    const int h = Frame(frame).height, w = Frame(frame).width;
    return std::max({Count(frame, 0, 0, 1, h, Black) * 100 / h, Count(frame, w - 1, 0, 1, h, Black) * 100 / h,
                     Count(frame, 0, 0, w, 1, Black) * 100 / w, Count(frame, 0, h - 1, w, 1, Black) * 100 / w});
  };
  EXPECT_GE(blackEdge(kShake), 95);
  EXPECT_EQ(blackEdge(kSnow), 0);
}

TEST_F(AdvDemoScenes, TheTypedNameIsTakenAtOnceAndHerNextLineSaysIt) {
  // The input script types ハルカ into the box during her question.
  const std::size_t begin = Find("[10] player_name_set_begin , 8, 440, 280, 400, 52, 36\n");
  ASSERT_NE(begin, std::string::npos) << log_;
  const std::size_t taken = Find("[10] [1]player_name_set_check\n[10] player_name_set_end\n", begin);
  EXPECT_NE(taken, std::string::npos) << log_;
  EXPECT_EQ(Find("[0]player_name_set_check"), std::string::npos) << "the first name typed is taken";
  EXPECT_EQ(Find("[10] player_name_set_begin", begin + 1), std::string::npos) << "asked once";
  // Her answer: "Haruka-san, is it." -- /n became the name.
  const std::size_t said = Find(
      "[10] text  \xE3\x83\x8F\xE3\x83\xAB\xE3\x82\xAB\xE3\x81\x95\xE3\x82\x93\xE3\x80\x81\xE3\x81\xA7"
      "\xE3\x81\x99\xE3\x81\xAD\xE3\x80\x82");
  EXPECT_NE(said, std::string::npos) << log_;
  EXPECT_GT(said, taken);
  EXPECT_EQ(Find("/n\xE3\x81\x95\xE3\x82\x93"), std::string::npos) << "no /n left unexpanded";
  EXPECT_LT(said, Find("[10] bgm_play  0, BGM_EVENING")) << "before the story";
  // The panel under the box shows while she asks and goes with the entry.
  const auto panel = [](int r, int g, int b) { return b > r + 40 && b > g + 30; };
  EXPECT_EQ(Count(kNameBox, 430, 270, 420, 72, panel), 420 * 72);
  EXPECT_EQ(Count(kNameSaid, 424, 264, 432, 84, panel), 0);
  EXPECT_EQ(Count(kNameSaid, 424, 264, 432, 84, Black), 432 * 84);
}

TEST_F(AdvDemoScenes, TheGlossaryShowsItsTwoTermsByReadingAndKeepsTheirFlagsInTheSaveFolder) {
  const std::size_t read = Find("[10] tips_csv_read [GLOSSARY.CSV] 2\n");
  ASSERT_NE(read, std::string::npos) << log_;
  const std::size_t saved = Find("[10] tips_acc_save [", read);
  ASSERT_NE(saved, std::string::npos) << log_;
  EXPECT_EQ(Find("\\glossary.flg]\n", saved), log_.find('\n', saved) - 14) << log_.substr(saved, 200);
  EXPECT_GT(read, Find("[10] bgm_stop  0, 1500")) << "after the story's end";
  // Both terms seen, one flag pair each.
  EXPECT_EQ(advtest::Sandbox::readReal(box_->root() + "/save/glossary.flg"), "1010");
  // The file lists Vega first; by reading Deneb (de) comes before Vega (be),
  // and its longer word and reading reach further right on the first row.
  const auto ink = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
  EXPECT_GT(Count(kGlossary, 370, 228, 60, 34, ink), 0) << "Deneb on the first row";
  EXPECT_EQ(Count(kGlossary, 370, 378, 60, 34, ink), 0) << "Vega on the second";
  EXPECT_GT(Count(kGlossary, 200, 378, 150, 34, ink), 0);
  EXPECT_GT(Count(kGlossary, 240, 428, 300, 34, ink), 0) << "Vega's texts";
  EXPECT_EQ(Count(kGlossary, 140, 560, 400, 50, ink), 0) << "the text window hidden";
}

TEST_F(AdvDemoScenes, HerFaceShowsBesideTheTextWindowOnlyWhileItShows) {
  EXPECT_NE(Find("[10] face_set  FACE_SMILE, 0, 0, 0\n"), std::string::npos) << log_;
  EXPECT_TRUE(FaceShows(kRevealing));
  EXPECT_TRUE(FaceShows(kWaiting));
  EXPECT_FALSE(FaceShows(kBacklog)) << "the backlog hides the window and her face with it";
  EXPECT_FALSE(FaceShows(kBackToSave)) << "taken away at the scene's end";
  EXPECT_TRUE(FaceShows(kLoaded)) << "the load brings it back with her line";
}

TEST_F(AdvDemoScenes, TheClickCursorBlinksAtTheEndOfTheWaitingText) {
  const std::uint32_t bright = 0xFFFFD050u;  // the cursor picture's gold
  const std::uint32_t dim = 0xFF77683Au;     // its dim cell over the night sky
  EXPECT_NE(Find("[10] text_set_icon 0, CLICK_ICON, 4, 2\n[10] text_set_icon_mode 1\n"
                 "[10] text_set_icon_animation_time 0, 400\n"),
            std::string::npos)
      << log_;
  EXPECT_EQ(Cursor(kRevealing, bright) + Cursor(kRevealing, dim), 0) << "no cursor while the text appears";
  // While her line waits, each frame shows the whole triangle in one cell
  // or the other, and the cells take turns.
  const int triangle = Cursor(kWaiting, bright) + Cursor(kWaiting, dim);
  EXPECT_GT(triangle, 60);
  bool sawBright = false, sawDim = false;
  for (int f = kWaiting; f <= kWaitingLast; ++f) {
    const int b = Cursor(f, bright), d = Cursor(f, dim);
    EXPECT_TRUE((b == triangle && d == 0) || (b == 0 && d == triangle)) << "frame " << f << ": " << b << ", " << d;
    sawBright |= b != 0;
    sawDim |= d != 0;
  }
  EXPECT_TRUE(sawBright && sawDim) << "it blinks";
  EXPECT_EQ(Cursor(kLoaded, bright) + Cursor(kLoaded, dim), triangle) << "the same place after the load";
}

TEST_F(AdvDemoScenes, TheFlashbackDrawsTheSkyAndHerInSepia) {
  EXPECT_NE(Find("[10] set_filter  0, 2\n[10] set_filter  10, 2\n"), std::string::npos) << log_;
  EXPECT_NE(Find("[10] set_filter  0, 0\n[10] set_filter  10, 0\n"), std::string::npos) << log_;
  const auto bluish = [](int r, int, int b) { return b > r; };
  const advtest::RgbaImage& moon = Frame(kMoon);
  EXPECT_GT(Count(kMoon, 0, 0, moon.width, 480, bluish), moon.width * 480 / 2) << "the night sky is blue";
  EXPECT_EQ(Count(kFlashback, 0, 0, moon.width, 480, bluish), 0) << "remembered, nothing of the sky is";
  // Her dress, red with more blue than green, turns brown.
  const std::uint32_t dress = advtest::ArgbAt(Frame(kFlashback), 640, 650);
  EXPECT_GT(dress >> 8 & 255, dress & 255) << std::hex << dress;
  EXPECT_GE(dress >> 16 & 255, dress >> 8 & 255) << std::hex << dress;
}

TEST_F(AdvDemoScenes, TheChapterTitleStaysOnItsLayerThroughTheLoad) {
  EXPECT_NE(Find("[10] sp_text  30, \xE7\xAC\xAC\xE4\xB8\x80\xE5\xA4\x9C\xE3\x80\x80\xE9\xA2\xA8\xE8\x8A\xB1, "
                 "40, 24, 0\n"),
            std::string::npos)
      << log_;
  EXPECT_GT(TitleInk(kBackToSave), 50);
  // The load draws it again in the same place: every pixel of its text is
  // there again (a snowflake may add some).
  int kept = 0;
  for (int y = 24; y < 56; ++y)
    for (int x = 40; x < 210; ++x)
      kept += advtest::ArgbAt(Frame(kBackToSave), x, y) == 0xFFFFFFFFu &&
              advtest::ArgbAt(Frame(kLoaded), x, y) == 0xFFFFFFFFu;
  EXPECT_EQ(kept, TitleInk(kBackToSave));
  EXPECT_EQ(TitleInk(kFadeOut), 0) << "cleared as the game ends";
}

}  // namespace
