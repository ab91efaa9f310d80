// The main task on the headless frame loop: the frame timeline, the load
// failures of the first frame, the order of the frame's steps and the script
// driver's, engine messages, the release path, and the reset of a new game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "advasm/assembler.h"
#include "core/call_list.h"
#include "core/engine_messages.h"
#include "core/interpreter.h"
#include "core/script_loader.h"
#include "game/main_task.h"
#include "game/script_reset.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel.h"
#include "support/graphic_dat_builder.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

using advtest::GameFiles;
using advtest::GameRun;
using advtest::HeadlessGame;
using advtest::LogUtf8;
using advtest::Sandbox;

// An empty command slot made into "wait for the next frame".
constexpr u32 kYieldCategory = 7;
constexpr u32 kYieldIndex = 0;
// The call operand packs the slot: category 7 in the upper half, index 0 in the lower. It has to
// change together with the two constants above. The held message further down uses 0x00070001 the
// same way.
const char kYield[] = "    call 0x00070000\n";

using advtest::YieldHere;

// A picture on layer 0 that a test moves by hand; the release frees it with
// the layers.
GraphicSlot* TestPicture(GameContext& ctx) {
  // The slot, its sprite and the layer record must all speak of the same layer 0, or the steps
  // that walk the layers would not meet this picture. The tests call this from a before hook and
  // skip frame 1, so the sprite is made once the loading frame has passed.
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, 0);
  EXPECT_NE(slot, nullptr);
  slot->sprite = QelSpriteCreate(ctx.renderHandle, 8, 8, 0);
  ctx.layers[0].slot = slot;
  return slot;
}

// Where the sprite was last placed.
float SpriteX(const GraphicSlot& slot) {
  // The position is read back from QEL and not from slot.pos: the slot holds what a test asked
  // for, the sprite holds what the frame's slot sync really placed. A skipped sync shows as a
  // difference between the two.
  QelSpriteInfo info{};
  EXPECT_TRUE(QelSpriteGetInfo(slot.sprite, &info));
  return info.x;
}

// The yield command is a member, so it is in place before the first script word of a test runs and
// goes away with the fixture. The sandbox is declared before it and outlives it.
class MainTaskTest : public ::testing::Test {
 protected:
  // The log channels are shared by the whole process. Tests compare channel 0 as a whole, so lines
  // of an earlier test must be gone first.
  void SetUp() override { qel::LogClear(); }
  // The continuation is set without a context, so it would outlive the game that set it. Clearing
  // it here keeps a test that stopped early from handing its continuation to the next one.
  void TearDown() override { AdvAsyncFuncSet(nullptr); }

  // The game must be built on the fixture's box, since the files are written there. The caller
  // passes it in so that the before and after hooks are in place when the loop starts. `frames` is
  // an upper limit: a game that ends itself gives a smaller run.frames.
  GameRun Run(const GameFiles& files, int frames, HeadlessGame& game) {
    advtest::WriteGame(box, files);
    return game.Run(frames);
  }

  Sandbox box;
  advtest::ScopedCommand yield{kYieldCategory, kYieldIndex, YieldHere};
};

// ---------------------------------------------------------------- timeline

TEST_F(MainTaskTest, TheFirstFrameLoadsAndTheSecondRunsTheFirstWord) {
  GameFiles files = GameFiles::Assemble(std::string("    mov user[r0], 1\n") + kYield + "    end\n");
  HeadlessGame game(box);
  std::vector<i32> user0;
  std::vector<u32> loaded;
  game.after = [&](GameTaskData& t, u32) {
    // Sampled after each frame that did not end the game: index 0 is the loading frame, index 1
    // the frame that ran the mov and stopped at the yield. The third frame runs `end` and adds no
    // sample.
    user0.push_back(t.ctx.memory.UserMemory[0]);
    loaded.push_back(t.ctx.run.code != nullptr ? 1 : 0);
  };
  GameRun run = Run(files, 10, game);

  ASSERT_EQ(user0.size(), 2u) << "the frame that ends the game has no after call";
  EXPECT_EQ(loaded[0], 1u) << "frame 1 loads the script";
  EXPECT_EQ(user0[0], 0) << "no script word runs in the first frame";
  EXPECT_EQ(user0[1], 1) << "the second frame runs from the entry";
  EXPECT_TRUE(run.released);
  EXPECT_EQ(run.frames, 3u) << "load, the first word and its yield, then end";
  EXPECT_EQ(run.last->ctx.driver.initFailed, 0u);
  EXPECT_TRUE(LogUtf8(0).empty()) << LogUtf8(0).front();
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore) << "the release frees every block the game made";
}

// The game of the runner's first fixture: gosub and ret traced on channel 10,
// SystemMemory[5] written, and the end at `end` after two frames.
TEST_F(MainTaskTest, AGosubAndItsReturnAreTracedAndTheGameEndsAtEnd) {
  // Positions count from the start of Script.src with its 12-byte header: the two movs take 12 to
  // 36, the gosub 36 to 44, `end` 44 to 48, and L1 stands at 48. So the trace below shows 44 as
  // the place to return to and 48 as the target.
  GameFiles files = GameFiles::Assemble(
      "    mov r0, 5\n"
      "    mov sys[r0], 1234\n"
      "    gosub L1\n"
      "    end\n"
      "L1: add user[r1], 1\n"
      "    ret\n");
  HeadlessGame game(box);
  GameRun run = Run(files, 10, game);

  ASSERT_TRUE(run.released);
  EXPECT_EQ(run.frames, 2u);
  const std::vector<std::string> trace = {"", "gosub 44 [48] stack(0)", "ret [44] stack(0)", ""};
  EXPECT_EQ(LogUtf8(10), trace);
  EXPECT_TRUE(LogUtf8(0).empty());
  const ScriptMemory& m = run.last->ctx.memory;
  EXPECT_EQ(m.SystemMemory[5], 1234);
  EXPECT_EQ(m.UserMemory[0], 1);
  EXPECT_EQ(m.registers[0], 5);
  // `end` is the word at 44 and takes 4 bytes, so the position stops at 48. That L1 begins there
  // too is chance: the routine is not entered a second time, as user[0] is still 1.
  EXPECT_EQ(run.last->ctx.run.pc, 48u) << "the position after `end`";
}

