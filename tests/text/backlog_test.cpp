// The backlog ring: the steps that make a line, its save block, and the
// lines the text commands leave in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/save_buffer.h"
#include "platform/qel/qel_debug.h"
#include "support/headless_game.h"
#include "text/backlog.h"
#include "text/text_window.h"

namespace {

std::unique_ptr<GameContext> NewContext() { return std::make_unique<GameContext>(); }

// Reads a fixed-size field up to its first NUL, or whole when it holds none, so a missing
// terminator shows as a wrong string and not as a read past the field.
std::string Field(const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); }

// Entry i made as the text commands make it, with point i + 1.
void AddLine(GameContext& ctx, u32 i) {
  // Kind 4 moves the ring down and leaves entry 0 blank, kinds 1 to 3 copy name, text and voice
  // into that entry, and kind 5 closes it. The order matters: a copy made before the shift would
  // land in the previous line.
  AdvHistoryAdd(ctx, nullptr, 4);
  const std::string s = std::to_string(i);
  AdvHistoryAdd(ctx, ("name" + s).c_str(), 1);
  AdvHistoryAdd(ctx, ("text" + s).c_str(), 2);
  AdvHistoryAdd(ctx, ("vo" + s).c_str(), 3);
  ctx.curPc = i + 1;
  AdvHistoryAdd(ctx, nullptr, 5);
}

