// The button commands that set groups up and make, delete, show and hide
// buttons, called directly.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_time.h"
#include "support/graphic_dat_builder.h"
#include "ui/button_fixture.h"

namespace {

using buttontest::ButtonFixture;
using buttontest::kNone;
using buttontest::LabelOffset;

// Calls the button commands on a bare context with groups 0 and 1 set up and checks the slots, the
// log, the draw queue and the return stack. Making a button fills its slot at once, but its
// showing and the release of a replaced sprite wait in the draw queue, so many tests look before
// and after AdvDrawQueueFlush. Hovering is set by hand in the group, since no mouse moves here.
// The later groups stay without btn_init and stand for groups not set up.
class ButtonCommandTest : public ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
    ASSERT_EQ(Call("btn_init", {1, kNone, kNone}), 1u);
    qel::LogClear();
  }
  // Gives the first word of each queued entry, its code, in queue order. Reading takes nothing
  // out, so a flush afterwards still carries the entries out.
  std::vector<u32> QueuedCodes() {
    std::vector<u32> out;
    const u32 n = QelListGetDataCount(ctx->callList, kCallListDrawQueue);
    for (u32 i = 0; i < n; ++i)
      out.push_back(static_cast<const u32*>(QelListGetData(ctx->callList, kCallListDrawQueue, i))[0]);
    return out;
  }
};

// ---- argument checks ------------------------------------------------------------

struct ArgCase {
  const char* name;
  const char* command;
  // In script order; the test pushes them in reverse.
  std::vector<i64> args;
  // What the command returns, not the result register.
  u32 result;
  const char* line;  // on channel 0; null: none
};

// Groups run from 0 to 15 and buttons from 0 to 127, so 16 and 128 are the first bad values. The
// set-up, lock and show commands return 1 even when they refuse, btn_set, btn_set_ex and
// btn_release return 0. For btn_release -1 means the whole group and is valid, which makes -2 the
// first bad negative number.
const ArgCase kArgCases[] = {
    {"InitGroup16", "btn_init", {16, kNone, kNone}, 1, "btn_init  16 over ID"},
    {"InitGroupMinus1", "btn_init", {-1, kNone, kNone}, 1, "btn_init  -1 over ID"},
    {"UninitGroup16", "btn_uninit", {16}, 1, "btn_uninit  16 over ID"},
    {"LockGroup16", "btn_lock", {16, 5}, 1, "***btn_lock 16, 5 over ID"},
    {"UnlockGroupMinus1", "btn_unlock", {-1}, 1, "***btn_unlock -1 over ID"},
    {"ShowGroup16", "btn_show", {16, 0}, 1, "btn_show  16, 0 over ID"},
    {"ShowNumber128", "btn_show", {0, 128}, 1, "btn_show  0, 128 over NO"},
    {"ShowNumberMinus1", "btn_show", {0, -1}, 1, "btn_show  0, -1 over NO"},
    {"HideNumber128", "btn_hide", {0, 128}, 1, "btn_hide  0, 128 over NO"},
    {"SetGroup16", "btn_set", {16, 0, kNone, 0, 0, 0, 0}, 0, "btn group over error : 16"},
    {"SetNumber128", "btn_set", {0, 128, kNone, 0, 0, 0, 0}, 0, "btn count over error : 128"},
    {"SetNumberMinus1", "btn_set", {0, -1, kNone, 0, 0, 0, 0}, 0, "btn count over error : -1"},
    {"SetExGroupMinus1", "btn_set_ex", {-1, 0, kNone, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8}, 0, "btn group over error : -1"},
    {"ReleaseGroup16", "btn_release", {16, 0}, 0, "btn group over error : 16"},
    {"ReleaseNumber128", "btn_release", {0, 128}, 0, "btn count over error : 128"},
    {"ReleaseNumberMinus2", "btn_release", {0, -2}, 0, "btn count over error : -2"},
    {"ReleaseAllOfAnEmptyGroup", "btn_release", {0, -1}, 1, nullptr},
};