TEST_F(MainTaskTest, EveryStepOfTheFrameRunsOncePerGameFrame) {
  GameFiles files = GameFiles::Assemble(std::string("loop:\n") + kYield + "    jmp loop\n");
  HeadlessGame game(box);
  // Before each game frame the test leaves work for every step that is
  // built: an offset for the frame-offset clear to drop, a position for the
  // slot sync to place the sprite at, a shake whose time is up for the layer
  // update to end, and a message waiting for its click, with
  // text_force_advance set, for the text wait to advance.
  struct Seen {
    float spriteX;
    i32 frameOffset;
    u32 shaking;
    u32 textState;
    u32 scriptPoints;
  };
  std::vector<Seen> seen;
  GraphicSlot* picture = nullptr;
  game.before = [&](GameTaskData& t, u32 frame) {
    // Frame 1 is still loading, so there is no running game to leave work for. The picture is made
    // at frame 2 and used again after that; the work itself is laid out anew before each frame, so
    // a step that ran just once would fail the later frames.
    if (frame == 1) return;
    GameContext& c = t.ctx;
    if (picture == nullptr) picture = TestPicture(c);
    // A new position for each frame: 20, 30 and 40 in frames 2 to 4. A sprite left at the last
    // frame's place would show.
    picture->pos[0] = static_cast<i32>(10 * frame);
    // If the clear came after the slot sync or not at all, the sprite would stand off by this
    // offset, at 25 instead of 20 in frame 2.
    picture->frame.actionPos[0] = 5;
    LayerRecord& layer = c.layers[0];
    layer.flags |= kLayerFlagShaking;
    layer.shakeType = 0;
    layer.shakeAmplitude = 4;
    // A duration of 0 means that the shake's time is up at once, so the layer update of this same
    // frame has to take the flag away.
    layer.shakeDuration = 0;
    // The pushed point is what holds the script while a message waits. The text wait has to pop it
    // when it advances the message, which is why the point count is back at 0 after the frame.
    AdvScriptPointPush(c);
    c.text.shown = 1;
    c.text.state = kTextVariantNormal | kTextStateClickWait;
    c.text.forceAdvance = 1;
  };
  game.after = [&](GameTaskData& t, u32 frame) {
    if (frame == 1) return;
    const GameContext& c = t.ctx;
    // Read in the after hook, when all steps of the frame are done. The next before hook
    // overwrites these values, so they have to be copied out here.
    seen.push_back({SpriteX(*picture), picture->frame.actionPos[0], c.layers[0].flags & kLayerFlagShaking, c.text.state,
                    c.run.pointCount});
  };
  GameRun run = Run(files, 4, game);  // the loading frame and three game frames

  ASSERT_TRUE(run.released);
  ASSERT_EQ(seen.size(), 3u);
  for (u32 i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i + 2);
    // Index 0 is frame 2, the first game frame, so the expected places are 20, 30 and 40.
    EXPECT_EQ(seen[i].spriteX, static_cast<float>(10 * (i + 2))) << "synced, without the cleared offset";
    EXPECT_EQ(seen[i].frameOffset, 0);
    EXPECT_EQ(seen[i].shaking, 0u) << "the layer update ended the shake";
    EXPECT_EQ(seen[i].textState, 0u) << "the text wait advanced the message";
    EXPECT_EQ(seen[i].scriptPoints, 0u) << "and let the script go on";
  }
  // The effect poll, not built yet, counts its calls.
  const PendingSubsystemCalls& p = run.last->ctx.pending;
  // Four frames ran, but the loading frame does not reach the poll, which leaves three.
  EXPECT_EQ(p.effectPoll, 3u);
}

// ---------------------------------------------------------------- load failures

struct LoadFailure {
  // One way to spoil a working set of files. `damage` changes the copies in memory before they are
  // written, and `message` is the last line that channel 0 must then hold.
  const char* name;
  std::function<void(GameFiles&)> damage;
  const char* message;
};

// Writes v low byte first, as the headers store their numbers: 14 becomes 0E 00 00 00. The four
// bytes from `at` on must already exist, since the string is not made longer.
void PatchU32(std::string& bytes, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The script of this test is 28 bytes: a 12-byte header, a mov of 12 and an `end` of 4. The entry
// at byte 8 is set to 28, just past the last word, or to 14, between the words at 12 and 16. One
// byte more makes 29, which is not a whole number of words. An empty optional stands for a file
// that is not there.
const LoadFailure kLoadFailures[] = {
    {"ScriptMissing", [](GameFiles& f) { f.script.reset(); }, "script load error"},
    {"ScriptShorterThanItsHeader", [](GameFiles& f) { f.script = f.script->substr(0, 8); }, "script load error"},
    {"ScriptMagicSv21", [](GameFiles& f) { (*f.script)[3] = '1'; }, "script load error"},
    {"ScriptEntryPastTheCode", [](GameFiles& f) { PatchU32(*f.script, 8, static_cast<u32>(f.script->size())); },
     "script load error"},
    {"ScriptEntryInsideAWord", [](GameFiles& f) { PatchU32(*f.script, 8, 14); }, "script load error"},
    {"ScriptNotWholeWords", [](GameFiles& f) { f.script->push_back('\0'); }, "script load error"},
    {"FileDatMissing", [](GameFiles& f) { f.file.reset(); }, "filelist load error"},
    {"TextDatOfTenBytes", [](GameFiles& f) { f.text = std::string(10, '\0'); }, "textlist load error"},
    {"MemDatMissing", [](GameFiles& f) { f.mem.reset(); }, "tablelist load error"},
    {"PointDatMissing", [](GameFiles& f) { f.point.reset(); }, "pointlist load error"},
    {"PointDatEmpty", [](GameFiles& f) { f.point = std::string(); }, "pointlist load error"},
};

// Takes the main-task fixture for its box, log and yield command and adds the table row. The suite
// is instantiated below the test, one test for each row.
class LoadFailureTest : public MainTaskTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, StopsTheGameCleanlyWithItsMessageAndRunsNoWord) {
  // The mov is there as a tell-tale: if a single word ran in spite of the failure, user[0] would
  // be 1 and not 0.
  GameFiles files = GameFiles::Assemble("    mov user[r0], 1\n    end\n");
  // A game that ran once has its system.dat: the failure is the loader's,
  // not that of building the system data (which needs the same files).
  {
    // Its own scope, so that the first game is gone before the second is built on the same box.
    // Two frames are enough: one to load, one to run the mov and `end`.
    HeadlessGame first(box);
    ASSERT_TRUE(Run(files, 2, first).released);
  }
  // The good copies of the first run are taken away, so that nothing stands in for a file that a
  // row leaves out. What the game itself saved stays, and system.dat with it.
  for (const char* name : {"Script.src", "File.dat", "Text.dat", "Mem.dat", "Point.dat"}) {
    std::filesystem::remove(box.game() + "/" + name);
  }
  // The first run shares the log channels; without this its lines would be mixed with those of the
  // failing run.
  qel::LogClear();
  // The damage comes after the good run on purpose: the same files have to work once, so the
  // failure below can come from nothing but this change.
  GetParam().damage(files);
  HeadlessGame game(box);
  GameRun run = Run(files, 10, game);

