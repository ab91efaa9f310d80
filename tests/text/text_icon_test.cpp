// The click icon plays its cells while a message waits: a 96 x 32 strip
// shown one 32 x 32 cell at a time.  The picture loads as a single cell, so
// the test cuts its shown rect to the first cell, as a cell-sized picture
// description would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_animation.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "text/text_window.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

constexpr char kInit[] = "text_init 24, 0, 400, 640, 120, 0, 360, 0\n";
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";
constexpr u32 kFrames = 40;

struct Case {
  const char* name;
  std::string extra;  // script after text_set_icon
  u32 time;           // the icon's cell time
};

TEST(TextIconTest, TheIconStepsThroughItsCellsWhileTheMessageWaits) {
  const std::vector<Case> cases = {
      {"default time", "", 100},
      {"set time", "text_set_icon_animation_time 0, 50\n", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    Sandbox box;
    box.writeGameFile("icon.png", advtest::PngBytes(std::vector<u32>(96 * 32, 0xFFFFFFFF), 96, 32));
    advtest::WriteGame(box, GameFiles::Assemble(std::string(kInit) + "text_set_icon 0, @\"icon\", 5, 6\n" + c.extra +
                                               "text 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", -1\n" + kIdle));
    HeadlessGame game(box);
    std::vector<int> cells;
    u32 handle = 0, time = 0, state = 0;
    game.before = [&](GameTaskData& t, u32 frame) {
      const GraphicSlot* s = t.ctx.text.icons[0].slot;
      if (frame < 3 || s == nullptr) return;
      if (frame == 3) {
        QelRect cell{0, 0, 32, 32};
        QelSpriteSetRect(s->sprite, &cell);
        handle = t.ctx.text.icons[0].animation;
        time = QelAnimationGetTime(handle);
        state = t.ctx.text.state;
        return;
      }
      const QelRect r = QelSpriteGetRect(s->sprite);
      cells.push_back(r.r - r.l == 32 ? r.l / 32 : -1);
    };
    game.Run(static_cast<int>(kFrames));
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(state, 0x50002u) << "a click wait";
    ASSERT_FALSE(cells.empty());
    // Cells follow each other 0, 1, 2, 0 ..., each for about time ms.
    std::vector<int> order{cells.front()};
    for (int cell : cells)
      if (cell != order.back()) order.push_back(cell);
    ASSERT_GE(order.size(), 4u);
    for (std::size_t i = 1; i < order.size(); ++i)
      EXPECT_EQ(order[i], (order[i - 1] + 1) % 3) << "step " << i;
    // Each whole run of a cell lasts time ms: about time * 60 / 1000 frames.
    const int framesPerCell = static_cast<int>(c.time * 60 / 1000);
    std::vector<int> runs;
    int run = 1;
    for (std::size_t i = 1; i < cells.size(); ++i) {
      if (cells[i] == cells[i - 1]) {
        ++run;
      } else {
        runs.push_back(run);
        run = 1;
      }
    }
    ASSERT_GE(runs.size(), 3u);
    for (std::size_t i = 1; i < runs.size(); ++i) {
      EXPECT_GE(runs[i], framesPerCell - 1) << "run " << i;
      EXPECT_LE(runs[i], framesPerCell + 1) << "run " << i;
    }
  }
}

}  // namespace
