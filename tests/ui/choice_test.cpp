// Choices in a running game: select reads its block and builds the items,
// end_select takes the mouse and the keys every frame and runs the choice's
// routines, a decision goes on at the item's label, and a skip stops at the
// choice.  The block's errors, the look of disabled and locked items, the
// sprite releases and the choice's save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sprite.h"
#include "save/snapshot.h"
#include "support/headless_game.h"
#include "support/picture_files.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

// One cell of the item picture. The tests aim the mouse at the middle of an item, 50 right and 20
// down from its corner, so a change here moves every expected centre as well.
constexpr i32 kItemW = 100;
constexpr i32 kItemH = 40;
// The colours that Script passes to select_init, with the alpha byte set to 0xFF: 0x404040 in the
// script is read back as 0xFF404040.
constexpr u32 kNormal = 0xFF404040u;
constexpr u32 kHover = 0xFFFF0000u;

using advtest::YieldHere;

// The script's marks: "mark N" on channel 10.
u32 Mark(GameContext& ctx) noexcept {
  // Pops its single argument, so a script line "debug_print r1" with 1001 in r1 leaves "mark 1001"
  // in the log, where a test can count it or tie it to a frame.
  QelDebugPrintf(10, 0, "mark %d", AdvStackPop(ctx));
  return 1;
}

// select_init, then the body, then an idle loop that yields every frame.
std::string Script(const std::string& body, const std::string& picture = "item") {
  // The body runs straight on into the idle loop, and may also jump to "idle" itself, so it must
  // not define that label. The call to 0x00070000 reaches the yield command that the fixture
  // registers as 7, 0; without it the loop would never give the frame back.
  return "    select_init @\"" + picture + "\", 0x404040, 0xFF0000, 0x00FF00\n" + body +
         "idle:\n"
         "    call 0x00070000\n"
         "    jmp idle\n";
}

// Three items A, B, C one under the other at x 100, y 100 / 200 / 300; each
// label stores its number (1..3) in UserMemory[0].
std::string ThreeItems(const std::string& flagsB = "3") {
  // Flags 3 show an item that can be chosen, 1 shows it disabled and 2 leaves it out. After any
  // label the common tail at "picked" stores get_select_push_key in UserMemory[2]. That index
  // counts from 0 while the labels store from 1, so choosing B gives user[0] = 2 and user[2] = 1.
  return "    select 0\n"
         "    select_item \"A\", pickA, 100, 100, 3, 0\n"
         "    select_item \"B\", pickB, 100, 200, " +
         flagsB +
         ", 0\n"
         "    select_item \"C\", pickC, 100, 300, 3, 0\n"
         "    end_select\n"
         "pickA:\n"
         "    mov r0, 0\n"
         "    mov user[r0], 1\n"
         "    jmp picked\n"
         "pickB:\n"
         "    mov r0, 0\n"
         "    mov user[r0], 2\n"
         "    jmp picked\n"
         "pickC:\n"
         "    mov r0, 0\n"
         "    mov user[r0], 3\n"
         "picked:\n"
         "    mov r0, 2\n"
         "    r1 = get_select_push_key\n"
         "    mov user[r0], r1\n";
}

// The centre of item n of ThreeItems.
std::string Over(u32 n) { return std::to_string(100 + kItemW / 2) + " " + std::to_string(100 * (n + 1) + kItemH / 2); }

// The struct starts zeroed, so a field the call leaves alone reads as 0 and not as stack garbage.
QelSpriteInfo Info(u32 sprite) {
  QelSpriteInfo info{};
  QelSpriteGetInfo(sprite, &info);
  return info;
}

// The base picture's cell: its rectangle's top over its height.
i32 CellOf(const QelSpriteInfo& i) { return i.shownH != 0 ? i.rectT / static_cast<i32>(i.shownH) : -1; }

// The items' sprites as they are; read while the game runs, since its end
// releases every sprite.
struct ItemLooks {
  // Indexed by the choice's slot, which is the script's item order only while no item is left out.
  QelSpriteInfo base[3], text[3];
};
// Reads three slots whatever the choice's count is. A test with fewer items must look only at the
// entries it built.
ItemLooks Looks(const SelectState& s) {
  ItemLooks l{};
  for (u32 i = 0; i < 3; ++i) {
    l.base[i] = Info(s.baseSprites[i]);
    l.text[i] = Info(s.textSprites[i]);
  }
  return l;
}