  ASSERT_TRUE(run.released);
  const std::vector<std::string> errors = LogUtf8(0);
  ASSERT_FALSE(errors.empty());
  // Only the last line is compared, because a row may log more before it: a script shorter than
  // its header first gets a line with its size.
  EXPECT_EQ(errors.back(), GetParam().message);
  EXPECT_EQ(run.frames, 1u) << "QelEnd stops the loop after the first frame";
  const GameContext& ctx = run.last->ctx;
  EXPECT_EQ(ctx.driver.initFailed, 1u);
  EXPECT_EQ(ctx.memory.UserMemory[0], 0) << "no script word ran";
  // The poll is counted in each game frame, so 0 shows that the frame stopped right after the
  // failed load and did not go on to its steps.
  EXPECT_EQ(ctx.pending.effectPoll, 0u) << "no game frame ran on the half-built context";
  EXPECT_EQ(ctx.run.code, nullptr);
  EXPECT_EQ(ctx.lists.fileDat, nullptr);
  EXPECT_EQ(ctx.lists.pointDat, nullptr);
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore) << "what was loaded before the failure is freed";
}

INSTANTIATE_TEST_SUITE_P(FirstFrame, LoadFailureTest, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// A first run (no system.dat) with a Script.src too short for its header:
// only a file that cannot be opened stops the defaults; a short one is the
// script's load error, with its size.
struct FirstRunScript {
  // An empty `script` means no Script.src at all, which is not the same as a file of 0 bytes; the
  // first two rows of the table tell the two apart. The expected error log is a vector of one
  // line, so that it can be compared with the last line found.
  const char* name;
  std::optional<std::string> script;
  std::vector<std::string> errorLogTail;  // the error log's last line
  std::vector<std::string> errors;        // channel 0
  std::string reason;                     // AdvScriptFileShortReason
};

// "システムファイルの作成に失敗。[Script.rc]", "システムファイルを作成。"
const std::string kCreateScriptFailed =
    "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
    "\xE3\x81\xAE\xE4\xBD\x9C\xE6\x88\x90\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82[Script.rc]";
const std::string kCreated =
    "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
    "\xE3\x82\x92\xE4\xBD\x9C\xE6\x88\x90\xE3\x80\x82";

// The missing file fails while system.dat is being made, so channel 0 stays empty and the reason
// comes from the error log and AdvScriptFileShortReason. The short files get past that point and
// fail in the loader. Eleven bytes is the longest file that is still too short. Its length is
// given outright because the text holds zero bytes: without it the string would stop after 9.
const FirstRunScript kFirstRunScripts[] = {
    {"Missing", std::nullopt, {kCreateScriptFailed}, {}, "Script.src is missing"},
    {"Empty",
     std::string(),
     {kCreated},
     {"Script.src is 0 bytes, shorter than its 12-byte header", "script load error"},
     "Script.src is 0 bytes, shorter than its 12-byte header"},
    {"SixBytes",
     std::string("Sv20ab"),
     {kCreated},
     {"Script.src is 6 bytes, shorter than its 12-byte header", "script load error"},
     "Script.src is 6 bytes, shorter than its 12-byte header"},
    {"ElevenBytes",
     std::string("Sv20\x01\x02\x03\x04\x0C\x00\x00", 11),
     {kCreated},
     {"Script.src is 11 bytes, shorter than its 12-byte header", "script load error"},
     "Script.src is 11 bytes, shorter than its 12-byte header"},
};

class FirstRunScriptTest : public MainTaskTest, public ::testing::WithParamInterface<FirstRunScript> {};

TEST_P(FirstRunScriptTest, StopsTheGameWithTheFilesReason) {
  GameFiles files = GameFiles::Assemble("    mov user[r0], 1\n    end\n");
  // No good run comes first here, unlike in the load failures above: the sandbox has no
  // system.dat, so the defaults are built from the same damaged set of files.
  files.script = GetParam().script;
  HeadlessGame game(box);
  // A value the function does not return, so a hook that was not called cannot pass for an answer.
  std::string reason = "(not asked)";
  game.before = [&](GameTaskData&, u32 frame) {
    // Asked before frame 1, when the files are written but nothing is loaded: the reason comes
    // from the file itself and does not need a failed load first.
    if (frame == 1) reason = AdvScriptFileShortReason();
  };
  GameRun run = Run(files, 10, game);

  ASSERT_TRUE(run.released);
  EXPECT_EQ(run.frames, 1u);
  EXPECT_EQ(run.last->ctx.driver.initFailed, 1u);
  // The whole channel is compared, so the order counts too: the line with the size comes before
  // the load error, and a missing script leaves no line at all.
  EXPECT_EQ(LogUtf8(0), GetParam().errors);
  const std::vector<std::string> log = LogUtf8(qel::kErrorLogChannel);
  ASSERT_FALSE(log.empty());
  // The last line is wrapped in a vector to match the type of the table's field. Lines logged
  // before it are left out of the comparison.
  EXPECT_EQ(std::vector<std::string>{log.back()}, GetParam().errorLogTail);
  EXPECT_EQ(reason, GetParam().reason);
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore);
}

