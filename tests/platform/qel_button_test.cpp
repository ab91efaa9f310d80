// Button objects on the headless backend: hover and click over the frames of
// an input script, press and release modes, the looks (cells) they give their
// sprites, which sprites can be hit, the sounds, and calls on dead handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "qel_sound_fixture.h"
#include "qel_test_tasks.h"
#include "support/sandbox.h"

namespace {

using qeltest::Spawn;

// What one frame showed: the report of the object asked, and the cell rows
// of the sprites watched.
struct Seen {
  // Copied from QelButtonReaction: clicked and under hold sprite handles, 0 for none, while taken
  // is a plain 0 or 1.
  u32 clicked = 0;
  u32 under = 0;
  u32 taken = 0;
  // One entry per watched sprite, in the order the test passed them; left empty by tests that
  // compare the report alone.
  std::vector<i32> cells;
};

// Expect compares these strings, not the structs, so a mismatch prints the whole frame. {0, 5, 1,
// {2, 0}} becomes "clicked 0 under 5 taken 1 cells 2 0", and a differing number of cells counts as
// a mismatch too.
std::string Show(const Seen& s) {
  std::string out = "clicked " + std::to_string(s.clicked) + " under " + std::to_string(s.under) + " taken " +
                    std::to_string(s.taken) + " cells";
  for (i32 c : s.cells) out += " " + std::to_string(c);
  return out;
}

// A test calls Begin, makes sprites and objects, then Run or Record, and reads the results
// afterwards. Tests that loop over cases pair each Begin with an End, which gives every case a
// fresh session whose frames count from 0 again, as the script's frame numbers need.
class ButtonTest : public qeltest::QelSession {
 protected:
  // QelInit with the input script (none when empty) and an active render;
  // the test then makes its sprites and objects and calls Run.
  void Begin(const std::string& script = "") {
    // With an empty script params.inputScript stays as it was, so a path set by an earlier Begin
    // in the same test remains in force unless the test clears it.
    if (!script.empty()) {
      // params takes only the pointer from c_str(), so the string is a member and outlives this
      // call.
      scriptPath_ = box_.writeGameFile("input.txt", script);
      params.inputScript = scriptPath_.c_str();
    }
    // The start function is handed over before the test has said what its frames do; Run fills
    // StartFn later, just before QelRun.
    params.start = qeltest::StartTrampoline;
    // An ASSERT returns from Begin alone, not from the calling test. If it fires, render is still
    // 0 and TearDown leaves the render alone.
    ASSERT_TRUE(QelInit(&params));
    render = QelRenderInit();
    ASSERT_NE(render, 0u);
    QelRenderSetActive(render);
  }
  // Back out of Begin, for a test that runs QEL more than once.
  void End() {
    if (render != 0) QelRenderUninit(render);
    // Zeroed so that TearDown does not release the same render a second time.
    render = 0;
    QelUninit();
  }
  // The render goes before the base class teardown. Button mode and sound call log are switched
  // back as well, so a test that changed them does not affect the next one.
  void TearDown() override {
    if (render != 0) QelRenderUninit(render);
    QelButtonMode(0);
    qel::SoundCallLogEnable(false);
    QelSession::TearDown();
  }

  // Frames 0..last, each calling each(frame) from a task.
  void Run(u64 last, std::function<void(u64)> each) {
    // Captured by value because the start function and the task it spawns are stored and called
    // later. The tests' own callbacks capture locals by reference, which works because QelRun
    // returns only once the frame loop is over.
    qeltest::StartFn() = [last, each] {
      Spawn({.exec = [last, each] {
        const u64 frame = qel::FrameNumber();
        each(frame);
        // Checked after each(frame), so the last frame is still delivered: Run(8, ...) makes nine
        // calls, for frames 0 to 8.
        if (frame >= last) QelEnd();
      }});
      return 1u;
    };
    QelRun();
  }

  // Frames 0..last of obj's reports and the cells the watched sprites show.
  std::vector<Seen> Record(u64 last, u32 obj, std::vector<u32> watched) {
    std::vector<Seen> seen;
    Run(last, [&](u64) {
      QelButtonReaction r{};
      // The report is taken before the cells are read, because the look in the sprite follows from
      // it. Read the other way round, the cells would lag a frame behind the clicks beside them.
      const u32 clicked = QelButtonGetReaction(obj, &r);
      EXPECT_EQ(clicked, r.clicked);
      Seen s{r.clicked, r.underMouse, r.inputTaken, {}};
      for (u32 sprite : watched) s.cells.push_back(CellOf(sprite));
      seen.push_back(s);
    });
    return seen;
  }

  static void Expect(const std::vector<Seen>& seen, const std::vector<Seen>& want) {
    // The sizes are asserted first since the loop indexes seen by want's length. Inside the loop
    // EXPECT is used, so all differing frames are listed and not just the first.
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Show(seen[i]), Show(want[i])) << "frame " << i;
  }

