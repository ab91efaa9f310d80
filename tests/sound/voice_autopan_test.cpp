// Auto-pan: a voice follows a fixed step across the screen or the x of a
// layer's sprite, within the pan range.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "sound/voices.h"
#include "support/picture_files.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;

// Sets the global ScreenWidth for one test and puts the old value back on destruction, even when
// an ASSERT leaves the test early, so later tests don't inherit the width.
class ScreenWidthScope {
 public:
  explicit ScreenWidthScope(i32 w) : saved_(ScreenWidth) { ScreenWidth = w; }
  ~ScreenWidthScope() { ScreenWidth = saved_; }

 private:
  i32 saved_;
};

// With a range of 5000, steps 0 to 20 cover -5000 to 5000 at 500 each: step 5 gives 5 * 500 - 5000
// = -2500. Steps outside 0 to 20 are held at the nearer end.
TEST(AutoPanMapping, StepsSpanTheRange) {
  ScreenWidthScope width(1280);
  SoundState s{};
  s.autoPanRange = 5000;
  struct Case {
    i32 step;
    i32 pan;
  };
  for (const Case& c : {Case{0, -5000}, Case{5, -2500}, Case{10, 0}, Case{20, 5000}, Case{-1, -5000}, Case{21, 5000},
                        Case{1000, 5000}}) {
    EXPECT_EQ(AdvPanFromStep(s, c.step), c.pan) << "step " << c.step;
  }
  struct XCase {
    f32 x;
    i32 pan;
  };
  // An x is scaled by the screen width: 50 * 10000 / 1280 - 5000 = -4609.375, and the fraction is
  // lost.
  for (const XCase& c : {XCase{-0.5f, -5000}, XCase{0, -5000}, XCase{50, -4609}, XCase{650, 78}, XCase{1280, 5000},
                         XCase{1281, 5000}}) {
    EXPECT_EQ(AdvPanFromX(s, c.x), c.pan) << "x " << c.x;
  }
}

// The largest i32 has no exact single precision value; it rounds up to 2147483648, one more than
// an i32 holds. Step 20 therefore has to be capped, while step 0 lands on the lowest i32. Step -1
// expects the exact negated range, without that rounding.
TEST(AutoPanMapping, AnExtremeRangeSaturatesInsteadOfOverflowing) {
  ScreenWidthScope width(1280);
  SoundState s{};
  s.autoPanRange = 2147483647;
  EXPECT_EQ(AdvPanFromStep(s, 20), 2147483647);
  EXPECT_EQ(AdvPanFromStep(s, 0), -2147483647 - 1) << "single precision cannot tell the two apart";
  EXPECT_EQ(AdvPanFromStep(s, -1), -2147483647);
}

// "voa001" fits both prefixes and entry 1 wins because it comes first, so a longer prefix must
// stand before a shorter one. The same pan object is reused to show that each lookup replaces what
// the last one left.
TEST(AutoPanLookup, FirstNonEmptyPrefixMatchesWithoutCase) {
  SoundState s{};
  std::strcpy(s.autoPan[1].prefix, "VOA");
  s.autoPan[1].target = 7;
  s.autoPan[1].stepFlag = 1;
  std::strcpy(s.autoPan[2].prefix, "VO");
  s.autoPan[2].target = 3;
  VoicePanState pan{1, 1, 99, 0};
  AdvAutoPanLookup(s, "voa001", pan);
  EXPECT_EQ(pan.target, 7);
  EXPECT_EQ(pan.state, 2u);
  EXPECT_EQ(pan.pan, 0) << "a fresh lookup starts from the centre";
  AdvAutoPanLookup(s, "vob001", pan);
  EXPECT_EQ(pan.target, 3);
  AdvAutoPanLookup(s, "bgm01", pan);
  EXPECT_EQ(pan.state, 0u) << "no entry: cleared; the empty entries 0 and 3.. do not match everything";
}