INSTANTIATE_TEST_SUITE_P(FirstFrame, FirstRunScriptTest, ::testing::ValuesIn(kFirstRunScripts),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainTaskTest, AScriptThatHoldsItsHeaderHasNoShortReason) {
  GameFiles files = GameFiles::Assemble("    end\n");
  HeadlessGame game(box);
  std::string reason = "(not asked)";
  game.before = [&](GameTaskData&, u32 frame) {
    // Frame 2 is the first after the load, and its hook runs before `end` does, so the question is
    // put while the game is still alive. The starting text must be replaced by an empty one, which
    // shows that the call was made.
    if (frame == 2) reason = AdvScriptFileShortReason();
  };
  ASSERT_TRUE(Run(files, 10, game).released);
  EXPECT_EQ(reason, "");
}

// ---------------------------------------------------------------- the end of the code

// An empty command slot made into a message that holds the script where it
// stands until the test pops the point.
constexpr u32 kHoldIndex = 1;
// Two things stop the script. The yield flag ends the driver's run in this frame, and the pushed
// point keeps the driver from going on in the frames after it. A plain yield leaves no point
// behind and resumes by itself.
u32 HoldHere(GameContext& ctx) noexcept {
  AdvScriptPointPush(ctx);
  ctx.run.yield.store(1);
  return 1;
}

// `cut` is taken off after the assembler is done, since source text cannot describe half an
// instruction. `errors` is the whole channel, so a line logged twice fails the row as well.
struct CodeEndCase {
  const char* name;
  std::string source;
  u32 cut;                          // bytes cut off the end of Script.src
  std::vector<std::string> errors;  // channel 0, the whole run
  u32 frames;                       // main-task frames, the loading one included
};

// The number in brackets is the position after the read, not the place of the word. In the second
// row it is 48 although the code is only 44 bytes long: the missing operand at 44 was already
// stepped over when the check failed.
const CodeEndCase kCodeEndCases[] = {
    // From 12: mov (12 bytes), the yield's call (12), mov (12): the code ends
    // at 48, in the second game frame.
    {"AfterAYield",
     std::string("    mov user[r0], 1\n") + kYield + "    mov r1, 2\n",
     0,
     {"[48]the script ran off the end of its code (size = 48); the game ends"},
     3},
    // The last mov loses its last operand: its word is read at 36, the
    // operand would be at 44.
    {"InsideAnInstruction",
     std::string("    mov user[r0], 1\n") + kYield + "    mov r1, 2\n",
     4,
     {"[48]operand out of range code = [0x00000000]", "[48]script position out of range : size = 44",
      "[48]the script ran off the end of its code (size = 44); the game ends"},
     3},
    {"InTheFirstGameFrame",
     "    mov user[r0], 1\n",
     0,
     {"[24]the script ran off the end of its code (size = 24); the game ends"},
     2},
};

class CodeEndTest : public MainTaskTest, public ::testing::WithParamInterface<CodeEndCase> {};