  // A button picture: `cells` opaque cells of w x h one above the other,
  // shown at (x, y) on cell 0.
  u32 Picture(i32 x, i32 y, i32 w = 20, i32 h = 10, i32 cells = 3, i32 z = 0, u32 inRender = 0) {
    // The whole picture is h * cells high: the default 20 x 10 with three cells makes a 20 x 30
    // sprite in which cell 1 is rows 10 to 19. An inRender of 0 means the fixture's own render.
    u32 s = QelSpriteCreate(inRender != 0 ? inRender : render, w, h * cells, z);
    // Opaque on purpose: a transparent texel is not hit, so an unpainted picture could not stand
    // in for a button.
    QelSpritePaint(s, nullptr, 0xFFFFFFFF);
    const QelRect r{0, 0, w, h};
    // Narrows the sprite to cell 0. Both the area that can be hit and the row CellOf computes come
    // from this rectangle.
    QelSpriteSetRect(s, &r);
    QelSpriteSetPos(s, static_cast<float>(x), static_cast<float>(y), 0);
    QelSpriteViewCtrl(s, 1);
    return s;
  }

  // The cell row the sprite shows.
  static i32 CellOf(u32 sprite) {
    // Top divided by height: a rectangle from 20 to 30 is 20 / 10 = row 2. An empty rectangle
    // gives -1, which also keeps the division away from zero.
    const QelRect r = QelSpriteGetRect(sprite);
    return r.b > r.t ? r.t / (r.b - r.t) : -1;
  }

  u32 render = 0;
  advtest::Sandbox box_;
  std::string scriptPath_;
};

// ---- hover, press and release ------------------------------------------------

// Mouse onto A at 1, click key down at 3 and up at 5, mouse away at 7.
constexpr char kHoverClickScript[] = "1 mouse 15 15\n3 down click\n5 up click\n7 mouse 300 300\n";

// Picture(10, 10) covers x 10..29 and y 10..19, so the script's 15 15 is on the sprite and 300 300
// is off it. A script line for frame n already shows in the report of frame n, hence seen[1] has
// the hover.
TEST_F(ButtonTest, PressModeClicksInThePressFrameAndTakesTheInputWhileHeld) {
  Begin(kHoverClickScript);
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  Expect(Record(8, obj, {a}), {
                                  {0, 0, 0, {0}},
                                  {0, a, 0, {1}},  // hover
                                  {0, a, 0, {1}},
                                  {a, a, 0, {2}},  // the click, never with inputTaken
                                  {0, a, 1, {2}},  // held
                                  {0, a, 0, {1}},  // released: hover again
                                  {0, a, 0, {1}},
                                  {0, 0, 0, {0}},
                                  {0, 0, 0, {0}},
                              });
}

// The same script as in press mode, with the click moved from frame 3 to frame 5. The press frame
// now reports inputTaken at once, and in the click frame the sprite is already back to its hover
// look.
TEST_F(ButtonTest, ReleaseModeClicksInTheReleaseFrame) {
  Begin(kHoverClickScript);
  QelButtonMode(1);
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  Expect(Record(8, obj, {a}), {
                                  {0, 0, 0, {0}},
                                  {0, a, 0, {1}},
                                  {0, a, 0, {1}},
                                  {0, a, 1, {2}},  // pressed: taken, no click yet
                                  {0, a, 1, {2}},
                                  {a, a, 0, {1}},  // released over it
                                  {0, a, 0, {1}},
                                  {0, 0, 0, {0}},
                                  {0, 0, 0, {0}},
                              });
}

// A press belongs to the sprite it began on. While it is held over another one, underMouse follows
// the mouse but neither sprite gets a look, and inputTaken stays 1. A press that began on nothing
// binds nothing: at frame 10 the key is still down, yet A shows its hover look and no input is
// taken.
TEST_F(ButtonTest, ReleaseModeClicksOnlyWhenPressAndReleaseAreOverTheSameSprite) {
  Begin(
      "1 mouse 15 15\n2 down click\n3 mouse 45 15\n4 up click\n"  // A pressed, released over B
      "5 down click\n6 mouse 15 15\n7 up click\n"                 // B pressed, released over A
      "8 mouse 300 300\n9 down click\n10 mouse 15 15\n11 up click\n");  // pressed over nothing
  QelButtonMode(1);
  const u32 a = Picture(10, 10);
  // Covers x 40..59, leaving a gap after A's last column 29, so 45 can only mean B.
  const u32 b = Picture(40, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  ASSERT_TRUE(QelButtonEntry(obj, b));
  Expect(Record(12, obj, {a, b}), {
                                      {0, 0, 0, {0, 0}},
                                      {0, a, 0, {1, 0}},
                                      {0, a, 1, {2, 0}},
                                      {0, b, 1, {0, 0}},  // off the pressed one: no look, none for B
                                      {0, b, 0, {0, 1}},
                                      {0, b, 1, {0, 2}},
                                      {0, a, 1, {0, 0}},
                                      {0, a, 0, {1, 0}},
                                      {0, 0, 0, {0, 0}},
                                      {0, 0, 0, {0, 0}},  // a press that began on none of them
                                      {0, a, 0, {1, 0}},
                                      {0, a, 0, {1, 0}},
                                      {0, a, 0, {1, 0}},
                                  });
}

// The third argument of QelButtonEntryEx overrides the mode for this one sprite. The click comes
// at frame 3 with the press, frame 4 reports the held key as taken, and the release at frame 5
// adds no second click.
TEST_F(ButtonTest, ReactionTwoClicksOnPressEvenInReleaseMode) {
  Begin(kHoverClickScript);
  QelButtonMode(1);
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntryEx(obj, a, 2));
  const std::vector<Seen> seen = Record(6, obj, {a});
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3].clicked, a);
  EXPECT_EQ(seen[4].taken, 1u);
  EXPECT_EQ(seen[5].clicked, 0u);
}

