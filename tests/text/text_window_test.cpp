// The text window's wait step in a running game (click, skip, auto, the
// self-ending variants and the click latch), its timing rules on a bare
// window, and its save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/save_buffer.h"
#include "core/system_data.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "text/backlog.h"
#include "text/text_render.h"
#include "text/text_window.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

using advtest::YieldHere;

// The frame's clock of the headless backend.
u32 FrameMs(u32 frame) { return frame * 1000 / 60; }

constexpr char kInit[] = "text_init 24, 0, 400, 640, 120, 0, 360, 0\n";
// user[0] turns 1 once the script gets past the message, which is what RunOnFrame looks for. The
// call reaches YieldHere, registered by the fixture as command 7, 0, so the loop gives up the
// frame instead of spinning.
constexpr char kIdle[] =
    "mov r0, 0\n"
    "mov user[r0], 1\n"
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// Run fills this by position, so the order of the fields must match the braces there.
struct FrameView {
  i32 user0;
  u32 state;
  u32 shown;
  u32 latchEnabled;
  u32 textEnded;
};

class TextWaitTest : public ::testing::Test {
 protected:
  // The click latch is global and outlives a game. clickThrough is cleared as well, since a value
  // left by the test that sets it would turn a later test's reveal click into an advance.
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
    g_advClickLatch.clickThrough.store(0);
  }
  void TearDown() override {
    AdvClickLatchReset(g_advClickLatch, true);
    g_advClickLatch.clickThrough.store(0);
  }

  // Runs kInit + message + kIdle; frame 2 is the first the script runs in,
  // and `setup` runs just before it.  views[n] is the state after frame n.
  std::vector<FrameView> Run(const std::string& message, const std::string& input, u32 frames,
                             std::function<void(GameTaskData&)> setup = {},
                             std::function<void(GameTaskData&, u32)> each = {}) {
    advtest::WriteGame(box, GameFiles::Assemble(std::string(kInit) + message + kIdle));
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 2 && setup) setup(t);
      // `each` runs ahead of frame n, so it sees what frame n - 1 left and can change what frame n
      // will do.
      if (each) each(t, frame);
    };
    std::vector<FrameView> views(frames + 1);
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame > frames) return;
      views[frame] = {t.ctx.memory.UserMemory[0], t.ctx.text.state, t.ctx.text.shown,
                      g_advClickLatch.enabled.load(), g_advClickLatch.textEnded[0].load()};
      if (frame == 2) firstWait = t.ctx.text;
    };
    game.Run(static_cast<int>(frames));
    return views;
  }

  // The first frame after which UserMemory[0] is 1; 0 when none.
  static u32 RunOnFrame(const std::vector<FrameView>& v) {
    for (u32 f = 1; f < v.size(); ++f)
      if (v[f].user0 == 1) return f;
    return 0;
  }

  Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
  TextWindow firstWait{};  // the window after frame 2
};

TEST_F(TextWaitTest, TheScriptIsHeldUntilTheClickAndRunsOnTheFrameAfter) {
  // Shown at once (time -1), so the first click advances.
  const auto v = Run("text 0x0FFFFFFF, \"Name\", \"Body\", -1\n", "4 click\n", 8);
  // 0x50002 is made of 0x40000, set for a text shown at once, 0x10000, carried by a text that
  // holds the script, and 2 for the click wait, where a reveal has 1. A self-ending text carries
  // 0x20000 in place of 0x10000.
  EXPECT_EQ(firstWait.state, 0x50002u) << "a negative time shows it at once, then a click wait";
  EXPECT_STREQ(firstWait.name, "Name");
  EXPECT_STREQ(firstWait.body, "Body");
  EXPECT_EQ(firstWait.shown, 1u);
  for (u32 f = 2; f <= 4; ++f) EXPECT_EQ(v[f].user0, 0) << "frame " << f;
  // A click scripted at 4 is acted on in frame 5; the other tests here count their clicks the same
  // way.
  EXPECT_EQ(v[5].state, 0u) << "the click of frame 5 ends the wait";
  EXPECT_EQ(v[5].user0, 0) << "the script runs on only from the next frame";
  EXPECT_EQ(v[6].user0, 1);
  const auto trace = qel::LogLines(10);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "text  Body"), trace.end());
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "*action_clear_reserve()"), 1);
}

