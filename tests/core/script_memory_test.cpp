// Script memory: operand decoding of every kind, index checks, the value
// stack, the memory stack, the reset and the save blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/operands.h"
#include "core/script_memory.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

// The qel log is shared by the whole process, and several tests compare its lines exactly.
// Clearing it on both sides of a test keeps lines from one test out of the next one's comparison.
class ScriptMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override { qel::LogClear(); }
};

// A script that is nothing but one operand word, with Mem.dat words
// 0x00030000, 10, 11, 12, 13, 14.
LoadedScript OperandScript(u32 word) {
  // The word stands at the very start of the code with no opcode before it, so a fetch at
  // kScriptBase decodes it directly. Mem.dat word 0 holds 3 in bits 16..27, which the kind 7 cases
  // use as a base index, and the data has six words, so 5 is the last valid index.
  ScriptBuilder b;
  b.Emit(word).MemData({0x00030000u, 10, 11, 12, 13, 14});
  return LoadedScript(b.Build());
}

// Puts the position back to the start of the code first, because a fetch moves it on by 4. This
// lets a test fetch the same operand twice from one script.
i32* FetchFirst(LoadedScript& s) {
  s.ctx().run.pc = kScriptBase;
  return AdvOperandFetch(s.ctx());
}

// Word k counts from the end of the list header, so k = 0 is 0x00030000 and k = 3 is 12. The
// pointer leads into the loaded list itself and not a copy, which lets tests compare addresses.
i32* MemDat(LoadedScript& s, u32 k) {
  return reinterpret_cast<i32*>(s.ctx().lists.memDat + kListFileHeaderSize + 4 * k);
}

// Each case gets a script of its own, so setup and expected take it as an argument and capture
// nothing. setup runs before the fetch and may be null when the operand depends on no memory;
// expected is resolved after it.
struct KindCase {
  const char* name;
  u32 word;
  std::function<void(ScriptMemory&)> setup;
  std::function<i32*(LoadedScript&)> expected;  // null: the immediate slot
  i32 value;                                    // what the operand reads
};

}  // namespace