TEST_F(ButtonTest, APressWhoseReleaseWasNotSeenIsDropped) {
  // Pressed at 2 while asked; released at 4 while nobody asked; asked again
  // from 6, the key up, then pressed again at 8 and released at 9.
  Begin("1 mouse 15 15\n2 down click\n4 up click\n8 down click\n9 up click\n");
  QelButtonMode(1);
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  std::vector<Seen> seen;
  std::vector<u32> processing;
  Run(10, [&](u64 frame) {
    // Returning without asking means the object does not see the release at frame 4. Eleven frames
    // less these three leave eight entries, so index 3 of both vectors is frame 6.
    if (frame >= 3 && frame <= 5) return;
    QelButtonReaction r{};
    QelButtonGetReaction(obj, &r);
    seen.push_back({r.clicked, r.underMouse, r.inputTaken, {CellOf(a)}});
    // Asked after the report, so it tells the state that report left: 1 while the press is held at
    // frames 2 and 8, 0 again in the release frame 9.
    processing.push_back(QelButtonIsProcessing(obj));
  });
  Expect(seen, {
                   {0, 0, 0, {0}},
                   {0, a, 0, {1}},
                   {0, a, 1, {2}},  // 2
                   {0, a, 0, {1}},  // 6: the press is gone, no click
                   {0, a, 0, {1}},
                   {0, a, 1, {2}},  // 8
                   {a, a, 0, {1}},  // 9
                   {0, a, 0, {1}},
               });
  EXPECT_EQ(processing, (std::vector<u32>{0, 0, 1, 0, 0, 1, 0, 0}));
}

TEST_F(ButtonTest, AClickKeyDownAndUpInOneFrameIsOneClickInEitherMode) {
  for (u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    // Built by hand so that down and up are certain to arrive in a single sample, with the mouse
    // already over the sprite.
    qel::InputFrame f;
    f.mouseX = f.mouseY = 15;
    f.keyDown = f.keyUp = kQelKeyClick;
    Begin();
    // Set after Begin, because a new session starts in press mode.
    QelButtonMode(mode);
    const u32 a = Picture(10, 10);
    const u32 obj = QelButtonCreateEx(0, 0, 0);
    ASSERT_TRUE(QelButtonEntry(obj, a));
    std::vector<u32> clicks;
    Run(2, [&](u64 frame) {
      // Fed in before this frame's report, which therefore sees it. The expected {0, a, 0} rules
      // out both a lost click and a second one at frame 2.
      if (frame == 1) qel::InputSample(f, 0);
      clicks.push_back(QelButtonGetReaction(obj, nullptr));
    });
    EXPECT_EQ(clicks, (std::vector<u32>{0, a, 0}));
    End();
  }
}

// The tap key is pressed at frame 2 with the mouse resting on the sprite since frame 1, and that
// same frame reports the click, just as the click key would in press mode.
TEST_F(ButtonTest, ATapIsAClick) {
  Begin("1 mouse 15 15\n2 press tap\n");
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  const std::vector<Seen> seen = Record(3, obj, {a});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].clicked, a);
}

// ---- looks --------------------------------------------------------------------

struct LookCase {
  const char* name;
  i32 cells;
  // The row of the normal look, given to QelButtonSetPos. Hover is one row below it in the picture
  // and pressed two.
  u32 base;
  u32 reaction;
  i32 normal, hover, pressed;  // the cell rows shown
};

// A look whose row lies past the last cell falls back to the base. With base 3 of five the hover
// is row 4, but pressed would be row 5 of 0..4, so row 3 is shown. Reaction 1 drops the hover look
// even though its row exists, and leaves the pressed look at row 2.
TEST_F(ButtonTest, LooksAreCellsAboveTheBaseThatLieInsideThePicture) {
  const LookCase cases[] = {
      {"one cell keeps it", 1, 0, 0, 0, 0, 0},
      {"two cells: no pressed look", 2, 0, 0, 0, 1, 0},
      {"three cells", 3, 0, 0, 0, 1, 2},
      {"base 2 of five", 5, 2, 0, 2, 3, 4},
      {"base 3 of five: no pressed look", 5, 3, 0, 3, 4, 3},
      {"reaction 1: no hover look", 3, 0, 1, 0, 0, 2},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Off the sprite at frame 0, over it at 1, pressed at 2: the three recorded frames are the
    // normal, hover and pressed looks in that order.
    Begin("1 mouse 15 15\n2 down click\n");
    const u32 a = Picture(10, 10, 20, 10, c.cells);
    const u32 obj = QelButtonCreateEx(0, 0, 0);
    ASSERT_TRUE(QelButtonEntryEx(obj, a, c.reaction));
    // Base 0 is what a new entry has, so those cases also cover an object on which QelButtonSetPos
    // was not called.
    if (c.base != 0) QelButtonSetPos(obj, a, c.base);
    const std::vector<Seen> seen = Record(2, obj, {a});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].cells[0], c.normal);
    EXPECT_EQ(seen[1].cells[0], c.hover);
    EXPECT_EQ(seen[2].cells[0], c.pressed);
    // The cell keeps the shown size.
    EXPECT_EQ(QelSpriteGetWidth(a), 20);
    EXPECT_EQ(QelSpriteGetHeight(a), 10);
    End();
  }
}