TEST_F(TextWaitTest, AClickWhileRevealingHurriesTheRevealButDoesNotAdvance) {
  // The reveal would take 5000 ms and the eight frames last about 133, so only the click can
  // finish it.
  const auto v = Run("text 0x0FFFFFFF, \"Name\", \"Body\", 5000\n", "3 click\n", 8);
  EXPECT_EQ(v[3].state, 0x10001u) << "still revealing";
  EXPECT_EQ(v[4].state, 0x10002u) << "the click finished the reveal";
  EXPECT_EQ(RunOnFrame(v), 0u) << "one click only reveals";
}

TEST_F(TextWaitTest, TheRevealEndsOnItsOwnAfterTheDisplayTime) {
  const u32 time = 100;
  const auto v = Run("text 0x0FFFFFFF, \"Name\", \"Body\", 100\n", "", 14);
  u32 waitFrame = 0;
  for (u32 f = 2; f < v.size() && waitFrame == 0; ++f)
    if (v[f].state == 0x10002u) waitFrame = f;
  ASSERT_NE(waitFrame, 0u);
  // The reveal started at frame 2's clock and is done once more than its
  // time has passed.
  EXPECT_GT(FrameMs(waitFrame) - FrameMs(2), time);
  // With frame 2 at 33 ms, frame 8 at 133 is exactly 100 later and still reveals; frame 9 at 150
  // is 117 later and ends it.
  EXPECT_LE(FrameMs(waitFrame - 1) - FrameMs(2), time);
  EXPECT_EQ(RunOnFrame(v), 0u);
}

struct SkipCase {
  const char* name;
  u32 skipMode, skipUnread, read;
  const char* input;
  bool passes;
};

TEST_F(TextWaitTest, SkipPassesReadTextAndStopsAtUnreadUnlessAllowedOrTheKeyIsHeld) {
  // A text being read matters only together with skip mode: the last case has a read text and no
  // skip, and it stops. The held key needs neither the mode nor a read text.
  const SkipCase cases[] = {
      {"skip mode, unread: stops", 1, 0, 0, "", false},
      {"skip mode, read: passes", 1, 0, 1, "", true},
      {"skip mode, unread but skip-unread on: passes", 1, 1, 0, "", true},
      {"skip mode, unread, skip key held: passes", 1, 0, 0, "1 down ctrl\n", true},
      {"the skip key alone passes", 0, 0, 0, "1 down ctrl\n", true},
      {"nothing: stops", 0, 0, 1, "", false},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = Run("text 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", -1\n", c.input, 8, [&](GameTaskData& t) {
      t.ctx.flags.skipMode = static_cast<u8>(c.skipMode);
      t.settings.word[kSettingSkipUnread] = static_cast<i32>(c.skipUnread);
      if (c.read != 0) AdvReadFlagSet(t.ctx, 0);  // the body is the script's first text
    });
    const u32 on = RunOnFrame(v);
    if (c.passes) {
      EXPECT_NE(on, 0u);
      EXPECT_LE(on, 4u);
    } else {
      EXPECT_EQ(on, 0u);
      EXPECT_EQ(v[8].state & 0x2, 0x2u) << "waits for a click";
    }
  }
}

TEST_F(TextWaitTest, AutoModeAdvancesAtTheDeadlineFromTheStartOfTheClickWait) {
  const auto v = Run(
      "text 0x0FFFFFFF, 0x0FFFFFFF, \"Body text\", -1\n", "", 60,
      [](GameTaskData& t) {
        t.ctx.flags.autoMode = 1;
        t.settings.word[kSettingAutoTime] = 3;
      });
  ASSERT_EQ(firstWait.state, 0x50002u);
  ASSERT_GT(firstWait.revealLength, 0u) << "the body was drawn";
  // The division comes first and drops the remainder: a reveal length of 240 would give 240 / 24 =
  // 10, times 3, plus 500, so 530 ms. The 60 frames of the run last one second, which leaves room
  // for such a deadline.
  const i32 deadline = static_cast<i32>(firstWait.revealLength / 24) * 3 + 500;
  EXPECT_EQ(firstWait.waitDuration, deadline);
  const u32 ended = RunOnFrame(v) - 1;  // the frame whose wait step advanced
  ASSERT_GT(ended, 2u);
  // The click wait began in frame 2.
  EXPECT_GE(FrameMs(ended) - FrameMs(2), static_cast<u32>(deadline));
  // A reveal has to exceed its time, but the auto deadline is met as soon as the elapsed time
  // equals it, so the frame before must lie strictly below.
  EXPECT_LT(FrameMs(ended - 1) - FrameMs(2), static_cast<u32>(deadline));
}

