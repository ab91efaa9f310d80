// The advance bits from modes and input, the begin-skip latch, the click
// latch by run state, and the frame rate that follows them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/advance_bits.h"
#include "platform/qel/qel.h"

namespace {

using qel::InputSnapshot;

// The arguments are independent: a key can be pushed without being held, or held without a push.
// `on` fills `onEx` as well, so both held-key words agree.
InputSnapshot In(u32 push = 0, u32 pull = 0, u32 on = 0, u32 wheel = 0) {
  return {.push = push, .pull = pull, .on = on, .onEx = on, .keyEx = 0, .wheel = wheel, .mouseX = -1, .mouseY = -1};
}

constexpr u32 kClick = kQelKeyClick;
constexpr u32 kCtrl = kQelKeyCtrl;
constexpr u32 kAlt = kQelKeyAlt;

// ---- the word ------------------------------------------------------------------

struct BitsCase {
  const char* name;
  AdvanceModes modes;
  InputSnapshot input;
  // The parts are OR-ed together: 0x01 for the skip byte, 0x04 for Ctrl held, 0x08 for an advance,
  // so all three give 0x0D. Scene skip and history skip replace the whole word, with scene skip
  // winning when both are set.
  u32 bits;
};

// Run state 0 is the main script, and a null `beginSkip` leaves that latch out of the result.
// Tests that need either one set it on the returned struct.
AdvanceModes Modes(u32 scene = 0, u32 history = 0, u32 skipByte = 0, u32 onRelease = 0) {
  return {.sceneSkip = scene, .historySkip = history, .skipMode = skipByte, .clickOnRelease = onRelease,
          .runState = 0, .beginSkip = nullptr};
}

class AdvanceBitsTest : public ::testing::TestWithParam<BitsCase> {};

// The wheel cases read the low 16 bits as a signed number and advance when it is above zero:
// 0x7FFF does, 0xFFFF is -1 and does not, and 0x10000 has a low half of 0. Alt held cancels a
// press or a release but not a wheel turn.
TEST_P(AdvanceBitsTest, FromModesAndInput) {
  const BitsCase& c = GetParam();
  AdvClickLatch latch;  // disarmed: plays no part here
  EXPECT_EQ(AdvSkipBits(c.modes, c.input, latch), c.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceBitsTest,
    ::testing::Values(
        BitsCase{"Idle", Modes(), In(), 0},
        BitsCase{"SceneSkipWhateverTheInput", Modes(1, 0, 1), In(kClick, kClick, kCtrl | kAlt, 1), 0xFFFFFFDF},
        BitsCase{"SceneSkipBeforeHistorySkip", Modes(1, 1), In(), 0xFFFFFFDF},
        BitsCase{"HistorySkip", Modes(0, 7), In(kClick), 0xFFFFFFEF},
        BitsCase{"SkipByte", Modes(0, 0, 1), In(), 0x01},
        BitsCase{"ClickPushed", Modes(), In(kClick, 0, kClick), 0x08},
        BitsCase{"ReturnPushed", Modes(), In(kQelKeyReturn), 0x08},
        BitsCase{"SpacePushed", Modes(), In(kQelKeySpace), 0x08},
        BitsCase{"OtherKeysDoNotAdvance", Modes(), In(kQelKeyEscape | kQelKeyRClick | kQelKeyDown), 0},
        BitsCase{"ClickWhileAltHeld", Modes(), In(kClick, 0, kClick | kAlt), 0},
        BitsCase{"ClickHeldIsNoAdvance", Modes(), In(0, 0, kClick), 0},
        BitsCase{"ReleaseWithoutClickOnRelease", Modes(), In(0, kClick), 0},
        BitsCase{"ClickOnReleasePress", Modes(0, 0, 0, 1), In(kClick, 0, kClick), 0},
        BitsCase{"ClickOnReleaseRelease", Modes(0, 0, 0, 1), In(0, kClick), 0x08},
        BitsCase{"ClickOnReleaseReleaseWhileAltHeld", Modes(0, 0, 0, 1), In(0, kClick, kAlt), 0},
        BitsCase{"WheelPlusOne", Modes(), In(0, 0, 0, 1), 0x08},
        BitsCase{"WheelMinusOne", Modes(), In(0, 0, 0, 0xFFFF), 0},
        BitsCase{"WheelLargestPositive", Modes(), In(0, 0, 0, 0x7FFF), 0x08},
        BitsCase{"WheelLargestNegative", Modes(), In(0, 0, 0, 0x8000), 0},
        BitsCase{"WheelOnlyLow16BitsCount", Modes(), In(0, 0, 0, 0x10000), 0},
        BitsCase{"WheelWhileAltHeldStillAdvances", Modes(), In(0, 0, kAlt, 2), 0x08},
        BitsCase{"CtrlHeld", Modes(), In(0, 0, kCtrl), 0x04},
        BitsCase{"CtrlPushedIsHeldToo", Modes(), In(kCtrl, 0, kCtrl), 0x04},
        BitsCase{"CtrlHeldAndClick", Modes(), In(kClick, 0, kCtrl | kClick), 0x0C},
        BitsCase{"SkipByteCtrlAndClick", Modes(0, 0, 1), In(kClick, 0, kCtrl), 0x0D}),
    [](const ::testing::TestParamInfo<BitsCase>& p) { return std::string(p.param.name); });

// ---- begin-skip -----------------------------------------------------------------

TEST(BeginSkipTest, AnAdvancePressStaysUntilTheNextSet) {
  AdvClickLatch latch;
  AdvBeginSkip beginSkip{};
  AdvanceModes m = Modes();
  // The modes hold a pointer, so later calls of AdvBeginSkipSet on the local object take effect
  // without touching `m` again.
  m.beginSkip = &beginSkip;

  EXPECT_EQ(AdvSkipBits(m, In(kClick), latch), 0x08u) << "off: a plain advance";
  EXPECT_EQ(AdvBeginSkipKeyGet(beginSkip), 0u) << "off: not kept";
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0u);

  AdvBeginSkipSet(beginSkip, 1);
  // Arming alone reports nothing; the click made while it was off has left no trace.
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0u);
  EXPECT_EQ(AdvBeginSkipKeyGet(beginSkip), 0u);
  EXPECT_EQ(AdvSkipBits(m, In(kClick, 0, kClick), latch), 0x08u);  // the click frame
  std::vector<u32> idle;
  for (int frame = 0; frame < 3; ++frame) {
    // Two calls per frame with no input: reading the latch does not use it up, so the six results
    // are the same.
    for (int call = 0; call < 2; ++call) idle.push_back(AdvSkipBits(m, In(), latch));
  }
  EXPECT_EQ(idle, std::vector<u32>(6, 0x08u));
  EXPECT_EQ(AdvBeginSkipKeyGet(beginSkip), 8u);
  m.runState = 2;  // a button routine: begin-skip still counts
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0x08u);

  AdvBeginSkipSet(beginSkip, 0);
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0u);
  EXPECT_EQ(AdvBeginSkipKeyGet(beginSkip), 0u);
  // Switching off has to drop the kept key too. Were it merely hidden, the next call would return
  // 0x08 without a press.
  AdvBeginSkipSet(beginSkip, 1);
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0u) << "a new begin_skip starts from nothing";
}