TEST_F(ButtonTest, ResetAndSetPosApplyAtOnceAndTheHoverComesBackNextFrame) {
  Begin("1 mouse 15 15\n");
  const u32 a = Picture(10, 10, 20, 10, 6);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  std::vector<i32> cells;
  Run(4, [&](u64 frame) {
    QelButtonGetReaction(obj, nullptr);
    cells.push_back(CellOf(a));
    if (frame == 1) {
      // Puts the normal look back at once although the mouse is still over the sprite; the next
      // report finds it there and restores the hover.
      QelButtonReset(obj, a);
      cells.push_back(CellOf(a));
    }
    if (frame == 3) {
      QelButtonSetPos(obj, a, 3);  // hovered: base 3 + 1
      cells.push_back(CellOf(a));
    }
  });
  // By frame: 0 gives 0; 1 gives 1, then 0 after the reset; 2 gives 1; 3 gives 1, then 3 + 1 = 4
  // after the new base; 4 stays at 4.
  EXPECT_EQ(cells, (std::vector<i32>{0, 1, 0, 1, 1, 4, 4}));
}

TEST_F(ButtonTest, ADisabledSpriteKeepsTheCellTheEngineGaveIt) {
  Begin("1 mouse 15 15\n2 down click\n3 up click\n");
  const u32 a = Picture(10, 10, 20, 10, 4);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  QelButtonCtrl(obj, a, 0);
  QelSpriteRectSetPos(a, 0, 3);  // the engine's disabled look
  // While the sprite is disabled the new base is remembered but not shown, so cell 3 stays until
  // QelButtonCtrl enables it again.
  QelButtonSetPos(obj, a, 1);
  std::vector<i32> cells;
  Run(4, [&](u64 frame) {
    EXPECT_EQ(QelButtonGetReaction(obj, nullptr), 0u);
    cells.push_back(CellOf(a));
    if (frame == 3) {
      QelButtonCtrl(obj, a, 1);  // enabled again: the normal look of base 1
      cells.push_back(CellOf(a));
    }
  });
  // Frames 0 to 3 keep cell 3 through hover, press and release. Enabling shows base 1 at once, and
  // at frame 4 the resting mouse gives the hover look, 1 + 1 = 2.
  EXPECT_EQ(cells, (std::vector<i32>{3, 3, 3, 3, 1, 2}));
}

// ---- what can be hit ------------------------------------------------------------

struct NoReactionCase {
  const char* name;
  bool hitTest;  // QelButtonHitTest still sees it (disabled sprites)
  // Called after the sprite is registered, so the object has to notice a change made to a sprite
  // it already holds.
  std::function<void(u32 obj, u32 sprite)> make;
};

TEST_F(ButtonTest, HiddenClearDisabledAndTransparentSpritesNeverReact) {
  // The transparent texel is the one under the mouse: screen 15, 15 less the picture's corner 10,
  // 10 is texel 5, 5. The rest of that picture stays opaque, so it is the single texel that
  // decides.
  const NoReactionCase cases[] = {
      {"hidden", false, [](u32, u32 s) { QelSpriteViewCtrl(s, 0); }},
      {"alpha 0 colour", false, [](u32, u32 s) { QelSpriteSetColor(s, 0x00FFFFFF); }},
      {"disabled", true, [](u32 obj, u32 s) { QelButtonCtrl(obj, s, 0); }},
      {"transparent texel", false, [](u32, u32 s) { QelSetPixel(s, 5, 5, 0x00FFFFFF); }},
      {"released", false, [this](u32, u32 s) { QelSpriteRelease(render, s); }},
  };
  for (const NoReactionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Begin("1 mouse 15 15\n2 down click\n3 up click\n");
    qel::SoundCallLogEnable(true);
    const u32 a = Picture(10, 10);
    // Handles of sounds that were not loaded; the call log would still record a request to play
    // them, so an empty log shows that neither was asked for.
    const u32 obj = QelButtonCreateEx(0x111, 0x222, 0);
    ASSERT_TRUE(QelButtonEntry(obj, a));
    c.make(obj, a);
    std::vector<Seen> seen;
    std::vector<u32> processing;
    Run(4, [&](u64) {
      QelButtonReaction r{};
      QelButtonGetReaction(obj, &r);
      seen.push_back({r.clicked, r.underMouse, r.inputTaken, {}});
      processing.push_back(QelButtonIsProcessing(obj));
    });
    // Five default records, for frames 0 to 4: nothing clicked, nothing under the mouse, no input
    // taken.
    Expect(seen, std::vector<Seen>(5));
    EXPECT_EQ(processing, std::vector<u32>(5, 0));
    EXPECT_EQ(QelButtonHitTest(obj, 15, 15), c.hitTest ? TRUE : FALSE);
    EXPECT_TRUE(qel::SoundCallLog().empty());
    // In the released case there is no sprite left whose cell could be read.
    if (qel::SpriteAlive(a)) {
      EXPECT_EQ(CellOf(a), 0);
    }
    End();
  }
}

// Only sprites of the active render count as on screen. The object and its entry stay the same
// throughout; switching the active render alone turns the miss into a hit.
TEST_F(ButtonTest, ASpriteOfAnotherRenderIsNotOnScreenAndNotHit) {
  Begin();
  const u32 other = QelRenderInit();
  const u32 a = Picture(10, 10, 20, 10, 3, 0, other);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  EXPECT_FALSE(QelButtonHitTest(obj, 15, 15));
  QelRenderSetActive(other);
  EXPECT_TRUE(QelButtonHitTest(obj, 15, 15));
  // The fixture's render is made active again before the other one goes, so the active render is
  // not the one being released.
  QelRenderSetActive(render);
  QelRenderUninit(other);
}

