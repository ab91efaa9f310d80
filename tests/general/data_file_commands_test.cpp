// Data files: the compiler's exact image bytes, the reader bounds on a
// compiled image, the handle checks of the commands and the open-file list
// that owns every image.
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/script_memory.h"
#include "general/script_data_files.h"
#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "string_command_fixture.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

using advtest::SReg;

// A number is the word itself; a string becomes an offset word plus a record in the string area.
// The field of the other kind is ignored.
struct Entry {
  bool isString;
  i32 number;
  std::string text;
};
Entry N(i32 v) { return {false, v, {}}; }
Entry S(std::string s) { return {true, 0, std::move(s)}; }

void Le32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// The image the entries must compile to, built by hand from the layout.
std::vector<u8> Image(const std::vector<Entry>& entries, u32* wordBytes = nullptr) {
  // Two buffers are needed because a string word holds an offset from the start of the string
  // area, which begins only after the last word.
  std::vector<u8> words, strings;
  for (const Entry& e : entries) {
    if (e.isString) {
      // The top bit marks a string word and the rest is the record's offset. For "x","yz" the
      // first record takes 2 + 1 bytes, so the words are 0x80000000 and 0x80000003.
      Le32(words, 0x80000000u | static_cast<u32>(strings.size()));
      strings.push_back(static_cast<u8>(e.text.size()));
      strings.push_back(static_cast<u8>(e.text.size() >> 8));
      strings.insert(strings.end(), e.text.begin(), e.text.end());
    } else {
      Le32(words, static_cast<u32>(e.number));
    }
  }
  // The size must be read before the strings are appended; afterwards words.size() is the size of
  // the whole image.
  if (wordBytes != nullptr) *wordBytes = static_cast<u32>(words.size());
  words.insert(words.end(), strings.begin(), strings.end());
  return words;
}

std::vector<u8> Compile(const std::string& text, u32* wordBytes = nullptr) {
  std::vector<u8> image;
  u32 wb = 0;
  AdvDataFileCompile(reinterpret_cast<const u8*>(text.data()), text.size(), image, wb);
  if (wordBytes != nullptr) *wordBytes = wb;
  return image;
}

struct CompileCase {
  const char* name;
  std::string text;
  std::vector<Entry> entries;
};

class DataFileCompilerTable : public ::testing::TestWithParam<CompileCase> {};

TEST_P(DataFileCompilerTable, GivesTheExactImage) {
  const CompileCase& c = GetParam();
  u32 wordBytes = 0, expectedWordBytes = 0;
  const std::vector<u8> expected = Image(c.entries, &expectedWordBytes);
  EXPECT_EQ(Compile(c.text, &wordBytes), expected) << c.name;
  EXPECT_EQ(wordBytes, expectedWordBytes) << c.name;
}

// In the row where a comment joins lines, the comment goes together with its line break and the
// blank is dropped, so 2 and 3 meet in one token, 23. A comma inside quotes still ends the token,
// so the rest, b", is read as a number and gives 0. 4294967297 is 2^32 + 1 and wraps to 1. The NUL
// row gives its count of 6, since the bare literal would stop at the NUL. In the long token 511
// zeros and the digit 1 fill the 512 bytes, so the 2 is lost.
INSTANTIATE_TEST_SUITE_P(
    Rows, DataFileCompilerTable,
    ::testing::Values(
        CompileCase{"numbers and a string on two lines", "1,2,\"ab\"\r\n-7\r\n", {N(1), N(2), S("ab"), N(-7)}},
        CompileCase{"two strings", "\"x\",\"yz\"", {S("x"), S("yz")}},
        CompileCase{"a comment joins lines", "1,2 // note\r\n3\r\n", {N(1), N(23)}},
        CompileCase{"blank and comment-only lines", "\r\n  \r\n// only\r\n1\r\n\t\r\n//x\n2\n", {N(1), N(2)}},
        CompileCase{"an empty token", "1,,2", {N(1), N(0), N(2)}},
        CompileCase{"a quoted comma splits the string", "\"a,b\"", {S("a"), N(0)}},
        CompileCase{"white space inside quotes is kept", "\" a b \" , 4", {S(" a b "), N(4)}},
        CompileCase{"an empty string", "\"\",5", {S(""), N(5)}},
        CompileCase{"bytes after the closing quote", "\"ab\"cd,1", {S("ab"), N(1)}},
        CompileCase{"a quoted line break cuts the token", "\"a\nb\"", {S("a"), N(0)}},
        CompileCase{"no hex, words are 0", "0x10,abc,+5,-,12z", {N(0), N(0), N(5), N(0), N(12)}},
        CompileCase{"numbers wrap", "4294967297,-2147483648", {N(1), N(INT_MIN)}},
        CompileCase{"a NUL ends the text", std::string("1,2\0,3", 6), {N(1), N(2)}},
        CompileCase{"an unclosed quote ends with the file", "1,\"abc", {N(1), S("abc")}},
        CompileCase{"a comment to the end of the file", "7//tail", {N(7)}},
        CompileCase{"a trailing separator makes an empty token", "1,\n2", {N(1), N(0), N(2)}},
        CompileCase{"Shift-JIS strings are bytes", "\"\x82\xa0\x95\x5c\"", {S("\x82\xa0\x95\x5c")}},
        CompileCase{"an empty file", "", {}},
        CompileCase{
            "a long string is cut at 511 bytes", "\"" + std::string(600, 'q') + "\"", {S(std::string(511, 'q'))}},
        CompileCase{"a long token is cut at 512 bytes", std::string(511, '0') + "12,3", {N(1), N(3)}}),
    [](const auto& p) { return advtest::CaseName(p.param.name); });

