// The button commands that enable buttons, set states and toggles, mark the
// message window's special buttons and keep links and tips; and the argument
// checks of every state, slider and animation command, called directly.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_input.h"
#include "ui/button_result_fixture.h"

namespace {

using buttontest::ButtonResultFixture;
using buttontest::kNone;
using buttontest::kUntouched;

// Calls the button commands by name and checks what each leaves behind: the return value, the log
// lines, the result register, and the state of button, group and sprite. Most tests make real
// buttons with Make, flush the draw queue so that later draw work belongs to the command alone,
// and then run the command through Call. The argument checks, the enable values and the expansion
// styles are tables of cases fed to one parameterised test apiece. ReactionAt covers what the
// group flags cannot show, by asking the button object itself what lies under a chosen mouse
// position.
class ButtonStateTest : public ButtonResultFixture {
 protected:
  // Keeps the first half of each queued pair, in queue order, so comparing the vector with one
  // expected code also proves that nothing else was queued.
  std::vector<u32> QueuedCodes() {
    std::vector<u32> out;
    for (const auto& [code, first] : Queued()) out.push_back(code);
    return out;
  }
  // Copies the raw bytes of the whole group, so a write to any member shows up in a comparison.
  // Pointers are compared as addresses only; a change in what they point to needs its own copy.
  std::vector<u8> GroupBytes(u32 g) {
    const auto* p = reinterpret_cast<const u8*>(&G(g));
    return {p, p + sizeof(ButtonGroup)};
  }
  // The object's report with the mouse at (x, y), in a frame not yet asked.
  static QelButtonReaction ReactionAt(u32 object, i32 x, i32 y) {
    qel::InputFrame f;
    f.mouseX = x;
    f.mouseY = y;
    qel::InputSample(f, 0);
    // Zeroed first, so a member the call does not fill in reads as 0, which the tests take as no
    // sprite.
    QelButtonReaction r{};
    QelButtonGetReaction(object, &r);
    return r;
  }
};

// ---- argument checks -----------------------------------------------------------

struct StateArgCase {
  // Becomes part of the test's name, so it has to be unique within the table and made of letters
  // and digits.
  const char* name;
  const char* command;
  // In script order. i64 lets negative numbers and kNone stand in one list without a narrowing
  // error; each value is cast to i32 when it is pushed.
  std::vector<i64> args;
  u32 result;        // the handler's
  const char* line;  // on channel 0; null: none
  // The default expects the command to leave the result register alone. Only the btn_get_toggle
  // rows override it, because that command writes 0 even when it rejects its arguments.
  i32 resultRegister = kUntouched;
};

// The signed check logs the command's own line and returns 1; the unsigned
// one logs the shared line and returns 0.  -1 is a bad number for both
// except where it means every button.
const StateArgCase kStateArgCases[] = {
    {"EnableGroup16", "btn_enable", {16, 0, 1}, 1, "btn_enable  16, 0, 1 over ID"},
    {"EnableGroupMinus1", "btn_enable", {-1, 0, 1}, 1, "btn_enable  -1, 0, 1 over ID"},
    {"EnableNumber128", "btn_enable", {0, 128, 0}, 1, "btn_enable  0, 128, 0 over NO"},
    {"EnableNumberMinus2", "btn_enable", {0, -2, 0}, 1, "btn_enable  0, -2, 0 over NO"},
    {"SetStateGroup16", "btn_set_state", {16, 0, 1, 0}, 0, "btn group over error : 16"},
    {"SetStateNumber128", "btn_set_state", {0, 128, 1, 0}, 0, "btn count over error : 128"},
    {"SetStateNumberMinus1", "btn_set_state", {0, -1, 1, 0}, 0, "btn count over error : -1"},
    {"SetHitGroup16", "btn_set_hit", {16, 0}, 1, "***btn_set_hit 16, 0 over ID"},
    {"SetHitNumber128", "btn_set_hit", {0, 128}, 1, nullptr},
    {"SetHitNumberMinus1", "btn_set_hit", {0, -1}, 1, nullptr},
    {"SetToggleGroup16", "btn_set_toggle", {16, 0, 2}, 1, "btn_set_toggle  16, 0, 2 over ID"},
    {"SetToggleNumber128", "btn_set_toggle", {0, 128, 2}, 1, "btn_set_toggle  0, 128, 2 over NO"},
    {"SetToggleNumberMinus1", "btn_set_toggle", {0, -1, 2}, 1, "btn_set_toggle  0, -1, 2 over NO"},
    {"GetToggleGroup16", "btn_get_toggle", {16, 0}, 0, "btn group over error : 16", 0},
    {"GetToggleNumber128", "btn_get_toggle", {0, 128}, 0, "btn count over error : 128", 0},
    {"GetToggleNumberMinus1", "btn_get_toggle", {0, -1}, 0, "btn count over error : -1", 0},
    {"ExpansionGroup16", "btn_expansion", {16, 0, 1}, 1, "error : btn_expansion 16 0 over ID"},
    {"ExpansionGroupMinus1", "btn_expansion", {-1, 3, 1}, 1, "error : btn_expansion -1 3 over ID"},
    {"LinkGroup16", "btn_link", {16, 0, 1}, 0, "btn group over error : 16"},
    {"LinkFirst128", "btn_link", {0, 128, 1}, 0, "btn count over error : 128"},
    {"LinkSecondMinus1", "btn_link", {0, 1, -1}, 0, "btn count over error : -1"},
    {"GetLinkGroup16", "btn_get_link", {16, 0}, 0, "btn group over error : 16"},
    {"GetLinkNumber128", "btn_get_link", {0, 128}, 0, "btn count over error : 128"},
    {"SetTipsGroupMinus1", "btn_set_tips", {-1, 0, 5}, 0, "btn group over error : -1"},
    {"SetTipsNumber128", "btn_set_tips", {0, 128, 5}, 0, "btn count over error : 128"},
    {"GetTipsGroup16", "btn_get_tips", {16, 0}, 0, "btn group over error : 16"},
    {"GetTipsNumberMinus1", "btn_get_tips", {0, -1}, 0, "btn count over error : -1"},
    {"SlideGetGroup16", "btn_slide_get", {16, 0, 100, 0, 0}, 1, "btn_slide_get  16, 0 over ID"},
    {"SlideGetNumber128", "btn_slide_get", {0, 128, 100, 0, 0}, 1, "btn_slide_get  0, 128 over NO"},
    {"SlideGetNumberMinus1", "btn_slide_get", {0, -1, 100, 1, 1}, 1, "btn_slide_get  0, -1 over NO"},
    {"SlideSetGroup16", "btn_slide_set", {16, 0, 50, 0, 100}, 1, "btn_slide_set  16, 0 over ID"},
    {"SlideSetNumberMinus1", "btn_slide_set", {0, -1, 50, 0, 100}, 1, "btn_slide_set  0, -1 over NO"},
    {"SlideBeginGroupMinus1", "btn_slide_begin", {-1, 0}, 1, "btn_slide_begin  -1, 0 over ID"},
    {"SlideBeginNumber128", "btn_slide_begin", {0, 128}, 1, "btn_slide_begin  0, 128 over NO"},
    {"SlideEndGroup16", "btn_slide_end", {16, 0}, 1, "btn_slide_end  16, 0 over ID"},
    {"SlideEndNumber128", "btn_slide_end", {0, 128}, 1, "btn_slide_end  0, 128 over NO"},
    {"SetAnimGroup16", "btn_set_anim", {16, 0, kNone, 1}, 1, "***btn_set_anim 16, 0, 268435455, 1 over ID"},
    {"SetAnimNumber128", "btn_set_anim", {0, 128, kNone, 1}, 1, nullptr},
    {"SetAnimNumberMinus1", "btn_set_anim", {0, -1, kNone, 1}, 1, nullptr},
    {"AnimClearGroup16", "btn_anim_clear", {16, 0}, 1, "***btn_anim_clear 16, 0 over ID"},
    {"AnimClearNumber128", "btn_anim_clear", {0, 128}, 1, nullptr},
    {"AnimeIsGroup16", "btn_anime_is", {16, 0}, 0, "btn group over error : 16"},
    {"AnimeIsNumberMinus1", "btn_anime_is", {0, -1}, 0, "btn count over error : -1"},
    {"AnimeStatusNumber128", "btn_anime_get_status", {0, 128}, 0, "btn count over error : 128"},
    {"AnimeStatusGroupMinus1", "btn_anime_get_status", {-1, 0}, 0, "btn group over error : -1"},
    {"AnimeFinishGroup16", "btn_anime_finish", {16, 0}, 0, "btn group over error : 16"},
    {"AnimeFinishNumber128", "btn_anime_finish", {0, 128}, 0, "btn count over error : 128"},
};

class ButtonStateArgumentTest : public ButtonStateTest, public ::testing::WithParamInterface<StateArgCase> {};

// Runs every bad call while group 0 holds a real button 0, so a command that went on after its
// check would have something to damage.
TEST_P(ButtonStateArgumentTest, LogsItsLineGivesItsResultAndTouchesNoGroup) {
  const StateArgCase& c = GetParam();
  ASSERT_EQ(Make(0, 0), 1u);
  // Draw work left over from making the button would otherwise be counted by the empty-queue check
  // further down.
  AdvDrawQueueFlush(*ctx);
  qel::LogClear();
  // Taken after the flush, so that whatever the flush changes is already part of the picture to
  // compare with.
  const std::vector<u8> before = GroupBytes(0);
  // The group holds only a pointer to the slot, so the slot's bytes are copied separately;
  // GroupBytes would miss a write through that pointer.
  const std::vector<u8> slot(reinterpret_cast<const u8*>(B(0, 0).slot),
                             reinterpret_cast<const u8*>(B(0, 0).slot) + sizeof(GraphicSlot));
  // Pushed last to first, which leaves the first argument on top of the stack. For {16, 0, 1} the
  // pushes are 1, 0, 16, and the handler pops 16 first.
  for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
  EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), c.result);
  // A rejected call must still consume its arguments, or the leftovers would be taken for those of
  // the script's next command.
  EXPECT_EQ(ctx->memory.stackCount, 0u) << "every argument is popped";
  ExpectErrorLine(c.line);
  // Tells a handler that writes 0 from one that never touches the register.
  EXPECT_EQ(Result(), c.resultRegister);
  EXPECT_TRUE(QueuedCodes().empty());
  EXPECT_EQ(GroupBytes(0), before);
  EXPECT_EQ(std::memcmp(B(0, 0).slot, slot.data(), slot.size()), 0) << "the button's slot is as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonStateArgumentTest, ::testing::ValuesIn(kStateArgCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- enabling ---------------------------------------------------------------------