// Counts lines, not occurrences: a line that holds the text twice still adds one.
int CountIn(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Run plays a script in a game of its own that is gone when Run returns, so results reach the test
// through user, built and whatever the test's hooks copy out. The sandbox and the two script
// commands belong to the fixture instead, which lets one test call Run several times.
class ChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many tests count log lines exactly, so lines left by an earlier test would break them. A
    // test that loops over cases clears the log again for each one.
    qel::LogClear();
    // Eight cells one under the other: an item shows its cell and, under
    // the mouse, the next.
    const std::string strip = advtest::PngBytes(std::vector<u32>(kItemW * kItemH * 8, 0xFFFFFFFFu), kItemW, kItemH * 8);
    // Stored under the name that Script's default picture gives. The test for a picture that does
    // not load asks for "missing", which is never written.
    box.writeGameFile("item.pgd", advtest::PgdBytes('1', 0, 0, kItemW, kItemH, nullptr, strip));
  }

  // Runs the script for `frames` frames; `after` sees the game after each.
  void Run(const std::string& script, const std::string& input, u32 frames,
           std::function<void(GameTaskData&, u32)> after = {}, std::function<void(GameTaskData&, u32)> before = {}) {
    // Written anew on each call, so a later Run in the same test replaces the script of the one
    // before.
    advtest::WriteGame(box, GameFiles::Assemble(script));
    HeadlessGame game(box);
    game.inputScript = input;
    // The guard is needed because calling an empty std::function throws, and most tests pass no
    // before hook.
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t, frame);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      // Copied after each frame because the game's memory does not outlive Run. Once Run returns,
      // user holds the first eight words as the last frame left them.
      user.assign(t.ctx.memory.UserMemory, t.ctx.memory.UserMemory + 8);
      // Frame 2 is where the scripts here open their choice, so this copy shows it before any
      // scripted mouse or key input has acted on it. It is not reset between runs: if a later Run
      // builds no choice, the earlier copy stays.
      if (t.ctx.select.count > 0 && frame == 2) built = t.ctx.select;
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(frames));
  }

  Sandbox box;
  // Registered under the group and number that Script's call 0x00070000 encodes: 7 in the high
  // half, 0 in the low half.
  advtest::ScopedCommand yield{7, 0, YieldHere};
  advtest::ScopedCommand mark{15, 0, Mark};
  std::vector<i32> user;
  SelectState built{};  // the choice as select built it
};

// ---------------------------------------------------------------- deciding

TEST_F(ChoiceTest, AClickOnTheItemUnderTheMouseGoesOnAtItsLabel) {
  // One change of message slot 2, with the frame in which it was first seen.
  struct Posted {
    u32 frame, posted, param;
  };
  std::vector<Posted> message2;
  u32 decidedFrame = 0;
  u32 previousRaw = 0, snapshotLength = 0;
  // Asks for the decided item before any choice exists and keeps the answer in UserMemory[1],
  // apart from the value that ThreeItems stores in UserMemory[2] after the decision.
  const std::string body =
      "    mov r0, 1\n"
      "    r1 = get_select_push_key\n"
      "    mov user[r0], r1\n" +
      ThreeItems();
  Run(
      Script(body), "3 mouse " + Over(1) + "\n5 click\n", 8,
      [&](GameTaskData& t, u32 frame) {
        const MessageSlot& m = t.ctx.messages.slots[2];
        // Adds an entry only when the slot differs from the last one kept, so the list holds
        // transitions and not frames: the state before the choice, the opening and the decision
        // make the three entries expected below.
        if (message2.empty() || message2.back().posted != m.posted || message2.back().param != m.param)
          message2.push_back({frame, m.posted, m.param});
        // Bit 0x200 of keyState marks a decision. Only the first frame that shows it is kept, and
        // the save sizes are read in that same frame, before the script can go on and change them.
        if (decidedFrame == 0 && (t.ctx.select.keyState & 0x200) != 0) {
          decidedFrame = frame;
          previousRaw = t.ctx.save.previousRawSize;
          snapshotLength = t.ctx.save.snapshotLength;
        }
      },
      [&](GameTaskData& t, u32 frame) {
        if (frame == 2) t.ctx.flags.backlogRows[2] = 1;  // history files on
      });
  EXPECT_EQ(built.count, 3);
  EXPECT_EQ(built.cursor, -1);
  EXPECT_EQ(decidedFrame, 6u) << "the click's own frame decides (input frame n is game frame n + 1)";
  EXPECT_EQ(user[0], 2) << "item 1's label";
  EXPECT_EQ(user[1], -1) << "nothing decided before the choice";
  EXPECT_EQ(user[2], 1) << "get_select_push_key after the decision";
  ASSERT_EQ(message2.size(), 3u);
  EXPECT_EQ(message2[1].frame, 2u);
  EXPECT_EQ(message2[1].posted, 1u);
  EXPECT_EQ(message2[1].param, 0u) << "posted 0 when the choice opens";
  EXPECT_EQ(message2[2].frame, 6u);
  EXPECT_EQ(message2[2].param, 1u) << "and 1 at the decision";
  EXPECT_NE(previousRaw, 0u) << "the decision packs the previous state";
  EXPECT_EQ(previousRaw, snapshotLength) << "the snapshot select took";
  std::vector<std::string> hist;
  // The save folder may hold other files, so only names that begin with "hist" are compared;
  // exactly one history file must come from the one decision.
  for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save"))
    if (e.path().filename().string().rfind("hist", 0) == 0) hist.push_back(e.path().filename().string());
  EXPECT_EQ(hist, std::vector<std::string>{"hist00000001.dat"});
  EXPECT_EQ(CountIn(qel::LogLines(16), "SELECT[B]"), 1);
  const auto trace = qel::LogLines(10);
  EXPECT_EQ(CountIn(trace, "select[1] B, 100, 200"), 1);
  // The trace prints the picture name in capitals and the colours in hex without leading zeros, so
  // 0x00FF00 appears as FF00.
  EXPECT_EQ(CountIn(trace, "select_init ITEM, 404040, FF0000, FF00"), 1);
}