// The bytes are written out here so that a mistake shared by Image and the compiler would still
// show. The third word is a string word with offset 0, and -7 is 0xFFFFFFF9.
TEST(DataFileCompiler, TheExampleImageByteByByte) {
  u32 wordBytes = 0;
  const std::vector<u8> image = Compile("1,2,\"ab\"\n-7", &wordBytes);
  const std::vector<u8> expected = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x80, 0xF9, 0xFF, 0xFF, 0xFF, 2, 0, 'a', 'b'};
  EXPECT_EQ(image, expected);
  EXPECT_EQ(wordBytes, 16u);
}

// ---------------------------------------------------------------- reader

class DataFileReaderTest : public ::testing::Test {
 protected:
  void Open(const std::string& text) {
    // file only points into image, so image has to outlive it, and data is set again after the
    // assignment because that may move the buffer.
    image = Compile(text, &file.wordBytes);
    file.data = image.data();
    file.totalBytes = static_cast<u32>(image.size());
    file.pos = 0;
  }
  std::vector<u8> image;
  ScriptDataFile file{};
  i32 temp[kTempMemoryWords] = {};
};

TEST_F(DataFileReaderTest, ReadBounds) {
  std::string text;
  // The word at index i - 1 holds i * 11, so a value tells where it came from. With the string
  // word there are nine words, 36 bytes, then a 3-byte record.
  for (int i = 1; i <= 8; ++i) text += std::to_string(i * 11) + ",";
  text += "\"s\"";
  Open(text);
  struct Case {
    const char* name;
    u32 pos;
    i32 w, n;
    bool read;
  };
  // A read must fit the frame and the words. 250 + 6 ends at 256 and passes, 250 + 7 does not;
  // nine words from position 4 would end at byte 40, past 36. Some rows aim at 32-bit sums: 4 *
  // 0x40000000 wraps to 0, and so does 0xFFFFFFFC + 4. Position 38 is refused even for no words,
  // while 36, the exact end, is accepted.
  const Case cases[] = {
      {"the last six words of the frame", 0, 250, 6, true},
      {"one past the frame", 0, 250, 7, false},
      {"all nine words", 0, 0, 9, true},
      {"past the words", 4, 0, 9, false},
      {"none", 36, 0, 0, true},
      {"negative count", 0, 0, -1, false},
      {"negative first word", 0, -1, 1, false},
      {"huge count", 0, 0, 0x40000000, false},
      {"count that wraps 4n", 0, 0, INT_MAX, false},
      {"position near 2^32", 0xFFFFFFFCu, 0, 1, false},
      {"position inside the strings", 38, 0, 0, false},
  };
  for (const Case& c : cases) {
    file.pos = c.pos;
    std::fill(std::begin(temp), std::end(temp), -5);
    EXPECT_EQ(AdvDataFileRead(file, temp, c.w, c.n), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(file.pos, c.pos + 4u * static_cast<u32>(c.n)) << c.name;
      if (c.n > 0) {
        EXPECT_EQ(temp[c.w], static_cast<i32>(c.pos / 4 + 1) * 11) << c.name;
      }
    } else {
      EXPECT_EQ(file.pos, c.pos) << c.name << ": pos stays";
      for (i32 v : temp) ASSERT_EQ(v, -5) << c.name << ": nothing copied";
    }
  }
  EXPECT_EQ(temp[256], -5);
}

