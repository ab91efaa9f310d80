// The getters of what the button task recorded, run on the headless frame
// loop: an assembled script makes two buttons, an input script moves the
// mouse and clicks, and after every frame the test asks the commands.
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/game_task.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "support/headless_game.h"
#include "support/script_builder.h"
#include "ui/buttons.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;

// Group 0: A (button 1) at x 0..79 and B (2) at 100..179, 40 high at y 0;
// group 1 is set up with no buttons.  A routine records its code: button
// x 10 + 1 mouse-on, + 2 mouse-off, + 3 click.
constexpr char kScript[] =
    "    mov r5, 1\n"
    "    btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    btn_init 1, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    btn_set_ex 0, 1, @\"#FFFF0000\", clickA, onA, offA, 0, 0, 0, 0, 0, 80, 40\n"
    "    btn_set_ex 0, 2, @\"#FF00FF00\", clickB, onB, offB, 0, 100, 0, 0, 0, 80, 40\n"
    "    run_no_wait\n"
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// Builds six routines whose labels the script names: onA, offA, clickA and the same for B. B's
// click, for example, stores 10 * 2 + 3 = 23. Each routine writes at user[r5] and then raises r5,
// so user memory becomes a log in run order that begins at index 1, where the script starts r5.
std::string Routines() {
  std::string out;
  for (const auto& [name, button] : {std::pair{"A", 1}, std::pair{"B", 2}}) {
    const std::pair<const char*, int> kinds[] = {{"on", 1}, {"off", 2}, {"click", 3}};
    for (const auto& [kind, code] : kinds)
      out += std::string(kind) + name + ":\n    mov user[r5], " + std::to_string(10 * button + code) +
             "\n    add r5, 1\n    ret\n";
  }
  return out;
}

// What the commands answered after one frame.
struct Answers {
  // AskAll fills this struct by position, so the fields must keep the order of its calls. Except
  // where a name says otherwise, the answers are about group 0.
  i32 push, on, off;
  i32 onCheckA, onCheckMissing;
  i32 underMouse, underMouseEmptyGroup, underMouseUnsetGroup;
  i32 processingAny, processing0, processing1;
};

class ButtonEventTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // A command called on the game's context between frames; its result.  The
  // result register and the value stack are left as the script had them.
  static i32 Ask(GameContext& ctx, const char* name, std::initializer_list<i32> args) {
    ScriptMemory& m = ctx.memory;
    const u32 depth = m.stackCount;
    const i32 kept = m.registers[m.resultIndex];
    // A marker that a working getter would not return here: a command that writes no result then
    // shows up as 0x5A5A, not as a value left from an earlier call.
    m.registers[m.resultIndex] = 0x5A5A;
    // Pushed last to first, so the command pops the arguments in the order in which the caller
    // lists them.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(ctx, *it);
    EXPECT_EQ(advtest::CommandFor(name)(ctx), 1u) << name;
    // The script goes on with this same stack in the next frame, so a command that popped one
    // value too few or too many would upset it.
    EXPECT_EQ(m.stackCount, depth) << name;
    const i32 result = m.registers[m.resultIndex];
    m.registers[m.resultIndex] = kept;
    return result;
  }
  // The calls inside the braces run from left to right, and each result lands in the Answers field
  // at the same position.
  static Answers AskAll(GameContext& c) {
    return {Ask(c, "btn_get_push", {0}),           Ask(c, "btn_get_onmouse", {0}),
            Ask(c, "btn_get_offmouse", {0}),       Ask(c, "btn_on_check", {0, 1}),
            Ask(c, "btn_on_check", {0, 9}),        Ask(c, "btn_get_onmouse_btn_no", {0}),
            Ask(c, "btn_get_onmouse_btn_no", {1}), Ask(c, "btn_get_onmouse_btn_no", {2}),
            Ask(c, "btn_is_processing", {-1}),     Ask(c, "btn_is_processing", {0}),
            Ask(c, "btn_is_processing", {1})};
  }

  // Runs the script for `frames` frames; the routines' codes in order, and
  // in `answers` what the commands said after each frame.
  std::vector<i32> Run(const std::string& input, u32 frames, std::function<void(GameTaskData&, u32)> before = {},
                       std::function<void(GameTaskData&, u32)> after = {}) {
    files = GameFiles::Assemble(std::string(kScript) + Routines());
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t, frame);
    };
    std::vector<i32> codes;
    // The next log index to read. It lives outside the hook, so it carries over from frame to
    // frame, and starts at 1 like r5.
    i32 seen = 1;
    game.after = [&](GameTaskData& t, u32 frame) {
      const ScriptMemory& m = t.ctx.memory;
      // r5 points at the next free word, so the new entries are seen up to r5 - 1. If r5 went from
      // 1 to 3 in this frame, user[1] and user[2] are copied. codes and frameOf grow together,
      // which lets FrameOfCode use one index for both.
      for (; seen < m.registers[5]; ++seen) {
        codes.push_back(m.UserMemory[seen]);
        frameOf.push_back(frame);
      }
      // Sized so that the index is the frame number; an entry that no frame fills stays all zeros.
      answers.resize(frame + 1);
      answers[frame] = AskAll(t.ctx);
      // The test's own hook comes after AskAll, so commands it calls cannot change the answers
      // already stored for this frame.
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(frames));
    return codes;
  }
  // The frame the nth routine of the run ran in.
  u32 FrameOfCode(const std::vector<i32>& codes, i32 code) const {
    // Looks up by code value: the first match counts when a routine ran twice, and 0 comes back
    // for a code that was not recorded.
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == code) return frameOf[i];
    return 0;
  }

  advtest::Sandbox box;
  GameFiles files;
  // Backs the script's call 0x00070000: 7 is the high half of that number and 0 the low half. The
  // idle loop has no other way out, so it depends on this command to let the frame end.
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  std::vector<Answers> answers;
  std::vector<u32> frameOf;
};