TEST(BacklogAdd, CopiesAreCutToTheFieldWithoutADanglingLeadByte) {
  struct Case {
    const char* what;
    u32 kind;
    std::string input;
    std::string expected;
  };
  // The runs of 'a' place a two-byte character around the end of the field. A name keeps at most
  // 63 bytes: 61 + 2 fits exactly, while 62 + 2 would leave the lead byte alone at index 62, so
  // the copy drops it. In a text of at most 383 bytes the same happens at index 382.
  const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a'), a382(382, 'a'), a383(383, 'a');
  const Case cases[] = {
      {"name", 1, "Alice", "Alice"},
      {"name of 64 cut to 63", 1, std::string(64, 'n'), std::string(63, 'n')},
      {"name pair that fits", 1, a61 + "\x82\xA0" "b", a61 + "\x82\xA0"},
      {"name pair across the cut", 1, a62 + "\x82\xA0", a62},
      {"lead before a non-trail ends the text there", 1, "ab\x82\x20" "cd", "ab"},
      {"a trail-range byte after a pair is a new lead", 1, "\x81\x81\x81\x40x", "\x81\x81\x81\x40x"},
      {"text of 384 cut to 383", 2, std::string(400, 't'), std::string(383, 't')},
      {"text lead byte left dangling at 382", 2, a382 + "\x88\x9F" "zz", a382},
      {"text of 383 whole", 2, a383, a383},
      {"voice of 32 cut to 31", 3, std::string(32, 'v'), std::string(31, 'v')},
      {"empty voice", 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = NewContext();
    // No kind 4 comes first: the copies write to entry 0 as it stands.
    HistoryEntry& e = ctx->history.entries[0];
    // Earlier bytes in the field: the copy must end with its own NUL.
    std::memset(&e, 'x', offsetof(HistoryEntry, point));
    AdvHistoryAdd(*ctx, c.input.c_str(), c.kind);
    const char* field = c.kind == 1 ? e.name : c.kind == 2 ? e.text : e.voice;
    const std::size_t size = c.kind == 1 ? sizeof e.name : c.kind == 2 ? sizeof e.text : sizeof e.voice;
    // Guards the index below: the NUL has to lie inside the field.
    ASSERT_LT(c.expected.size(), size);
    EXPECT_EQ(std::string(field, c.expected.size()), c.expected);
    EXPECT_EQ(field[c.expected.size()], '\0');
    EXPECT_EQ(ctx->history.count, 0) << "a copy adds no line";
  }
}

// A null name is stored as the bytes 00 81 00. It reads as an empty string, and the second byte
// carries the mark. Alice goes in first, so the 'i' left at index 2 would show if the closing NUL
// were not written.
TEST(BacklogAdd, ANameOfNullMarksALineWithoutSpeaker) {
  auto ctx = NewContext();
  AdvHistoryAdd(*ctx, "Alice", 1);
  AdvHistoryAdd(*ctx, nullptr, 1);
  const HistoryEntry& e = ctx->history.entries[0];
  EXPECT_EQ(static_cast<u8>(e.name[0]), 0x00);
  EXPECT_EQ(static_cast<u8>(e.name[1]), 0x81);
  EXPECT_EQ(e.name[2], '\0');
}

TEST(BacklogAdd, CommitShiftsTheRingDropsTheOldestAndTakesTheFaceSwitch) {
  auto ctx = NewContext();
  // The entries get different points and texts, so a shift by the wrong distance or in the wrong
  // direction shows. After it entry 1 holds point 1000 and entry 127 holds 1126; 1127 is gone.
  for (u32 i = 0; i < kHistoryEntries; ++i) {
    ctx->history.entries[i].point = 1000 + i;
    std::snprintf(ctx->history.entries[i].text, kHistoryTextSize, "line %u", i);
  }
  ctx->history.count = 128;
  ctx->flags.backlogRows[1] = 1;  // face on
  AdvHistoryAdd(*ctx, nullptr, 4);

  const HistoryEntry& e0 = ctx->history.entries[0];
  // The whole struct is compared, so leftovers from the old entry 0 would fail here.
  HistoryEntry blank{};
  blank.faceFlag = 1;
  EXPECT_EQ(std::memcmp(&e0, &blank, sizeof blank), 0) << "entry 0 is zeroed but for the face flag";
  for (u32 i = 1; i < kHistoryEntries; ++i) {
    EXPECT_EQ(ctx->history.entries[i].point, 1000 + i - 1) << i;
    EXPECT_EQ(Field(ctx->history.entries[i].text, kHistoryTextSize), "line " + std::to_string(i - 1)) << i;
  }
  EXPECT_EQ(ctx->history.count, 128) << "the commit leaves the count to the finish";

  // The flag is taken at the shift and then travels with its line: the first commit's 1 is now in
  // entry 1, and the new entry 0 has 0.
  ctx->flags.backlogRows[1] = 0;
  ctx->flags.backlogRows[0] = 1;  // the face setting alone is not the switch
  AdvHistoryAdd(*ctx, nullptr, 4);
  EXPECT_EQ(ctx->history.entries[0].faceFlag, 0u);
  EXPECT_EQ(ctx->history.entries[1].faceFlag, 1u);
}

TEST(BacklogAdd, FinishTakesThePositionAndHistoryFileAndCountsTheLine) {
  struct Case {
    u32 kind;
    u32 point;
  };
  // Kind 5 takes curPc and kind 6 takes save.resumePc. The two hold different values, so reading
  // the wrong one fails.
  for (const Case c : {Case{5, 0x1234}, Case{6, 0x5678}}) {
    SCOPED_TRACE(c.kind);
    auto ctx = NewContext();
    ctx->curPc = 0x1234;
    ctx->save.resumePc = 0x5678;
    ctx->memory.SystemMemory[509] = 0x0BADF00D;
    ctx->memory.SystemMemory[511] = 7;  // the counter, not the current file
    AdvHistoryAdd(*ctx, "ignored", c.kind);
    EXPECT_EQ(ctx->history.entries[0].point, c.point);
    EXPECT_EQ(ctx->history.entries[0].historyFile, 0x0BADF00Du);
    EXPECT_EQ(ctx->history.count, 1);
    EXPECT_EQ(ctx->history.entries[0].text[0], '\0') << "the finish copies no text";
  }
}

TEST(BacklogAdd, TheRingHoldsTheNewest128Lines) {
  auto ctx = NewContext();
  for (u32 i = 0; i < 130; ++i) AddLine(*ctx, i);
  const HistoryState& h = ctx->history;
  EXPECT_EQ(h.count, 128);
  EXPECT_EQ(Field(h.entries[0].text, kHistoryTextSize), "text129");
  EXPECT_EQ(Field(h.entries[0].name, kHistoryNameSize), "name129");
  EXPECT_EQ(Field(h.entries[0].voice, kHistoryVoiceSize), "vo129");
  EXPECT_EQ(h.entries[0].point, 130u);
  EXPECT_EQ(Field(h.entries[127].text, kHistoryTextSize), "text2") << "lines 0 and 1 were pushed out";
}

TEST(BacklogAdd, NothingIsRecordedWhileRecordingIsOff) {
  auto ctx = NewContext();
  // One line is recorded first, so that the calls made while recording is off have something they
  // could damage.
  AddLine(*ctx, 0);
  ctx->flags.backlogRows[1] = 1;
  AdvHistoryRecordingSet(*ctx, 0);
  EXPECT_EQ(AdvHistoryRecordingIs(*ctx), 0u);
  const HistoryState before = ctx->history;
  // Kinds 1 to 6 are tried, then the null name, which stores a mark rather than a copy, then the
  // direct calls: the switch has to hold for both ways in.
  for (u32 kind = 1; kind <= 6; ++kind) AdvHistoryAdd(*ctx, "text", kind);
  AdvHistoryAdd(*ctx, nullptr, 1);
  AdvHistoryEntryShift(*ctx);
  AdvHistoryEntryNameSet(*ctx, "Bob");
  AdvHistoryEntryVoiceSet(*ctx, "VO01");
  AdvHistoryEntryFinish(*ctx, 99, 99);
  // The snapshot was taken after the switch went off, so the comparison covers recordingOff as
  // well as the ring and the count.
  EXPECT_EQ(std::memcmp(&before, &ctx->history, sizeof before), 0);

  // The argument is 1 for on while the field is 1 for off, so switching on clears recordingOff.
  AdvHistoryRecordingSet(*ctx, 1);
  EXPECT_EQ(ctx->history.recordingOff, 0u);
  AdvHistoryEntryShift(*ctx);
  AdvHistoryEntryNameSet(*ctx, "Bob");
  AdvHistoryEntryVoiceSet(*ctx, std::string(40, 'v').c_str());
  // The direct finish is handed the point and then the history file, in place of curPc and
  // SystemMemory[509]. With the line from the start the count is now 2.
  AdvHistoryEntryFinish(*ctx, 99, 42);
  EXPECT_EQ(ctx->history.count, 2);
  EXPECT_EQ(Field(ctx->history.entries[0].name, kHistoryNameSize), "Bob");
  EXPECT_EQ(Field(ctx->history.entries[0].voice, kHistoryVoiceSize), std::string(31, 'v'));
  EXPECT_EQ(ctx->history.entries[0].point, 99u);
  EXPECT_EQ(ctx->history.entries[0].historyFile, 42u);
  EXPECT_EQ(ctx->history.entries[0].faceFlag, 1u);
}

TEST(BacklogReset, ZeroesTheRingCountAndSwitchButKeepsTheJumpRoutine) {
  auto ctx = NewContext();
  for (u32 i = 0; i < 5; ++i) AddLine(*ctx, i);
  // Five lines fill entries 0 to 4; a point in the last entry shows whether the reset clears
  // beyond the counted lines.
  ctx->history.entries[127].point = 3;
  ctx->history.recordingOff = 1;
  ctx->history.jumpRoutine = 0x40;
  AdvBacklogReset(*ctx);
  const HistoryState& h = ctx->history;
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.recordingOff, 0u);
  EXPECT_EQ(h.jumpRoutine, 0x40u) << "a history skip runs it right after the reset";
  const std::vector<u8> zero(sizeof h.entries, 0);
  EXPECT_EQ(std::memcmp(h.entries, zero.data(), zero.size()), 0);
}