TEST_F(DataFileReaderTest, SeekOrigins) {
  Open("1,2,3,\"ab\"");  // 16 word bytes, 20 in all
  struct Case {
    u32 before;
    i32 k, origin;
    u32 after;
  };
  // k counts words of 4 bytes. Origin 0 is the start, 1 the present position and 2 the end of the
  // whole image, strings included: 20 - 4 = 16. Origins 3 and -1 leave the position alone. Nothing
  // is clamped: -1 from the start gives 0xFFFFFFFC, a position ReadBounds shows to be refused.
  for (const Case c : {Case{8, 2, 0, 8}, Case{8, 1, 1, 12}, Case{8, -1, 1, 4}, Case{8, -1, 2, 16}, Case{8, 0, 2, 20},
                       Case{8, 5, 3, 8}, Case{8, 5, -1, 8}, Case{0, -1, 0, 0xFFFFFFFCu}}) {
    file.pos = c.before;
    AdvDataFileSeek(file, c.k, c.origin);
    EXPECT_EQ(file.pos, c.after) << c.k << " from " << c.origin;
  }
  // From the end with k = -1 the position lies in the strings: no read.
  AdvDataFileSeek(file, -1, 2);
  EXPECT_EQ(file.pos, 16u);
  // The first image has a string area of just 4 bytes, so 20 - 4 is the end of its words. Here
  // there are 12 word bytes and 20 in all, so position 16 is inside the records.
  Open("1,\"ab\",\"cd\"");
  AdvDataFileSeek(file, -1, 2);
  EXPECT_GT(file.pos, file.wordBytes);
  EXPECT_FALSE(AdvDataFileRead(file, temp, 0, 1));
}

TEST_F(DataFileReaderTest, StringEntries) {
  Open("\"ab\",5,\"" + std::string(511, 'L') + "\",\"\"");
  char dest[kStringRegisterSize];
  struct Case {
    const char* name;
    u32 word;
    bool found;
    std::string text;
  };
  // "ab" takes 2 + 2 bytes, so the long record starts at 4 and the empty one at 4 + 2 + 511 = 517.
  // The area ends at 519, so offset 518 leaves one byte, too few for a length.
  const Case cases[] = {
      {"first", 0x80000000u, true, "ab"},
      {"long", 0x80000004u, true, std::string(511, 'L')},
      {"empty", 0x80000000u + 4 + 2 + 511, true, ""},
      {"a number word", 5, false, ""},
      {"past the end", 0x80000000u + 600, false, ""},
      {"length past the end", 0x80000000u + 4 + 2 + 511 + 1, false, ""},
      {"huge offset", 0xFFFFFFFFu, false, ""},
  };
  for (const Case& c : cases) {
    // The fill leaves no terminator in the buffer, so an empty result proves that a failed lookup
    // writes one.
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(AdvDataFileString(file, c.word, dest, sizeof dest), c.found) << c.name;
    EXPECT_EQ(std::string(dest), c.text) << c.name;
  }
  // A destination smaller than the entry: cut, terminated.
  char small[4];
  EXPECT_TRUE(AdvDataFileString(file, 0x80000004u, small, sizeof small));
  EXPECT_EQ(std::string(small), "LLL");
}

// ---------------------------------------------------------------- commands

class DataFileCommandTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    DirectCommandTest::SetUp();
    QelSystemPathInit();
    ctx().openFiles = QelListCreate();
    // Taken last, so that nothing set-up allocates counts against the test. Tests compare with it
    // to find a record or image left behind.
    allocsBefore = QelGetAllocCount();
  }
  void TearDown() override {
    AdvOpenFileListRelease(ctx());
    QelSystemPathUninit();
    DirectCommandTest::TearDown();
  }
  i32 Open(const std::string& name) {
    Set(14, name);
    Call("open_file", {SReg(14)});
    return Result();
  }
  void Pack(const std::string& file, const std::string& member, const std::string& bytes) {
    std::string error;
    // The loose copy goes under src/, so opening the bare member name has to find it in the
    // archive.
    const std::string src = box.writeGameFile("src/" + member, bytes);
    ASSERT_TRUE(qel::PacWrite(box.game() + "/" + file, {{member, src}}, error)) << error;
  }

  advtest::Sandbox box;
  u32 allocsBefore = 0;
};