TEST_F(ChoiceTest, ItemsUnderTheMouseTakeTheHoverLookAndTheRestTheNormalOne) {
  ItemLooks at5{};
  u32 keyState5 = 0;
  Run(Script(ThreeItems()), "3 mouse " + Over(2) + "\n", 6, [&](GameTaskData& t, u32 frame) {
    if (frame != 5) return;
    at5 = Looks(t.ctx.select);
    keyState5 = t.ctx.select.keyState;
  });
  for (u32 i = 0; i < 3; ++i) {
    const bool hovered = i == 2;
    EXPECT_EQ(at5.base[i].colour, hovered ? kHover : kNormal) << i;
    EXPECT_EQ(at5.text[i].colour, hovered ? kHover : kNormal) << i;
    EXPECT_EQ(CellOf(at5.base[i]), hovered ? 1 : 0) << i;
  }
  // The low half holds the current frame's item plus one and the high half the previous frame's.
  // Item 2 in both frames gives 3 twice, or 0x00030003; the plus one keeps 0 free for "no item".
  EXPECT_EQ(keyState5, (3u << 16) | 3u) << "item 2 under the mouse in frames 4 and 5";
  // The text sits centred on its base.
  const QelSpriteInfo& text = at5.text[1];
  // The base spans x 100 to 200, so its centre is 150 and the text starts half its own width to
  // the left. The shift rounds an odd width down, and the expected value has to round the same
  // way.
  EXPECT_EQ(static_cast<i32>(text.x), 100 + kItemW / 2 - static_cast<i32>(text.shownW >> 1));
  EXPECT_EQ(static_cast<i32>(text.y), 200 + kItemH / 2 - static_cast<i32>(text.shownH >> 1));
  EXPECT_EQ(at5.base[1].shown, 1u);
  EXPECT_EQ(text.shown, 1u);
}

TEST_F(ChoiceTest, LeavingOneItemForAnotherRunsTheLeaveRoutineFirstInTheSameFrame) {
  // The added 1000 and 2000 tell the two routines apart in one log, with the item index in the
  // last digits. The "jmp idle" before them keeps the main path from running into onHover after a
  // decision.
  const std::string body = "    select_set_process onHover, onLeave, 0\n" + ThreeItems() +
                           "    jmp idle\n"
                           "onHover:\n"
                           "    r1 = get_select_on_key\n"
                           "    add r1, 1000\n"
                           "    debug_print r1\n"
                           "    ret\n"
                           "onLeave:\n"
                           "    r1 = get_select_pull_key\n"
                           "    add r1, 2000\n"
                           "    debug_print r1\n"
                           "    ret\n";
  std::vector<std::pair<u32, std::string>> marks;
  // The log only grows during the run, so this position carries over from frame to frame and each
  // mark is paired with the frame in which it first appeared.
  std::size_t seen = 0;
  Run(Script(body), "3 mouse " + Over(0) + "\n5 mouse " + Over(1) + "\n", 8, [&](GameTaskData&, u32 frame) {
    const auto trace = qel::LogLines(10);
    for (; seen < trace.size(); ++seen)
      if (trace[seen].rfind("mark ", 0) == 0) marks.emplace_back(frame, trace[seen]);
  });
  // Three marks in all also shows that the hover routine runs once on entry: item 0 stays under
  // the mouse for two frames and is logged once.
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].second, "mark 1000") << "item 0 comes under the mouse";
  EXPECT_EQ(marks[1].second, "mark 2000") << "the leave of item 0 runs first";
  EXPECT_EQ(marks[2].second, "mark 1001") << "then the hover of item 1";
  EXPECT_EQ(marks[1].first, marks[2].first) << "both in one frame";
}

TEST_F(ChoiceTest, TheDecideRoutineRunsBeforeTheLabelAndReturnsToIt) {
  // The routine reads get_select_push_key itself, which proves that the decided item is already
  // set when it runs. It writes to UserMemory[3], a word no label touches, so the 7 can come only
  // from here.
  const std::string body = "    select_set_process 0, 0, onDecide\n" + ThreeItems() +
                           "    jmp idle\n"
                           "onDecide:\n"
                           "    r1 = get_select_push_key\n"
                           "    debug_print r1\n"
                           "    mov r0, 3\n"
                           "    mov user[r0], 7\n"
                           "    ret\n";
  Run(Script(body), "3 mouse " + Over(2) + "\n4 click\n", 7);
  EXPECT_EQ(CountIn(qel::LogLines(10), "mark 2"), 1);
  EXPECT_EQ(user[3], 7);
  // The 3 is stored only at pickC, so the routine's ret must have landed there.
  EXPECT_EQ(user[0], 3) << "the routine returned to item 2's label";
}