TEST_F(ButtonStateTest, EnableMinus1DisablesEveryExistingButtonAndTheObjectStopsReportingThem) {
  ASSERT_EQ(Make(0, 1, 0xFFFF0000u, 0, 0), 1u);
  ASSERT_EQ(Make(0, 7, 0xFF00FF00u, 100, 0), 1u);
  AdvDrawQueueFlush(*ctx);
  ASSERT_EQ(Call("btn_enable", {0, -1, 0}), 1u);
  // Compares the whole flags word, so no other bit may be set along with the disabled one.
  EXPECT_EQ(B(0, 1).flags, kButtonDisabled);
  EXPECT_EQ(B(0, 7).flags, kButtonDisabled);
  EXPECT_EQ(B(0, 2).flags, 0u) << "a slot without a button is passed over";
  EXPECT_EQ(B(1, 1).flags, 0u) << "another group is not touched";
  // Button 7 was made at x 100, so this point would be over it if its entry were still enabled.
  EXPECT_EQ(ReactionAt(G(0).object, 110, 10).underMouse, 0u);
  EXPECT_TRUE(HasLine(10, "btn_enable  0, -1, 0")) << Lines(10);
}

// Pairs a value for btn_enable's last argument with the outcome: 0 disables, and the other values
// tried, 1 and 5, both enable.
struct EnableCase {
  const char* name;
  i32 enable;
  bool disabled;
};
const EnableCase kEnableCases[] = {{"Zero", 0, true}, {"One", 1, false}, {"AnyOtherValue", 5, false}};