// Both contexts use one buffer, so what ctx saves other can load without a copy. Position and size
// are kept per context, and the tests set them by hand.
class BacklogSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    for (auto* c : {ctx.get(), other.get()}) {
      c->save.saveBuffer = buffer.data();
      c->save.size = 0;
    }
  }
  // Puts the value together from bytes, low one first, so the check of the layout doesn't depend
  // on the byte order of the host.
  u32 Le32(u32 at) const {
    return u32{buffer[at]} | u32{buffer[at + 1]} << 8 | u32{buffer[at + 2]} << 16 | u32{buffer[at + 3]} << 24;
  }
  void Fill(GameContext& c) {
    for (u32 i = 0; i < 140; ++i) AddLine(c, i);
    c.history.entries[5].faceFlag = 1;
    c.history.entries[6].historyFile = 0xA1B2C3D4;
  }

  // Filled with 0xEE so that a byte the save didn't touch can be told from a written 0. Declared
  // first, it outlives the contexts that point into it.
  std::vector<u8> buffer = std::vector<u8>(kSaveBufferSize, 0xEE);
  std::unique_ptr<GameContext> ctx = NewContext();
  std::unique_ptr<GameContext> other = NewContext();
};

TEST_F(BacklogSaveTest, TheBlockIsTheCountThenEveryEntryFieldByField) {
  // 4 bytes of count and 128 entries of 492: 4 + 128 * 492 = 62980. An entry is name 64, text 384,
  // voice 32, then point, history file and face flag at 4 each.
  EXPECT_EQ(kHistoryBlockSize, 62980u);
  HistoryState& h = ctx->history;
  h.count = 3;
  HistoryEntry& e = h.entries[0];
  std::strcpy(e.name, "Alice");
  std::strcpy(e.text, "Hello");
  std::strcpy(e.voice, "VO01_001");
  e.point = 0x11223344;
  e.historyFile = 0x55667788;
  e.faceFlag = 1;
  h.entries[127].point = 0xCAFEBABE;
  // A start other than 0 shows that the block is written relative to the position: the count takes
  // bytes 10 to 13 and entry 0 begins at 14.
  ctx->save.position = 10;
  ASSERT_TRUE(AdvBacklogSave(*ctx));
  EXPECT_EQ(ctx->save.position, 10 + kHistoryBlockSize);
  EXPECT_EQ(Le32(10), 3u);
  const u32 at = 14;
  EXPECT_EQ(std::memcmp(&buffer[at], "Alice\0\0", 7), 0);
  EXPECT_EQ(buffer[at + 63], 0);
  EXPECT_EQ(std::memcmp(&buffer[at + 64], "Hello\0", 6), 0);
  EXPECT_EQ(std::memcmp(&buffer[at + 448], "VO01_001\0", 9), 0);
  EXPECT_EQ(Le32(at + 480), 0x11223344u);
  EXPECT_EQ(Le32(at + 484), 0x55667788u);
  EXPECT_EQ(Le32(at + 488), 1u);
  EXPECT_EQ(Le32(at + 492 + 480), 0u) << "entry 1";
  // 14 + 127 * 492 + 480 = 62978; these four bytes and the entry's last eight end at 62990, where
  // the block must stop.
  EXPECT_EQ(Le32(at + 127 * 492 + 480), 0xCAFEBABEu);
  EXPECT_EQ(buffer[10 + kHistoryBlockSize], 0xEE) << "nothing past the block";
  EXPECT_EQ(buffer[9], 0xEE) << "nothing before the position";
}