std::string Show(const std::vector<i32>& codes) {
  std::string out;
  for (i32 c : codes) out += " " + std::to_string(c);
  return out;
}

TEST_F(ButtonEventTest, TheLastButtonsFollowTheTaskFromHoverToClickToLeaving) {
  // x 40 lies on A, 140 on B and 500 beyond both. The moves are ten frames apart, which leaves
  // time for each routine to run before the next input.
  const auto codes = Run("5 mouse 40 20\n15 mouse 140 20\n25 click 140 20\n35 mouse 500 20\n", 44);
  // Checked first because the next line reads five entries from the start of codes.
  ASSERT_GE(codes.size(), 5u) << Show(codes);
  ASSERT_EQ(std::vector<i32>(codes.begin(), codes.begin() + 5), (std::vector<i32>{11, 12, 21, 22, 23})) << Show(codes);
  const u32 onA = FrameOfCode(codes, 11), offA = FrameOfCode(codes, 12), onB = FrameOfCode(codes, 21);
  const u32 click = FrameOfCode(codes, 23);
  // The frames must differ, since the checks below expect one answer to change at a time: at offA
  // the last mouse-on is still A's, and it turns to 2 only at onB.
  ASSERT_TRUE(onA < offA && offA < onB && onB < click) << onA << " " << offA << " " << onB << " " << click;
  const auto at = [&](u32 frame) {
    const Answers& a = answers.at(frame);
    return std::vector<i32>{a.push, a.on, a.off};
  };
  EXPECT_EQ(at(onA - 1), (std::vector<i32>{0, 0, 0})) << "nothing recorded yet";
  EXPECT_EQ(at(onA), (std::vector<i32>{0, 1, 0}));
  EXPECT_EQ(at(offA), (std::vector<i32>{0, 1, 1}));
  EXPECT_EQ(at(onB), (std::vector<i32>{0, 2, 1}));
  EXPECT_EQ(at(click), (std::vector<i32>{2, 2, 2})) << "the click ends B's hover";
  EXPECT_EQ(at(static_cast<u32>(answers.size()) - 1), (std::vector<i32>{2, 2, 2}));
  // btn_on_check is asked about button 1, yet it answers 1 in the frame of B's click and 0 in the
  // others.
  for (u32 f = 1; f < answers.size(); ++f) {
    EXPECT_EQ(answers[f].onCheckA, f == click ? 1 : 0) << "a click in the group, even on B; frame " << f;
    EXPECT_EQ(answers[f].onCheckMissing, 0) << "no button 9; frame " << f;
  }
  // The number in brackets is the result. One matching line from the whole run is enough, as the
  // commands are asked after every frame.
  EXPECT_TRUE(advtest::LogHasLine(10, "[2] btn_get_push 0"));
  EXPECT_TRUE(advtest::LogHasLine(10, "[1] btn_get_onmouse 0"));
  EXPECT_TRUE(advtest::LogHasLine(10, "[2] btn_get_offmouse 0"));
  EXPECT_TRUE(advtest::LogHasLine(10, "[1]btn_on_check  0, 1"));
  EXPECT_TRUE(advtest::LogHasLine(10, "[0]btn_on_check  0, 9"));
}