TEST_F(ScriptMemoryTest, EveryOperandKindAddressesItsWord) {
  // Sums behind the less obvious rows: kind 5 with offset 3 is 100 + 2 + 3 = 105, and with ebp -10
  // it is -10 + 0 + 12 = 2. Kind 6 is 2 + 1 = 3, which holds 12. Kind 7 takes 3 from word 0, adds
  // R2 = 1 and lands on word 4, which holds 13. Kind 10 keeps its top bits, so 0xA0000000 reads as
  // -0x60000000.
  const std::vector<KindCase> cases = {
      {"kind 0 immediate", Imm(5).word, nullptr, nullptr, 5},
      {"kind 0 largest immediate", 0x0FFFFFFFu, nullptr, nullptr, 0x0FFFFFFF},
      {"kind 1 UserMemory[R2]", User(2).word,
       [](ScriptMemory& m) { m.registers[2] = 7, m.UserMemory[7] = 70; },
       [](LoadedScript& s) { return &s.mem().UserMemory[7]; }, 70},
      {"kind 2 SystemMemory[R2]", Sys(2).word,
       [](ScriptMemory& m) { m.registers[2] = 1023, m.SystemMemory[1023] = 9; },
       [](LoadedScript& s) { return &s.mem().SystemMemory[1023]; }, 9},
      {"kind 3 stack slot by position", Stack(5).word,
       [](ScriptMemory& m) { m.stackCount = 10, m.stack[5] = 55; },
       [](LoadedScript& s) { return &s.mem().stack[5]; }, 55},
      {"kind 4 register", Reg(254).word, [](ScriptMemory& m) { m.registers[254] = -4; },
       [](LoadedScript& s) { return &s.mem().registers[254]; }, -4},
      {"kind 5 offset 3 adds ebp", Temp(2, 3).word,
       [](ScriptMemory& m) { m.ebp = 100, m.registers[2] = 2, m.TempMemory[105] = 105; },
       [](LoadedScript& s) { return &s.mem().TempMemory[105]; }, 105},
      {"kind 5 offset 0 ignores ebp", Temp(2).word,
       [](ScriptMemory& m) { m.ebp = 100, m.registers[2] = 2, m.TempMemory[2] = 22; },
       [](LoadedScript& s) { return &s.mem().TempMemory[2]; }, 22},
      {"kind 5 negative ebp", Temp(2, 12).word, [](ScriptMemory& m) { m.ebp = -10, m.registers[2] = 0; },
       [](LoadedScript& s) { return &s.mem().TempMemory[2]; }, 0},
      {"kind 6 Mem.dat word R2 + offset", MemWord(2, 1).word, [](ScriptMemory& m) { m.registers[2] = 2; },
       [](LoadedScript& s) { return MemDat(s, 3); }, 12},
      {"kind 7 Mem.dat through word 0's bits 16..27", MemIndirect(2, 0).word,
       [](ScriptMemory& m) { m.registers[2] = 1; }, [](LoadedScript& s) { return MemDat(s, 4); }, 13},
      {"kind 8 locals[esp - i]", Local(1).word, [](ScriptMemory& m) { m.esp = 5, m.locals[4] = 44; },
       [](LoadedScript& s) { return &s.mem().locals[4]; }, 44},
      {"kind 8 locals[esp]", Local(0).word, [](ScriptMemory& m) { m.esp = 5, m.locals[5] = 45; },
       [](LoadedScript& s) { return &s.mem().locals[5]; }, 45},
      {"kind 9 ebp itself", Ebp().word, [](ScriptMemory& m) { m.ebp = 31; },
       [](LoadedScript& s) { return &s.mem().ebp; }, 31},
      {"kind 10 immediate", 0xA0000000u, nullptr, nullptr, -0x60000000},
      {"kind 14 immediate", 0xE0000001u, nullptr, nullptr, static_cast<i32>(0xE0000001u)},
      {"kind 15 is -1", 0xFFFFFFFFu, nullptr, nullptr, -1},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedScript s = OperandScript(c.word);
    if (c.setup) c.setup(s.mem());
    i32* p = FetchFirst(s);
    i32* want = c.expected ? c.expected(s) : reinterpret_cast<i32*>(&s.mem().immediate);
    // The address is checked as well as the value, since a wrong cell could hold the same number.
    // The negative ebp row expects 0, which nearly any untouched word would satisfy.
    EXPECT_EQ(p, want);
    EXPECT_EQ(*p, c.value);
    // An operand takes one 4-byte word whatever its kind, so the position moves by the same amount
    // in every row.
    EXPECT_EQ(s.pc(), kScriptBase + 4);
    EXPECT_TRUE(qel::LogLines(0).empty());
  }
}

TEST_F(ScriptMemoryTest, WritingAnImmediateChangesNothingTheScriptCanSee) {
  ScriptBuilder b;
  // The first Mov writes 9 over the slot that held immediate 5. The next fetch of Imm(5) has to
  // fill the slot again from the code word, or R2 would get 9. The Add has an immediate as its
  // target too, so its sum is lost and R2 stays 5.
  b.Mov(Imm(5), Imm(9)).Mov(Reg(2), Imm(5)).Add(Imm(3), Reg(2));
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(2), 5);
}

namespace {

// No expected address or value is needed, because every row must end the same way: a log line, a
// zero and a dropped write. A null setup leaves the memory as the script load left it.
struct OutOfRangeCase {
  const char* name;
  u32 word;
  std::function<void(ScriptMemory&)> setup;
};

}  // namespace