TEST_F(ButtonTest, WhereSpritesOverlapTheOneDrawnInFrontWins) {
  Begin("1 mouse 25 15\n2 press click\n");
  // Covers x 10..29, and the front sprite x 20..39: 25 lies on both, 15 on this one alone and 45
  // on neither.
  const u32 back = Picture(10, 10, 20, 10, 3, 10);
  const u32 front = Picture(20, 10, 20, 10, 3, 5);  // smaller priority: in front
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  // Registration order is no drawing order.
  ASSERT_TRUE(QelButtonEntry(obj, front));
  ASSERT_TRUE(QelButtonEntry(obj, back));
  EXPECT_EQ(QelButtonGetHitSprite(obj, 25, 15), front);
  EXPECT_EQ(QelButtonGetHitSprite(obj, 15, 15), back);
  EXPECT_EQ(QelButtonGetHitSprite(obj, 45, 15), 0u);
  // Equal priorities: the later sprite is drawn over the earlier.
  const u32 tie = Picture(22, 12, 20, 10, 3, 5);
  ASSERT_TRUE(QelButtonEntry(obj, tie));
  EXPECT_EQ(QelButtonGetHitSprite(obj, 25, 15), tie);
  // Taken out of the object but still drawn on top. The reports below name front all the same, so
  // sprites that are not registered with the object do not block its hits.
  QelButtonDelete(obj, tie);
  Expect(Record(2, obj, {back, front}), {
                                            {0, 0, 0, {0, 0}},
                                            {0, front, 0, {0, 1}},
                                            {front, front, 0, {0, 2}},
                                        });
}

TEST_F(ButtonTest, ADisabledSpriteInFrontHidesTheOnesBehindIt) {
  Begin("1 mouse 25 15\n2 press click\n");
  const u32 back = Picture(10, 10, 20, 10, 3, 10);
  const u32 front = Picture(20, 10, 20, 10, 3, 5);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, back));
  ASSERT_TRUE(QelButtonEntry(obj, front));
  QelButtonCtrl(obj, front, 0);
  // A disabled sprite is still found by the hit test, and that is why the back one gets neither
  // hover nor click: the report treats the front sprite as the one hit and then gives nothing for
  // it.
  EXPECT_EQ(QelButtonGetHitSprite(obj, 25, 15), front);
  Expect(Record(2, obj, {back}), {{0, 0, 0, {0}}, {0, 0, 0, {0}}, {0, 0, 0, {0}}});
}

struct PlacementCase {
  const char* name;
  std::function<void(u32 sprite)> place;
};

// The hit test follows the sprite's composed placement exactly: the same
// pixels as the sprite store's own alpha-tested hit, at every point around.
TEST_F(ButtonTest, HitsFollowScaleRotationAndTiltPixelForPixel) {
  const PlacementCase cases[] = {
      {"plain", [](u32) {}},
      {"offsets", [](u32 s) { QelSpriteSetOffsetPos(s, 7, -3); }},
      {"between pixels", [](u32 s) { QelSpriteSetPos(s, 40.5f, 50.49f, 0); }},
      {"between pixels and turned",
       [](u32 s) {
         QelSpriteSetPos(s, 40.5f, 49.5f, 0);
         QelSpriteSetRotateExFloat(s, 0, 0, 45.5f);
       }},
      {"scaled", [](u32 s) { QelSpriteSetScale(s, 2.5f, 0.5f); }},
      {"mirrored", [](u32 s) { QelSpriteSetScale(s, -1.5f, 1); }},
      {"quarter turn", [](u32 s) { QelSpriteSetRotateEx(s, 0, 0, 90); }},
      {"turned 30 about an offset pivot",
       [](u32 s) {
         QelSpriteSetRotateExFloat(s, 0, 0, 30);
         QelSpriteSetCenterOffset(s, 8, -4);
       }},
      {"tilted and turned",
       [](u32 s) {
         QelSpriteSetRotateEx(s, 60, 0, 200);
         QelSpriteSetScale(s, 1.5f, 1.5f);
       }},
      {"small", [](u32 s) { QelSpriteSetScale(s, 0.1f, 0.1f); }},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    const u32 s = Picture(40, 50, 24, 12, 2);
    // One texel with alpha 0, so a test against the outline alone would differ from the sprite
    // store at that spot.
    QelSetPixel(s, 3, 3, 0);  // a hole
    c.place(s);
    const u32 obj = QelButtonCreateEx(0, 0, 0);
    ASSERT_TRUE(QelButtonEntry(obj, s));
    int hits = 0, mismatches = 0;
    // The picture starts at 40, 50 and is 24 x 12, so the scan takes in a wide margin around it as
    // well. Mismatches are counted over all 14400 points and checked once, which keeps a failure
    // to one message per case.
    for (i32 y = 0; y < 120; ++y) {
      for (i32 x = 0; x < 120; ++x) {
        const u32 want = QelSpriteHit(s, x, y, 1) ? s : 0;
        hits += want != 0;
        mismatches += QelButtonGetHitSprite(obj, x, y) != want;
      }
    }
    // Without this, a placement that both hit tests missed everywhere would pass with no
    // mismatches.
    EXPECT_GT(hits, 0);
    EXPECT_EQ(mismatches, 0);
    End();
  }
}