TEST_F(DataFileCommandTest, OpensFromTheGameFolderAndFromAnArchiveAlike) {
  const std::string table = "10,\"hero\"\r\n20,\"\x82\xa0\"\r\n";
  box.writeGameFile("table.txt", table);
  Pack("data.pac", "packed.txt", table);
  QelSystemPathSet("data");
  const i32 plain = Open("table.txt");
  const i32 packed = Open("packed.txt");
  ASSERT_NE(plain, 0);
  ASSERT_NE(packed, 0);
  EXPECT_NE(plain, packed);
  for (i32 h : {plain, packed}) {
    ScriptDataFile* f = AdvDataFileFind(ctx(), static_cast<u32>(h));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::vector<u8>(f->data, f->data + f->totalBytes), Image({N(10), S("hero"), N(20), S("\x82\xa0")}));
    // Four words go to TempMemory[10] to [13]: 10, the word for "hero", 20, and the second string
    // word, 0x80000006, since the first record takes 2 + 4 bytes.
    Call("read_file", {h, 10, 4});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(ctx().memory.TempMemory[10], 10);
    EXPECT_EQ(ctx().memory.TempMemory[12], 20);
    Call("file_string", {h, ctx().memory.TempMemory[13], SReg(3)});
    EXPECT_EQ(Str(3), "\x82\xa0");
    Call("read_file", {h, 0, 1});
    EXPECT_EQ(Result(), 0) << "the words are used up";
  }
  // One line per handle, from the read after the last word. Channel 0 stays empty, as running out
  // of words is no error.
  EXPECT_EQ(Log(10), (std::vector<std::string>{"read_file eof", "read_file eof"}));
  EXPECT_EQ(Log(0), std::vector<std::string>{});
  Call("close_file", {plain});
  Call("close_file", {packed});
  EXPECT_EQ(QelGetAllocCount(), allocsBefore) << "each image is freed with its record";
}

TEST_F(DataFileCommandTest, AMissingFileGivesHandleZero) {
  EXPECT_EQ(Open("none.txt"), 0);
  EXPECT_EQ(Log(0), std::vector<std::string>{"open_file error : NONE.TXT"});
  EXPECT_EQ(QelGetAllocCount(), allocsBefore);
}

TEST_F(DataFileCommandTest, UnknownHandlesAreRefusedLikeZero) {
  box.writeGameFile("t.txt", "1,\"s\"");
  const i32 h = Open("t.txt");
  ASSERT_NE(h, 0);
  struct Case {
    const char* command;
    std::initializer_list<i32> args;
    const char* line;
  };
  for (i32 bad : {0, h + 1, -1, 0x12345678}) {
    // Built inside the loop because the arguments contain the bad handle. Register 0 is the
    // destination of file_string, so its text shows whether a refused call wrote to it.
    const Case cases[] = {{"read_file", {bad, 0, 1}, "read_file not handle"},
                          {"set_file_pointer", {bad, 0, 0}, "set_file_pointer not handle"},
                          {"file_string", {bad, static_cast<i32>(0x80000000u), SReg(0)}, "file_string not handle"}};
    for (const Case& c : cases) {
      qel::LogClear();
      Set(0, "kept");
      Call(c.command, c.args);
      EXPECT_EQ(Log(0), std::vector<std::string>{c.line}) << c.command << " " << bad;
      EXPECT_EQ(Str(0), "kept");
    }
    qel::LogClear();
    Call("close_file", {bad});
    // close_file reports handle 0; the other unknown handles are passed over without a line.
    EXPECT_EQ(Log(0), bad == 0 ? std::vector<std::string>{"close_file not handle"} : std::vector<std::string>{});
  }
  ASSERT_NE(AdvDataFileFind(ctx(), static_cast<u32>(h)), nullptr) << "a bad close closes nothing";
  Call("close_file", {h});
  EXPECT_EQ(AdvDataFileFind(ctx(), static_cast<u32>(h)), nullptr);
  qel::LogClear();
  Call("read_file", {h, 0, 1});
  EXPECT_EQ(Log(0), std::vector<std::string>{"read_file not handle"}) << "a closed handle is unknown";
}

TEST_F(DataFileCommandTest, FileStringBounds) {
  box.writeGameFile("t.txt", "1,\"abc\"");
  const i32 h = Open("t.txt");
  struct Case {
    u32 word;
    i32 dest;
    std::string text;
    bool logged;
  };
  // The string area is 03 00 a b c. Offset 1 would read the length as 0x6100, far past the end,
  // and word 1 has no top bit. With a string register as destination these failures clear it; with
  // any other destination in the table register 2 keeps "old".
  for (const Case& c :
       {Case{0x80000000u, SReg(2), "abc", false}, Case{0x80000001u, SReg(2), "", true},
        Case{0x800000FFu, SReg(2), "", true}, Case{1, SReg(2), "", true}, Case{0x80000000u, 0x10000010, "old", true},
        Case{0x80000000u, advtest::kScratch, "old", true}}) {
    Set(2, "old");
    qel::LogClear();
    Call("file_string", {h, static_cast<i32>(c.word), c.dest});
    EXPECT_EQ(Str(2), c.text) << std::hex << c.word;
    EXPECT_EQ(Log(0).size(), c.logged ? 1u : 0u) << std::hex << c.word;
  }
  EXPECT_EQ(AdvScratchString()[0], '\0');
}