TEST_F(ScriptMemoryTest, AnOutOfRangeOperandIsLoggedReadsZeroAndDropsTheWrite) {
  // Most rows sit on the first index past an end. Mem.dat has words 0..5, so 0 + 6 fails, and so
  // does 3 + 3 through word 0. TempMemory below 0 is -200 + 0 + 1 = -199. With ebp 0x7FFFFFFF the
  // sum with 0xFFF does not fit in 32 signed bits, and it must still be refused and not wrap to
  // some index. Local(1) with esp 0 gives -1.
  const std::vector<OutOfRangeCase> cases = {
      {"UserMemory index 5000", User(5).word, [](ScriptMemory& m) { m.registers[5] = 5000; }},
      {"UserMemory index -1", User(5).word, [](ScriptMemory& m) { m.registers[5] = -1; }},
      {"UserMemory through register 300", User(300).word, nullptr},
      {"SystemMemory index 1024", Sys(1).word, [](ScriptMemory& m) { m.registers[1] = 1024; }},
      {"stack slot 64", Stack(64).word, nullptr},
      {"register 255", Reg(255).word, nullptr},
      {"register 300", Reg(300).word, nullptr},
      {"register 0xFFFF", Reg(0xFFFF).word, nullptr},
      {"TempMemory index 4096", Temp(1).word, [](ScriptMemory& m) { m.registers[1] = 4096; }},
      {"TempMemory below 0 through ebp", Temp(1, 1).word, [](ScriptMemory& m) { m.ebp = -200; }},
      {"TempMemory past the end through ebp", Temp(1, 0xFFF).word, [](ScriptMemory& m) { m.ebp = 0x7FFFFFFF; }},
      {"Mem.dat word beyond its size", MemWord(1, 6).word, nullptr},
      {"Mem.dat word far beyond", MemWord(1).word, [](ScriptMemory& m) { m.registers[1] = -1; }},
      {"Mem.dat indirection word beyond", MemIndirect(1, 6).word, nullptr},
      {"Mem.dat word reached through indirection beyond", MemIndirect(1, 0).word,
       [](ScriptMemory& m) { m.registers[1] = 3; }},
      {"locals[esp - i] below 0", Local(1).word, nullptr},
      {"locals[esp] with esp 512", Local(0).word, [](ScriptMemory& m) { m.esp = 512; }},
      {"locals with esp 600", Local(1).word, [](ScriptMemory& m) { m.esp = 600; }},
  };
  for (const OutOfRangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    LoadedScript s = OperandScript(c.word);
    if (c.setup) c.setup(s.mem());
    // The snapshots are taken after setup and before the fetch, so the byte comparisons below
    // catch a stray write anywhere in the script memory or in Mem.dat, not just near the bad
    // index.
    ScriptMemory before = s.mem();
    std::vector<u8> memDat(s.ctx().lists.memDat, s.ctx().lists.memDat + s.ctx().lists.memSize);
    i32* p = FetchFirst(s);
    // A refused operand still yields a usable pointer, so a caller can read or write through it
    // without a check of its own.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0);
    *p = 77;
    EXPECT_EQ(std::memcmp(&before, &s.mem(), sizeof before), 0) << "script memory changed";
    EXPECT_EQ(std::memcmp(memDat.data(), s.ctx().lists.memDat, memDat.size()), 0) << "Mem.dat changed";
    // The 77 written above went into the sink. A second fetch must clear it again, or one bad
    // write would turn up as the value of a later bad read.
    EXPECT_EQ(*FetchFirst(s), 0) << "the sink keeps no value";
    auto lines = LogUtf8(0);
    // Two fetches give two lines. The log was cleared at the top of the loop, so lines of earlier
    // rows do not count.
    ASSERT_EQ(lines.size(), 2u);
    char want[64];
    std::snprintf(want, sizeof want, "[16]operand out of range code = [0x%08X]", c.word);
    EXPECT_EQ(lines[0], want);
  }
}

TEST_F(ScriptMemoryTest, AnOperandPastTheEndOfTheCodeReadsTheSink) {
  ScriptBuilder b;
  // The Add finds its first operand, R0, but the second fetch lies past the last code word. It
  // gives the sink's 0, so the sum is 1 + 0 and R0 keeps its 1. The position is then beyond the
  // code as well, which accounts for the second message, logged once.
  b.Mov(Reg(0), Imm(1)).Emit(OpcodeWord(kOpAdd)).Emit(Reg(0).word);  // b is missing
  LoadedScript s(b.Build());
  s.Frame();
  EXPECT_EQ(s.reg(0), 1);
  EXPECT_EQ(LogCount(0, "operand out of range"), 1);
  EXPECT_EQ(LogCount(0, "script position out of range"), 1);
}