TEST_F(ButtonTest, AQuarterTurnedSpriteIsHitWhereItIsDrawnNotWhereItWas) {
  Begin();
  // Turning 20 x 10 about its centre swaps the sides. The first two points lie above and below the
  // old rectangle but in the new one; the last two lie in the old one, left and right of the new.
  const u32 s = Picture(100, 100, 20, 10, 1);  // 100..119 x 100..109, centre (110, 105)
  QelSpriteSetRotateEx(s, 0, 0, 90);             // now 105..114 x 95..114
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, s));
  EXPECT_TRUE(QelButtonHitTest(obj, 110, 96));
  EXPECT_TRUE(QelButtonHitTest(obj, 105, 113));
  EXPECT_FALSE(QelButtonHitTest(obj, 102, 105));
  EXPECT_FALSE(QelButtonHitTest(obj, 117, 105));
}

TEST_F(ButtonTest, ASpriteWithoutPixelsIsHitOnItsWholeRectangle) {
  Begin();
  // Has no texels whose alpha could be tested, so its rectangle decides: x 30..49 and y 40..49.
  // The loops below start and end ten pixels outside it on every side.
  const u32 s = QelSpriteInfoCreate(nullptr, 20, 10, 0);
  ASSERT_NE(s, 0u);
  QelSpriteSetPos(s, 30, 40, 0);
  QelSpriteViewCtrl(s, 1);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, s));
  int mismatches = 0;
  for (i32 y = 30; y < 60; ++y)
    for (i32 x = 20; x < 60; ++x)
      mismatches += (QelButtonHitTest(obj, x, y) == TRUE) != (x >= 30 && x < 50 && y >= 40 && y < 50);
  EXPECT_EQ(mismatches, 0);
  // Visibility still applies to a sprite without pixels.
  QelSpriteViewCtrl(s, 0);
  EXPECT_FALSE(QelButtonHitTest(obj, 35, 45));
}

TEST_F(ButtonTest, PointsOffTheScreenHitNothing) {
  Begin();
  // Covers -10..9 both ways, so -1, 0 lies on the sprite and is refused only for being off the
  // screen.
  const u32 s = Picture(-10, -10, 20, 20, 1);  // hangs over the top-left corner
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, s));
  EXPECT_TRUE(QelButtonHitTest(obj, 0, 0));
  EXPECT_FALSE(QelButtonHitTest(obj, -1, 0));
  EXPECT_FALSE(QelButtonHitTest(obj, 0, -1));
  // Covers x 790..809. The screen's last pixel 799, 599 is hit, while x 800 is on the sprite but
  // past the edge.
  const u32 right = Picture(790, 590, 20, 20, 1);
  ASSERT_TRUE(QelButtonEntry(obj, right));
  EXPECT_TRUE(QelButtonHitTest(obj, 799, 599));
  EXPECT_FALSE(QelButtonHitTest(obj, 800, 595));
}

// ---- the report of a frame --------------------------------------------------------

TEST_F(ButtonTest, EveryCallInAFrameGivesTheFirstCallsReport) {
  Begin("1 mouse 15 15\n2 press click\n");
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  std::vector<u32> clicks;
  Run(3, [&](u64) {
    for (int i = 0; i < 3; ++i) {
      QelButtonReaction r{};
      clicks.push_back(QelButtonGetReaction(obj, &r));
      EXPECT_EQ(r.underMouse, qel::FrameNumber() >= 1 ? a : 0u);
    }
  });
  EXPECT_EQ(clicks, (std::vector<u32>{0, 0, 0, 0, 0, 0, a, a, a, 0, 0, 0}));
}

TEST_F(ButtonTest, InputClearBeforeACallHidesTheClickFromThatObject) {
  Begin("1 mouse 15 15\n2 press click\n");
  const u32 a = Picture(10, 10);
  const u32 first = QelButtonCreateEx(0, 0, 0);
  const u32 second = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(first, a));
  ASSERT_TRUE(QelButtonEntry(second, a));
  std::vector<u32> firstClicks, secondClicks;
  Run(3, [&](u64) {
    firstClicks.push_back(QelButtonGetReaction(first, nullptr));
    // The order matters: the first object already has its report, the second has not asked yet in
    // this frame. Clearing in between leaves the first click standing and gives the second object
    // neither a click nor taken input.
    if (firstClicks.back() != 0) QelInputClear();
    QelButtonReaction r{};
    secondClicks.push_back(QelButtonGetReaction(second, &r));
    EXPECT_EQ(r.inputTaken, 0u);
  });
  EXPECT_EQ(firstClicks, (std::vector<u32>{0, 0, a, 0}));
  EXPECT_EQ(secondClicks, (std::vector<u32>{0, 0, 0, 0}));
}