TEST_F(DataFileCommandTest, TheListFreesWhatTheScriptLeftOpen) {
  box.writeGameFile("t.txt", "1,2,3");
  for (int i = 0; i < 3; ++i) ASSERT_NE(Open("t.txt"), 0);
  // Three opens of one file make three records and three images; handles share nothing.
  EXPECT_EQ(QelGetAllocCount(), allocsBefore + 6);
  AdvOpenFileListRelease(ctx());
  EXPECT_EQ(QelGetAllocCount(), allocsBefore) << "records and images";
  // TearDown releases the list once more, so the context needs a new one.
  ctx().openFiles = QelListCreate();
}

}  // namespace

namespace {

// A whole game, twice: the script opens an archived table, reads its words
// into TempMemory and a string into a register, formats a path into the save
// folder and appends a line there; the second run appends again.
TEST(DataFileGame, ArchivedTableAndAppendedLinesAcrossTwoRuns) {
  advtest::Sandbox box;
  std::string error;
  const std::string src = box.writeGameFile("src/scores.txt", "// scores\r\n120, -5, \"Hero\"\r\n");
  ASSERT_TRUE(qel::PacWrite(box.game() + "/tables.pac", {{"scores.txt", src}}, error)) << error;
  // r5 and r7 pick entries 0 and 2 of regs, which name string registers 0 and 1, and sw is the
  // string word with offset 0. Character 92 is the backslash between folder and file name; wsprint
  // uses register 1 as both source and destination. The closing loop keeps the script alive after
  // its work.
  const std::string script =
      "data regs = 0x10000000, 0x1FFFFFFF, 0x10000001\n"
      "data sw = 0x80000000\n"
      "mov r5, 0\nmov r6, 1\nmov r7, 2\nmov r8, 0\n"
      "r1 = open_file @\"scores.txt\"\n"
      "r2 = read_file r1, 0, 3\n"
      "file_string r1, mem[r8 + sw], mem[r5 + regs]\n"
      "r3 = get_save_folder mem[r7 + regs]\n"
      "wsprint mem[r7 + regs], \"%s%cappend.txt\", mem[r7 + regs], 92, 0, 0, 0, 0, 0, 0\n"
      "append_set_file mem[r7 + regs]\n"
      "r4 = append_file \"score %d\"\n"
      "close_file r1\n"
      "idle:\n"
      "    call 0x00070000\n"
      "    jmp idle\n";
  // Written once, outside the loop, so the second run finds the file the first run left in the
  // save folder.
  advtest::WriteGame(box, advtest::GameFiles::Assemble(script));
  for (int run = 1; run <= 2; ++run) {
    // The idle loop has no end of its own; its call to 0x00070000 lands on this command, which
    // lets the frame finish.
    advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
    advtest::HeadlessGame game(box);
    i32 r[5] = {};
    i32 words[3] = {};
    std::string s0;
    // The test runner starts the game without its archive list: the archive
    // is registered as start-up would.
    game.before = [&](GameTaskData&, u32 frame) {
      if (frame == 1) QelSystemPathSet("tables");
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame != 2) return;
      std::copy_n(t.ctx.memory.registers, 5, r);
      std::copy_n(t.ctx.memory.TempMemory, 3, words);
      s0 = t.ctx.memory.strings[0];
    };
    game.Run(3);
    EXPECT_NE(r[1], 0) << run;
    EXPECT_EQ(r[2], 1) << run;
    EXPECT_EQ(words[0], 120);
    EXPECT_EQ(words[1], -5);
    EXPECT_EQ(words[2], static_cast<i32>(0x80000000u));
    EXPECT_EQ(s0, "Hero");
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[4], 1);
  }
  std::string appended = "<missing>";
  for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save")) {
    std::string n = e.path().filename().string();
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (n == "append.txt") appended = advtest::Sandbox::readReal(e.path().string());
  }
  // The first run's line is still there, each append adds CR LF, and "%d" is written as it stands,
  // not formatted.
  EXPECT_EQ(appended, "score %d\r\nscore %d\r\n");
}

}  // namespace