TEST_F(ScriptMemoryTest, StringRegistersAndTheScratchString) {
  LoadedScript s = OperandScript(0);
  GameContext& c = s.ctx();
  // Registers 0 and 15 are the two ends of the array in script memory, while the scratch index
  // leads to a separate buffer. The overload without a context must reach the same register 15, so
  // the loaded script has to be running in the game's own context.
  EXPECT_EQ(AdvStringRegisterGet(c, 0), c.memory.strings[0]);
  EXPECT_EQ(AdvStringRegisterGet(c, 15), c.memory.strings[15]);
  EXPECT_EQ(AdvStringRegisterGet(c, kScratchStringIndex), AdvScratchString());
  EXPECT_EQ(AdvStringRegisterGet(15), c.memory.strings[15]) << "the game's context";
  EXPECT_TRUE(qel::LogLines(0).empty());

  ScriptMemory before = c.memory;
  // 16 is the first index past the end, and 0xFFFFFFFF would be -1 if the check were made on a
  // signed value.
  for (u32 n : {16u, 0x10000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    char* p = AdvStringRegisterGet(c, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], '\0');
    // The fill leaves no terminator anywhere, so the next call has to put one back at the start.
    // The buffer handed out must also be at least as long as a real register. Two calls for each
    // of three indexes make the six log lines counted below.
    std::memset(p, 'x', kStringRegisterSize);  // a writer bounded to a register's size
    EXPECT_EQ(AdvStringRegisterGet(c, n)[0], '\0');
  }
  EXPECT_EQ(std::memcmp(&before, &c.memory, sizeof before), 0);
  EXPECT_EQ(LogCount(0, "string register out of range"), 6);
}

TEST_F(ScriptMemoryTest, TheSixtyFourthPushLogsOnceAndKeepsEveryValue) {
  LoadedScript s = OperandScript(0);
  GameContext& c = s.ctx();
  c.memory.registers[0] = 1234;
  for (i32 v = 1; v <= 63; ++v) AdvStackPush(c, v * 10);
  EXPECT_TRUE(qel::LogLines(0).empty());
  // The 64th push fills slot 63, the last one, so the value is stored even though the message
  // appears. The warning marks a full stack and not a lost value; the first loss comes with the
  // push after it.
  AdvStackPush(c, 640);
  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"stack over"});
  EXPECT_EQ(c.memory.stackCount, 64u);
  for (i32 i = 0; i < 64; ++i) EXPECT_EQ(c.memory.stack[i], (i + 1) * 10);

  // Beyond 64 the value is dropped: the registers after the stack stay.
  AdvStackPush(c, 650);
  EXPECT_EQ(qel::LogLines(0).size(), 2u);
  EXPECT_EQ(c.memory.stackCount, 64u);
  EXPECT_EQ(c.memory.registers[0], 1234);
  // Gives 640 and not 650, which shows the refused push neither replaced the top value nor moved
  // the count.
  EXPECT_EQ(AdvStackPop(c), 640);
}

TEST_F(ScriptMemoryTest, APopFromAnEmptyStackGivesZeroAndTheCountStaysZero) {
  LoadedScript s = OperandScript(0);
  GameContext& c = s.ctx();
  // The count is unsigned, so taking one from zero would wrap to 4294967295 and later pushes would
  // index far outside the stack. Each empty pop logs a line and leaves the count alone.
  EXPECT_EQ(AdvStackPop(c), 0);
  EXPECT_EQ(AdvStackPop(c), 0);
  EXPECT_EQ(c.memory.stackCount, 0u);
  EXPECT_EQ(qel::LogLines(0), (std::vector<std::string>{"not stack", "not stack"}));
  AdvStackPush(c, 3);
  AdvStackPush(c, 4);
  EXPECT_EQ(AdvStackPop(c), 4) << "argument 1 is the value pushed last";
  EXPECT_EQ(AdvStackPop(c), 3);
}

TEST_F(ScriptMemoryTest, AResultRegisterOutOfRangeIsLoggedAndDropped) {
  LoadedScript s = OperandScript(0);
  GameContext& c = s.ctx();
  // 254 is the last register, so this write succeeds, and the 255 in the loop is the first that
  // must be dropped.
  c.memory.resultIndex = 254;
  AdvResultSet(c, 8);
  EXPECT_EQ(c.memory.registers[254], 8);
  ScriptMemory before = c.memory;
  for (u32 r : {255u, 300u, 0xFFFFFFFFu}) {
    c.memory.resultIndex = r;
    // The test itself changes resultIndex, so the snapshot gets the same value. Without this the
    // comparison would fail on that field even when the write was properly dropped.
    before.resultIndex = r;
    AdvResultSet(c, 9);
    EXPECT_EQ(std::memcmp(&before, &c.memory, sizeof before), 0) << r;
  }
  EXPECT_EQ(LogCount(0, "result register out of range"), 3);
}