TEST_F(ChoiceTest, ADisabledItemIsHalfTransparentAndNeverReacts) {
  ItemLooks first{}, last{};
  // Starts at a value the choice would not give, so the check for 0 fails if frame 7 is never
  // reached.
  u32 keyState = 99;
  // Item 1 gets flags 1. The mouse, the click and Enter act in frames 4, 5 and 6, so the look in
  // frame 7 comes after all three attempts.
  Run(Script(ThreeItems("1")), "3 mouse " + Over(1) + "\n4 click\n5 press enter\n", 8, [&](GameTaskData& t, u32 frame) {
    if (frame == 2) first = Looks(t.ctx.select);
    if (frame == 7) {
      last = Looks(t.ctx.select);
      keyState = t.ctx.select.keyState;
    }
  });
  // The colour bytes stay and only the alpha drops: 0xFF404040 becomes 0x7F404040.
  const u32 halfBase = (kNormal & 0x00FFFFFFu) | 0x7F000000u;
  EXPECT_EQ(first.base[1].colour, halfBase);
  EXPECT_EQ(first.text[1].colour, 0x7FFFFFFFu);
  EXPECT_EQ(last.base[1].colour, halfBase) << "the mouse changes nothing";
  EXPECT_EQ(last.text[1].colour, 0x7FFFFFFFu);
  EXPECT_EQ(CellOf(last.base[1]), 0);
  EXPECT_EQ(keyState, 0u) << "no item is under the mouse";
  EXPECT_EQ(user[0], 0) << "nothing decided";
}

TEST_F(ChoiceTest, ALockedChoiceShowsCellZeroAndCellOneUnderTheMouse) {
  struct Case {
    int lock;
    i32 normalCell, hoverCell;
  };
  // Both items ask for cell 6. With lock 0 they show 6 and, under the mouse, 7; with lock 1 the
  // requested cell is ignored and they show 0 and 1.
  for (const Case c : {Case{0, 6, 7}, Case{1, 0, 1}}) {
    qel::LogClear();
    ItemLooks at5{};
    // select_lock stands before select because a block may hold only its own commands; inside it,
    // the same line makes select fail.
    const std::string body = "    select_lock " + std::to_string(c.lock) +
                             "\n"
                             "    select 0\n"
                             "    select_item \"A\", pick, 100, 100, 3, 6\n"
                             "    select_item \"B\", pick, 100, 200, 3, 6\n"
                             "    end_select\n"
                             "pick:\n";
    Run(Script(body), "3 mouse " + Over(1) + "\n", 6, [&](GameTaskData& t, u32 frame) {
      if (frame == 5) at5 = Looks(t.ctx.select);
    });
    EXPECT_EQ(CellOf(at5.base[0]), c.normalCell) << "lock " << c.lock;
    EXPECT_EQ(CellOf(at5.base[1]), c.hoverCell) << "lock " << c.lock;
    EXPECT_EQ(CountIn(qel::LogLines(10), "select_lock " + std::to_string(c.lock)), 1);
  }
}

TEST_F(ChoiceTest, TheDownKeyMovesTheCursorOntoItemZeroAndOnlyADecideKeyOverItDecides) {
  // Indexed by game frame, with room for more frames than the run plays. Input line n shows up at
  // index n + 1.
  std::vector<SelectState> states(12);
  std::vector<std::pair<i32, i32>> mouse(12);
  // The mouse starts outside every item; a decide key there does nothing.
  Run(Script(ThreeItems()), "3 mouse 600 20\n3 press enter\n4 press down\n6 press enter\n", 9,
      [&](GameTaskData& t, u32 frame) {
        states[frame] = t.ctx.select;
        mouse[frame] = {QelInputGetMouseX(), QelInputGetMouseY()};
      });
  EXPECT_EQ(states[4].cursor, -1);
  EXPECT_EQ(states[4].keyState, 0u) << "the decide key of frame 4 was over no item";
  EXPECT_EQ(states[5].cursor, 0) << "from -1 down reaches item 0";
  // The key moves the cursor in frame 5, and the new mouse position is checked one frame later:
  // item 0's centre, 150, 120. The item counts as under the mouse from then on, which is why Enter
  // in frame 7 can decide it.
  EXPECT_EQ(mouse[6], std::make_pair(100 + kItemW / 2, 100 + kItemH / 2)) << "the mouse is moved onto item 0";
  EXPECT_EQ(states[6].keyState & 0xFFFF, 1u) << "item 0 is under the mouse now";
  EXPECT_EQ(user[0], 1) << "the decide key over item 0 decides it";
}