TEST_F(ButtonEventTest, TheButtonUnderTheMouseIsReportedEvenWhenDisabled) {
  // A is disabled as soon as it exists, before the mouse comes.
  const auto codes = Run("5 mouse 40 20\n15 mouse 140 20\n25 mouse 500 20\n", 32, [](GameTaskData& t, u32) {
    ButtonSlot& a = t.ctx.buttons.groups[0].buttons[1];
    // The hook runs every frame. Until the script has made A its slot is null, and once the flag
    // is set there is nothing left to do, so the change happens once.
    if (a.slot == nullptr || (a.flags & kButtonDisabled) != 0) return;
    QelButtonCtrl(t.ctx.buttons.groups[0].object, a.slot->sprite, 0);
    a.flags |= kButtonDisabled;
  });
  EXPECT_EQ(codes, (std::vector<i32>{21, 22})) << "A is never hovered by the task:" << Show(codes);
  ASSERT_GE(answers.size(), 31u);
  // Each frame falls between two inputs: 3 before the first move, 10 while the mouse is on A, 20
  // on B, 30 outside both. -1 means no button.
  const std::pair<u32, i32> want[] = {{3, -1}, {10, 1}, {20, 2}, {30, -1}};
  for (const auto& [frame, number] : want) {
    EXPECT_EQ(answers[frame].underMouse, number) << "frame " << frame;
    EXPECT_EQ(answers[frame].underMouseEmptyGroup, -1);
    EXPECT_EQ(answers[frame].underMouseUnsetGroup, -1);
  }
}

TEST_F(ButtonEventTest, OnmouseClearRunsTheMouseOffAndEndsTheHover) {
  bool cleared = false;
  std::size_t returnsBefore = 0, returnsAfter = 0;
  u32 pcAfter = 0;
  bool hoverEnded = false;
  const auto codes = Run("5 mouse 40 20\n", 30, {}, [&](GameTaskData& t, u32) {
    GameContext& c = t.ctx;
    // Acts once, after the first frame that leaves a hover in group 0. The second hover, which
    // comes later because the mouse has not moved, is left alone.
    if (cleared || c.buttons.groups[0].hovered == nullptr) return;
    cleared = true;
    returnsBefore = QelListGetDataCount(c.callList, kCallListDataEntry);
    Ask(c, "btn_onmouse_clear", {0});
    returnsAfter = QelListGetDataCount(c.callList, kCallListDataEntry);
    // The label table holds offsets into the code, so the base is taken off before comparing with
    // offA.
    pcAfter = c.run.pc - c.run.base;
    hoverEnded = c.buttons.groups[0].hovered == nullptr;
    EXPECT_EQ(c.buttons.groups[0].hoveredSlot, nullptr);
    // The mouse-off is recorded by the command itself, before the script has run the routine.
    EXPECT_EQ(c.buttons.groups[0].lastOff, 1);
    // A second clear has no hover to end.
    Ask(c, "btn_onmouse_clear", {0});
    EXPECT_EQ(QelListGetDataCount(c.callList, kCallListDataEntry), returnsAfter);
  });
  // Without this, a run in which no hover came would compare the starting values of the variables
  // below.
  ASSERT_TRUE(cleared);
  EXPECT_EQ(returnsAfter, returnsBefore + 1) << "the mouse-off's return is pushed";
  EXPECT_EQ(pcAfter, files.labels.at("offA"));
  EXPECT_TRUE(hoverEnded);
  // The mouse stays on A, so its mouse-on comes again in a later frame.
  EXPECT_EQ(codes, (std::vector<i32>{11, 12, 11})) << Show(codes);
  EXPECT_TRUE(advtest::LogHasLine(10, "btn_onmouse_clear 0"));
}

TEST_F(ButtonEventTest, ProcessingIsReportedWhileAPressIsHeld) {
  // The button goes down in frame 10 and up in frame 20, so frames 8, 15 and 27 sample before,
  // during and after the press. Group -1 asks about any group.
  Run("5 mouse 40 20\n10 down click\n20 up click\n", 30);
  ASSERT_GE(answers.size(), 28u);
  const auto at = [&](u32 frame) {
    const Answers& a = answers.at(frame);
    return std::vector<i32>{a.processingAny, a.processing0, a.processing1};
  };
  EXPECT_EQ(at(8), (std::vector<i32>{0, 0, 0}));
  EXPECT_EQ(at(15), (std::vector<i32>{1, 1, 0})) << "held on A in group 0";
  EXPECT_EQ(at(27), (std::vector<i32>{0, 0, 0}));
}

}  // namespace
