// "access.dat": records of 33 bytes under one word scramble of the whole
// buffer; bad records, fragments and short files; the atomic write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/access_data_format.h"
#include "core/scrambler.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"

namespace {

using Bytes = std::vector<u8>;

// A record's plain bytes, built by hand: the name, zeros to 32, the flag.
Bytes PlainRecord(const std::string& name, u8 flag) {
  // Zero-filled first, so a name shorter than 32 bytes gets its NUL and its padding without a
  // further write.
  Bytes b(33, 0);
  // The copy stops at 32 bytes, which keeps the flag's byte free. A 32-byte name fills the field
  // and leaves no NUL; the refused record in the parse cases is built that way, since
  // AccessRecordMake would not make one.
  std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 32));
  b[32] = flag;
  return b;
}

// Takes its buffer by value because the scramble works in place: the caller's plain bytes survive
// for a later comparison.
Bytes Scrambled(Bytes b) {
  AdvDataScramble(b.data(), static_cast<u32>(b.size()));
  return b;
}

// A refused name is reported with EXPECT_TRUE and the test goes on, because ASSERT_TRUE cannot be
// used in a function that returns a value.
AccessRecord Record(const std::string& name, u8 flag) {
  AccessRecord r;
  EXPECT_TRUE(AccessRecordMake(name, flag, r)) << name;
  return r;
}

// Renders a record as "name/flag", so one vector comparison covers count, order, names and flags.
// The flag is promoted to int by std::to_string, so 3 prints as "3".
std::vector<std::string> Names(const std::vector<AccessRecord>& records) {
  std::vector<std::string> out;
  for (const AccessRecord& r : records) out.push_back(std::string(r.name) + "/" + std::to_string(r.flag));
  return out;
}

TEST(AccessDataTest, OneRecordIsThirtyThreeBytesWithTheFlagPlain) {
  const AccessRecord r = Record("BGM\\TITLE.OGG", 3);
  Bytes file;
  ASSERT_TRUE(AccessDataSerialize({&r, 1}, file));
  Bytes plain = PlainRecord("BGM\\TITLE.OGG", 3);
  // 33 bytes are eight 4-byte words, bytes 0 to 31, plus one byte over. That leftover byte is the
  // flag, which is why a lone record shows it unscrambled.
  ASSERT_EQ(file.size(), 33u);
  EXPECT_EQ(file[32], 3) << "the 33rd byte is past the last whole word";
  const Bytes scrambled = Scrambled(plain);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), Bytes(scrambled.begin(), scrambled.begin() + 32));
  // Guards the comparison above: had the scramble changed nothing, both sides there would still
  // agree.
  EXPECT_NE(Bytes(file.begin(), file.begin() + 32), Bytes(plain.begin(), plain.begin() + 32));
  std::vector<AccessRecord> back;
  ASSERT_TRUE(AccessDataParse(file, back));
  EXPECT_EQ(Names(back), std::vector<std::string>{"BGM\\TITLE.OGG/3"});
}

TEST(AccessDataTest, TheScrambleRunsAcrossRecordBoundaries) {
  // Record 1's flag is byte 32, inside word 8 with record 2's first bytes.
  const std::vector<AccessRecord> records = {Record("A.PNG", 1), Record("http://x/y", 3), Record("C", 0)};
  // Three records make 99 bytes: 24 whole words cover bytes 0 to 95, and the last three, with the
  // third flag at byte 98, are left over. The expected buffer is therefore joined first and
  // scrambled once; scrambling record by record would leave byte 32 plain.
  Bytes plain;
  for (const AccessRecord& r : records) {
    Bytes b = PlainRecord(r.name, r.flag);
    plain.insert(plain.end(), b.begin(), b.end());
  }
  Bytes file;
  ASSERT_TRUE(AccessDataSerialize(records, file));
  EXPECT_EQ(file, Scrambled(plain));
  std::vector<AccessRecord> back;
  ASSERT_TRUE(AccessDataParse(file, back));
  EXPECT_EQ(Names(back), (std::vector<std::string>{"A.PNG/1", "http://x/y/3", "C/0"})) << "file order";
}