TEST_F(ScriptMemoryTest, MemoryStackHoldsThirtyTwoFramesAndPopsThemInReverse) {
  LoadedScript s = OperandScript(0);
  ScriptMemory& m = s.mem();
  // A frame is TempMemory words 0..255. Word 256 is a marker just behind it, and a pop that copied
  // one word too many would overwrite it.
  m.TempMemory[256] = 999;  // outside the frame
  for (i32 f = 0; f < 32; ++f) {
    m.TempMemory[0] = f;
    m.TempMemory[255] = -f;
    EXPECT_EQ(AdvMemoryStackPush(m), static_cast<u32>(f + 1));
  }
  EXPECT_TRUE(qel::LogLines(0).empty());
  // This value belongs to the refused 33rd push. The first pop below must give 31 in word 0; a 100
  // there would mean the full stack had overwritten its top frame.
  m.TempMemory[0] = 100;
  EXPECT_EQ(AdvMemoryStackPush(m), 32u);
  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"push memory stack over"});

  for (i32 f = 31; f >= 0; --f) {
    // Push returns the count after adding and pop the count after removing, so frame f is taken
    // off when the result is f. The loop then looks at memoryStack[f], the slot just vacated.
    EXPECT_EQ(AdvMemoryStackPop(m), static_cast<u32>(f));
    EXPECT_EQ(m.TempMemory[0], f);
    EXPECT_EQ(m.TempMemory[255], -f);
    for (i32 w : m.memoryStack[f]) ASSERT_EQ(w, 0) << "a popped frame is cleared";
  }
  EXPECT_EQ(m.TempMemory[256], 999);

  m.TempMemory[0] = 5;
  // A pop with nothing saved must not copy a cleared frame over TempMemory, so the 5 stays.
  EXPECT_EQ(AdvMemoryStackPop(m), 0u);
  EXPECT_EQ(m.TempMemory[0], 5);
  EXPECT_EQ(qel::LogLines(0).back(), "pop memory stack none");
}

TEST_F(ScriptMemoryTest, ResetKeepsTempSystemStringsAndTheResultRegister) {
  LoadedScript s = OperandScript(0);
  ScriptMemory& m = s.mem();
  // Every field starts non-zero, and where possible at the last index, so a zero afterwards proves
  // it was cleared. The fields that are kept rule out a reset that simply blanks the whole
  // structure.
  m.stack[3] = 1, m.stackCount = 4, m.registers[7] = 2, m.UserMemory[9] = 3, m.ebp = 4, m.esp = 5;
  m.locals[1] = 6, m.memoryStack[2][3] = 7, m.memoryStackCount = 3;
  m.TempMemory[4095] = 8, m.SystemMemory[1023] = 9, m.resultIndex = 11, m.ringIndex = 5;
  std::strcpy(m.strings[15], "kept");

  AdvScriptMemoryReset(m);

  EXPECT_EQ(m.stack[3], 0);
  EXPECT_EQ(m.stackCount, 0u);
  EXPECT_EQ(m.registers[7], 0);
  EXPECT_EQ(m.UserMemory[9], 0);
  EXPECT_EQ(m.ebp, 0);
  EXPECT_EQ(m.esp, 0);
  EXPECT_EQ(m.locals[1], 0);
  EXPECT_EQ(m.memoryStack[2][3], 0);
  EXPECT_EQ(m.memoryStackCount, 0u);
  EXPECT_EQ(m.TempMemory[4095], 8);
  EXPECT_EQ(m.SystemMemory[1023], 9);
  EXPECT_EQ(m.resultIndex, 11u);
  EXPECT_EQ(m.ringIndex, 5u);
  EXPECT_STREQ(m.strings[15], "kept");
}