TEST_F(ButtonTest, SetReactionMakesTheNextReportAClick) {
  Begin();
  const u32 a = Picture(10, 10);
  const u32 b = Picture(40, 10);
  const u32 stranger = Picture(70, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  ASSERT_TRUE(QelButtonEntry(obj, b));
  std::vector<u32> clicks;
  Run(5, [&](u64 frame) {
    if (frame == 1) QelButtonSetReaction(obj, a);  // before this frame's report
    if (frame == 2) QelButtonSetReaction(obj, stranger);  // not registered: nothing
    clicks.push_back(QelButtonGetReaction(obj, nullptr));
    if (frame == 3) QelButtonSetReaction(obj, b);  // after it: the next frame's
    clicks.push_back(QelButtonGetReaction(obj, nullptr));
  });
  // Two calls per frame. A reaction set before the first call counts in the same frame (entries 2
  // and 3); one set between the calls at frame 3 leaves that frame's report alone and shows at
  // frame 4 (entries 8 and 9). There is no input script, so these clicks come from
  // QelButtonSetReaction.
  EXPECT_EQ(clicks, (std::vector<u32>{0, 0, a, a, 0, 0, 0, 0, b, b, 0, 0}));
}

// ---- objects and handles ------------------------------------------------------------

TEST_F(ButtonTest, DeleteUnregistersOneSpriteAndReleaseTheObject) {
  Begin("1 mouse 15 15\n2 down click\n4 up click\n");
  QelButtonMode(1);
  const u32 a = Picture(10, 10);
  const u32 b = Picture(40, 10);
  const u32 obj = QelButtonCreateEx(0, 0, 0);
  const u32 other = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  ASSERT_TRUE(QelButtonEntry(obj, b));
  ASSERT_TRUE(QelButtonEntry(obj, a));  // again: still one entry
  EXPECT_EQ(qel::ButtonEntryCount(obj), 2u);
  EXPECT_EQ(qel::ButtonLiveCount(), 2u);
  std::vector<Seen> seen;
  Run(5, [&](u64 frame) {
    // Removing the pressed sprite drops its press too: from frame 3 on nothing is reported,
    // neither held input nor a click at the release in frame 4, although the mouse stays where the
    // sprite is.
    if (frame == 3) QelButtonDelete(obj, a);  // while pressed
    QelButtonReaction r{};
    QelButtonGetReaction(obj, &r);
    seen.push_back({r.clicked, r.underMouse, r.inputTaken, {}});
  });
  Expect(seen, {{0, 0, 0, {}}, {0, a, 0, {}}, {0, a, 1, {}}, {}, {}, {}});
  EXPECT_EQ(qel::ButtonEntryCount(obj), 1u);
  EXPECT_TRUE(qel::SpriteAlive(a));  // the sprite lives on
  // The point is on B, which is still registered. After QelButtonRelease the same point misses
  // because the object is gone, while the sprite itself is untouched.
  EXPECT_TRUE(QelButtonHitTest(obj, 45, 15));
  QelButtonRelease(obj);
  EXPECT_EQ(qel::ButtonLiveCount(), 1u);
  EXPECT_FALSE(QelButtonHitTest(obj, 45, 15));
  EXPECT_FALSE(QelButtonEntry(obj, b));
  EXPECT_EQ(qel::ButtonEntryCount(other), 0u);
}

TEST_F(ButtonTest, DeadHandlesDoNothingAndAnswerZero) {
  Begin("1 mouse 15 15\n2 down click\n");
  const u32 a = Picture(10, 10);
  const u32 released = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(released, a));
  QelButtonRelease(released);
  // Made right after a release, when reusing the old handle would be easiest.
  const u32 live = QelButtonCreateEx(0, 0, 0);
  EXPECT_NE(live, released);
  const u32 deadSprite = Picture(40, 10);
  QelSpriteRelease(render, deadSprite);
  EXPECT_FALSE(QelButtonEntry(live, deadSprite));
  EXPECT_FALSE(QelButtonEntryEx(live, 0, 1));
  EXPECT_EQ(qel::ButtonEntryCount(live), 0u);
  qel::SetDebugMode(true);
  Run(2, [&](u64) {
    // Zero, a handle that was live once, and a number this test was not given by
    // QelButtonCreateEx.
    for (u32 h : {0u, released, 0x7FFFFFF0u}) {
      EXPECT_FALSE(QelButtonEntry(h, a));
      EXPECT_FALSE(QelButtonEntryEx(h, a, 2));
      // Filled with sevens so that the zeros checked below must have been written by the call on
      // the dead handle.
      QelButtonReaction r{7, 7, 7};
      EXPECT_EQ(QelButtonGetReaction(h, &r), 0u);
      EXPECT_EQ(r.clicked + r.underMouse + r.inputTaken, 0u);
      EXPECT_EQ(QelButtonGetReaction(h, nullptr), 0u);
      EXPECT_FALSE(QelButtonHitTest(h, 15, 15));
      EXPECT_EQ(QelButtonGetHitSprite(h, 15, 15), 0u);
      EXPECT_EQ(QelButtonIsProcessing(h), 0u);
      EXPECT_EQ(qel::ButtonEntryCount(h), 0u);
      QelButtonSetReaction(h, a);
      QelButtonCtrl(h, a, 0);
      QelButtonSetPos(h, a, 2);
      QelButtonReset(h, a);
      QelButtonDelete(h, a);
      QelButtonRelease(h);
    }
  });
  qel::SetDebugMode(false);
  // The calls above asked for base 2 on this sprite, with the mouse pressed over it. It still
  // shows cell 0, so a dead handle does not reach the sprite through its old entry.
  EXPECT_EQ(CellOf(a), 0);
  EXPECT_EQ(qel::ButtonLiveCount(), 1u);
  char line[64];
  std::snprintf(line, sizeof line, "QelButtonGetReaction: no button object 0x%08X", released);
  // At least one and not an exact count, as the loop asks the released handle twice in each of
  // three frames.
  EXPECT_GE(qeltest::ErrorsContaining(line), 1);
}