// The pan starts at 123 so that a write would show. The last target is a valid slot index, but its
// slot holds no sprite.
TEST(AutoPanApply, ATargetOutsideThePoolGivesNoPan) {
  ScreenWidthScope width(1280);
  auto ctx = std::make_unique<GameContext>();
  ctx->sound.autoPanRange = 5000;
  for (i32 target : {-1, -2, static_cast<i32>(kGraphicSlotCount), 0x7FFFFFFF, static_cast<i32>(kGraphicSlotCount) - 1 /* no sprite */}) {
    VoicePanState pan{target, 0, 123, 2};
    AdvVoiceAutoPanApply(*ctx, 0x10000001, pan);
    EXPECT_EQ(pan.pan, 123) << "target " << target;
  }
}

class AutoPanGameTest : public voicetest::VoiceGame {};

TEST_F(AutoPanGameTest, AStepEntryPansTheVoiceItNames) {
  Wav("vol01", 1000);
  Wav("vor01", 1000);
  Wav("vom01", 1000);
  Run("voice_autopan_initialize 50\n"
      "voice_autopan_enable 1\n"
      "set_voice_autopan 0, 0, @\"VOL\", 1\n"
      "set_voice_autopan 1, 20, @\"VOR\", 1\n"
      "set_voice_autopan 2, 10, @\"VOM\", 1\n"
      "voice_play 0, @\"vol01\", 0, 0\n"
      "voice_play 1, @\"vor01\", 0, 0\n"
      "voice_play 2, @\"vom01\", 0x80, 0\n"
      "mov r0, 0\nmov user[r0], 1\n",
      3);
  const auto left = CallsOf("SetPanChannel", HandleOf("VOL01"));
  const auto right = CallsOf("SetPanChannel", HandleOf("VOR01"));
  ASSERT_EQ(left.size(), 1u) << "set once: the housekeeping sees no change";
  EXPECT_EQ(left[0].a, -5000);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].a, 5000);
  // HandleOf gives 0 when nothing was loaded, and CallsOf takes 0 as every handle, so a voice that
  // failed to load would fail here on the other voices' pans.
  EXPECT_TRUE(CallsOf("SetPanChannel", HandleOf("VOM01")).empty());
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u);
  EXPECT_EQ(frames[done].pan[0].state, 2u);
  EXPECT_EQ(frames[done].pan[2].state, 0u) << "flag 0x80: no auto-pan";
}

// The sprite is 100 wide, so at base x 0 its centre is 50; moved to 600 it is 650, which gives 650
// * 10000 / 1280 - 5000 = 78.
TEST_F(AutoPanGameTest, AVoiceFollowsTheSpriteOfItsLayer) {
  ScreenWidthScope width(1280);
  box.writeGameFile("chara.png", advtest::PngBytes(std::vector<u32>(100 * 50, 0xFF808080), 100, 50));
  Wav("vof01", 2000);
  // The layer moves as an action would move it: its slot's base x.
  before = [](GameTaskData&, u32 frame) {
    // The move waits until frame 6, when the voice is already playing, so the second pan can't
    // come from voice_play.
    if (frame != 6) return;
    GraphicSlot* g = AdvGraphicSlotFromIndex(16 + 10);
    g->pos[0] = 600;
    g->fpos[0] = 600.0f;
  };
  Run("voice_autopan_initialize 50\n"
      "voice_autopan_enable 1\n"
      "sp_set_ex @\"chara\", 10, 0, 0, 0\n"
      "set_voice_autopan 0, 10, @\"VOF\", 0\n"
      "call 0x00070000\n"
      "voice_play 0, @\"vof01\", 0, 0\n"
      "mov r0, 0\nmov user[r0], 1\n",
      10);
  // The expected pans hold only for a width of 1280, so stop here if running the game changed it.
  ASSERT_EQ(ScreenWidth, 1280);
  const auto pans = CallsOf("SetPanChannel", HandleOf("VOF01"));
  ASSERT_EQ(pans.size(), 2u);
  EXPECT_EQ(pans[0].a, -4609) << "x = 50 (half the width) at the start";
  EXPECT_EQ(pans[1].a, 78) << "x = 650 once the sprite moved";
  EXPECT_GT(pans[1].frame, pans[0].frame);
  EXPECT_LE(pans[1].frame, 7u) << "re-applied by the next housekeeping";
}

}  // namespace