TEST(BeginSkipTest, AnAltHeldOrAWheelTurnDoesNotLatch) {
  AdvClickLatch latch;
  AdvBeginSkip beginSkip{};
  AdvanceModes m = Modes();
  m.beginSkip = &beginSkip;
  AdvBeginSkipSet(beginSkip, 1);
  // Alt turns the press into no advance, so there is nothing to keep.
  EXPECT_EQ(AdvSkipBits(m, In(kClick, 0, kAlt), latch), 0u);
  // The wheel advances in its own call, and the idle call after it returns 0. The click latch
  // differs here: it does keep a wheel turn.
  EXPECT_EQ(AdvSkipBits(m, In(0, 0, 0, 1), latch), 0x08u);
  EXPECT_EQ(AdvSkipBits(m, In(), latch), 0u);
  EXPECT_EQ(AdvBeginSkipKeyGet(beginSkip), 0u);
}

TEST(BeginSkipTest, SetOnTheWorkProcessWhileTheFrameThreadReads) {
  // Meant for the thread sanitizer: the latch words are shared.
  AdvClickLatch latch;
  AdvBeginSkip beginSkip{};
  AdvanceModes m = Modes();
  m.beginSkip = &beginSkip;
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    // Alternates off and on, so the reader meets a key being kept and cleared while it polls.
    for (int i = 0; i < 20000; ++i) AdvBeginSkipSet(beginSkip, static_cast<u32>(i & 1));
    stop = true;
  });
  int odd = 0;
  while (!stop.load()) {
    u32 bits = AdvSkipBits(m, In(kClick), latch);
    u32 key = AdvBeginSkipKeyGet(beginSkip);
    // The click is in the input of each call, so the word must be 0x08 whichever way the setter
    // has just switched. The key may be 0 or 8 depending on timing; another value counts as one
    // odd reading.
    odd += bits != 0x08u || (key != 0 && key != 8);
  }
  // The setter captures locals by reference, so it must end before they go out of scope.
  setter.join();
  EXPECT_EQ(odd, 0);
}

// ---- the click latch ----------------------------------------------------------------

struct LatchStep {
  // One row of a sequence, not a case of its own: the latch carries over from row to row, so
  // moving or removing a row changes what the later ones should expect.
  const char* what;
  // 0 is the main script, 1 the script thread and 2 a button routine. In this table the latch is
  // set, reported and cleared only at 0.
  u32 runState;
  u32 enabled;
  u32 output;
  InputSnapshot input;
  // A fresh press shows here even where the latch is not in use: the button routine's click gives
  // 0x08 while `latched` stays 0.
  u32 bits;     // expected result
  u32 latched;  // expected latch afterwards
};