TEST_F(BacklogSaveTest, RoundTrip) {
  Fill(*ctx);
  ctx->save.position = 0;
  ASSERT_TRUE(AdvBacklogSave(*ctx));
  // The end of the save becomes the valid length of the load, so the load has exactly the block
  // and no byte more.
  other->save.size = ctx->save.position;
  other->save.position = 0;
  // Set beforehand so that a load that overwrote them would show.
  other->history.recordingOff = 1;
  other->history.jumpRoutine = 0x40;
  ASSERT_TRUE(AdvBacklogLoad(*other));
  EXPECT_EQ(other->save.position, kHistoryBlockSize);
  EXPECT_EQ(other->history.count, 128);
  EXPECT_EQ(std::memcmp(other->history.entries, ctx->history.entries, sizeof ctx->history.entries), 0);
  EXPECT_EQ(other->history.recordingOff, 1u) << "the block holds only count and ring";
  EXPECT_EQ(other->history.jumpRoutine, 0x40u);
}

TEST_F(BacklogSaveTest, ABlockWhoseFieldsAreNotTerminatedOrCountOutOfRangeIsMadeSafe) {
  struct Case {
    u32 count;
    i32 expected;
  };
  // The count is taken as signed and brought into 0 to 128: 129 gives 128, while 0xFFFFFFFF is -1
  // and 0x80000000 the lowest negative number, so both give 0.
  for (const Case c : {Case{0, 0}, Case{128, 128}, Case{129, 128}, Case{0x7FFFFFFF, 128}, Case{0xFFFFFFFF, 0},
                       Case{0x80000000, 0}}) {
    SCOPED_TRACE(c.count);
    // 0xFF throughout leaves the three strings of an entry without a NUL. The count is then laid
    // over the first four bytes, low one first.
    std::fill(buffer.begin(), buffer.begin() + kHistoryBlockSize, 0xFF);
    buffer[0] = static_cast<u8>(c.count);
    buffer[1] = static_cast<u8>(c.count >> 8);
    buffer[2] = static_cast<u8>(c.count >> 16);
    buffer[3] = static_cast<u8>(c.count >> 24);
    ctx->save.position = 0;
    ctx->save.size = kHistoryBlockSize;
    ASSERT_TRUE(AdvBacklogLoad(*ctx));
    EXPECT_EQ(ctx->history.count, c.expected);
    for (const HistoryEntry& e : ctx->history.entries) {
      ASSERT_EQ(e.name[kHistoryNameSize - 1], '\0');
      ASSERT_EQ(e.text[kHistoryTextSize - 1], '\0');
      ASSERT_EQ(e.voice[kHistoryVoiceSize - 1], '\0');
      // Strings get a NUL in their last byte, but numbers come through as stored, here with all
      // bits set.
      ASSERT_EQ(e.point, 0xFFFFFFFFu);
    }
  }
}

