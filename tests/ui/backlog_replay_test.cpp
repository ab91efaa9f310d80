// The history window in a running game: the mouse over a voiced row
// highlights it and a click replays that row's voice in voice slot 0.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/script_builder.h"
#include "support/sound_files.h"
#include "text/backlog.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;

constexpr char kScript[] =
    "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
    "    history_init 0, 0, 0, 24, 0, 0, 10, 0xFFFFFF, 0xFF0000\n"
    "    history_set_rect 0, 0, 640, 400\n"
    "    call 0x00070000\n"  // history_init empties the ring: the lines come in now
    "    history_begin\n"
    "loop:\n"
    "    history_update\n"
    "    call 0x00070000\n"
    "    jmp loop\n";

struct FrameSeen {
  char voice[kSoundNameSize] = {};
  u32 voiceHandle = 0;
  bool highlighted = false;
  u32 rowTextColour = 0;
};

class BacklogReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // Runs the window over the lines (newest last) with the mouse on the
  // bottom row from frame 3 and a click at frame 5; the lines come in at
  // frame 3.
  std::vector<FrameSeen> Run(const std::vector<std::pair<const char*, const char*>>& lines) {
    box.writeGameFile("voa001.wav", advtest::WavBytes({.ms = 2000}));
    box.writeGameFile("vob001.wav", advtest::WavBytes({.ms = 2000}));
    advtest::WriteGame(box, GameFiles::Assemble(kScript));
    HeadlessGame game(box);
    // The bottom row's text ends at the page's bottom, 400, its name above it.
    game.inputScript = "3 mouse 4 390\n5 click\n";
    std::vector<FrameSeen> seen;
    game.before = [&](GameTaskData& t, u32 frame) {
      qel::FontUseBoxFont(true);
      if (frame != 3) return;
      for (const auto& [text, voice] : lines) {
        AdvHistoryAdd(t.ctx, nullptr, 4);
        AdvHistoryAdd(t.ctx, "Ann", 1);
        AdvHistoryAdd(t.ctx, text, 2);
        AdvHistoryAdd(t.ctx, voice, 3);
        AdvHistoryAdd(t.ctx, nullptr, 5);
      }
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      FrameSeen f;
      std::memcpy(f.voice, t.ctx.sound.voice[0].name, sizeof f.voice);
      f.voiceHandle = t.ctx.sound.voice[0].handle;
      const HistoryWindow& w = t.ctx.history.window;
      QelSpriteInfo info{};
      f.highlighted = w.highlight != 0 && QelSpriteGetInfo(w.highlight, &info) != 0 && info.shown != 0;
      if (w.rowText[0] != 0 && QelSpriteGetInfo(w.rowText[0], &info) != 0) f.rowTextColour = info.colour;
      seen.resize(frame + 1);
      seen[frame] = f;  // seen[n]: after frame n
    };
    game.Run(9);
    qel::FontUseBoxFont(false);
    return seen;
  }

  advtest::Sandbox box;
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
};

TEST_F(BacklogReplayTest, AClickOnAVoicedRowPlaysItsVoiceInSlotZero) {
  const auto seen = Run({{"older", "VOB001"}, {"newest", "VOA001"}});
  ASSERT_EQ(seen.size(), 10u);
  // The input of frame n is read in frame n + 1.
  EXPECT_FALSE(seen[3].highlighted) << "the mouse is not on a row yet";
  EXPECT_EQ(seen[3].rowTextColour, 0xFFFFFFFFu) << "in the normal colour";
  EXPECT_TRUE(seen[4].highlighted) << "the mouse is on the bottom row";
  EXPECT_EQ(seen[4].rowTextColour, 0xFFFF0000u) << "in the hover colour";
  EXPECT_EQ(seen[5].voiceHandle, 0u) << "hovering plays nothing";
  EXPECT_STREQ(seen[6].voice, "VOA001") << "the bottom row's voice, not the older one's";
  EXPECT_NE(seen[6].voiceHandle, 0u);
}

TEST_F(BacklogReplayTest, ARowWithoutVoiceIsNeverHighlightedNorPlays) {
  const auto seen = Run({{"older", "VOB001"}, {"newest", ""}});
  ASSERT_EQ(seen.size(), 10u);
  for (u32 f = 3; f < seen.size(); ++f) {
    EXPECT_FALSE(seen[f].highlighted) << f;
    EXPECT_EQ(seen[f].voiceHandle, 0u) << f;
    EXPECT_EQ(seen[f].rowTextColour, 0xFFFFFFFFu) << f << ": the normal colour";
  }
}

}  // namespace