TEST_F(ChoiceTest, UpFromNoItemAlsoReachesItemZeroAndTheKeysStopAtTheEnds) {
  // Filled with -9 so that a frame that never ran cannot pass for the cursor's own "none", which
  // is -1.
  std::vector<i32> cursor(16, -9);
  Run(Script(ThreeItems()), "3 mouse 600 20\n4 press up\n6 press down\n8 press down\n10 press down\n", 12,
      [&](GameTaskData& t, u32 frame) { cursor[frame] = t.ctx.select.cursor; });
  EXPECT_EQ(cursor[4], -1);
  EXPECT_EQ(cursor[5], 0);
  EXPECT_EQ(cursor[7], 1);
  EXPECT_EQ(cursor[9], 2);
  // The third press down acts in frame 11 with the cursor already on item 2; it neither moves on
  // nor wraps to item 0.
  EXPECT_EQ(cursor[11], 2) << "not past the last item";
}

TEST_F(ChoiceTest, WithClickOnReleaseTheReleaseOfTheClickDecides) {
  u32 decidedFrame = 0;
  Run(
      Script(ThreeItems()), "3 mouse " + Over(0) + "\n4 down click\n7 up click\n", 10,
      [&](GameTaskData& t, u32 frame) {
        if (decidedFrame == 0 && (t.ctx.select.keyState & 0x200) != 0) decidedFrame = frame;
      },
      [&](GameTaskData& t, u32) { t.ctx.buttons.clickOnRelease = 1; });
  // The button goes down in frame 5 and comes up in frame 8. The flag is set before every frame,
  // so it already holds when the press arrives.
  EXPECT_EQ(decidedFrame, 8u) << "not the press of frame 5";
  EXPECT_EQ(user[0], 1);
}

TEST_F(ChoiceTest, TheChoiceTakesTheClickAndTheCursorKeysFromTheSystemButtonsWhileItWaits) {
  std::vector<u32> enabled(8);
  Run(
      Script(ThreeItems()), "3 mouse " + Over(0) + "\n5 click\n", 7,
      [&](GameTaskData& t, u32 frame) {
        // The sum of the three flags: 0 means all are off and 3 means all are on again.
        enabled[frame] =
            t.ctx.systemButtons[3].enabled + t.ctx.systemButtons[17].enabled + t.ctx.systemButtons[18].enabled;
      },
      [&](GameTaskData& t, u32 frame) {
        if (frame != 2) return;
        // Set just before the frame that opens the choice, so there is an enabled state for it to
        // take away and to give back at the decision.
        for (u32 slot : {3u, 17u, 18u}) t.ctx.systemButtons[slot].enabled = 1;
      });
  EXPECT_EQ(enabled[2], 0u) << "off while the choice waits";
  EXPECT_EQ(enabled[4], 0u);
  EXPECT_EQ(enabled[6], 3u) << "on again at the decision";
}