TEST_F(BacklogSaveTest, ATruncatedBlockReadsNothingPastItsEndAndLeavesAnEmptyRing) {
  Fill(*ctx);
  ctx->save.position = 0;
  ASSERT_TRUE(AdvBacklogSave(*ctx));
  // The cuts fall before the count is complete (0 and 3), right after it (4), one byte short of
  // the first entry's end (4 + 491) and one byte short of the whole.
  for (u32 size : {0u, 3u, 4u, 4u + 491u, kHistoryBlockSize - 1}) {
    SCOPED_TRACE(size);
    // Filled again for each size, so the empty ring found below is the work of this load and not
    // left by the one before.
    Fill(*other);
    other->save.position = 0;
    other->save.size = size;
    EXPECT_FALSE(AdvBacklogLoad(*other));
    EXPECT_LE(other->save.position, size) << "the read stays inside the valid bytes";
    EXPECT_EQ(other->history.count, 0);
    const std::vector<u8> zero(sizeof other->history.entries, 0);
    EXPECT_EQ(std::memcmp(other->history.entries, zero.data(), zero.size()), 0);
  }
}

TEST_F(BacklogSaveTest, ABlockThatDoesNotFitIsNotWrittenInPart) {
  Fill(*ctx);
  // 600 bytes would hold the count and the first entry, 496 in all, so a save that looked for room
  // entry by entry would leave a part behind.
  for (u32 room : {0u, 600u, kHistoryBlockSize - 1}) {
    SCOPED_TRACE(room);
    qel::LogClear();
    std::fill(buffer.end() - kHistoryBlockSize, buffer.end(), 0xEE);
    ctx->save.position = kSaveBufferSize - room;
    EXPECT_FALSE(AdvBacklogSave(*ctx));
    EXPECT_EQ(ctx->save.position, kSaveBufferSize - room);
    EXPECT_EQ(std::count(buffer.end() - kHistoryBlockSize, buffer.end(), 0xEE), kHistoryBlockSize);
    // One message for the whole block, not one for each value that has no room.
    EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"save buffer over"});
  }
  ctx->save.position = kSaveBufferSize - kHistoryBlockSize;
  EXPECT_TRUE(AdvBacklogSave(*ctx)) << "an exact fit";
  EXPECT_EQ(ctx->save.position, kSaveBufferSize);
}

// The text commands through an assembled script.
using advtest::YieldHere;