TEST_F(ButtonTest, UninitDropsEveryObjectAndHandlesAreNeverReused) {
  Begin();
  const u32 a = Picture(10, 10);
  const u32 before = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(before, a));
  // Left on release mode with the object still alive, so that End has both to undo.
  QelButtonMode(1);
  End();
  EXPECT_EQ(qel::ButtonLiveCount(), 0u);
  params.inputScript = nullptr;
  Begin("1 mouse 15 15\n2 down click\n");
  const u32 b = Picture(10, 10);
  const u32 after = QelButtonCreateEx(0, 0, 0);
  EXPECT_NE(after, before);
  EXPECT_FALSE(QelButtonEntry(before, b));
  ASSERT_TRUE(QelButtonEntry(after, b));
  // Back in press mode.
  const std::vector<Seen> seen = Record(2, after, {});
  ASSERT_EQ(seen.size(), 3u);
  // The key goes down at frame 2 and does not come up, so a click here is possible in press mode
  // only.
  EXPECT_EQ(seen[2].clicked, b);
}

// ---- sounds -------------------------------------------------------------------------

TEST_F(ButtonTest, TheHoverSoundPlaysWhenTheMouseComesOntoAnEnabledSpriteAndTheClickSoundOnAClick) {
  // Frame 2 moves within A and is silent, since only coming onto a sprite counts. Frame 4 is over
  // the disabled sprite and silent too, but returning to B at frame 5 sounds again, as does frame
  // 7 after leaving everything at 6.
  Begin(
      "1 mouse 15 15\n2 mouse 16 16\n3 mouse 45 15\n4 mouse 75 15\n5 mouse 45 15\n"
      "6 mouse 300 300\n7 mouse 45 15\n8 press click\n");
  qel::SoundCallLogEnable(true);
  const u32 a = Picture(10, 10);
  const u32 b = Picture(40, 10);
  const u32 disabled = Picture(70, 10);
  const u32 obj = QelButtonCreateEx(0x111, 0x222, 0);
  // Has no sounds (both handles 0) but watches A as well, so its hover at frame 1 would show up in
  // the log if a zero handle were played.
  const u32 quiet = QelButtonCreateEx(0, 0, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  ASSERT_TRUE(QelButtonEntry(obj, b));
  ASSERT_TRUE(QelButtonEntry(obj, disabled));
  ASSERT_TRUE(QelButtonEntry(quiet, a));
  QelButtonCtrl(obj, disabled, 0);
  std::vector<std::string> plays;
  std::size_t logged = 0;
  Run(10, [&](u64 frame) {
    QelButtonGetReaction(obj, nullptr);
    QelButtonGetReaction(quiet, nullptr);
    // Comes after this frame's report, so the click and its sound belong to frame 10. The second
    // QelButtonGetReaction below also checks that repeating the call does not repeat a sound.
    if (frame == 9) QelButtonSetReaction(obj, a);  // a click as well
    QelButtonGetReaction(obj, nullptr);
    const std::vector<qel::SoundCall> log = qel::SoundCallLog();
    // logged carries over from frame to frame, so each call is written once, under the frame in
    // which it first appeared in the log.
    for (; logged < log.size(); ++logged) {
      char line[64];
      std::snprintf(line, sizeof line, "%llu %s %X %lld", static_cast<unsigned long long>(frame),
                    log[logged].fn.c_str(), log[logged].handle, static_cast<long long>(log[logged].a));
      plays.push_back(line);
    }
  });
  EXPECT_EQ(plays, (std::vector<std::string>{"1 Play 111 0", "3 Play 111 0", "5 Play 111 0", "7 Play 111 0",
                                             "8 Play 222 0", "10 Play 222 0"}));
}

TEST_F(ButtonTest, IsProcessingWhileThePressIsHeldOrTheClickSoundPlays) {
  // A 0.1 s click: six frames of sound.
  box_.writeGameFile("click.wav", qelsoundtest::DcWav(4800, 1000));
  Begin("1 mouse 15 15\n2 down click\n4 up click\n");
  QelButtonMode(1);
  const u32 click = QelSoundLoad("click.wav", kQelSoundSe1, nullptr);
  ASSERT_NE(click, 0u);
  const u32 a = Picture(10, 10);
  const u32 obj = QelButtonCreateEx(0, click, 0);
  ASSERT_TRUE(QelButtonEntry(obj, a));
  std::vector<u32> processing;
  std::vector<u32> clicks;
  Run(14, [&](u64) {
    clicks.push_back(QelButtonGetReaction(obj, nullptr));
    // Asked after the report that starts the click sound, so frame 4 counts as processing even
    // though the press has just ended.
    processing.push_back(QelButtonIsProcessing(obj));
  });
  ASSERT_EQ(clicks.size(), 15u);
  EXPECT_EQ(clicks[4], a);
  // Held at 2 and 3; the sound from 4 for about six frames.
  const std::vector<u32> head(processing.begin(), processing.begin() + 6);
  EXPECT_EQ(head, (std::vector<u32>{0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(processing.back(), 0u);
  QelSoundRelease(click);
}

}  // namespace