TEST_P(CodeEndTest, EndsTheGameWithOneLine) {
  GameFiles files = GameFiles::Assemble(GetParam().source);
  // Works for a cut of 0 as well, which leaves the file as it was. The cut must stay a multiple of
  // 4, or the loader would refuse the script before a word could run.
  files.script->resize(files.script->size() - GetParam().cut);
  HeadlessGame game(box);
  // One hundred is far above the frames that any row needs. A game that failed to stop by itself
  // would run up to it and fail the frame count below.
  GameRun run = Run(files, 100, game);

  ASSERT_TRUE(run.released);
  EXPECT_EQ(run.frames, GetParam().frames) << "QEL ends after the frame that ran off";
  EXPECT_EQ(LogUtf8(0), GetParam().errors);
  // Takes no context, so it can be asked after the game is released. It tells this end from one at
  // an `end` word, which the position alone cannot do.
  EXPECT_TRUE(AdvScriptRanOffEnd());
  EXPECT_EQ(run.last->ctx.memory.UserMemory[0], 1) << "every whole word ran";
  EXPECT_EQ(run.last->ctx.driver.initFailed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Script, CodeEndTest, ::testing::ValuesIn(kCodeEndCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainTaskTest, AMessageHeldAtTheCodesEndWaitsForItsClickFirst) {
  // A second slot next to the fixture's yield: both are in category 7, and the index tells them
  // apart.
  advtest::ScopedCommand hold{kYieldCategory, kHoldIndex, HoldHere};
  GameFiles files = GameFiles::Assemble("    mov user[r0], 1\n    call 0x00070001\n");
  HeadlessGame game(box);
  game.before = [&](GameTaskData& t, u32 frame) {
    // Frame 2 runs the mov and the call and leaves the position at 36, the end of the code. Frames
    // 3 to 5 do not move it. Taking the point away before frame 6 lets the driver go on, and only
    // then does it find that no word is left.
    if (frame == 6) AdvScriptPointPop(t.ctx);
  };
  GameRun run = Run(files, 100, game);

  ASSERT_TRUE(run.released);
  EXPECT_EQ(run.frames, 6u) << "held from frame 2 to 5; the frame after the pop ends the game";
  EXPECT_EQ(LogUtf8(0),
            std::vector<std::string>{"[36]the script ran off the end of its code (size = 36); the game ends"});
}

TEST_F(MainTaskTest, AGameThatEndsAtItsLastWordDidNotRunOff) {
  GameFiles files = GameFiles::Assemble(std::string("    mov user[r0], 1\n") + kYield + "    end\n");
  HeadlessGame game(box);
  GameRun run = Run(files, 100, game);

  ASSERT_TRUE(run.released);
  // The 12-byte header, a mov of 12, a call of 12 and an `end` of 4 make 40. The position is where
  // a script that ran off would also stand, so the end must be judged by the word that was run and
  // not by the position.
  EXPECT_EQ(run.last->ctx.run.pc, 40u) << "the position is the code's end";
  EXPECT_FALSE(AdvScriptRanOffEnd());
  EXPECT_TRUE(LogUtf8(0).empty());
}

TEST_F(MainTaskTest, ScrambledListsLoadAsTheirPlainBodies) {
  const std::string source = std::string("    mov r0, 2\n    mov user[r0], mem[r0 + table]\n") + kYield +
                             "    end\ndata table = 10, 20, 30\n";
  // The same source is assembled twice. The plain set gives the script and the other lists; the
  // scrambled output replaces just Mem.dat and Point.dat, so any difference in the run comes from
  // these two.
  GameFiles plain = GameFiles::Assemble(source);
  advasm::Output scrambledOut;
  std::vector<advasm::Diagnostic> errors;
  advasm::Options options;
  options.scramble = true;
  options.stamp = 0x12345678;
  ASSERT_TRUE(advasm::Assemble(source, "game.adv", options, scrambledOut, errors));
  // The first byte marks a scrambled list. Without this check, an option that did nothing would
  // make the test compare two plain files and pass.
  ASSERT_EQ(scrambledOut.memDat[0], '$');

  GameFiles scrambled = plain;
  scrambled.mem = std::string(scrambledOut.memDat.begin(), scrambledOut.memDat.end());
  scrambled.point = std::string(scrambledOut.pointDat.begin(), scrambledOut.pointDat.end());
  HeadlessGame game(box);
  std::string memBody;
  game.after = [&](GameTaskData& t, u32 frame) {
    // Copied right after the load, because the lists belong to the game and the release frees
    // them. Byte 0 is left out here and in the comparison, as it is the mark itself.
    if (frame == 1) memBody.assign(reinterpret_cast<const char*>(t.ctx.lists.memDat) + 1, t.ctx.lists.memSize - 1);
  };
  GameRun run = Run(scrambled, 10, game);
  ASSERT_TRUE(run.released);
  EXPECT_EQ(memBody, plain.mem->substr(1)) << "only byte 0 of the header tells the two apart";
  // r0 is 2, so the mov reads the third word of the table, 30, and puts it in user[2].
  EXPECT_EQ(run.last->ctx.memory.UserMemory[2], 30);
  EXPECT_TRUE(LogUtf8(0).empty());
}

TEST_F(MainTaskTest, TheFilesLoadFromAnArchive) {
  GameFiles files = GameFiles::Assemble(std::string("    mov r0, 3\n    mov user[r0], mem[r0]\n") + kYield +
                                        "    end\ndata 0, 0, 0, 99\n");
  // The members go to a folder beside the game's, not into it. With no loose copies in the game
  // folder, a load that ignored the archive would fail.
  advtest::Sandbox::writeReal(box.root() + "/pack/Script.src", *files.script);
  advtest::Sandbox::writeReal(box.root() + "/pack/File.dat", *files.file);
  advtest::Sandbox::writeReal(box.root() + "/pack/Text.dat", *files.text);
  advtest::Sandbox::writeReal(box.root() + "/pack/Mem.dat", *files.mem);
  advtest::Sandbox::writeReal(box.root() + "/pack/Point.dat", *files.point);
  // Something before the members, so that a member read from its archive's
  // first byte would show.
  advtest::Sandbox::writeReal(box.root() + "/pack/0-padding.bin", std::string(100, 'p'));
  const std::string command = std::string(ADV_ADVPACK_PATH) + " '" + box.game() + "/data.pac' '" + box.root() +
                              "/pack' >/dev/null 2>&1";
  // A tool that fails gives a status other than 0; the test stops here instead of blaming the
  // loader for an archive that was not made.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Names the archive in the game folder without its extension. The path has to be set before the
  // run, as the files are loaded in the first frame.
  QelSystemPathSet("data");
  HeadlessGame game(box);
  // Calls the game directly. The fixture's Run would write loose files first, and they could hide
  // a fault in reading the archive.
  GameRun run = game.Run(10);
  // The path is shared by the process, so it is cleared before the first ASSERT: a failed one
  // leaves the test at once and would pass the archive on to later tests.
  QelSystemPathClear();

  ASSERT_TRUE(run.released);
  EXPECT_EQ(run.last->ctx.driver.initFailed, 0u);
  // r0 is 3 and the data words are 0, 0, 0, 99, so a read that was off by even one word would give
  // something other than 99.
  EXPECT_EQ(run.last->ctx.memory.UserMemory[3], 99);
  EXPECT_TRUE(LogUtf8(0).empty());
}

TEST_F(MainTaskTest, AListThatDisagreesWithItsHeaderIsLoggedAndStillUsed) {
  GameFiles files = GameFiles::Assemble(std::string("    gosub L1\n    end\nL1: mov user[r0], 5\n    ret\n"));
  // The record count is the word at byte 12 of Point.dat. Only the count is changed; the one
  // record behind it stays whole.
  PatchU32(*files.point, 12, 2);  // one label, counted as two
  HeadlessGame game(box);
  GameRun run = Run(files, 10, game);

  ASSERT_TRUE(run.released);
  EXPECT_EQ(LogUtf8(0), (std::vector<std::string>{"Point.dat: the header counts 2 records, the file holds 1"}));
  // The main script gets this value only by way of the gosub to L1, so the call still works after
  // the complaint.
  EXPECT_EQ(run.last->ctx.memory.UserMemory[0], 5);
}

// ---------------------------------------------------------------- engine messages

const char kCounterGame[] =
    "loop:\n"
    "    add user[r0], 1\n"  // user[0]: main-script frames
    "    call 0x00070000\n"
    "    jmp loop\n"
    "message:\n"
    "    mov r1, 1\n"
    "    add user[r1], 1\n"  // user[1]: routine runs
    "    ret\n";

TEST_F(MainTaskTest, AMessageFrameRunsOnlyTheRoutine) {
  GameFiles files = GameFiles::Assemble(kCounterGame);
  HeadlessGame game(box);
  struct Seen {
    i32 mainRuns, routineRuns;
    u32 frameSteps;  // the animation step, which follows the actions
    float spriteX;  // where the frame's last step, the slot sync, placed the picture
  };
  std::vector<Seen> seen;
  GraphicSlot* picture = nullptr;
  game.before = [&](GameTaskData& t, u32 frame) {
    if (frame == 1) return;
    if (picture == nullptr) picture = TestPicture(t.ctx);
    picture->pos[0] = static_cast<i32>(frame);
    // The hook runs before the frame, so the message is pending when frame 4 begins. Frames 2 and
    // 3 have run the main script twice by then. The routine's position comes from the labels of
    // the assembler, so the script can be edited without counting bytes.
    if (frame == 4) {
      t.ctx.messages.target = files.labels.at("message");
      AdvMessagePost(t.ctx, 3, 77);
    }
  };
  game.after = [&](GameTaskData& t, u32) {
    const GameContext& c = t.ctx;
    // Frame 1 has no picture yet and gets -1, a place the test does not use, so the list keeps one
    // entry for each frame and index n is frame n + 1.
    seen.push_back({c.memory.UserMemory[0], c.memory.UserMemory[1], c.pending.effectPoll,
                    picture != nullptr ? SpriteX(*picture) : -1.0f});
  };
  Run(files, 5, game);

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].mainRuns, 2);
  EXPECT_EQ(seen[2].spriteX, 3.0f);
  EXPECT_EQ(seen[3].routineRuns, 1) << "frame 4 runs the routine";
  EXPECT_EQ(seen[3].mainRuns, 2) << "and not the main script";
  EXPECT_EQ(seen[3].frameSteps, seen[2].frameSteps) << "nor the rest of the frame";
  // Before frame 4 the slot was moved to 4, but the sprite still stands at 3, where frame 3 placed
  // it: the slot sync did not run.
  EXPECT_EQ(seen[3].spriteX, seen[2].spriteX);
  EXPECT_EQ(seen[4].mainRuns, 3) << "the next frame resumes where the message interrupted";
  EXPECT_EQ(seen[4].routineRuns, 1);
}