TEST_F(ChoiceTest, HidingTheWindowHidesTheItemsAndTheChoiceTakesNoInputUntilShownAgain) {
  ItemLooks hidden{}, shownAgain{};
  SelectState afterHiddenClick{};
  // Runs a window command from the hook, between two frames, with its argument pushed first as a
  // script would do. Looks is read straight after the call, so the sprites must change within the
  // command and not in the next frame.
  auto windowCommand = [](GameContext& ctx, const char* name) {
    AdvStackPush(ctx, 0);  // no wait
    advtest::CommandFor(name)(ctx);
  };
  // Item 1 is disabled here so that showing the window must bring back two different looks, the
  // opaque and the half transparent one. The first click meets the hidden choice in frame 5; the
  // second arrives in frame 8, after text_show.
  Run(Script("    text_init 24, 0, 400, 640, 120, 0, 360, 0\n" + ThreeItems("1")),
      "3 mouse " + Over(0) + "\n4 click\n7 click\n", 10, [&](GameTaskData& t, u32 frame) {
        if (frame == 3) {
          windowCommand(t.ctx, "text_hide");
          hidden = Looks(t.ctx.select);
        }
        if (frame == 6) {
          afterHiddenClick = t.ctx.select;
          windowCommand(t.ctx, "text_show");
          shownAgain = Looks(t.ctx.select);
        }
      });
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(hidden.base[i].colour, 0u) << i;
    EXPECT_EQ(hidden.text[i].colour, 0u) << i;
  }
  EXPECT_EQ(afterHiddenClick.shown, 0u);
  EXPECT_EQ(afterHiddenClick.keyState, 0u) << "the click of frame 5 met a hidden choice";
  EXPECT_EQ(shownAgain.base[0].colour, kNormal);
  // The text comes back in opaque white, not in the normal colour, because the choice has not yet
  // run a frame that would tint it.
  EXPECT_EQ(shownAgain.text[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(shownAgain.base[1].colour, (kNormal & 0x00FFFFFFu) | 0x7F000000u) << "item 1 is disabled";
  EXPECT_EQ(shownAgain.text[1].colour, 0x7FFFFFFFu);
  EXPECT_EQ(user[0], 1) << "shown again, the click of frame 8 decides";
}

// ---------------------------------------------------------------- the block

TEST_F(ChoiceTest, AMalformedBlockFailsTheSelectAndTheScriptWaits) {
  // Sixteen well-formed items, so nothing but their number can make select refuse the block.
  std::string sixteen = "    select 0\n";
  for (int i = 0; i < 16; ++i) sixteen += "    select_item \"X\", pick, 0, 0, 3, 0\n";
  sixteen += "    end_select\npick:\n    mov r0, 0\n    mov user[r0], 1\n";
  struct Case {
    const char* name;
    std::string body;
    std::string error;
    bool waits;  // else the script has reached the code end and the game ends
  };
  const Case cases[] = {
      {"sixteen items", sixteen, "select命令が多すぎます。", true},
      {"a foreign command",
       "    select 0\n    select_item \"X\", pick, 0, 0, 3, 0\n    select_lock 1\n"
       "    select_item \"Y\", pick, 0, 0, 3, 0\n    end_select\npick:\n    mov r0, 0\n    mov user[r0], 1\n",
       "select命令の形式に誤りがあります。", true},
      {"no end_select before the code end", "    select 0\n    select_item \"X\", pick, 0, 0, 3, 0\npick:\n",
       "select命令の形式に誤りがあります。", false},
  };
  for (const Case& c : cases) {
    qel::LogClear();
    SelectState last{};
    std::vector<u32> pcs;
    i32 user0 = -1;
    // Assembled without Script, so no idle loop follows the body. That is what lets the last case
    // run to the end of the code and end the game, which its waits = false stands for.
    advtest::WriteGame(box, GameFiles::Assemble("    select_init @\"item\", 0, 0, 0\n" + c.body));
    HeadlessGame game(box);
    game.inputScript = "3 mouse 10 10\n4 click\n";
    game.after = [&](GameTaskData& t, u32) {
      last = t.ctx.select;
      // The program counter is kept for each frame, since a waiting script can be told from a
      // running one only by comparing frames.
      pcs.push_back(t.ctx.run.pc);
      user0 = t.ctx.memory.UserMemory[0];
    };
    game.Run(8);
    // The expected messages are written as UTF-8, so the log is read in that form here rather than
    // raw.
    const auto errors = advtest::LogUtf8(0);
    EXPECT_EQ(CountIn(errors, c.error), 1) << c.name;
    EXPECT_EQ(CountIn(errors, "内部エラー code = [0x00060001]"), 1) << c.name << ": select's result is 0";
    EXPECT_EQ(last.count, 0) << c.name;
    // user0 began at -1, so the 0 also proves that a frame ran and that the label's store of 1 did
    // not happen.
    EXPECT_EQ(user0, 0) << c.name << ": no label is reached";
    if (!c.waits) continue;
    // Keeps the index size - 3 below from running under zero if the game stopped early.
    ASSERT_GE(pcs.size(), 4u) << c.name;
    EXPECT_EQ(pcs[pcs.size() - 1], pcs[pcs.size() - 3]) << c.name << ": the script stays where it stopped";
  }
}

TEST_F(ChoiceTest, AChoiceWithNoItemShownWaitsAndSaysSoOnce) {
  // Flags 2 leave the only item out. The block itself is well formed, so select succeeds and the
  // choice opens with a count of 0, unlike a malformed block.
  const std::string body =
      "    select 0\n"
      "    select_item \"A\", pick, 100, 100, 2, 0\n"
      "    end_select\n"
      "pick:\n"
      "    mov r0, 0\n"
      "    mov user[r0], 1\n";
  SelectState last{};
  Run(Script(body), "3 mouse " + Over(0) + "\n4 click\n", 8, [&](GameTaskData& t, u32) { last = t.ctx.select; });
  EXPECT_EQ(last.shown, 1u);
  EXPECT_EQ(last.count, 0);
  EXPECT_EQ(user[0], 0);
  EXPECT_EQ(CountIn(advtest::LogUtf8(0), "意味のないend_select命令が呼び出されました。"), 1)
      << "once for the choice, not in every frame it waits";
}

TEST_F(ChoiceTest, ItemsLeftOutTakeAPassButNoSlot) {
  // A is left out, so B moves up into slot 0. Its label and position must move with it: a click at
  // B's place has to reach pickB and store 2, not run A's label.
  const std::string body =
      "    select 0\n"
      "    select_item \"A\", pickA, 100, 100, 2, 0\n"
      "    select_item \"B\", pickB, 100, 200, 3, 0\n"
      "    end_select\n"
      "pickA:\n"
      "    mov r0, 0\n"
      "    mov user[r0], 1\n"
      "    jmp idle\n"
      "pickB:\n"
      "    mov r0, 0\n"
      "    mov user[r0], 2\n";
  Run(Script(body), "3 mouse " + Over(1) + "\n4 click\n", 6);
  EXPECT_EQ(built.count, 1) << "A is not shown";
  EXPECT_EQ(user[0], 2) << "slot 0 is B, with B's label";
}

TEST_F(ChoiceTest, AnItemWhosePictureDoesNotLoadStillGetsItsText) {
  SelectState at3{};
  QelSpriteInfo text{};
  // The picture name has no file in the sandbox, so the base sprite's handle stays 0 while the
  // text sprite is still made.
  Run(Script("    select 0\n    select_item \"Only\", pick, 100, 100, 3, 0\n    end_select\npick:\n", "missing"), "", 4,
      [&](GameTaskData& t, u32 frame) {
        if (frame != 3) return;
        at3 = t.ctx.select;
        text = Info(at3.textSprites[0]);
      });
  ASSERT_EQ(at3.count, 1);
  EXPECT_EQ(at3.baseSprites[0], 0u);
  ASSERT_NE(at3.textSprites[0], 0u);
  // With a base of width 0 the centre is the item's own x, 100, so the text starts half its width
  // to the left of that.
  EXPECT_EQ(static_cast<i32>(text.x), 100 - static_cast<i32>(text.shownW >> 1)) << "centred on a base of size 0";
  EXPECT_EQ(text.shown, 1u);
}

TEST_F(ChoiceTest, ASelectItemRunOnItsOwnIsAnError) {
  // select reads the items of its block itself, so a select_item that the script reaches as a
  // command of its own has no choice to belong to.
  Run(Script("    select_item \"X\", pick, 0, 0, 3, 0\npick:\n"), "", 3);
  EXPECT_EQ(CountIn(advtest::LogUtf8(0), "意味のないselect命令が呼び出されました。"), 1);
}

TEST_F(ChoiceTest, SelectSetOffsetRefusesItemsOutsideTheSixteenSlots) {
  struct Case {
    int item, value;
    bool stored;
  };
  // Tries both sides of the limits: 15 is the last slot accepted, 16 and -1 are refused.
  for (const Case c : {Case{2, 5, true}, Case{15, 1, true}, Case{16, 1, false}, Case{-1, 1, false}}) {
    qel::LogClear();
    SelectState last{};
    Run(Script("    select_set_offset " + std::to_string(c.item) + ", " + std::to_string(c.value) + "\n"), "", 3,
        [&](GameTaskData& t, u32) { last = t.ctx.select; });
    // A refused item is checked by its message alone, because its number must not be used as an
    // index into cells. A stored value is kept as three times the argument, so 5 is read back as
    // 15.
    if (c.stored) {
      EXPECT_EQ(last.cells[c.item], c.value * 3) << c.item;
    }
    EXPECT_EQ(CountIn(qel::LogLines(0), "select_set_offset"), c.stored ? 0 : 1) << c.item;
  }
}

// ---------------------------------------------------------------- skips

TEST_F(ChoiceTest, AChoiceStopsASkipAndIsBuiltAgainWithoutIt) {
  struct Case {
    const char* name;
    bool scene;
    u32 channel;
    const char* log;
  };
  // Each skip is switched on just before the frame in which select runs. select cancels it, goes
  // back to the snapshot and builds the choice on the second run, which is why the state is read
  // in frame 3.
  for (const Case c : {Case{"scene skip", true, 10, "cancel scene skip select\n"},
                       Case{"history skip", false, 0, "cancel history skip select\n pont="}}) {
    qel::LogClear();
    SelectState at3{};
    InteractionFlags flags3{};
    u32 stack3 = 99;
    ItemLooks looks3{};
    Run(
        Script(ThreeItems()), "", 4,
        [&](GameTaskData& t, u32 frame) {
          if (frame != 3) return;
          at3 = t.ctx.select;
          flags3 = t.ctx.flags;
          stack3 = t.ctx.memory.stackCount;
          looks3 = Looks(t.ctx.select);
        },
        [&](GameTaskData& t, u32 frame) {
          if (frame != 2) return;
          if (c.scene) {
            t.ctx.flags.sceneSkip = 1;
          } else {
            t.ctx.flags.historySkip = 1;
            // A very high target, so that reaching it is not what ends the skip; the cleared flag
            // must come from the choice.
            t.ctx.flags.historySkipTarget = 0x7FFFFFF0u;
          }
        });
    EXPECT_EQ(CountIn(qel::LogLines(c.channel), c.log), 1) << c.name;
    EXPECT_EQ(flags3.sceneSkip, 0u) << c.name;
    EXPECT_EQ(flags3.historySkip, 0u) << c.name;
    EXPECT_EQ(at3.count, 3) << c.name << ": built on the run after the resume";
    EXPECT_EQ(at3.shown, 1u) << c.name;
    EXPECT_EQ(at3.normalColour, kNormal) << c.name << ": the look came back with the snapshot";
    // select is run twice, once to cancel the skip and once to build. An argument left over from
    // the first run would show here as a count above 0.
    EXPECT_EQ(stack3, 0u) << c.name << ": select's argument was taken once";
    for (u32 i = 0; i < 3; ++i) EXPECT_NE(looks3.base[i].textureW, 0u) << c.name << ": real pictures";
  }
}

// ---------------------------------------------------------------- releases

TEST_F(ChoiceTest, EverySpriteIsReleasedOnceAfterADecisionAClearAndALoad) {
  // The switch is global and not part of the fixture, so it is put back after the run; otherwise
  // later tests would inherit it.
  qel::SetDebugMode(true);
  std::vector<u32> handles;
  bool resumed = false;
  Run(Script(ThreeItems() + "    select_clear\n"), "3 mouse " + Over(0) + "\n4 click\n", 8,
      [&](GameTaskData& t, u32 frame) {
        if (frame == 2)
          for (u32 i = 0; i < 3; ++i)
            handles.insert(handles.end(), {t.ctx.select.baseSprites[i], t.ctx.select.textSprites[i]});
        // A load: the reset releases the choice, then the snapshot comes back.
        if (frame == 6) resumed = AdvSnapshotResume(t.ctx);
      });
  qel::SetDebugMode(false);
  EXPECT_TRUE(resumed);
  ASSERT_EQ(handles.size(), 6u);
  for (u32 h : handles) {
    EXPECT_NE(h, 0u);
    EXPECT_FALSE(qel::SpriteAlive(h));
  }
  EXPECT_EQ(CountIn(qel::LogLines(0), ": no sprite 0x"), 0) << "no handle was released twice";
}

// ---------------------------------------------------------------- the save block

TEST_F(ChoiceTest, TheSaveBlockKeepsTheLookAndTheRoutinesAndRefusesARoutineOutsideTheCode) {
  std::vector<u8> stream;
  SelectState loaded{}, written{};
  bool refused = false;
  Run(Script("    select_set_process hoverL, leaveL, decideL\n"
             "    jmp idle\n"
             "hoverL:\n    ret\nleaveL:\n    ret\ndecideL:\n    ret\n"),
      "", 3, [&](GameTaskData& t, u32 frame) {
        if (frame != 2) return;
        GameContext& ctx = t.ctx;
        written = ctx.select;
        // Written from the start of the buffer, so that position is afterwards the length of the
        // snapshot and the copy into stream holds nothing else.
        ctx.save.position = 0;
        ctx.save.resumePc = ctx.run.pc;
        AdvSnapshotWrite(ctx);
        stream.assign(ctx.save.saveBuffer, ctx.save.saveBuffer + ctx.save.position);
        // A failed assertion leaves only this lambda, not the test. refused then stays false, so
        // the last check fails too.
        ASSERT_TRUE(AdvSnapshotResume(ctx));
        loaded = ctx.select;
        // The decide routine's word, found by the block's known words.
        const u32 words[] = {written.picture,      written.normalColour, written.hoverColour,  written.thirdColour,
                             written.hoverRoutine, written.leaveRoutine, written.decideRoutine};
        u8 block[28];
        // The saved words are little-endian, so each is split low byte first: 0xFF404040 becomes
        // 40 40 40 FF. Seven words make the 28 bytes searched for.
        for (u32 i = 0; i < 7; ++i)
          for (u32 b = 0; b < 4; ++b) block[4 * i + b] = static_cast<u8>(words[i] >> (8 * b));
        auto at = std::search(stream.begin(), stream.end(), std::begin(block), std::end(block));
        ASSERT_NE(at, stream.end());
        std::vector<u8> bad = stream;
        // The decide routine is the seventh word, so it starts 6 * 4 = 24 bytes into the block.
        const std::size_t decideAt = static_cast<std::size_t>(at - stream.begin()) + 24;
        const u32 past = ctx.run.size;  // an offset from base past the code end
        // Only these four bytes differ from the good stream that was just loaded, so a refusal can
        // be due only to the routine's offset.
        for (u32 b = 0; b < 4; ++b) bad[decideAt + b] = static_cast<u8>(past >> (8 * b));
        refused = !AdvSnapshotValidate(ctx, bad);
      });
  // Guards the comparisons below: with a routine of 0 they could match without anything having
  // been saved.
  EXPECT_NE(written.hoverRoutine, 0u);
  EXPECT_EQ(loaded.picture, written.picture);
  EXPECT_EQ(loaded.normalColour, kNormal);
  EXPECT_EQ(loaded.hoverColour, kHover);
  EXPECT_EQ(loaded.thirdColour, 0xFF00FF00u);
  EXPECT_EQ(loaded.hoverRoutine, written.hoverRoutine);
  EXPECT_EQ(loaded.leaveRoutine, written.leaveRoutine);
  EXPECT_EQ(loaded.decideRoutine, written.decideRoutine);
  EXPECT_TRUE(refused);
}

}  // namespace