namespace {

// Puts the value together from single bytes, so the result does not depend on the byte order of
// the host. at() throws on a block that is too short, which fails the test where plain indexing
// would read past the end.
u32 LeAt(const std::vector<u8>& b, std::size_t at) {
  return static_cast<u32>(b.at(at)) | static_cast<u32>(b.at(at + 1)) << 8 | static_cast<u32>(b.at(at + 2)) << 16 |
         static_cast<u32>(b.at(at + 3)) << 24;
}

// Pairs a writer with the reader that must accept its bytes. size is the exact byte count, and a
// reader returns false when the stream holds fewer.
struct Block {
  const char* name;
  std::size_t size;
  void (*write)(adv::ByteWriter&, const ScriptMemory&);
  bool (*read)(adv::ByteReader&, ScriptMemory&) noexcept;
};

// The order matters twice: the round trip reads the stream in this order, and ClampCase picks rows
// by index. The memory stack is a count and 32 * 256 * 4 = 32768 bytes of frames; the strings are
// the ring index and 16 * 2047 = 32752 bytes with no padding.
const Block kBlocks[] = {
    {"UserMemory", 4096, AdvUserMemoryWrite, AdvUserMemoryRead},
    {"memory stack", 4 + 32768, AdvMemoryStackWrite, AdvMemoryStackRead},
    {"string registers", 4 + 32752, AdvStringRegistersWrite, AdvStringRegistersRead},
    {"stack count", 4, AdvStackCountWrite, AdvStackCountRead},
    {"value stack", 256, AdvValueStackWrite, AdvValueStackRead},
    {"ebp and esp", 8, AdvFrameWordsWrite, AdvFrameWordsRead},
    {"locals", 2048, AdvLocalsWrite, AdvLocalsRead},
};

// Marks the first and last words of the arrays, so a shifted or shortened copy shows. The counts,
// the ring index and esp are all within range, because a clamped value would spoil the round trip
// and log a line. Everything not set here stays zero.
std::unique_ptr<ScriptMemory> FilledMemory() {
  auto m = std::make_unique<ScriptMemory>();
  m->UserMemory[0] = 0x11223344;
  m->UserMemory[1023] = -2;
  m->memoryStackCount = 2;
  m->memoryStack[1][0] = 5;
  m->memoryStack[31][255] = -7;
  m->ringIndex = 3;
  std::strcpy(m->strings[1], "ab");
  std::strcpy(m->strings[15], "\x83\x65\x83\x58");  // CP932 bytes stay bytes
  m->stackCount = 7;
  m->stack[0] = 0x01020304;
  m->stack[63] = 1;
  m->ebp = -1;
  m->esp = 5;
  m->locals[0] = 0x7FFFFFFF;
  m->locals[511] = 9;
  return m;
}

}  // namespace