// Counted outside the test because the continuation gets nothing but the context. The test sets it
// back to 0 before it runs.
int g_continuationCalls = 0;
void Continuation(GameContext&) {
  // Takes itself off on its second call, so it is pending for just two frames. Left in place, it
  // would keep both the script and the message from running.
  if (++g_continuationCalls == 2) AdvAsyncFuncSet(nullptr);
}

// Moving the position under a pending continuation would lose the text it
// waits for: the message waits until the continuation is done.
TEST_F(MainTaskTest, APendingContinuationRunsInsteadOfTheScriptAndAMessageWaitsForIt) {
  GameFiles files = GameFiles::Assemble(kCounterGame);
  HeadlessGame game(box);
  std::vector<std::pair<i32, i32>> seen;
  g_continuationCalls = 0;
  game.before = [&](GameTaskData& t, u32 frame) {
    if (frame == 4) {
      t.ctx.messages.target = files.labels.at("message");
      // The message and the continuation are both set before frame 4, so the frame has to choose.
      // The message must stay posted through frames 4 and 5, not be dropped.
      AdvMessagePost(t.ctx, 0, 1);
      AdvAsyncFuncSet(Continuation);
    }
  };
  game.after = [&](GameTaskData& t, u32) {
    seen.emplace_back(t.ctx.memory.UserMemory[0], t.ctx.memory.UserMemory[1]);
  };
  Run(files, 7, game);

  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(g_continuationCalls, 2);
  // Each pair is the count of main-script frames, then of routine runs; entry n is frame n + 1. No
  // frame raises both numbers.
  const std::vector<std::pair<i32, i32>> expected = {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 1}, {3, 1}};
  EXPECT_EQ(seen, expected) << "frames 4 and 5: the continuation; 6: the message; 7: the script again";
}

TEST_F(MainTaskTest, TheWindowModeKeyPostsOnceInTheFrameItGoesDown) {
  GameFiles files = GameFiles::Assemble(kCounterGame);
  HeadlessGame game(box);
  // Each line is a frame and the key that is down in it. Frame 4 is missing, so the key comes up
  // there, and frame 5 counts as a new press.
  game.inputScript = "2 windowmode\n3 windowmode\n5 windowmode\n";
  std::vector<i32> routineRuns;
  u32 param = 0;
  game.before = [&](GameTaskData& t, u32 frame) {
    // The target has to be there before frame 2 handles its input, since the first press comes in
    // that very frame.
    if (frame == 2) t.ctx.messages.target = files.labels.at("message");
  };
  game.after = [&](GameTaskData& t, u32) {
    routineRuns.push_back(t.ctx.memory.UserMemory[1]);
    param = t.ctx.messages.slots[0].param;
  };
  Run(files, 8, game);

  ASSERT_EQ(routineRuns.size(), 8u);
  EXPECT_EQ(routineRuns.back(), 2) << "frames 2 and 3 are one press; frame 5 is another";
  EXPECT_EQ(param, 1u) << "windowed now: the message asks for full screen";
}

// ---------------------------------------------------------------- script driver