struct ParseCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  Bytes plain;  // scrambled before parsing
  std::vector<std::string> records;
  // Counts complete records that were turned down. A trailing fragment is not counted, as the
  // twenty-byte case shows.
  u32 refused;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class AccessDataParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AccessDataParseTest, RecordsFromTheFile) {
  const ParseCase& c = GetParam();
  const Bytes file = Scrambled(c.plain);
  const Bytes exact(file.begin(), file.end());
  // The stale record and the 99 are there to be overwritten. Even for an empty file the parser
  // must replace the list and set the count, not add to what the caller passed in.
  std::vector<AccessRecord> back = {Record("STALE", 1)};
  u32 refused = 99;
  ASSERT_TRUE(AccessDataParse(exact, back, &refused));
  EXPECT_EQ(Names(back), c.records);
  EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessDataParseTest,
    ::testing::Values(
        ParseCase{"Empty", {}, {}, 0},
        ParseCase{"ATwentyByteFragmentIsIgnored", Join({PlainRecord("A.OGG", 3), Bytes(20, 'Z')}), {"A.OGG/3"}, 0},
        ParseCase{"ANameWithoutNulIsRefused",
                  Join({PlainRecord("FIRST", 1), PlainRecord(std::string(32, 'N'), 3), PlainRecord("LAST", 2)}),
                  {"FIRST/1", "LAST/2"},
                  1},
        ParseCase{"BytesAfterTheNulAreDropped",
                  [] {
                    // "KEEP" takes bytes 0 to 3 and its NUL is byte 4, so byte 10 lies in the
                    // padding. Garbage there does not make the record a refused one.
                    Bytes b = PlainRecord("KEEP", 3);
                    b[10] = 'x';  // behind the NUL
                    return b;
                  }(),
                  {"KEEP/3"},
                  0},
        ParseCase{"AnEmptyNameIsARecord", PlainRecord("", 0), {"/0"}, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(AccessDataTest, AFileShorterThanAWordIsNotUnscrambled) {
  // An exact 3-byte heap buffer: unscrambling a word of it would read past
  // its end, which the address sanitizer reports.
  const Bytes file = {0xAA, 0xBB, 0xCC};
  std::vector<AccessRecord> back;
  u32 refused = 7;
  // Too short for a record is still a successful parse: no records, and the count goes from 7 to
  // 0.
  EXPECT_TRUE(AccessDataParse(file, back, &refused));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(refused, 0u);
}

TEST(AccessDataTest, ANameOfThirtyTwoBytesNeverGetsARecord) {
  AccessRecord r;
  // 31 is the longest name that leaves room for the NUL in the 32-byte field.
  EXPECT_TRUE(AccessRecordMake(std::string(31, 'n'), 3, r));
  EXPECT_EQ(std::strlen(r.name), 31u);
  EXPECT_FALSE(AccessRecordMake(std::string(32, 'n'), 3, r));
  EXPECT_FALSE(AccessRecordMake(std::string(300, 'n'), 3, r));
  // The explicit length is needed: built from the bare literal, the string would stop at the NUL
  // and be the valid name "A".
  EXPECT_FALSE(AccessRecordMake(std::string("A\0B", 3), 3, r)) << "an inner NUL would cut the name";
}

TEST(AccessDataTest, AnEmptyListIsAnEmptyFile) {
  // Starts non-empty to show that serializing replaces the buffer instead of appending to it.
  Bytes file = {1, 2, 3};
  ASSERT_TRUE(AccessDataSerialize({}, file));
  EXPECT_TRUE(file.empty());
}

// ---- writing the file -------------------------------------------------------------------

TEST(AccessDataFileTest, AFailedWriteKeepsTheOldFile) {
  advtest::Sandbox box;
  ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
  const std::string real = box.writeGameFile("save/access.dat", "");
  const std::vector<AccessRecord> one = {Record("ONE", 3)};
  ASSERT_TRUE(AccessDataWriteFile("save\\access.dat", one));
  const std::string before = advtest::Sandbox::readReal(real);
  ASSERT_EQ(before.size(), 33u);

  std::vector<AccessRecord> many;
  for (int i = 0; i < 40; ++i) many.push_back(Record("FILE" + std::to_string(i), 3));
  // The fault must be armed after the good write and switched off with -1 before the retry below,
  // which has to succeed.
  win32::OsSetFaultInjection(500);
  EXPECT_FALSE(AccessDataWriteFile("save\\access.dat", many));
  win32::OsSetFaultInjection(-1);
  EXPECT_EQ(advtest::Sandbox::readReal(real), before);
  std::vector<std::string> names;
  // The expected list has a single entry, so the unspecified order of directory iteration does not
  // matter.
  for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"access.dat"}) << "no temp file left";

  // The same records now go through, so the earlier failure came from the injected fault and not
  // from the data.
  ASSERT_TRUE(AccessDataWriteFile("save\\access.dat", many));
  const std::string after = advtest::Sandbox::readReal(real);
  std::vector<AccessRecord> back;
  ASSERT_TRUE(AccessDataParse({reinterpret_cast<const u8*>(after.data()), after.size()}, back));
  EXPECT_EQ(back.size(), 40u);
}

}  // namespace