TEST(BacklogFromScript, ThreeMessagesLeaveThreeLinesNewestFirst) {
  qel::LogClear();
  // The latch is global, so it is reset before and after the run to keep clicks of one test out of
  // the next.
  AdvClickLatchReset(g_advClickLatch, true);
  // The script reaches this as call 0x00070000, with 7 in the upper half and 0 in the lower. The
  // endless idle loop goes through it on each turn, so that it can hand the frame back.
  advtest::ScopedCommand yield{7, 0, YieldHere};
  advtest::Sandbox box;
  const advtest::GameFiles files = advtest::GameFiles::Assemble(
      "text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
      "one:\n"
      "text 0x0FFFFFFF, \"Alice\", \"First line\", -1\n"
      "two:\n"
      "text 0x0FFFFFFF, 0x0FFFFFFF, \"Second line\", -1\n"
      "three:\n"
      "text 0x0FFFFFFF, \"Bob\", \"Third line\", -1\n"
      "mov r0, 0\nmov user[r0], 1\n"
      "idle:\n"
      "    call 0x00070000\n"
      "    jmp idle\n");
  advtest::WriteGame(box, files);
  advtest::HeadlessGame game(box);
  // One click for each message, three frames apart, leaves time for the third to end within the 14
  // frames.
  game.inputScript = "3 click\n6 click\n9 click\n";
  HistoryState seen{};
  i32 done = 0;
  // The state is copied out after a frame, so the checks below work on the last copy and don't
  // touch the game's context once Run is over.
  game.after = [&](GameTaskData& t, u32) {
    seen = t.ctx.history;
    done = t.ctx.memory.UserMemory[0];
  };
  game.Run(14);
  AdvClickLatchReset(g_advClickLatch, true);
  // user[0] gets its 1 behind the third text, so none of the messages can still be waiting.
  ASSERT_EQ(done, 1) << "the script went past the three messages";
  ASSERT_EQ(seen.count, 3);
  EXPECT_EQ(seen.recordingOff, 0u);
  const char* names[] = {"Bob", "", "Alice"};
  const char* bodies[] = {"Third line", "Second line", "First line"};
  // Each line's point is its own command: inside its message, after the
  // argument pushes, at the same place in each.
  const char* labels[] = {"three", "two", "one"};
  const char* next[] = {"idle", "three", "two"};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Field(seen.entries[i].name, kHistoryNameSize), names[i]);
    EXPECT_EQ(Field(seen.entries[i].text, kHistoryTextSize), bodies[i]);
    EXPECT_EQ(seen.entries[i].voice[0], '\0');
    const u32 start = files.labels.at(labels[i]) + 12;
    EXPECT_GT(seen.entries[i].point, start);
    EXPECT_LT(seen.entries[i].point, files.labels.at(next[i]) + 12);
    // The messages have the same number of arguments, so the distance from label to point is the
    // same with a string or with 0x0FFFFFFF in the name's place.
    EXPECT_EQ(seen.entries[i].point - start, seen.entries[0].point - (files.labels.at("three") + 12));
  }
  EXPECT_EQ(seen.entries[3].point, 0u) << "no fourth line";
}

}  // namespace

namespace {

TEST(BacklogFromScript, SetHistoryMakesALineWithTheCurrentHistoryFile) {
  qel::LogClear();
  AdvClickLatchReset(g_advClickLatch, true);
  advtest::ScopedCommand yield{7, 0, YieldHere};
  advtest::Sandbox box;
  const advtest::GameFiles files = advtest::GameFiles::Assemble(
      "text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
      "aside:\n"
      "set_history 0x0FFFFFFF, \"Carol\", \"Aside\"\n"
      "said:\n"
      "text_w 0x0FFFFFFF, \"Dave\", \"Spoken\", -1\n"
      "idle:\n"
      "    call 0x00070000\n"
      "    jmp idle\n");
  advtest::WriteGame(box, files);
  advtest::HeadlessGame game(box);
  HistoryState seen{};
  game.before = [&](GameTaskData& t, u32 frame) {
    // Both lines must carry this value, so it has to be in place before either is made.
    if (frame == 2) t.ctx.memory.SystemMemory[509] = 0x77;
  };
  game.after = [&](GameTaskData& t, u32) { seen = t.ctx.history; };
  // No clicks are given, so a line has to be in the ring without waiting for one.
  game.Run(4);
  AdvClickLatchReset(g_advClickLatch, true);
  ASSERT_EQ(seen.count, 2);
  EXPECT_EQ(Field(seen.entries[0].name, kHistoryNameSize), "Dave");
  EXPECT_EQ(Field(seen.entries[1].name, kHistoryNameSize), "Carol");
  EXPECT_EQ(Field(seen.entries[1].text, kHistoryTextSize), "Aside") << "set_history records its text too";
  const u32 said = files.labels.at("said") + 12, aside = files.labels.at("aside") + 12;
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(seen.entries[i].historyFile, 0x77u) << i;
  EXPECT_GT(seen.entries[1].point, aside);
  EXPECT_LT(seen.entries[1].point, said);
  // Each records the position of its own command word, after its pushes:
  // three arguments for set_history, four for text_w.
  EXPECT_EQ((seen.entries[1].point - aside) * 4, (seen.entries[0].point - said) * 3);
}

}  // namespace