class ButtonEnableTest : public ButtonStateTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(ButtonEnableTest, OneButtonsFlagAndObjectEntryFollowTheValue) {
  const EnableCase& c = GetParam();
  ASSERT_EQ(Make(0, 3, 0xFFFF0000u, 0, 0), 1u);
  // A neighbour that must keep its flags, to show that naming one button does not act on the whole
  // group as -1 does.
  ASSERT_EQ(Make(0, 4, 0xFF00FF00u, 100, 0), 1u);
  AdvDrawQueueFlush(*ctx);
  // The flag starts out opposite to the expected one, so a command that did nothing would fail.
  // Only the flag is written here; the object's entry stays as Make left it.
  B(0, 3).flags = c.disabled ? 0u : kButtonDisabled;  // the value is set, not toggled
  ASSERT_EQ(Call("btn_enable", {0, 3, c.enable}), 1u);
  EXPECT_EQ(B(0, 3).flags, c.disabled ? kButtonDisabled : 0u);
  EXPECT_EQ(B(0, 4).flags, 0u);
  EXPECT_EQ(ReactionAt(G(0).object, 10, 10).underMouse, c.disabled ? 0u : SpriteOf(0, 3));
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonEnableTest, ::testing::ValuesIn(kEnableCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonStateTest, EnableOnAMissingButtonDoesNothing) {
  // Number 9 is within range but has no button. That counts as success: the call returns 1, logs
  // no error and sets no flag on the empty slot.
  ASSERT_EQ(Call("btn_enable", {0, 9, 0}), 1u);
  EXPECT_EQ(B(0, 9).flags, 0u);
  ExpectErrorLine(nullptr);
}

TEST_F(ButtonStateTest, SetStateDisablesTheEntryAndSetsTheBaseCell) {
  ASSERT_EQ(Make(0, 2, 0xFFFF0000u, 0, 0, 40, 20), 1u);
  AdvDrawQueueFlush(*ctx);
  ASSERT_EQ(Call("btn_set_state", {0, 2, 1, 3}), 1u);
  // The cells lie below one another in the image, one button height apart. With a height of 20,
  // cell 3 starts at 60.
  EXPECT_EQ(Info(SpriteOf(0, 2)).rectT, 3 * 20) << "cell 3";
  // The same cell again with state 0, so only the entry's enabling differs from the call before.
  ASSERT_EQ(Call("btn_set_state", {0, 2, 0, 3}), 1u);
  EXPECT_EQ(ReactionAt(G(0).object, 10, 10).underMouse, 0u) << "state 0 disables the entry";
  EXPECT_EQ(B(0, 2).flags, 0u) << "the slot's own flag belongs to btn_enable";
  EXPECT_TRUE(HasLine(10, "btn_set_state  0, 2, 1, 3")) << Lines(10);
  EXPECT_EQ(Call("btn_set_state", {0, 9, 1, 0}), 1u) << "a missing button is no error";
}

TEST_F(ButtonStateTest, SetHitMakesTheObjectReportAClickOnTheButton) {
  // Placed at (200, 200), away from the (10, 10) used for the mouse below, so the reported click
  // can only come from the command.
  ASSERT_EQ(Make(0, 5, 0xFFFF0000u, 200, 200), 1u);
  AdvDrawQueueFlush(*ctx);
  ASSERT_EQ(Call("btn_set_hit", {0, 5}), 1u);
  EXPECT_EQ(ReactionAt(G(0).object, 10, 10).clicked, SpriteOf(0, 5)) << "wherever the mouse is";
  EXPECT_TRUE(HasLine(10, "btn_set_hit 0, 5")) << Lines(10);
}

// ---- toggles ---------------------------------------------------------------------

TEST_F(ButtonStateTest, SetToggleQueuesTheCellTripleAndGetToggleReadsTheValue) {
  ASSERT_EQ(Make(0, 4, 0xFFFF0000u, 0, 0, 40, 20), 1u);
  AdvDrawQueueFlush(*ctx);
  const u32 sprite = SpriteOf(0, 4);
  ASSERT_EQ(Call("btn_set_toggle", {0, 4, 2}), 1u);
  // The value is stored on the group at once, while the change of picture waits in the draw queue;
  // the checks before and after the flush pin down that order.
  EXPECT_EQ(G(0).toggleValue, 2);
  EXPECT_EQ(QueuedCodes(), std::vector<u32>{kDrawQueueButtonMove});
  EXPECT_EQ(Info(sprite).rectT, 0) << "the cell changes at the next run";
  AdvDrawQueueFlush(*ctx);
  // Each toggle value spans three cells, so value v starts at cell 3v. Here 2 * 3 = 6, and 6 * 20
  // puts the top edge at 120.
  EXPECT_EQ(Info(sprite).rectT, 2 * 3 * 20) << "value 2 shows cell 6";
  EXPECT_TRUE(HasLine(10, "btn_set_toggle  0, 4, 2")) << Lines(10);

  EXPECT_EQ(Call("btn_get_toggle", {0, 4}), 1u);
  EXPECT_EQ(Result(), 2);
  EXPECT_TRUE(HasLine(10, "[2]btn_get_toggle  0, 4")) << Lines(10);
  // Put back to the marker, so the 0 read next must have been written by the command and is not a
  // leftover.
  SetResult(kUntouched);
  // Group 0 still holds the value 2, yet button 5 does not exist, so the answer is 0 and not the
  // group's value.
  EXPECT_EQ(Call("btn_get_toggle", {0, 5}), 1u);
  EXPECT_EQ(Result(), 0) << "0 for a missing button";
  EXPECT_EQ(Call("btn_get_toggle", {1, 4}), 1u);
  EXPECT_EQ(Result(), 0) << "each group keeps its own value";
}

TEST_F(ButtonStateTest, SetToggleOnAMissingButtonKeepsNothingAndQueuesNothing) {
  // Starts at 1, neither the default nor the 2 passed in, so both a store and a reset would show.
  G(0).toggleValue = 1;
  ASSERT_EQ(Call("btn_set_toggle", {0, 4, 2}), 1u);
  EXPECT_EQ(G(0).toggleValue, 1);
  EXPECT_TRUE(QueuedCodes().empty());
}

// ---- expansion styles ---------------------------------------------------------------

constexpr i32 kKeep = -100;  // the button's priority is left as it was made
// What AdvButtonStyleFind returns for a style that has no button. The same -1, passed as the
// number to btn_expansion, clears a style.
constexpr i32 kNoButton = -1;

// One btn_expansion call on group 0 and everything it may leave behind: return value, error line,
// style slot and the priority of button 6.
struct StyleCase {
  const char* name;
  i32 number;  // button 6 exists; others do not
  i32 style;
  u32 result;
  const char* line;  // on channel 0; null: none
  i32 slotAt;        // the style button slot changed, -1 none
  i32 priority;      // of button 6 afterwards, kKeep: unchanged
};

// Styles do not map to slots in order: 1, 2, 3, 4 and 10 use slots 0, 2, 1, 3 and 5, while 8 and 9
// share slot 4. Styles 4, 8 and 9 refuse a missing button with 0. Style 1 records it silently, and
// style 10 records it, logs an error and still returns 1. Styles 4 and 8 lift the sprite to 4870
// and style 10 to 4869; the others leave its priority alone.
const StyleCase kStyleCases[] = {
    {"Style1", 6, 1, 1, nullptr, 0, kKeep},
    {"Style2", 6, 2, 1, nullptr, 2, kKeep},
    {"Style3", 6, 3, 1, nullptr, 1, kKeep},
    {"Style1OfAMissingButton", 9, 1, 1, nullptr, 0, kKeep},
    {"Style4Name", 6, 4, 1, nullptr, 3, 4870},
    {"Style4OfAMissingButton", 9, 4, 0, "error : btn_expansion BTN_STYLE_NAME", -1, kKeep},
    {"Style4Number128", 128, 4, 0, "error : btn_expansion BTN_STYLE_NAME", -1, kKeep},
    {"Style4Clear", -1, 4, 1, nullptr, 3, kKeep},
    {"Style8Rec", 6, 8, 1, nullptr, 4, 4870},
    {"Style8Number200", 200, 8, 0, "error : btn_expansion BTN_STYLE_REC/REC2", -1, kKeep},
    {"Style8Clear", -1, 8, 1, nullptr, 4, kKeep},
    {"Style9Rec2", 6, 9, 1, nullptr, 4, kKeep},
    {"Style9OfAMissingButton", 9, 9, 0, "error : btn_expansion BTN_STYLE_REC/REC2", -1, kKeep},
    {"Style10Voice", 6, 10, 1, nullptr, 5, 4869},
    {"Style10OfAMissingButton", 9, 10, 1, "error : btn_expansion BTN_STYLE_VOICE2", 5, kKeep},
    {"Style10Number128", 128, 10, 0, "error : btn_expansion BTN_STYLE_VOICE2", -1, kKeep},
    {"Style0", 6, 0, 0, "error : btn_expansion", -1, kKeep},
    {"Style5", 6, 5, 0, "error : btn_expansion", -1, kKeep},
    {"Style6", 6, 6, 0, "error : btn_expansion", -1, kKeep},
    {"Style7", 6, 7, 0, "error : btn_expansion", -1, kKeep},
    {"Style11", 6, 11, 0, "error : btn_expansion", -1, kKeep},
    {"StyleMinus1", 6, -1, 0, "error : btn_expansion", -1, kKeep},
};

class ButtonStyleTest : public ButtonStateTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(ButtonStyleTest, RecordsTheStyleButtonAndLiftsItsSprite) {
  const StyleCase& c = GetParam();
  ASSERT_EQ(Make(0, 6), 1u);
  const i32 made = Info(SpriteOf(0, 6)).priority;
  // A button already made at 4870 would pass the lift checks without having been lifted.
  ASSERT_NE(made, 4870);
  // Every style starts out pointing at button 2, so a clear shows.
  for (i32& s : G(0).styleButtons) s = 2;
  qel::LogClear();
  EXPECT_EQ(Call("btn_expansion", {0, c.number, c.style}), c.result);
  ExpectErrorLine(c.line);
  // Looks at every style slot, not just the expected one. No case uses number 2, so any slot that
  // was written differs from its starting value.
  for (i32 at = 0; at < static_cast<i32>(kButtonStyleSlots); ++at)
    EXPECT_EQ(G(0).styleButtons[at], at == c.slotAt ? c.number : 2) << "style slot " << at;
  // Button 6 is checked even when the case names another number, so a lift applied to the wrong
  // sprite would be caught.
  EXPECT_EQ(Info(SpriteOf(0, 6)).priority, c.priority == kKeep ? made : c.priority);
  const std::string trace = "btn_expansion 0, " + std::to_string(c.number) + ", " + std::to_string(c.style);
  EXPECT_TRUE(HasLine(10, trace)) << Lines(10);
  // A refused call changes no slot, so there is no new button to look up.
  if (c.result == 1 && c.slotAt >= 0) {
    // Takes the style number, not the slot index, so this also checks that the lookup maps styles
    // to slots the way the command does. After a clear the slot holds -1 and the lookup must
    // return that.
    const i32 found = AdvButtonStyleFind(*ctx, 0, static_cast<u32>(c.style));
    EXPECT_EQ(found, c.number >= 0 ? c.number : kNoButton) << "the text window sees the same button";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonStyleTest, ::testing::ValuesIn(kStyleCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonStateTest, ClearingANameStyleTouchesNoSprite) {
  ASSERT_EQ(Make(0, 3), 1u);
  ASSERT_EQ(Call("btn_expansion", {0, 3, 4}), 1u);
  ASSERT_EQ(AdvButtonStyleFind(*ctx, 0, 4), 3);
  // 1234 differs from the lifted 4870, so a clear that lifted the sprite again or restored its
  // first priority would be noticed.
  QelSpriteChangePriority(SpriteOf(0, 3), 1234);
  ASSERT_EQ(Call("btn_expansion", {0, -1, 4}), 1u);
  EXPECT_EQ(AdvButtonStyleFind(*ctx, 0, 4), -1);
  EXPECT_EQ(G(0).styleButtons[3], -1);
  EXPECT_EQ(Info(SpriteOf(0, 3)).priority, 1234) << "the old NAME button keeps its priority";
}

// ---- links and tips ---------------------------------------------------------------

TEST_F(ButtonStateTest, LinkJoinsBothSlotsAndGetLinkReadsThem) {
  ASSERT_EQ(Make(0, 1), 1u);
  ASSERT_EQ(Call("btn_link", {0, 1, 9}), 1u);
  EXPECT_EQ(B(0, 1).link, 9);
  // The link is written on both sides by a single call, and the second side needs no button in its
  // slot.
  EXPECT_EQ(B(0, 9).link, 1) << "a link to a slot without a button is kept as a number";
  EXPECT_EQ(B(0, 9).slot, nullptr);
  EXPECT_TRUE(HasLine(10, "btn_link  0, 1, 9")) << Lines(10);
  // Reads the pair from either end, then number 2, which was never linked and gives 0.
  for (auto [number, link] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{2, 0}}) {
    SetResult(kUntouched);
    EXPECT_EQ(Call("btn_get_link", {0, number}), 1u);
    EXPECT_EQ(Result(), link) << number;
  }
  // The link comes before the bracket, with the group and button inside: link 9 of button 1 in
  // group 0.
  EXPECT_TRUE(HasLine(10, "btn_get_link  9(0, 1)")) << Lines(10);
  EXPECT_EQ(B(1, 1).link, 0) << "only the named group";
  // Releasing button 1 must reset the link in its slot, or a button made there later would start
  // out joined to 9.
  ASSERT_EQ(Call("btn_release", {0, 1}), 1u);
  EXPECT_EQ(B(0, 1).link, 0) << "deleting the button clears its side";
}

TEST_F(ButtonStateTest, TipsIdsAreKeptPerSlotAsPlainValues) {
  // Zero, a negative number and the largest i32 are all stored as given, so the id has no range
  // check. No button is made here: slot 127, the last valid number, keeps its id without one.
  for (i32 id : {0, 42, -5, 0x7FFFFFFF}) {
    SetResult(kUntouched);
    ASSERT_EQ(Call("btn_set_tips", {1, 127, id}), 1u);
    EXPECT_EQ(B(1, 127).tips, id);
    EXPECT_EQ(Call("btn_get_tips", {1, 127}), 1u);
    EXPECT_EQ(Result(), id);
  }
  // The slot next to it stays 0, so the id went to exactly one number.
  EXPECT_EQ(B(1, 126).tips, 0);
  EXPECT_TRUE(HasLine(10, "btn_set_tips  1(127, 42)")) << Lines(10);
  // Here the id stands before the bracket, while the btn_set_tips line has the group there and the
  // id inside.
  EXPECT_TRUE(HasLine(10, "btn_get_tips  -5(1, 127)")) << Lines(10);
}

}  // namespace