TEST(ClickLatchTest, ArmedAndUsedOnlyByTheMainScript) {
  const LatchStep steps[] = {
      {"click in frame n while a message runs", 0, 1, 1, In(kClick, 0, kClick), 0x08, 8},
      {"later frames still report it", 0, 1, 1, In(), 0x08, 8},
      {"and again", 0, 1, 1, In(0, kClick), 0x08, 8},
      {"output off: kept, not reported", 0, 1, 0, In(), 0, 8},
      {"output back on", 0, 1, 1, In(), 0x08, 8},
      {"a button routine neither uses", 2, 1, 1, In(), 0, 8},
      {"nor clears it", 2, 0, 1, In(), 0, 8},
      {"disarmed in the main script: cleared", 0, 0, 1, In(), 0, 0},
      {"a button routine's click does not arm", 2, 1, 1, In(kClick), 0x08, 0},
      {"so the next main-script call has nothing", 0, 1, 1, In(), 0, 0},
      {"skip bits are not latched", 0, 1, 1, In(0, 0, kCtrl), 0x04, 0},
      {"the script thread neither", 1, 1, 1, In(kQelKeyReturn), 0x08, 0},
      {"a wheel turn is latched", 0, 1, 1, In(0, 0, 0, 1), 0x08, 8},
  };
  AdvClickLatch latch;
  AdvanceModes m = Modes();
  for (const LatchStep& s : steps) {
    // The loop sets the switches and the run state but never `latched`, which only AdvSkipBits may
    // change here.
    latch.enabled = s.enabled;
    latch.output = s.output;
    m.runState = s.runState;
    EXPECT_EQ(AdvSkipBits(m, s.input, latch), s.bits) << s.what;
    EXPECT_EQ(latch.latched.load(), s.latched) << s.what;
  }
  // The last row left the latch enabled and holding 8, so the reset has something to clear. These
  // extra fields are set to tell apart what a reset with false keeps and what it drops.
  latch.clickThrough = 1;
  latch.textEnded[0] = latch.textEnded[1] = 1;
  AdvClickLatchReset(latch, false);
  EXPECT_EQ(latch.enabled.load(), 0u);
  EXPECT_EQ(latch.latched.load(), 0u);
  EXPECT_EQ(latch.output.load(), 1u);
  EXPECT_EQ(latch.clickThrough.load(), 1u) << "only set_click_through changes it";
  EXPECT_EQ(latch.textEnded[0].load(), 1);
  AdvClickLatchReset(latch, true);
  // The OR is 0 only when both entries are 0, so one check covers the pair.
  EXPECT_EQ(latch.textEnded[0].load() | latch.textEnded[1].load(), 0);
}

TEST(ClickLatchTest, TheProcessLatchStartsDisarmedWithOutputOn) {
  // Reads the global as it stands, so code that changes it elsewhere in the same process has to
  // put it back. The other latch tests here use a local one.
  EXPECT_EQ(g_advClickLatch.enabled.load(), 0u);
  EXPECT_EQ(g_advClickLatch.latched.load(), 0u);
  EXPECT_EQ(g_advClickLatch.output.load(), 1u);
  EXPECT_EQ(g_advClickLatch.clickThrough.load(), 0u);
}

TEST(ClickLatchTest, LatchUpdateOutsideTheMainScriptChangesNothing) {
  AdvClickLatch latch;
  latch.enabled = 1;
  // Bits 8 with the latch enabled would be kept in run state 0; in run state 3 they are not. The
  // disabled latch below is likewise cleared in state 0 but not in state 4.
  AdvSkipLatchUpdate(latch, 8, 3);
  EXPECT_EQ(latch.latched.load(), 0u);
  AdvSkipLatchUpdate(latch, 8, 0);
  EXPECT_EQ(latch.latched.load(), 8u);
  latch.enabled = 0;
  AdvSkipLatchUpdate(latch, 0, 4);
  EXPECT_EQ(latch.latched.load(), 8u);
  AdvSkipLatchUpdate(latch, 0, 0);
  EXPECT_EQ(latch.latched.load(), 0u);
}

// ---- frame rate -----------------------------------------------------------------------

TEST(FrameRateTest, AnyBitUnpacesTheFramesNoneBringsBackSixty) {
  QelStartParams params;
  QelDefaultCreate(&params);
  ASSERT_TRUE(QelInit(&params));
  const struct {
    u32 bits;
    i32 fps;
  } cases[] = {{0x01, -1}, {0, 60}, {0x04, -1}, {0x08, -1}, {kAdvanceBitsSceneSkip, -1}, {0, 60}};
  // The order matters: a 0 follows non-zero words twice, which shows the rate coming back to 60
  // from -1 and not just staying there.
  for (const auto& c : cases) {
    AdvFrameRateUpdate(c.bits);
    QelStartParams now{};
    QelGetSystemParameters(&now);
    // EXPECT and not ASSERT, so a wrong rate still lets the test reach QelUninit.
    EXPECT_EQ(now.frameRate, c.fps) << "bits " << c.bits;
  }
  QelUninit();
}

}  // namespace