TEST_F(MainTaskTest, TheScriptThreadRunsBeforeTheMainScriptInEveryFrame) {
  // Both sides write through r2 and move it on by one, so TempMemory becomes a record of the
  // order: 1 for the thread, 2 for the main script. If the main script went first, the pairs would
  // read 2, 1.
  GameFiles files = GameFiles::Assemble(
      "main:\n"
      "    mov temp[r2], 2\n"
      "    add r2, 1\n"
      "    call 0x00070000\n"
      "    jmp main\n"
      "thread:\n"
      "    mov temp[r2], 1\n"
      "    add r2, 1\n"
      "    ret\n");
  HeadlessGame game(box);
  game.before = [&](GameTaskData& t, u32 frame) {
    // Set up before frame 2, the first frame that runs script words. It is done once; the thread
    // starts again at its label in each later frame without help.
    if (frame == 2) t.ctx.thread = ThreadBlock{1, 1, 0, files.labels.at("thread"), 2};
  };
  GameRun run = Run(files, 4, game);

  ASSERT_TRUE(run.released);
  const i32* temp = run.last->ctx.memory.TempMemory;
  // Frames 2 to 4 write two words each, six in all. The seventh is read to show that nobody wrote
  // once more.
  EXPECT_EQ(std::vector<i32>(temp, temp + 7), (std::vector<i32>{1, 2, 1, 2, 1, 2, 0}));
  EXPECT_EQ(run.last->ctx.thread.depth, 0u) << "each run returned";
}

TEST_F(MainTaskTest, AnExpiredButtonInputInvalidTimeIsCleared) {
  GameFiles files = GameFiles::Assemble(std::string("loop:\n") + kYield + "    jmp loop\n");
  HeadlessGame game(box);
  std::vector<u32> invalid;
  game.before = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) {
      t.ctx.buttons.invalidStart = QeltimeGetTime();
      // Frame 2 starts at about 33 ms. Frame 4 comes at about 67, when 33 ms have passed and the
      // time still counts; frame 5 comes at about 83, when 50 have passed, and clears it.
      t.ctx.buttons.invalidTime = 40;  // over in the frame 50 ms later
    }
  };
  game.after = [&](GameTaskData& t, u32) { invalid.push_back(t.ctx.buttons.invalidTime); };
  Run(files, 6, game);
  EXPECT_EQ(invalid, (std::vector<u32>{0, 40, 40, 40, 0, 0})) << "frame n starts at n x 1000 / 60 ms";
}

// ---------------------------------------------------------------- release

struct EndRoutineCase {
  // The two ways to reach the release: the script ends the game itself, or the loop stops while
  // the script is still running.
  const char* name;
  const char* tail;  // how the main script goes on after set_last_process
  int frames;
};

class EndRoutineTest : public MainTaskTest, public ::testing::WithParamInterface<EndRoutineCase> {};

TEST_P(EndRoutineTest, RunsOnceAtTheReleaseAndItsWritesStay) {
  // The routine adds to user[2] instead of setting it, so a second run would leave 2. Its write to
  // sys[1] is a separate trace that can be looked for in the saved file.
  GameFiles files = GameFiles::Assemble(std::string("    set_last_process last\n") + GetParam().tail +
                                        "last:\n"
                                        "    mov r1, 1\n"
                                        "    mov sys[r1], 77\n"
                                        "    mov r2, 2\n"
                                        "    add user[r2], 1\n"
                                        "    ret\n");
  // A graphic.dat with one record gives the release something to free, and the key makes it
  // possible to ask whether the data is still loaded.
  const std::vector<u8> graphicDat = advtest::GraphicDat({{.key = "BG01", .flags = 0x2000}});
  box.writeGameFile("graphic.dat", std::string(graphicDat.begin(), graphicDat.end()));
  HeadlessGame game(box);
  GraphicDatRecord record{};
  u32 datFound = 0;
  // Overwritten after each frame, so it keeps the answer from the last frame before the end. In
  // the AtEnd row that is the loading frame, which means the data is there from frame 1 on.
  game.after = [&](GameTaskData&, u32) { datFound = AdvGraphicDatFind("BG01", &record); };
  GameRun run = Run(files, GetParam().frames, game);

  ASSERT_TRUE(run.released);
  const GameContext& ctx = run.last->ctx;
  EXPECT_EQ(ctx.memory.SystemMemory[1], 77);
  EXPECT_EQ(ctx.memory.UserMemory[2], 1) << "once";
  // system.dat is written after the end routine: it holds the routine's write.
  const std::string dat = Sandbox::readReal(box.game() + "/save/system.dat");
  // The read below takes bytes 3766 to 3769, so the file must hold at least 3770. memcpy is used
  // because 3766 is not a multiple of 4.
  ASSERT_GE(dat.size(), 3762u + 8);
  i32 written = 0;
  std::memcpy(&written, dat.data() + 3762 + 4, 4);
  EXPECT_EQ(written, 77);
  EXPECT_TRUE(std::filesystem::exists(box.game() + "/save/access.dat"));
  EXPECT_EQ(datFound, 1u) << "the game had graphic.dat";
  // Asked after the run with the same key that was found during it, so a 0 means the data is gone
  // and not that the key was wrong.
  EXPECT_EQ(AdvGraphicDatFind("BG01", &record), 0u) << "and the release freed it";
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore);
}