class ButtonArgumentTest : public ButtonCommandTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ButtonArgumentTest, LogsItsLineAndGivesItsResultWithoutTouchingAGroup) {
  const ArgCase& c = GetParam();
  // The last argument goes in first, which leaves the first one on top of the stack.
  for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
  EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), c.result);
  // A refused command has to take its arguments off too, or the next command would read them as
  // its own.
  EXPECT_EQ(ctx->memory.stackCount, 0u);
  const auto lines = advtest::LogUtf8(0);
  if (c.line != nullptr) {
    // Exactly one line, so a refusal must not go on to a second check that logs again.
    ASSERT_EQ(lines.size(), 1u) << Lines(0);
    EXPECT_EQ(lines[0], c.line);
  } else {
    EXPECT_TRUE(lines.empty()) << Lines(0);
  }
  EXPECT_TRUE(QueuedCodes().empty());
  for (u32 g = 0; g < kButtonGroups; ++g) {
    // Groups 0 and 1 come from the set-up. A bad number must neither set up another group nor
    // reach one of these.
    EXPECT_EQ(G(g).initialised, g < 2 ? 1u : 0u);
    EXPECT_EQ(G(g).locked, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonArgumentTest, ::testing::ValuesIn(kArgCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- groups --------------------------------------------------------------------

TEST_F(ButtonCommandTest, InitSetsTheGroupUpOnceAndASecondInitIsRefused) {
  const ButtonGroup& g = G(0);
  EXPECT_EQ(g.initialised, 1u);
  // -1 marks a style without a button.
  for (i32 style : g.styleButtons) EXPECT_EQ(style, -1);
  EXPECT_EQ(g.sound1, 0u) << "0x0FFFFFFF is no sound and is not kept";
  // Serves as a marker: a second init that started the group afresh would set it back to 0.
  G(0).locked = 1;
  EXPECT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
  EXPECT_TRUE(HasLine(0,
                      "btn_init[0] : \xE6\x97\xA2\xE3\x81\xAB\xE5\x88\x9D\xE6\x9C\x9F\xE5\x8C\x96\xE3\x81\x95"
                      "\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"))
      << Lines(0);
  EXPECT_EQ(G(0).locked, 1u) << "the initialised group is left alone";
  EXPECT_TRUE(HasLine(10, "btn_init 0, 268435455, 268435455")) << Lines(10);
}

// The argument and the loaded handle are kept apart: a failed load leaves the handle at 0 and
// still sets the group up.
TEST_F(ButtonCommandTest, InitKeepsASoundArgumentThatDoesNotLoad) {
  const u32 sound = Str(3, "NOSUCHSOUND");
  ASSERT_EQ(Call("btn_init", {2, sound, kNone}), 1u);
  EXPECT_EQ(G(2).initialised, 1u);
  EXPECT_EQ(G(2).sound1, sound) << "kept for the save block";
  EXPECT_EQ(G(2).soundHandle1, 0u);
}

TEST_F(ButtonCommandTest, UninitFreesTheButtonsWithoutAMouseOff) {
  ASSERT_EQ(Make(0, 5), 1u);
  // Puts the mouse on the button by hand, so that a mouse-off routine would be due.
  G(0).hovered = &B(0, 5);
  G(0).hoveredSlot = B(0, 5).slot;
  ASSERT_EQ(Call("btn_uninit", {0}), 1u);
  EXPECT_EQ(G(0).initialised, 0u);
  EXPECT_EQ(G(0).hovered, nullptr);
  EXPECT_EQ(B(0, 5).slot, nullptr);
  EXPECT_TRUE(Returns().empty()) << "no mouse-off routine was entered";
  // The pc is still where the fixture put it; btn_release of a hovered button, by contrast, moves
  // it to the routine.
  EXPECT_EQ(ctx->run.pc, 40u);
  EXPECT_EQ(Call("btn_uninit", {0}), 1u) << "a group not set up is nothing to take away";
}

struct LockCase {
  const char* name;
  // The command's argument; 0 locks without an end.
  i32 ms;
  // What the group stores: the time itself, or -1 for a lock that only btn_unlock ends.
  i32 lockTime;
  bool timed;
};
const LockCase kLockCases[] = {{"Timed", 500, 500, true}, {"Endless", 0, -1, false}};

class ButtonLockTest : public ButtonCommandTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ButtonLockTest, LocksTheGroupUntilItsTimeOrAnUnlock) {
  const LockCase& c = GetParam();
  const u32 start = QeltimeGetTime();
  ASSERT_EQ(Call("btn_lock", {0, c.ms}), 1u);
  EXPECT_EQ(G(0).locked, 1u);
  EXPECT_EQ(G(0).lockTime, c.lockTime);
  EXPECT_EQ(G(0).lockStart, c.timed ? start : 0u);
  // The clock is moved in the backend, and TimeSampleFrame then takes the new time over for the
  // game. After 499 ms the lock of 500 still holds; one more makes 500 and ends it, so the limit
  // itself counts as over.
  qel::ActiveBackend()->advance(499);
  qel::TimeSampleFrame();
  EXPECT_EQ(AdvButtonTask(*ctx), 0u);
  EXPECT_EQ(G(0).locked, 1u) << "499 ms on";
  qel::ActiveBackend()->advance(1);
  qel::TimeSampleFrame();
  EXPECT_EQ(AdvButtonTask(*ctx), 0u) << "the lock ends, the group takes part from the next frame";
  EXPECT_EQ(G(0).locked, c.timed ? 0u : 1u) << "500 ms on";
  // The unlock also clears time and start, for the endless lock as well as for one that has
  // already run out.
  ASSERT_EQ(Call("btn_unlock", {0}), 1u);
  EXPECT_EQ(G(0).locked, 0u);
  EXPECT_EQ(G(0).lockTime, 0);
  EXPECT_EQ(G(0).lockStart, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonLockTest, ::testing::ValuesIn(kLockCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonCommandTest, TheManagerWordsFollowTheirCommands) {
  // Moves the time on from the set-up, so that invalidStart has to be read when the command runs.
  qel::ActiveBackend()->advance(1234);
  qel::TimeSampleFrame();
  ASSERT_EQ(Call("btn_set_invalid_time", {300}), 1u);
  EXPECT_EQ(ctx->buttons.invalidStart, QeltimeGetTime());
  EXPECT_EQ(ctx->buttons.invalidTime, 300u);
  EXPECT_EQ(AdvButtonTask(*ctx), 0u);
  ASSERT_EQ(Call("btn_run_skip", {7}), 1u);
  EXPECT_EQ(ctx->buttons.runSkip, 7u);
  // The mode is stored as a switch, so 5 becomes 1, whereas btn_run_skip keeps its 7 as given.
  ASSERT_EQ(Call("btn_mode", {5}), 1u);
  EXPECT_EQ(ctx->buttons.clickOnRelease, 1u);
  ASSERT_EQ(Call("btn_mode", {0}), 1u);
  EXPECT_EQ(ctx->buttons.clickOnRelease, 0u);
  for (const char* line : {"btn_set_invalid_time  300", "btn_run_skip 7", "btn_mode  5"})
    EXPECT_TRUE(HasLine(10, line)) << line << "\n" << Lines(10);
  AdvButtonReleaseAll(*ctx);
  EXPECT_EQ(ctx->buttons.runSkip, 0u) << "the release clears run-skip";
  EXPECT_EQ(ctx->buttons.invalidTime, 300u) << "and leaves the invalid time";
}

// ---- making buttons ---------------------------------------------------------------

TEST_F(ButtonCommandTest, SetMakesAButtonInItsSlotWithItsRoutinesAndQueuesItsShow) {
  // A base other than 0 shows that it goes into the priority: 1000 - 5 + 4866 = 5861. The button
  // number is subtracted, so higher numbers get lower priorities.
  ctx->layerPriorityBase = 1000;
  ASSERT_EQ(Call("btn_set", {1, 5, Str(2, "#FF00FF00"), 1, 2, 0, 7}), 1u);
  const ButtonSlot& b = B(1, 5);
  ASSERT_NE(b.slot, nullptr);
  // Button slots start at 144 with 128 for each group, so button 5 of group 1 is slot 144 + 128 +
  // 5 = 277.
  EXPECT_EQ(b.slot, AdvGraphicSlotFromIndex(144 + 128 + 5));
  EXPECT_EQ(AdvImageNoToSlot(AdvImageNoMakeButton(1, 5)), 144 + 128 + 5);
  EXPECT_EQ(b.clickRoutine, LabelOffset(1));
  EXPECT_EQ(b.onRoutine, LabelOffset(2));
  EXPECT_EQ(b.offRoutine, 0u);
  EXPECT_EQ(Info(b.slot->sprite).priority, 1000 - 5 + 4866);
  EXPECT_EQ(Info(b.slot->sprite).shown, 0u) << "it shows at the next run";
  EXPECT_EQ(QueuedCodes(), std::vector<u32>{kDrawQueueButtonShow});
  EXPECT_TRUE(HasLine(10, "btn_set  1, 5, #FF00FF00, 1, 2, 0, 7")) << Lines(10);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(Info(b.slot->sprite).shown, 1u);
}

TEST_F(ButtonCommandTest, AGraphicDatRecordNamesThePictureAndRaisesThePriority) {
  // The record is stored under "KEY" and asked for as "key", so the case of the name does not
  // matter.
  const std::vector<u8> dat =
      advtest::GraphicDat({{.key = "KEY", .file = "#FF0000FF", .flags = 0x80000, .priority = 2, .colour = 0x80102030}});
  ASSERT_EQ(AdvGraphicDatLoadBytes(dat.data(), static_cast<u32>(dat.size())), 1u);
  ASSERT_EQ(Call("btn_set", {0, 3, Str(1, "key"), 0, 0, 0, 0}), 1u);
  const GraphicSlot* slot = B(0, 3).slot;
  ASSERT_NE(slot, nullptr);
  // Each priority step of the record adds 134: -3 + 4866 + 268 = 5131, with a layer base of 0.
  EXPECT_EQ(Info(slot->sprite).priority, -3 + 4866 + 2 * 134);
  EXPECT_EQ(slot->colour, 0x80102030u) << "the record's colour";
  // The table is loaded without a context, so it is freed here to keep the key out of later tests.
  AdvGraphicDatFreeTable();
}

TEST_F(ButtonCommandTest, SetExPlacesAndSizesTheButtonAndEnablesIt) {
  // Make() goes through btn_set_ex with the labels 1, 2 and 3 for click, on and off.
  ASSERT_EQ(Make(0, 2, 0xFFFF0000u, 120, 60, 48, 16), 1u);
  const GraphicSlot* slot = B(0, 2).slot;
  ASSERT_NE(slot, nullptr);
  const QelSpriteInfo info = Info(slot->sprite);
  EXPECT_EQ(info.x, 120.0f);
  EXPECT_EQ(info.y, 60.0f);
  EXPECT_EQ(info.shownW, 48u);
  EXPECT_EQ(info.shownH, 16u);
  EXPECT_EQ(slot->pos[0], 120);
  EXPECT_EQ(slot->pos[1], 60);
  // The position is held twice, as integers and as floats, and both have to be set.
  EXPECT_EQ(slot->fpos[0], 120.0f);
  // The trace ends before the size, so 48 and 16 do not appear in it.
  EXPECT_TRUE(HasLine(10, "btn_set_ex  0, 2, #FFFF0000, 1, 2, 3, 0, 120, 60, 0, 0")) << Lines(10);
}

TEST_F(ButtonCommandTest, SetOnAnOccupiedSlotKeepsTipsAndFlagsAndClearsTheLink) {
  ASSERT_EQ(Make(0, 4), 1u);
  ButtonSlot& b = B(0, 4);
  const u32 oldSprite = b.slot->sprite;
  // Given values that a fresh button would not have, to tell what the replacement keeps from what
  // it resets.
  b.tips = 9;
  b.flags = kButtonDisabled;
  b.link = 3;
  ASSERT_EQ(Make(0, 4, 0xFF00FF00u), 1u);
  EXPECT_EQ(b.tips, 9);
  EXPECT_EQ(b.flags, kButtonDisabled);
  EXPECT_EQ(b.link, 0);
  ASSERT_NE(b.slot, nullptr);
  EXPECT_NE(b.slot->sprite, oldSprite);
  // The slot already has the new sprite while the old one waits in the queue; the flush releases
  // it.
  EXPECT_TRUE(qel::SpriteAlive(oldSprite)) << "the old picture stays until the next run";
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(oldSprite));
}

TEST_F(ButtonCommandTest, APictureThatDoesNotLoadLeavesTheSlotWithoutAButton) {
  ASSERT_EQ(Make(0, 4), 1u);
  // Shows that the failed load drops the button but not the other data of its slot.
  B(0, 4).tips = 6;
  EXPECT_EQ(Call("btn_set", {0, 4, Str(1, "NOSUCHPICTURE"), 1, 0, 0, 0}), 0u);
  EXPECT_EQ(B(0, 4).slot, nullptr) << "no pointer to the freed slot";
  EXPECT_EQ(B(0, 4).tips, 6);
  // The old button's graphic slot is emptied as well, so the earlier picture does not come back
  // when the new one fails.
  EXPECT_EQ(AdvGraphicSlotFromIndex(144 + 4)->sprite, 0u);
  // The trace is written for a button that was made; a failure leaves it out.
  EXPECT_FALSE(HasLine(10, "btn_set  0, 4, NOSUCHPICTURE, 1, 0, 0, 0"));
  // Whatever the task sees there is no button.
  EXPECT_EQ(AdvButtonTask(*ctx), 0u);
}

TEST_F(ButtonCommandTest, ReplacingTheHoveredButtonDropsItsHoverSilently) {
  ASSERT_EQ(Make(0, 4), 1u);
  // The graphic slot of a button has a fixed index, so a hover pointer kept over the replacement
  // would name the new button as if the mouse had already entered it.
  G(0).hovered = &B(0, 4);
  G(0).hoveredSlot = B(0, 4).slot;
  G(0).hoverCopy.colour = 0x11223344;
  ASSERT_EQ(Make(0, 4, 0xFF0000FFu), 1u);
  EXPECT_EQ(G(0).hovered, nullptr);
  EXPECT_EQ(G(0).hoveredSlot, nullptr);
  EXPECT_TRUE(Returns().empty()) << "no mouse-off routine";
}

// ---- deleting ---------------------------------------------------------------------

TEST_F(ButtonCommandTest, ReleaseOfTheHoveredButtonEntersItsMouseOffAndEmptiesTheSlot) {
  ASSERT_EQ(Make(0, 4), 1u);
  ASSERT_EQ(Make(0, 5), 1u);
  // Unlike a replacement, a release clears the tips and the routines too.
  B(0, 5).tips = 2;
  G(0).hovered = &B(0, 5);
  G(0).hoveredSlot = B(0, 5).slot;
  // Read before the release, because the slot pointer is null afterwards.
  const u32 sprite = SpriteOf(0, 5);
  qel::LogClear();
  ASSERT_EQ(Call("btn_release", {0, -1}), 1u);
  for (u32 n : {4u, 5u}) {
    EXPECT_EQ(B(0, n).slot, nullptr);
    EXPECT_EQ(B(0, n).offRoutine, 0u);
    EXPECT_EQ(B(0, n).tips, 0);
  }
  EXPECT_EQ(G(0).hovered, nullptr);
  // The number of the button whose mouse-off was entered. Button 4 was not hovered, so one return
  // entry is expected for two released buttons.
  EXPECT_EQ(G(0).lastOff, 5);
  const auto returns = Returns();
  ASSERT_EQ(returns.size(), 1u);
  // The old pc, 40, goes on the return stack, so the script continues there after the routine.
  EXPECT_EQ(returns[0], std::make_pair(40u, kDataEntryPlain));
  EXPECT_EQ(ctx->run.pc, 12 + LabelOffset(3));
  EXPECT_TRUE(HasLine(10, "off btn[300] ret / 40 / stack(0)")) << Lines(10);
  EXPECT_TRUE(HasLine(10, "btn_release  0, -1"));
  EXPECT_TRUE(qel::SpriteAlive(sprite));
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(sprite)) << "released at the next run";
}

TEST_F(ButtonCommandTest, ReleaseOfOneButtonLeavesTheOthers) {
  ASSERT_EQ(Make(0, 4), 1u);
  ASSERT_EQ(Make(0, 5), 1u);
  ASSERT_EQ(Call("btn_release", {0, 4}), 1u);
  EXPECT_EQ(B(0, 4).slot, nullptr);
  EXPECT_NE(B(0, 5).slot, nullptr);
  // Nothing was hovered, so no routine is entered.
  EXPECT_TRUE(Returns().empty());
}

// ---- showing ---------------------------------------------------------------------

TEST_F(ButtonCommandTest, ShowAndHideAreQueuedForTheNextRun) {
  ASSERT_EQ(Make(0, 4), 1u);
  // Carries out the show queued by Make(), so that the sprite is visible before btn_hide is tried.
  AdvDrawQueueFlush(*ctx);
  const u32 sprite = SpriteOf(0, 4);
  ASSERT_EQ(Call("btn_hide", {0, 4}), 1u);
  EXPECT_EQ(Info(sprite).shown, 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(Info(sprite).shown, 0u);
  ASSERT_EQ(Call("btn_show", {0, 4}), 1u);
  // btn_show queues another code than the show of a newly made button.
  EXPECT_EQ(QueuedCodes(), std::vector<u32>{kDrawQueueButtonView2});
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(Info(sprite).shown, 1u);
  EXPECT_TRUE(HasLine(10, "btn_hide  0, 4"));
  EXPECT_TRUE(HasLine(10, "btn_show  0, 4"));
}

TEST_F(ButtonCommandTest, TheTextWindowsGroupIsNotShownByItsNewButtons) {
  ctx->text.initialised = 1;
  // 0xABCD0001 leaves 1 in its low half, so group 1 belongs to the window and group 0 does not.
  ctx->text.buttonGroup = 0xABCD0001u;  // only the low 16 bits name the group
  ASSERT_EQ(Make(1, 4), 1u);
  ASSERT_EQ(Make(0, 4), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(Info(SpriteOf(1, 4)).shown, 0u) << "the window shows its group itself";
  EXPECT_EQ(Info(SpriteOf(0, 4)).shown, 1u);
  // Taken back before the teardown, since the flag was set by hand and no text window was made.
  ctx->text.initialised = 0;
}

// ---- the text window's functions ---------------------------------------------------

TEST_F(ButtonCommandTest, ViewCtrlShowsOneOrEveryButtonOfAGroup) {
  ASSERT_EQ(Make(0, 4), 1u);
  ASSERT_EQ(Make(0, 9), 1u);
  // Works on the sprites at once without a flush; -1 stands for all buttons of the group.
  AdvButtonViewCtrl(*ctx, 0, -1, 1);
  EXPECT_EQ(Info(SpriteOf(0, 4)).shown, 1u);
  EXPECT_EQ(Info(SpriteOf(0, 9)).shown, 1u);
  AdvButtonViewCtrl(*ctx, 0, 9, 0);
  EXPECT_EQ(Info(SpriteOf(0, 4)).shown, 1u);
  EXPECT_EQ(Info(SpriteOf(0, 9)).shown, 0u);
  // -1 is the only negative number with a meaning, so -2 must not be taken for the whole group.
  for (i32 bad : {-2, 128}) AdvButtonViewCtrl(*ctx, 0, bad, 0);
  AdvButtonViewCtrl(*ctx, 16, -1, 0);
  EXPECT_EQ(Info(SpriteOf(0, 4)).shown, 1u) << "bad groups and numbers do nothing";
}

TEST_F(ButtonCommandTest, StyleFindReadsTheStyleButtonsInTheirOrder) {
  ButtonGroup& g = G(0);
  // The slots are not in the order of the styles: slot 1 holds style 3 and slot 2 style 2. Slot 4
  // answers for both 8 and 9, slot 5 for 10, and style 5 has no slot.
  const i32 stored[kButtonStyleSlots] = {11, 13, 12, 14, 18, 20};
  std::copy(std::begin(stored), std::end(stored), g.styleButtons);
  const std::pair<u32, i32> want[] = {{1, 11}, {3, 13}, {2, 12}, {4, 14}, {8, 18}, {9, 18}, {10, 20}, {5, -1}};
  for (auto [style, number] : want) EXPECT_EQ(AdvButtonStyleFind(*ctx, 0, style), number) << "style " << style;
  // Any negative entry tried here reads as no button, and the caller gets -1 and not the stored
  // -5.
  g.styleButtons[0] = -5;
  EXPECT_EQ(AdvButtonStyleFind(*ctx, 0, 1), -1);
  EXPECT_EQ(AdvButtonStyleFind(*ctx, 2, 1), -1) << "a group not set up";
  EXPECT_EQ(AdvButtonStyleFind(*ctx, 16, 1), -1);
  g.locked = 1;
  AdvButtonGroupUnlock(*ctx, 0);
  EXPECT_EQ(g.locked, 0u);
}

TEST_F(ButtonCommandTest, HitAnyAsksTheInitialisedGroupsForAShownButton) {
  // The button covers 40 by 20 pixels from 100, 50, so 110, 55 lies inside it and 10, 10 outside.
  ASSERT_EQ(Make(1, 4, 0xFFFF0000u, 100, 50, 40, 20), 1u);
  EXPECT_FALSE(AdvButtonHitAny(*ctx, 110, 55)) << "not shown before the run";
  AdvDrawQueueFlush(*ctx);
  EXPECT_TRUE(AdvButtonHitAny(*ctx, 110, 55));
  EXPECT_FALSE(AdvButtonHitAny(*ctx, 10, 10));
  ASSERT_EQ(Call("btn_uninit", {1}), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(AdvButtonHitAny(*ctx, 110, 55));
}

TEST_F(ButtonCommandTest, AToggleValueSelectsACellTripleOfTheStrip) {
  ASSERT_EQ(Make(0, 4, 0xFFFF0000u, 0, 0, 40, 20), 1u);
  AdvDrawQueueFlush(*ctx);
  const u32 sprite = SpriteOf(0, 4);
  EXPECT_EQ(Info(sprite).rectT, 0);
  // The values after the code are group, button and toggle value. A value takes three cells of the
  // strip, each as high as the button, so value 2 starts at 2 * 3 * 20 = 120.
  AdvDrawQueuePush(*ctx, kDrawQueueButtonMove, 0, 4, 2);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(Info(sprite).rectT, 2 * 3 * 20) << "value 2 shows cell 6";
}

// ---- child buttons ------------------------------------------------------------------

TEST_F(ButtonCommandTest, AChildFollowsItsParentWithItsOffsetAndKeepsItsColour) {
  ASSERT_EQ(Make(0, 1, 0xFFFF0000u, 100, 50), 1u);
  ASSERT_EQ(Make(0, 2, 0xFF00FF00u, 0, 0), 1u);
  GraphicSlot* child = B(0, 2).slot;
  // The offset is added to the parent's place: 100 + 10 = 110 and 50 + 5 = 55.
  child->localPos[0] = 10;
  child->localPos[1] = 5;
  child->colour = 0x8000FF00u;
  B(0, 1).slot->colour = 0xFFFF0000u;
  // The entry holds the child's slot but names the parent by image number, so the parent is looked
  // up anew at each follow.
  ctx->buttons.children[2] = {child, AdvImageNoMakeButton(0, 1)};
  AdvChildButtonFollowAll(*ctx);
  const GraphicSlotComposed c = AdvGraphicSlotCompose(*child);
  EXPECT_EQ(c.pos[0], 110);
  EXPECT_EQ(c.pos[1], 55);
  EXPECT_EQ(child->colour, 0x8000FF00u);
  // The place has to come from the parent's current position, 300 + 10 = 310, and not add up over
  // the calls.
  B(0, 1).slot->pos[0] = 300;
  AdvChildButtonFollowAll(*ctx);
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[0], 310) << "every frame";
  AdvChildButtonReset(*ctx);
  EXPECT_EQ(ctx->buttons.children[2].child, nullptr);
}

TEST_F(ButtonCommandTest, AChildWithABadParentStaysWhereItIs) {
  ASSERT_EQ(Make(0, 2, 0xFF00FF00u, 7, 8), 1u);
  GraphicSlot* child = B(0, 2).slot;
  // The last number lies 200 past the group's first button, beyond the 128 a group has.
  for (u32 parent : {0x00001388u, 0x03000001u, 0x01000010u, AdvImageNoMakeButton(0, 0) + 200}) {
    // Cleared in each round, so the line found belongs to this parent.
    qel::LogClear();
    ctx->buttons.children[2] = {child, parent};
    AdvChildButtonFollowAll(*ctx);
    char line[48];
    // The text takes 27 characters and the eight digits make it 35, so it fits the buffer with its
    // end.
    std::snprintf(line, sizeof line, "fail original image no : 0x%08X", parent);
    EXPECT_TRUE(HasLine(0, line)) << Lines(0);
    EXPECT_EQ(child->pos[0], 7);
    EXPECT_EQ(child->pos[1], 8);
  }
}

}  // namespace
