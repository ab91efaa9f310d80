// The snapshot stream: its layout, a round trip of the interpreter's state,
// overflow, resume, and the refusal of damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/interpreter.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "game/script_reset.h"
#include "graphics/actions.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "save/snapshot.h"
#include "support/script_builder.h"
#include "text/text_window.h"

namespace {

using advtest::Imm;
using advtest::LoadedScript;
using advtest::LogCount;
using advtest::Reg;
using advtest::ScopedCommand;
using advtest::ScriptBuilder;
using advtest::User;

constexpr u32 kCmdSetSavePoint = 54;
constexpr u32 kYield = 1;

// Sets the yield flag, so that the script stops for this frame right after its save point.
u32 Yield(GameContext& ctx) {
  ctx.run.yield = 1;
  return 1;
}

// Offsets of the body blocks from the end of the thumbnail, for a game with
// no layers shown and no text window.  UserMemory comes first, at 0.
constexpr u32 kMemStack = 4096, kStrings = 36868, kPriority = 69624, kSavePointWords = 69632,
              kHistoryWords = 69640, kStackCount = 69648, kStack = 69652, kFrame = 69908, kLocals = 69916,
              kPlayer = 71964, kButtons = 72004, kSelect = 72020, kThread = 72048, kLayers = 72068,
              kEffects = 72452, kRaster = 72456, kBgm = 72460, kSe = 72644, kBgv = 74040, kBacklog = 75416,
              kTextWindow = 138396, kActions = 138400, kCallList = 138596;

// Lists the return positions from index 0, the innermost call first: after gosubs to a, b and c
// the result is c, b, a. Types are appended to the caller's vector without clearing it.
std::vector<u32> ReturnPcs(GameContext& c, std::vector<u32>* types = nullptr) {
  std::vector<u32> out;
  const u32 n = QelListGetDataCount(c.callList, kCallListDataEntry);
  for (u32 i = 0; i < n; ++i) {
    const auto* e = static_cast<const DataEntry*>(QelListGetData(c.callList, kCallListDataEntry, i));
    out.push_back(e->pc);
    if (types != nullptr) types->push_back(e->type);
  }
  return out;
}

// Overwrites four bytes in place, low byte first, without a range check, so `at + 3` must lie
// inside the vector.
void PutU32(std::vector<u8>& b, u32 at, u32 v) {
  for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
u32 GetU32(const std::vector<u8>& b, u32 at) {
  // Each byte is widened to u32 before its shift. Otherwise it would be promoted to int, and a top
  // byte of 0x80 or more would reach the sign bit.
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// A script three gosubs deep that takes a snapshot at its save point.
class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest() {
    // Register 0 serves as the index for User(0), so 1234 lands in UserMemory[5], the word the
    // tests look at later.
    b.Mov(Reg(0), Imm(5)).Mov(User(0), Imm(1234));
    for (i32 v = 11; v <= 15; ++v) b.Push(Imm(v));
    // Each gosub jumps to the word right after itself, so its return position equals its own
    // label. No Ret runs before the save point, which leaves three returns open when the snapshot
    // is taken.
    b.Gosub("a").Label("a").Gosub("b").Label("b").Gosub("c").Label("c");
    b.Call(18, kCmdSetSavePoint);
    // The position behind the save point call is where a loaded script goes on, and so the resume
    // pc expected in the stream.
    resumeAt = b.Here();
    b.Call(18, kYield).Nop().Label("after").Nop().Ret();
    script = std::make_unique<LoadedScript>(b.Build());
    // The save point text is a global, so text left by an earlier test would otherwise show up in
    // this one.
    std::memset(g_savePointText, 0, sizeof g_savePointText);
    qel::LogClear();
  }

  GameContext& c() { return script->ctx(); }

  // Fills what the script does not reach, then runs to the save point.
  void RunToSnapshot() {
    GameContext& g = c();
    ScriptMemory& m = g.memory;
    SaveState& s = g.save;
    // The context owns its thumbnail, so the old block is freed before a new one takes its place.
    // The new size is 4 x 3 pixels of 4 bytes, 48 in all.
    QelMemoryFree(s.thumbnail);
    s.thumbnailWidth = 4;
    s.thumbnailHeight = 3;
    s.thumbnailSize = 48;
    s.thumbnail = static_cast<u8*>(QelMemoryAlloc(48, 1));
    s.thumbnailOn = 0;
    for (u32 f = 0; f < 3; ++f) {
      // Each pushed frame gets its own values, such as 2005 for word 5 of frame 2, so swapped or
      // shifted frames would fail the comparison.
      for (u32 w = 0; w < kMemoryFrameWords; ++w) m.TempMemory[w] = static_cast<i32>(f * 1000 + w);
      AdvMemoryStackPush(m);
    }
    m.ringIndex = 7;
    std::strcpy(m.strings[3], "register three");
    m.ebp = 40;
    m.esp = 60;
    for (u32 i = 0; i < kLocalWords; ++i) m.locals[i] = static_cast<i32>(i * 3 + 1);
    g.layerPriorityBase = -20;
    g.keyCancelMask1 = 0x30;
    // These two words go into the stream, but a load puts them into flags.loadWords instead of
    // back here.
    m.SystemMemory[509] = 0x77;
    m.SystemMemory[511] = 0x99;
    std::strcpy(g.playerName.name, "Taro");
    g.playerName.length = 4;
    g.playerName.changed = 1;
    // The third value is the depth, the fourth the routine's position and the fifth its label. The
    // damage table reaches the first two of these at kThread + 8 and kThread + 12.
    g.thread = ThreadBlock{1, 1, 0, 0x40, 7};
    std::strcpy(g_savePointText, "saved here");
    g.save.title = 0x1234;
    g.history.count = 2;
    std::strcpy(g.history.entries[1].text, "an earlier line");
    g.history.entries[1].point = 0x30;
    // The snapshot is taken inside this frame, so everything it should contain has to be set
    // before this call.
    script->Frame();
    ASSERT_EQ(g.save.snapshotValid, 1u);
    ASSERT_EQ(g.save.resumePc, resumeAt);
  }

  // Returns a copy, which stays intact when ReadBytes later overwrites the save buffer.
  std::vector<u8> Stream() { return {c().save.saveBuffer, c().save.saveBuffer + c().save.snapshotLength}; }
  // The block offsets count from here. With the 48-byte thumbnail this is 4132 + 48 = 4180. It
  // follows the current thumbnail size, so a test must take it while that still matches the
  // stream.
  u32 Body() const { return kSaveHeaderBytes + script->ctx().save.thumbnailSize; }

  // Puts bytes into the save buffer as a file reader would and reads them.
  bool ReadBytes(const std::vector<u8>& bytes) {
    SaveState& s = c().save;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. Bytes of an earlier, longer stream stay in the buffer behind the new ones, so only
    // `size` tells the reader where the input ends.
    if (!bytes.empty()) std::memcpy(s.saveBuffer, bytes.data(), bytes.size());
    s.size = static_cast<u32>(bytes.size());
    s.position = 0;
    return AdvSnapshotRead(c());
  }

  ScriptBuilder b;
  u32 resumeAt = 0;
  std::unique_ptr<LoadedScript> script;
  // This initializer runs before the constructor body, so the command is registered by the time
  // the script is built and loaded.
  ScopedCommand yield{18, kYield, Yield};
};

TEST_F(SnapshotTest, TheHeaderBytesAreExact) {
  GameContext& g = c();
  SaveState& s = g.save;
  QelMemoryFree(s.thumbnail);
  s.thumbnailWidth = 4;
  s.thumbnailHeight = 3;
  s.thumbnailSize = 48;
  s.thumbnail = static_cast<u8*>(QelMemoryAlloc(48, 1));
  for (u32 i = 0; i < 48; ++i) s.thumbnail[i] = static_cast<u8>(0xA0 + i);
  s.thumbnailOn = 0;
  s.title = 0x1234;
  std::strcpy(g_savePointText, "abc");
  // The script hasn't run in this test, so the resume position is set by hand.
  s.resumePc = 0x40;
  s.afterLoadLabel = -1;
  g.memory.UserMemory[0] = 0x01020304;
  s.position = 0;
  AdvSnapshotWrite(g);

  // Starting from zeros also checks the bytes not set below, such as the rest of the text field
  // behind "abc".
  std::vector<u8> want(4180, 0);
  PutU32(want, 4, 0x1234);
  std::memcpy(&want[8], "abc", 3);
  PutU32(want, 4108, 0x40);
  // The after-load label of -1 is stored as its two's complement bits.
  PutU32(want, 4112, 0xFFFFFFFFu);
  PutU32(want, 4116, 4);
  PutU32(want, 4120, 3);
  PutU32(want, 4124, 48);
  for (u32 i = 0; i < 48; ++i) want[4132 + i] = static_cast<u8>(0xA0 + i);
  const std::vector<u8> got = Stream();
  // The checks below read up to byte 4183, so a shorter stream has to stop the test here.
  ASSERT_GE(got.size(), 4184u);
  EXPECT_EQ(std::vector<u8>(got.begin(), got.begin() + 4180), want);
  EXPECT_EQ(GetU32(got, 4180), 0x01020304u) << "UserMemory starts right after the pixels";
  // The last four bytes are the call list's count, which is zero here: 4180 + 138596 + 4 = 142780
  // bytes.
  EXPECT_EQ(got.size(), 4180u + kCallList + 4) << "the body of a game with nothing shown and no returns";
  EXPECT_EQ(GetU32(got, 4180 + kRaster), 0xFFFFFFFFu) << "the raster block is just its end mark";
}

TEST_F(SnapshotTest, TheInterpreterStateComesBack) {
  RunToSnapshot();
  GameContext& g = c();
  const ScriptMemory saved = g.memory;
  std::vector<u32> savedTypes;
  const std::vector<u32> savedPcs = ReturnPcs(g, &savedTypes);
  ASSERT_EQ(savedPcs, (std::vector<u32>{script->label("c"), script->label("b"), script->label("a")}));
  const u32 length = g.save.snapshotLength;
  // The call list is a count and three return positions of four bytes each. The entry types aren't
  // stored, and come back as 0.
  EXPECT_EQ(length, Body() + kCallList + 4 + 12);

  g.memory.TempMemory[100] = 42;
  // Cleared after the snapshot, so a load that wrote 0x77 back into system memory would be
  // noticed.
  g.memory.SystemMemory[509] = 0;
  // The reset leaves the bytes in the save buffer, so the stream can still be read afterwards.
  // Register 3 is changed only after it, which shows that the load itself doesn't touch registers.
  AdvScriptReset(g);
  g.memory.registers[3] = 77;
  g.save.size = length;
  g.save.position = 0;
  ASSERT_TRUE(AdvSnapshotRead(g));
  const ScriptMemory& m = g.memory;
  EXPECT_EQ(std::memcmp(m.UserMemory, saved.UserMemory, sizeof m.UserMemory), 0);
  EXPECT_EQ(m.UserMemory[5], 1234);
  EXPECT_EQ(m.memoryStackCount, 3u);
  EXPECT_EQ(std::memcmp(m.memoryStack, saved.memoryStack, sizeof m.memoryStack), 0);
  EXPECT_EQ(m.ringIndex, 7u);
  EXPECT_STREQ(m.strings[3], "register three");
  EXPECT_EQ(m.stackCount, 5u);
  EXPECT_EQ(std::memcmp(m.stack, saved.stack, sizeof m.stack), 0);
  EXPECT_EQ(m.stack[4], 15);
  EXPECT_EQ(m.ebp, 40);
  EXPECT_EQ(m.esp, 60);
  EXPECT_EQ(std::memcmp(m.locals, saved.locals, sizeof m.locals), 0);
  EXPECT_EQ(g.layerPriorityBase, -20);
  EXPECT_EQ(g.keyCancelMask1, 0x30u);
  EXPECT_EQ(g.flags.loadWords[0], 0x77u) << "the history-file words are kept aside";
  EXPECT_EQ(g.flags.loadWords[1], 0x99u);
  EXPECT_EQ(m.SystemMemory[509], 0) << "not written to system memory";
  EXPECT_STREQ(g.playerName.name, "Taro");
  EXPECT_EQ(g.playerName.length, 4u);
  EXPECT_EQ(g.thread.target, 0x40u);
  EXPECT_EQ(g.thread.label, 7u);
  EXPECT_STREQ(g_savePointText, "saved here");
  EXPECT_EQ(g.save.title, 0x1234u);
  EXPECT_EQ(g.history.count, 2) << "the backlog block is read where it stands";
  EXPECT_STREQ(g.history.entries[1].text, "an earlier line");
  EXPECT_EQ(g.history.entries[1].point, 0x30u);
  std::vector<u32> types;
  EXPECT_EQ(ReturnPcs(g, &types), savedPcs) << "the same nesting";
  EXPECT_EQ(types, (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(g.run.pc, resumeAt);
  // The position ends exactly at the length, so every block was read at its full size.
  EXPECT_EQ(g.save.position, length);
  EXPECT_EQ(m.registers[3], 77) << "registers are the reset's, not the stream's";
  EXPECT_EQ(m.TempMemory[100], 42) << "TempMemory keeps its values";
  EXPECT_EQ(LogCount(0, "load error"), 0);
}

TEST_F(SnapshotTest, DamagedStreamsAreRefusedAndChangeNothing) {
  RunToSnapshot();
  const std::vector<u8> good = Stream();
  const u32 B = Body();
  struct Case {
    const char* name;
    u32 at;
    u32 value;
  };
  // Each case replaces one word of a good stream, with many values chosen just past a limit. The
  // value stack block spans 256 bytes, or 64 words, so 65 is one too many. Width 9 would need 9 x
  // 3 x 4 = 108 pixel bytes against the 48 declared. Thread position 0x42 is two bytes past the
  // good 0x40.
  const Case cases[] = {
      {"thumbnail bytes 0x7FFFFFFF", 4124, 0x7FFFFFFFu},
      {"thumbnail width lies", 4116, 9},
      {"resume pc past the code", 4108, 0x00FFFFF0u},
      {"resume pc not on a word", 4108, resumeAt + 1},
      {"resume pc before the code", 4108, 4},
      {"after-load routine past the code", 4112, 0x00FFFFF0u},
      {"memory-stack depth 40", B + kMemStack, 40},
      {"string ring index 16", B + kStrings, 16},
      {"value-stack count 65", B + kStackCount, 65},
      {"esp 9999", B + kFrame + 4, 9999},
      {"player-name length 33", B + kPlayer + 32, 33},
      {"buttons the game cannot hold", B + kButtons, 1},
      {"screen effects the game cannot hold", B + kEffects, 1},
      {"raster records without an end", B + kRaster, 2},
      {"backlog count 129", B + kBacklog, 129},
      {"active action slot 16", B + kActions, 16},
      {"action slot 0 running without a mode", B + kActions + 132, 1},
      {"thread depth 2", B + kThread + 8, 2},
      {"thread depth 0xFFFFFFFF", B + kThread + 8, 0xFFFFFFFFu},
      {"thread routine past the code", B + kThread + 12, 0x00FFFFF0u},
      {"thread routine not on a word", B + kThread + 12, 0x42},
      {"call-list count 10^9", B + kCallList, 1000000000u},
      {"return position past the code", B + kCallList + 4, 0x00FFFFF0u},
  };
  // Validation alone and a real read must both refuse the bytes, with one log line each. The
  // marker values set first differ from those in the stream, so a block applied before the error
  // was found would show.
  auto expectRefused = [&](const std::vector<u8>& bytes) {
    GameContext& g = c();
    g.memory.UserMemory[0] = 0x5EED;
    g.memory.stackCount = 2;
    g.run.pc = 0x1C;
    qel::LogClear();
    EXPECT_FALSE(AdvSnapshotValidate(g, bytes));
    EXPECT_EQ(LogCount(0, "load error"), 1);
    qel::LogClear();
    EXPECT_FALSE(ReadBytes(bytes));
    EXPECT_EQ(LogCount(0, "load error"), 1);
    EXPECT_EQ(g.memory.UserMemory[0], 0x5EED) << "nothing applied";
    EXPECT_EQ(g.memory.stackCount, 2u);
    EXPECT_EQ(g.run.pc, 0x1Cu);
    EXPECT_EQ(ReturnPcs(g).size(), 3u);
    // ReadBytes has replaced the buffer's content by now, but the length of the last snapshot
    // changes only with a new snapshot.
    EXPECT_EQ(g.save.snapshotLength, good.size()) << "the last snapshot's length is kept";
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<u8> bad = good;
    PutU32(bad, k.at, k.value);
    expectRefused(bad);
  }
  // These cuts leave nothing, part of the first word, a header one byte short, pixels one byte
  // short, no body at all, and a call list lacking its last byte or its last return.
  std::vector<u32> cuts = {0, 3, 4131, B - 1, B, static_cast<u32>(good.size()) - 1, static_cast<u32>(good.size()) - 4};
  for (u32 block : {kMemStack, kStrings, kPriority, kSavePointWords, kHistoryWords, kStackCount, kStack, kFrame,
                    kLocals, kPlayer, kButtons, kSelect, kThread, kLayers, kEffects, kRaster, kBgm, kSe, kBgv,
                    kBacklog, kTextWindow, kActions, kCallList}) {
    // One cut falls on the block's start, where the block is wholly absent, and one two bytes in,
    // which splits its first word.
    cuts.push_back(B + block);
    cuts.push_back(B + block + 2);
  }
  for (u32 cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    expectRefused(std::vector<u8>(good.begin(), good.begin() + cut));
  }
  {
    // The stream must end exactly where its last block does, so surplus bytes are refused as well.
    SCOPED_TRACE("a byte after the end");
    std::vector<u8> longer = good;
    longer.push_back(0);
    expectRefused(longer);
  }
  {
    // Run last, this shows that the refusals came from the damage and not from the state the
    // earlier attempts left behind.
    SCOPED_TRACE("the untouched stream reads");
    EXPECT_TRUE(AdvSnapshotValidate(c(), good));
    EXPECT_TRUE(ReadBytes(good));
  }
}

TEST_F(SnapshotTest, ARunningActionSlotIsKeptAtItsPlaceAndADamagedOneRefused) {
  GameContext& g = c();
  // The slot is set up and started before the script runs, because the snapshot taken in that
  // frame has to find it running.
  ActionSlot& slot = g.actions.slots[2];
  slot.lines[4].count = 1;
  slot.lines[4].steps[0].word[kActionStepKind] = 3;  // a wait: no kind function runs
  slot.lines[4].steps[0].word[kActionStepDuration] = 700;
  slot.mode = 3;
  slot.durationOrLoops = 5;
  AdvActionSlotStart(g, 2);
  g.actions.activeSlot = 2;
  RunToSnapshot();
  const std::vector<u8> good = Stream();
  // An idle action block has 196 bytes: 132 and one flag word for each of 16 slots. The running
  // slot adds 24 + 4 + 8648 + 4 = 8680, and the call list moves back by as much.
  const u32 block = 196 + 24 + 4 + 8648 + 4;
  ASSERT_EQ(good.size(), Body() + kCallList + (block - 196) + 4 + 12) << "the call list follows the longer block";
  EXPECT_EQ(GetU32(good, Body() + kActions), 2u);
  AdvScriptReset(g);
  // Makes sure that the reset stopped the slot, so that the running state checked below comes from
  // the stream.
  ASSERT_EQ(g.actions.slots[2].active, 0u);
  ASSERT_TRUE(ReadBytes(good));
  EXPECT_EQ(g.actions.activeSlot, 2u);
  EXPECT_EQ(g.actions.slots[2].active, 1u);
  EXPECT_EQ(g.actions.slots[2].mode, 3u);
  EXPECT_EQ(g.actions.slots[2].durationOrLoops, 5u);
  EXPECT_EQ(g.actions.slots[2].lines[4].count, 1u);
  EXPECT_EQ(g.actions.slots[2].lines[4].steps[0].word[kActionStepDuration], 700u);
  EXPECT_EQ(ReturnPcs(g).size(), 3u) << "and the call list after it";

  std::vector<u8> bad = good;
  // A slot's data follows its own flag directly. Past the first 132 bytes come the flags of slots
  // 0 and 1, slot 2's flag, and then 24 + 4 + 8 bytes before the words of its first step.
  const u32 kindAt = Body() + kActions + 132 + 2 * 4 + 4 + 24 + 4 + 8 + 4 * kActionStepKind;
  // Checks the computed offset first. If the layout moved, the damage would hit another word and
  // the refusal would prove nothing about the kind.
  ASSERT_EQ(GetU32(bad, kindAt), 3u);
  PutU32(bad, kindAt, 28);
  // Slot 9 occurs neither in the stream nor in the state just loaded, so it reveals whether the
  // refused read changed anything.
  g.actions.activeSlot = 9;
  qel::LogClear();
  EXPECT_FALSE(AdvSnapshotValidate(g, bad));
  EXPECT_FALSE(ReadBytes(bad));
  EXPECT_EQ(g.actions.activeSlot, 9u) << "nothing applied";
}

TEST_F(SnapshotTest, EightRasterRecordsReadBackWithEveryLaterBlockInPlace) {
  RunToSnapshot();
  std::vector<u8> bytes = Stream();
  const u32 at = Body() + kRaster;
  // Four records of a running effect (with and without parameters), four of
  // another state, inserted before the end mark.
  std::vector<u8> records;
  auto word = [&](u32 v) {
    for (u32 i = 0; i < 4; ++i) records.push_back(static_cast<u8>(v >> (8 * i)));
  };
  // Records differ in length: those with 0 as their third word carry three parameters and take six
  // words, the others take three. A reader that misjudges one would lose its place in the blocks
  // behind it.
  for (u32 i = 0; i < 4; ++i) {
    word(1);
    word(i);
    word(i % 2);
    if (i % 2 == 0) {
      word(10);
      word(20);
      word(30);
    }
  }
  // A record in state 3 is a single word. All eight records make 18 + 4 = 22 words, so the blocks
  // behind them move by 88 bytes.
  for (u32 i = 0; i < 4; ++i) word(3);
  bytes.insert(bytes.begin() + at, records.begin(), records.end());
  const u32 savedUser = c().memory.UserMemory[5];
  AdvScriptReset(c());
  ASSERT_TRUE(ReadBytes(bytes));
  EXPECT_EQ(c().memory.UserMemory[5], static_cast<i32>(savedUser));
  EXPECT_EQ(ReturnPcs(c()).size(), 3u) << "the call list after them is in place";
  EXPECT_EQ(c().run.pc, resumeAt);

  std::vector<u8> nine = bytes;
  // Another one-word record in front makes nine. The stream is otherwise well formed, so only the
  // limit can refuse it.
  nine.insert(nine.begin() + at, {3, 0, 0, 0});
  EXPECT_FALSE(AdvSnapshotValidate(c(), nine)) << "at most eight records";
}

TEST_F(SnapshotTest, TextsWithoutTheirEndAreEndedAndAnotherThumbnailSizeIsTaken) {
  RunToSnapshot();
  std::vector<u8> bytes = Stream();
  // Both text fields are filled to their last byte, leaving no terminator in the stream.
  std::memset(&bytes[8], 'A', kSaveHeaderTextSize);
  std::memset(&bytes[Body() + kPlayer], 'N', kPlayerNameBytes);
  // The same stream with a 2 x 1 thumbnail.
  const u32 n = c().save.thumbnailSize;
  std::vector<u8> other(bytes.begin(), bytes.begin() + kSaveHeaderBytes);
  // Width, height and byte count have to agree, here 2 x 1 x 4 = 8. The body is then copied from
  // behind the old pixels, so its blocks start 40 bytes earlier than before.
  PutU32(other, 4116, 2);
  PutU32(other, 4120, 1);
  PutU32(other, 4124, 8);
  for (u8 v : {1, 2, 3, 4, 5, 6, 7, 8}) other.push_back(v);
  other.insert(other.end(), bytes.begin() + kSaveHeaderBytes + n, bytes.end());
  AdvScriptReset(c());
  ASSERT_TRUE(ReadBytes(other));
  EXPECT_EQ(g_savePointText[kSaveHeaderTextSize - 1], '\0');
  // The two texts are ended differently: the save point text gives up its last character for the
  // terminator, while the name keeps all its bytes and is ended behind them.
  EXPECT_EQ(g_savePointText[kSaveHeaderTextSize - 2], 'A');
  EXPECT_EQ(std::strlen(c().playerName.name), kPlayerNameBytes);
  EXPECT_EQ(c().save.thumbnailSize, 8u);
  EXPECT_EQ(c().save.thumbnailWidth, 2u);
  EXPECT_EQ(c().save.thumbnail[7], 8);
}

TEST_F(SnapshotTest, AnOverflowedSnapshotIsNotValid) {
  RunToSnapshot();
  GameContext& g = c();
  SaveState& s = g.save;
  // Pixels that leave room for the header and UserMemory but not the rest.
  QelMemoryFree(s.thumbnail);
  // The pixels take 2073600 of the 2097152 bytes. Behind the header and the 4096 bytes of
  // UserMemory 15324 remain, too few for the memory stack block of 32772.
  s.thumbnailWidth = 720;
  s.thumbnailHeight = 720;
  s.thumbnailSize = 720 * 720 * 4;
  s.thumbnail = static_cast<u8*>(QelMemoryAlloc(s.thumbnailSize, 1));
  s.thumbnailOn = 0;
  qel::LogClear();
  s.position = 0;
  AdvSnapshotWrite(g);
  EXPECT_GE(LogCount(0, "save buffer over"), 1);
  EXPECT_EQ(s.snapshotValid, 0u);
  EXPECT_EQ(s.overflow, 1u);
  EXPECT_LE(s.position, kSaveBufferSize);
  EXPECT_FALSE(AdvSnapshotValidate(g, {s.saveBuffer, s.position})) << "the stream is misaligned";
  g.memory.UserMemory[5] = 9;
  // Resume goes by the valid flag, so after an overflow it returns without touching the state.
  EXPECT_FALSE(AdvSnapshotResume(g));
  EXPECT_EQ(g.memory.UserMemory[5], 9);

  // Once the pixels fit again, the next snapshot is whole and valid.
  QelMemoryFree(s.thumbnail);
  s.thumbnailWidth = s.thumbnailHeight = 0;
  s.thumbnailSize = 0;
  s.thumbnail = static_cast<u8*>(QelMemoryAlloc(1, 1));
  // Writing starts at the current position, so it's set back to 0. The overflow mark needs no
  // clearing by the caller, as a snapshot that fits resets it.
  s.position = 0;
  AdvSnapshotWrite(g);
  EXPECT_EQ(s.snapshotValid, 1u);
  EXPECT_EQ(s.overflow, 0u);
}

TEST_F(SnapshotTest, ResumeReturnsToTheLastSnapshot) {
  RunToSnapshot();
  GameContext& g = c();
  g.memory.UserMemory[5] = 1;
  g.save.position = 3;  // a file read moved it; the snapshot's own length is kept
  // Cleared so that the 1 expected below can come only from the resume.
  g.run.yield = 0;
  ASSERT_TRUE(AdvSnapshotResume(g));
  EXPECT_EQ(g.memory.UserMemory[5], 1234);
  EXPECT_EQ(g.run.pc, resumeAt);
  EXPECT_EQ(g.run.yield, 1u) << "no after-load routine: the script goes on next frame";
  EXPECT_EQ(g.buttons.invalidTime, 100u);
  EXPECT_EQ(g.save.snapshotValid, 1u);
  EXPECT_EQ(ReturnPcs(g).size(), 3u);
}

TEST_F(SnapshotTest, ResumeRunsTheAfterLoadRoutineFirst) {
  // The label is stored relative to kScriptBase, while label() includes the base. It's set before
  // the run because the snapshot has to carry it.
  c().save.afterLoadLabel = static_cast<i32>(script->label("after") - kScriptBase);
  RunToSnapshot();
  GameContext& g = c();
  ASSERT_TRUE(AdvSnapshotResume(g));
  EXPECT_EQ(g.run.pc, script->label("after"));
  const std::vector<u32> pcs = ReturnPcs(g);
  // The resume puts one more return in front of the three saved ones. When the routine reaches its
  // Ret, the script therefore continues at the save point with its old nesting intact.
  ASSERT_EQ(pcs.size(), 4u);
  EXPECT_EQ(pcs.front(), resumeAt) << "the routine returns to the resume position";
}

TEST_F(SnapshotTest, ResumeWithoutAValidSnapshotIsRefused) {
  RunToSnapshot();
  GameContext& g = c();
  // The stream's bytes are still in the buffer and would read well, so the refusal rests on the
  // cleared valid flag alone.
  AdvScriptReset(g);  // the snapshot is no longer valid
  g.memory.UserMemory[5] = 8;
  g.run.pc = 0x1C;
  qel::LogClear();
  EXPECT_FALSE(AdvSnapshotResume(g));
  EXPECT_EQ(g.memory.UserMemory[5], 8);
  EXPECT_EQ(g.run.pc, 0x1Cu);
  EXPECT_EQ(LogCount(0, "no valid snapshot"), 1);
}

}  // namespace