// In the first row 10 is just a limit, as `end` comes in frame 2. In the second the script loops
// for good, and the limit of 5 is what brings the release.
const EndRoutineCase kEndRoutineCases[] = {
    {"AtEnd", "    end\n", 10},
    {"WhenTheFramesRunOut", "loop:\n    call 0x00070000\n    jmp loop\n", 5},
};
INSTANTIATE_TEST_SUITE_P(Release, EndRoutineTest, ::testing::ValuesIn(kEndRoutineCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- reset

struct ResetField {
  // `read` gives one number for a region, even where that region has several fields; `kept` says
  // whether a reset must leave the number as it was or bring it to 0.
  const char* name;
  std::function<i64(const GameContext&)> read;
  bool kept;
};

// Every region the reset knows, dirtied with a value that is not its reset
// value.
void Dirty(GameContext& c) {
  // Each value must differ from 0, or the zeroed rows would prove nothing. Indexes past 0 show
  // that the reset covers the arrays and not just their first word. The counts fit the entries,
  // such as stackCount 4 with stack[3] in use.
  ScriptMemory& m = c.memory;
  m.TempMemory[7] = 11;
  m.SystemMemory[7] = 12;
  m.strings[2][0] = 'x';
  m.UserMemory[7] = 13;
  m.stack[3] = 14;
  m.stackCount = 4;
  m.registers[9] = 15;
  m.locals[4] = 16;
  m.ebp = 3;
  m.esp = 5;
  m.memoryStack[1][0] = 17;
  m.memoryStackCount = 2;
  m.resultIndex = 6;
  c.run.points[0] = 100;
  c.run.pointCount = 1;
  c.run.pc = 40;
  c.run.lastProcess = 24;
  c.thread = ThreadBlock{1, 1, 1, 8, 3};
  c.messages.target = 36;
  // Posting goes through the real call, so the pending mark and slot 3 are set the way a running
  // game sets them.
  AdvMessagePost(c, 3, 9);
  c.flags.sceneSkip = 1;
  c.flags.historySkip = 1;
  c.flags.autoMode = 1;
  c.flags.skipMode = 1;
  c.flags.beginSkip.on = 1;
  c.layerPriorityBase = 5;
  c.keyCancelMask1 = 5;
  c.save.afterLoadLabel = 12;
  // This field and afterLoadLabel have reset values other than 0, namely 1 and -1. The table
  // cannot express that, so the last test checks them.
  c.save.thumbnailOn = 0;
  // The two lists of the call list each get an entry; the CallList row adds up both counts, so an
  // entry left in either one fails it.
  AdvDataEntryPush(c, kCallListDataEntry, 20, kDataEntryPlain);
  AdvDataEntryPush(c, kCallListThreadResume, 24, kDataEntryPlain);
}

// Where a row covers several fields they are joined with | or added, so the result is 0 only if
// all of them are. The check before the reset needs just one of them to be set, so a field added
// to a row must also be dirtied above.
const ResetField kResetFields[] = {
    {"TempMemory", [](const GameContext& c) { return c.memory.TempMemory[7]; }, true},
    {"SystemMemory", [](const GameContext& c) { return c.memory.SystemMemory[7]; }, true},
    {"StringRegister", [](const GameContext& c) { return c.memory.strings[2][0]; }, true},
    {"MessageRoutine", [](const GameContext& c) { return c.messages.target; }, true},
    {"Position", [](const GameContext& c) { return c.run.pc; }, true},
    {"EndRoutine", [](const GameContext& c) { return c.run.lastProcess; }, true},
    {"ResultRegister", [](const GameContext& c) { return c.memory.resultIndex; }, true},
    {"UserMemory", [](const GameContext& c) { return c.memory.UserMemory[7]; }, false},
    {"ValueStack", [](const GameContext& c) { return c.memory.stack[3]; }, false},
    {"StackCount", [](const GameContext& c) { return c.memory.stackCount; }, false},
    {"Registers", [](const GameContext& c) { return c.memory.registers[9]; }, false},
    {"Locals", [](const GameContext& c) { return c.memory.locals[4]; }, false},
    {"FrameWords", [](const GameContext& c) { return c.memory.ebp | c.memory.esp; }, false},
    {"MemoryStack", [](const GameContext& c) { return c.memory.memoryStack[1][0] | c.memory.memoryStackCount; }, false},
    {"ScriptPoints", [](const GameContext& c) { return c.run.points[0] | c.run.pointCount; }, false},
    {"CallList", [](const GameContext& c) { return QelListGetDataCount(c.callList, kCallListDataEntry) +
                                                   QelListGetDataCount(c.callList, kCallListThreadResume); },
     false},
    {"Thread", [](const GameContext& c) { return c.thread.exists | c.thread.enabled | c.thread.depth |
                                                 c.thread.target | c.thread.label; },
     false},
    {"MessagePending", [](const GameContext& c) { return c.messages.pending; }, false},
    {"MessageSlots", [](const GameContext& c) { return c.messages.slots[3].posted | c.messages.slots[3].param; },
     false},
    {"SkipAndAutoFlags", [](const GameContext& c) { return c.flags.sceneSkip | c.flags.historySkip |
                                                           c.flags.autoMode | c.flags.skipMode |
                                                           c.flags.beginSkip.on; },
     false},
    {"LayerBaseAndCancelMask", [](const GameContext& c) { return c.layerPriorityBase | c.keyCancelMask1; }, false},
};

class ResetTest : public ::testing::TestWithParam<ResetField> {};

TEST_P(ResetTest, KeepsOrZeroesItsRegion) {
  auto task = std::make_unique<GameTaskData>();
  GameContext& c = task->ctx;
  // The list has to exist before Dirty, which pushes entries into it. There is no frame loop here
  // to create it: the reset is called on a bare context.
  c.callList = QelListCreate();
  Dirty(c);
  const i64 before = GetParam().read(c);
  // Guards the table against Dirty: a field that was 0 from the start would pass as zeroed even if
  // the reset did not touch it.
  ASSERT_NE(before, 0) << "the fixture dirties this field";
  AdvScriptReset(c);
  if (GetParam().kept) {
    EXPECT_EQ(GetParam().read(c), before);
  } else {
    EXPECT_EQ(GetParam().read(c), 0);
  }
  AdvCallListClear(c);
  QelListRelease(c.callList);
}

INSTANTIATE_TEST_SUITE_P(AdvScriptReset, ResetTest, ::testing::ValuesIn(kResetFields),
                         [](const auto& p) { return std::string(p.param.name); });

// A plain test beside the table-driven ones. Those run under the prefix AdvScriptReset/, so the
// shared name does not clash.
TEST(ResetTest, SetsTheSaveStateOfANewGame) {
  auto task = std::make_unique<GameTaskData>();
  GameContext& c = task->ctx;
  c.callList = QelListCreate();
  Dirty(c);
  AdvScriptReset(c);
  EXPECT_EQ(c.save.afterLoadLabel, -1);
  EXPECT_EQ(c.save.thumbnailOn, 1u);
  QelListRelease(c.callList);
}

}  // namespace