TEST_F(ScriptMemoryTest, SaveBlocksHaveTheirSizesAndLittleEndianFields) {
  auto m = FilledMemory();
  std::vector<std::vector<u8>> bytes;
  for (const Block& b : kBlocks) {
    adv::ByteWriter out;
    b.write(out, *m);
    EXPECT_EQ(out.size(), b.size) << b.name;
    bytes.push_back(out.data());
  }
  EXPECT_EQ((std::vector<u8>(bytes[0].begin(), bytes[0].begin() + 4)), (std::vector<u8>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(LeAt(bytes[0], 4092), 0xFFFFFFFEu);
  EXPECT_EQ(LeAt(bytes[1], 0), 2u);
  // Frame 1 starts 256 words after the count, at byte 4 + 1024 = 1028. The strings below are found
  // the same way, with register 1 at 4 + 2047 because a register is 2047 bytes long.
  EXPECT_EQ(LeAt(bytes[1], 4 + 256 * 4), 5u);
  EXPECT_EQ(LeAt(bytes[1], 4 + 32768 - 4), static_cast<u32>(-7));
  EXPECT_EQ(LeAt(bytes[2], 0), 3u);
  EXPECT_EQ(bytes[2][4 + 2047], 'a');
  EXPECT_EQ(bytes[2][4 + 2047 + 1], 'b');
  EXPECT_EQ(bytes[2][4 + 2047 + 2], 0);
  EXPECT_EQ(bytes[2][4 + 15 * 2047], 0x83);
  EXPECT_EQ(LeAt(bytes[3], 0), 7u);
  EXPECT_EQ((std::vector<u8>(bytes[4].begin(), bytes[4].begin() + 4)), (std::vector<u8>{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(LeAt(bytes[4], 252), 1u);
  EXPECT_EQ(bytes[5], (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0, 0, 0}));
  EXPECT_EQ(LeAt(bytes[6], 0), 0x7FFFFFFFu);
  EXPECT_EQ(LeAt(bytes[6], 2044), 9u);

  // Read back, in order, from one stream.
  adv::ByteWriter all;
  // The blocks carry no tags or lengths of their own, so a reader knows its data by position
  // alone. One reader taking a byte too many or too few would shift every block behind it, and
  // remaining() would not end at 0.
  for (const Block& b : kBlocks) b.write(all, *m);
  adv::ByteReader in(all.data());
  auto back = std::make_unique<ScriptMemory>();
  for (const Block& b : kBlocks) EXPECT_TRUE(b.read(in, *back)) << b.name;
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(std::memcmp(m->UserMemory, back->UserMemory, sizeof m->UserMemory), 0);
  EXPECT_EQ(std::memcmp(m->memoryStack, back->memoryStack, sizeof m->memoryStack), 0);
  EXPECT_EQ(std::memcmp(m->strings, back->strings, sizeof m->strings), 0);
  EXPECT_EQ(std::memcmp(m->stack, back->stack, sizeof m->stack), 0);
  EXPECT_EQ(std::memcmp(m->locals, back->locals, sizeof m->locals), 0);
  EXPECT_EQ(back->memoryStackCount, 2u);
  EXPECT_EQ(back->ringIndex, 3u);
  EXPECT_EQ(back->stackCount, 7u);
  EXPECT_EQ(back->ebp, -1);
  EXPECT_EQ(back->esp, 5);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(ScriptMemoryTest, AShortBlockIsRefusedWhole) {
  auto m = FilledMemory();
  for (const Block& b : kBlocks) {
    SCOPED_TRACE(b.name);
    adv::ByteWriter out;
    b.write(out, *m);
    // One missing byte is the hardest case: the memory stack block still has its whole count and
    // nearly all its frames. The reader must check the full size before it stores anything, since
    // the target has to stay all zero.
    std::vector<u8> cut(out.data().begin(), out.data().end() - 1);
    adv::ByteReader in(cut);
    auto target = std::make_unique<ScriptMemory>();
    EXPECT_FALSE(b.read(in, *target));
    auto zero = std::make_unique<ScriptMemory>();
    EXPECT_EQ(std::memcmp(target.get(), zero.get(), sizeof(ScriptMemory)), 0);
  }
}

namespace {

// block is an index into kBlocks, and at is counted from the start of that block. The esp rows use
// 4 because ebp takes the first four bytes.
struct ClampCase {
  const char* name;
  std::size_t block;
  std::size_t at;  // byte of the block to overwrite
  u32 value;
  std::function<void(const ScriptMemory&)> check;
};

}  // namespace

TEST_F(ScriptMemoryTest, ValuesADamagedSaveCarriesAreClampedAfterTheLoad) {
  // Not all limits work alike. The ring index wraps, so 20 becomes 20 - 16 = 4, while the two
  // counts are capped at their capacity. esp may be 512, one past the last local, so operand
  // decoding still has to check it.
  const std::vector<ClampCase> cases = {
      {"memory stack count 40", 1, 0, 40, [](const ScriptMemory& m) { EXPECT_EQ(m.memoryStackCount, 32u); }},
      {"ring index 20", 2, 0, 20, [](const ScriptMemory& m) { EXPECT_EQ(m.ringIndex, 4u); }},
      {"stack count 100", 3, 0, 100, [](const ScriptMemory& m) { EXPECT_EQ(m.stackCount, 64u); }},
      {"esp 600", 5, 4, 600, [](const ScriptMemory& m) { EXPECT_EQ(m.esp, 512); }},
      {"esp -3", 5, 4, static_cast<u32>(-3), [](const ScriptMemory& m) { EXPECT_EQ(m.esp, 0); }},
  };
  auto m = FilledMemory();
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    adv::ByteWriter out;
    kBlocks[c.block].write(out, *m);
    // Overwrites four bytes in place, so the block keeps its length. The read must therefore
    // succeed and repair the value; a refusal is reserved for short data.
    out.patchU32(c.at, c.value);
    adv::ByteReader in(out.data());
    auto back = std::make_unique<ScriptMemory>();
    ASSERT_TRUE(kBlocks[c.block].read(in, *back));
    c.check(*back);
    EXPECT_EQ(LogCount(0, "out of range"), 1);
  }
}

TEST_F(ScriptMemoryTest, StringRegistersWithoutATerminatorAreCutAfterTheLoad) {
  adv::ByteWriter out;
  out.u32(0);
  // Fills all 16 * 2047 bytes behind the ring index with no zero among them. The reader has to end
  // each register at its last byte, giving length 2046; otherwise strlen would run on through the
  // following registers.
  for (u32 i = 0; i < kStringRegisterCount * kStringRegisterSize; ++i) out.u8('x');
  adv::ByteReader in(out.data());
  auto m = std::make_unique<ScriptMemory>();
  ASSERT_TRUE(AdvStringRegistersRead(in, *m));
  for (const auto& s : m->strings) EXPECT_EQ(std::strlen(s), kStringRegisterSize - 1);
}