TEST_F(TextWaitTest, ASelfEndingTextLetsTheScriptOnAndEndsWithItsReveal) {
  const auto v = Run("text_w 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", 150\n", "", 16);
  EXPECT_EQ(v[2].state, 0x20001u);
  EXPECT_EQ(v[3].user0, 1) << "no script point: the script runs on the next frame";
  EXPECT_EQ(v[3].latchEnabled, 1u) << "armed";
  u32 end = 0;
  for (u32 f = 3; f < v.size() && end == 0; ++f)
    if (v[f].state == 0) end = f;
  ASSERT_NE(end, 0u);
  EXPECT_GT(FrameMs(end) - FrameMs(2), 150u);
  // 33 + 150 is 183 ms, the clock of frame 11, which does not yet exceed the time; frame 12 at 200
  // does.
  EXPECT_LE(FrameMs(end - 1) - FrameMs(2), 150u);
  EXPECT_EQ(v[end].textEnded, 1u) << "ended without a click";
}

TEST_F(TextWaitTest, AClickDuringASelfEndingTextIsLatchedForTheWaitsAfterIt) {
  u32 latched = 0;
  const auto v = Run("text_w 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", 5000\n", "2 click\n", 6, {},
                     [&](GameTaskData&, u32 frame) {
                       // This is read ahead of frame 5, so after frame 4: the text ended in frame
                       // 3 and the click is still latched a frame later.
                       if (frame == 5) latched = g_advClickLatch.latched.load();
                     });
  EXPECT_EQ(v[2].state, 0x20001u);
  EXPECT_EQ(v[3].state, 0u) << "the latched click ends the reveal";
  EXPECT_EQ(v[3].textEnded, 0u) << "a latched click keeps the text-ended flags clear";
  EXPECT_EQ(latched & kAdvanceClick, kAdvanceClick) << "kept for the next wait";
}

TEST_F(TextWaitTest, WithClickThroughTheClickThatCompletesTheRevealEndsTheMessage) {
  // The click and the time are those of the hurry test above, where the message stops at 0x10002;
  // with the switch on it goes straight to 0.
  const auto v = Run("set_click_through 1\ntext 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", 5000\n", "3 click\n", 8);
  EXPECT_EQ(v[3].state, 0x10001u);
  EXPECT_EQ(v[4].state, 0u);
  EXPECT_EQ(RunOnFrame(v), 5u);
}

TEST_F(TextWaitTest, ForceAdvanceEndsTheClickWait) {
  const auto v = Run("text 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", -1\n", "", 8, {}, [](GameTaskData& t, u32 frame) {
    if (frame == 4) t.ctx.text.forceAdvance = 1;
  });
  EXPECT_EQ(v[3].state, 0x50002u);
  EXPECT_EQ(v[4].state, 0u);
  EXPECT_EQ(RunOnFrame(v), 5u);
}

TEST_F(TextWaitTest, TheClickIconShowsDuringTheClickWaitAtItsPlacement) {
  box.writeGameFile("icon.png", advtest::PngBytes(std::vector<u32>(16 * 16, 0xFFFFFFFF), 16, 16));
  for (u32 placement : {0u, 1u}) {
    SCOPED_TRACE(placement);
    struct IconView {
      u32 shown = 0;
      i32 pos[2] = {};
      i32 local[2] = {};
    };
    // icon[n] holds the state after frame n, as the views do, hence the frame - 1 below. The hook
    // for frame 3 likewise catches the window as frame 2 left it, with its cursor set.
    std::vector<IconView> icon(8);
    TextWindow window{};
    const auto v = Run("text_set_icon 0, @\"icon\", 5, 6\ntext_set_icon_mode " + std::to_string(placement) +
                           "\ntext 0x0FFFFFFF, 0x0FFFFFFF, \"Body\", -1\n",
                       "4 click\n", 7, {}, [&](GameTaskData& t, u32 frame) {
                         // Before frame n is after frame n - 1.
                         const GraphicSlot* s = t.ctx.text.icons[0].slot;
                         if (frame < 2 || frame > 7 || s == nullptr) return;
                         QelSpriteInfo info{};
                         QelSpriteGetInfo(s->sprite, &info);
                         icon[frame - 1] = {info.shown, {s->pos[0], s->pos[1]}, {s->localPos[0], s->localPos[1]}};
                         if (frame == 3) window = t.ctx.text;
                       });
    EXPECT_EQ(v[2].state, 0x50002u);
    EXPECT_EQ(icon[2].shown, 1u) << "shown in the click wait";
    EXPECT_EQ(icon[2].pos[0], 5);
    EXPECT_EQ(icon[2].pos[1], 6);
    // Both placements keep the 5, 6 of text_set_icon in pos. They differ in localPos: 0 leaves it
    // at the origin, 1 moves it to the window's corner plus the text cursor.
    if (placement == 0) {
      EXPECT_EQ(icon[2].local[0], 0);
      EXPECT_EQ(icon[2].local[1], 0);
    } else {
      EXPECT_EQ(icon[2].local[0], window.x + window.cursorX);
      EXPECT_EQ(icon[2].local[1], window.y + window.cursorY + 4) << "no ruby, with ruby spacing";
    }
    EXPECT_EQ(v[5].state, 0u);
    EXPECT_EQ(icon[5].shown, 0u) << "hidden when the click ends the wait";
  }
}

// ---------------------------------------------------------------- timing rules on a bare window

class BareWindowTest : public ::testing::Test {
 protected:
  // No game runs here: the tests call the text functions directly on the window of a task of their
  // own. The character spacing is a global, zeroed so that an earlier test's value does not carry
  // over.
  void SetUp() override {
    task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    g_textLayout.charSpace = 0;
  }
  // The global pointer is cleared before the fixture's destructor frees the task, so it is not
  // left dangling.
  void TearDown() override { AdvGameTaskDataSet(nullptr); }

  std::unique_ptr<GameTaskData> task;
  TextWindow& w() { return task->ctx.text; }
};

TEST_F(BareWindowTest, DisplayTimes) {
  struct Case {
    const char* name;
    i32 time, fontSize, speed;
    u32 length;
    i32 duration;
    u32 atOnce;
  };
  // A time of 0 takes the duration from the settings: 240 / 24 = 10, times speed 50, is 500 ms. A
  // negative time gives the 0x40000 bit and a duration of -1; a duration of 0 does not by itself
  // set that bit.
  const Case cases[] = {
      {"negative: at once", -1, 24, 50, 240, -1, 0x40000},
      {"zero: length / font size x speed", 0, 24, 50, 240, 500, 0},
      {"zero with speed 0", 0, 24, 0, 240, 0, 0},
      {"zero with font size 0 does not divide", 0, 0, 50, 240, 0, 0},
      {"positive: milliseconds", 700, 24, 50, 240, 700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w() = TextWindow{};
    w().fontSize = c.fontSize;
    w().revealLength = c.length;
    task->settings.word[kSettingTextSpeed] = c.speed;
    AdvTextSetDisplayTime(task->ctx, w(), c.time);
    EXPECT_EQ(w().waitDuration, c.duration);
    EXPECT_EQ(w().state & 0x40000, c.atOnce);
  }
}

TEST_F(BareWindowTest, TheAutoDeadlineOfAZeroFontIsHalfASecond) {
  w().revealLength = 1000;
  task->settings.word[kSettingAutoTime] = 50;
  // A size of zero or below drops the length part and leaves the fixed 500. With size 20 the sum
  // is 1000 / 20 = 50, times 50, plus 500, so 3000.
  for (i32 size : {0, -4}) {
    w().fontSize = size;
    AdvTextWaitClickBegin(task->ctx, w());
    EXPECT_EQ(w().waitDuration, 500) << size;
  }
  w().fontSize = 20;
  AdvTextWaitClickBegin(task->ctx, w());
  EXPECT_EQ(w().waitDuration, 1000 / 20 * 50 + 500);
}

TEST_F(BareWindowTest, ARevealWithNoTimeIsDoneAtOnce) {
  // A big font over a short text: the reveal time rounds to 0.
  w().fontSize = 100;
  w().revealLength = 40;
  w().displayTime = 0;
  task->settings.word[kSettingTextSpeed] = 50;
  AdvTextSetDisplayTime(task->ctx, w(), 0);
  ASSERT_EQ(w().waitDuration, 0);
  // A reveal is done when more than its time has passed, so even with 0 ms at least one has to go
  // by. Moving the start back makes that certain without waiting on the clock.
  w().waitStart -= 1;  // a millisecond later
  EXPECT_EQ(AdvTextRevealStep(task->ctx, w(), 0), 1u);
}

// ---------------------------------------------------------------- the save block

class TextSaveTest : public BareWindowTest {
 protected:
  // The base comes first because it creates the task the buffer is attached to. The read colours
  // are globals that go into the block, so they get known values.
  void SetUp() override {
    BareWindowTest::SetUp();
    buffer.assign(kSaveBufferSize, 0);
    task->ctx.save.saveBuffer = buffer.data();
    g_textWindowSettings.readColourOn = 0;
    g_textWindowSettings.readColour[0] = kTextDefaultReadColour;
    g_textWindowSettings.readColour[1] = 0;
  }
  // The window has to be released while the task still exists and is the current one, so the base
  // goes last.
  void TearDown() override {
    AdvTextWindowRelease(task->ctx);
    task->ctx.save.saveBuffer = nullptr;
    BareWindowTest::TearDown();
  }

  // The nine header numbers from fontSize to buttonGroup all differ, so swapped offsets would
  // show. The state is a click wait that a load must not bring back, and no slots are made, so
  // slots found later come from the load.
  void Fill(TextWindow& t, u32 mode) {
    t = TextWindow{};
    t.initialised = 1;
    t.mode = mode;
    t.iconPlacement = 1;
    t.fontSize = 24;
    t.rubySize = 10;
    t.x = 11;
    t.y = 12;
    t.width = 640;
    t.height = 120;
    t.nameX = 13;
    t.nameY = 14;
    t.buttonGroup = 3;
    t.page.pageX = 21;
    t.page.iconY = 29;
    std::strcpy(t.page.pageText, "page<br>");
    std::strcpy(t.name, "Alice");
    std::strcpy(t.body, "Hello");
    std::strcpy(t.voiceName, "v001");
    t.state = 0x10002;
  }

  u32 Save() {
    task->ctx.save.position = 0;
    AdvTextWindowSave(task->ctx, w());
    return task->ctx.save.position;
  }
  u32 Word(u32 at) const {
    return u32{buffer[at]} | u32{buffer[at + 1]} << 8 | u32{buffer[at + 2]} << 16 | u32{buffer[at + 3]} << 24;
  }
  // `size` is what the reader is told is there. The load has to return 1 for damaged and short
  // blocks too.
  void LoadFrom(u32 size) {
    AdvTextWindowRelease(task->ctx);
    task->ctx.save.position = 0;
    task->ctx.save.size = size;
    EXPECT_EQ(AdvTextWindowLoad(task->ctx, w()), 1u);
  }

  std::vector<u8> buffer;
};

TEST_F(TextSaveTest, AnUninitialisedWindowIsOneWord) {
  w() = TextWindow{};
  EXPECT_EQ(Save(), 4u);
  EXPECT_EQ(Word(0), 0u);
}

TEST_F(TextSaveTest, TheBlockHasItsOffsets) {
  struct Case {
    u32 mode, size;
  };
  // Mode 1 adds 148 bytes ahead of the pictures, so everything from there on moves while the
  // offsets up to the page text stay.
  for (const Case& c : {Case{0, 8892}, Case{1, 8892 + 148}}) {
    SCOPED_TRACE(c.mode);
    Fill(w(), c.mode);
    ASSERT_EQ(Save(), c.size);
    EXPECT_EQ(Word(0), 1u);
    EXPECT_EQ(Word(4), c.mode);
    EXPECT_EQ(Word(8), 1u);
    const u32 head[9] = {24, 10, 11, 12, 640, 120, 13, 14, 3};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(Word(12 + 4 * i), head[i]) << i;
    EXPECT_EQ(Word(48), 21u) << "pageX";
    EXPECT_EQ(Word(80), 29u) << "iconY";
    EXPECT_EQ(std::memcmp(&buffer[84], "page<br>", 9), 0);
    const u32 pictures = c.mode == 1 ? 4476 + 148 : 4476;
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Word(pictures + 4 * i), 0u) << "no base, no icons";
    // In mode 0 this is 4476 + 16 = 4492. The name takes 260 bytes, the body 4096 and the voice
    // name 32, which leads to 8880; the read colour switch and the two colours, a word each, end
    // the block at 8892.
    const u32 name = pictures + 16;
    EXPECT_EQ(std::memcmp(&buffer[name], "Alice", 6), 0);
    EXPECT_EQ(std::memcmp(&buffer[name + 260], "Hello", 6), 0);
    EXPECT_EQ(std::memcmp(&buffer[name + 260 + 4096], "v001", 5), 0);
    EXPECT_EQ(Word(name + 260 + 4096 + 32 + 4), kTextDefaultReadColour);
  }
}

TEST_F(TextSaveTest, TheBlockRoundTripsAndTheWaitIsNotRestored) {
  Fill(w(), 1);
  g_textWindowSettings.readColourOn = 1;
  g_textWindowSettings.readColour[0] = 0x123456;
  const TextWindow saved = w();
  const u32 size = Save();
  // Both are wiped between save and load, so the values checked below can only come from the
  // block.
  g_textWindowSettings.readColourOn = 0;
  g_textWindowSettings.readColour[0] = 0;
  LoadFrom(size);
  const TextWindow& t = w();
  EXPECT_EQ(t.initialised, 1u);
  EXPECT_EQ(t.mode, 1u);
  EXPECT_EQ(t.iconPlacement, 1u);
  EXPECT_EQ(t.fontSize, saved.fontSize);
  EXPECT_EQ(t.width, saved.width);
  EXPECT_EQ(t.buttonGroup, 3u);
  EXPECT_EQ(t.page.pageX, 21);
  EXPECT_STREQ(t.page.pageText, "page<br>");
  EXPECT_STREQ(t.name, "Alice");
  EXPECT_STREQ(t.body, "Hello");
  EXPECT_STREQ(t.voiceName, "v001");
  // Fill leaves flags at 0, so the load sets these itself, in line with a name and a voice name
  // being there.
  EXPECT_EQ(t.flags, kTextFlagName | kTextFlagVoice);
  EXPECT_EQ(t.state, 0u) << "after a load nothing waits";
  EXPECT_NE(t.bodySlot, nullptr);
  EXPECT_NE(t.nameSlot, nullptr);
  EXPECT_NE(t.pageSlot, nullptr);
  EXPECT_EQ(g_textWindowSettings.readColourOn, 1u);
  EXPECT_EQ(g_textWindowSettings.readColour[0], 0x123456u);
  EXPECT_EQ(task->ctx.save.position, size) << "the reader took exactly the block";
}

TEST_F(TextSaveTest, ADamagedBlockIsClampedAndTerminated) {
  Fill(w(), 0);
  const u32 size = Save();
  auto put = [&](u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) buffer[at + i] = static_cast<u8>(v >> (8 * i));
  };
  put(4, 7);            // mode
  put(12, 100000);      // font size
  put(28, 0x40000000);  // width
  // Read as a signed number this is -1, which the check for a height of at least 0 is there to
  // catch.
  put(32, 0xFFFFFFFF);  // height
  // Filling the whole field overwrites its terminator. The load has to give up the last byte for a
  // new one, hence a length of 4095 out of 4096 here and 259 out of 260 for the name.
  std::memset(&buffer[84], 'A', 4096);             // page text without a NUL
  std::memset(&buffer[4476 + 16], 'B', 260);       // name without a NUL
  LoadFrom(size);
  const TextWindow& t = w();
  EXPECT_EQ(t.mode, 0u);
  EXPECT_LE(t.fontSize, 512);
  EXPECT_LE(t.width, 4096);
  EXPECT_GE(t.height, 0);
  EXPECT_EQ(std::strlen(t.page.pageText), 4095u);
  EXPECT_EQ(std::strlen(t.name), 259u);
}

TEST_F(TextSaveTest, ABlockCutShortReadsWhatThereIs) {
  Fill(w(), 1);
  const u32 size = Save();
  // The cuts fall inside the first word, among the header numbers, between the page text and the
  // pictures, and in the read colours, where size - 5 drops the last word and leaves the one
  // before it a byte short.
  for (u32 cut : {2u, 40u, 4300u, size - 5}) {
    SCOPED_TRACE(cut);
    LoadFrom(cut);
    // The buffer still holds the whole block, so reading past the cut would look like a success;
    // the position shows that the reader stopped in time.
    EXPECT_LE(task->ctx.save.position, cut);
  }
}

}  // namespace
