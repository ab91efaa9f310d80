// The engine's own ini reader: its section and key rules (which are not the
// Win32 ones), the two places it tightens them, where files are looked for
// (save folder, program folder, archives) and the bounds of its copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/startup_values.h"
#include "general/ini_files.h"
#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/handles.h"
#include "support/sandbox.h"

namespace {

using advtest::Sandbox;

// Runs the ini reader on small texts written into a sandbox and compares the strings it gives
// back. Most tests go through Get, which writes the text as t.ini in the game folder and reads one
// key; the section search is tested alone, on text in memory. SetUp mounts the folders and fills
// the global SaveFolderPath before any read, then counts live handles and allocations. TearDown
// compares these counts, so each test of the fixture is a leak check as well.
class IniReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    QelSystemPathInit();
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("save").c_str());
    std::filesystem::create_directories(box.game() + "/save");
    handles = win32::HandleLiveCount();
    blocks = QelGetAllocCount();
  }
  void TearDown() override {
    // Unmounts before the counts are compared, because a test may have mounted an archive with
    // QelSystemPathSet and still hold what that opened.
    QelSystemPathUninit();
    SaveFolderPath[0] = '\0';
    EXPECT_EQ(win32::HandleLiveCount(), handles) << "a handle leaked";
    EXPECT_EQ(QelGetAllocCount(), blocks) << "a read buffer leaked";
  }

  // The string read of [section] key from `bytes` as game-folder file "t.ini".
  std::string Get(const std::string& bytes, const char* section, const char* key, const char* def = "-",
                  std::size_t size = 4096) {
    box.writeGameFile("t.ini", bytes);
    // Filled with x and not with zeros: a terminator found in the result was then written by the
    // reader, not left over from the buffer.
    std::vector<char> dest(size, 'x');
    const u32 len = AdvIniGetString(section, key, def, dest.data(), dest.size(), "t.ini");
    EXPECT_EQ(len, std::strlen(dest.data()));
    return dest.data();
  }

  Sandbox box;
  std::size_t handles = 0;
  u32 blocks = 0;
};

// A body offset is the index of the first byte after the header's line ending. In "ab [A]
// tail\r\nx" the header ends at 6, the tail at 11 and the CR LF at 13, so the body starts at 13.
TEST(IniFindSection, BodyOffsets) {
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    std::size_t want;  // npos: not found (the text size or more)
  };
  const std::size_t no = std::string::npos;
  const Case cases[] = {
      {"CR LF", "[A]\r\nx=1", "A", 5},
      {"LF", "[A]\nx=1", "A", 4},
      {"lone CR", "[A]\rx=1", "A", 4},
      {"mid-line, trailing bytes on the header line", "ab [A] tail\r\nx", "A", 13},
      {"prefix only: [AB] is not [A]", "[AB]\r\n[A]\r\nx", "A", 11},
      {"case-sensitive", "[a]\r\nx=1", "A", no},
      {"a ; hides the rest of its line", "; [A]\r\nx", "A", no},
      {"... also after other text", "k=v ; [A]\r\nx", "A", no},
      {"header as the last line", "[B]\r\nx=1\r\n[A]", "A", no},
      {"header with only its line ending", "[A]\r\n", "A", no},
      {"empty text", "", "A", no},
      {"a header cut by the end of the text", "x [A", "A", no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t got = AdvIniFindSection(c.section, c.text.data(), c.text.size());
    // Not found is any offset at or past the end, so it has to be compared with the text size and
    // not with npos alone. "[A]\r\n" counts as not found too: its body would start at 5, which is
    // the size.
    if (c.want == no) EXPECT_GE(got, c.text.size());
    else EXPECT_EQ(got, c.want);
  }
}

// One fixture per rule in which this reader differs from the Win32 one.
TEST_F(IniReaderTest, ReaderRules) {
  // The name part is everything from the start of a line up to the next =, line endings included.
  // After Junk it is "Junk\r\n[Other]\r\nX", so the key Other is found in it and gives 5; a [ ends
  // the section only as the first byte of a name part.
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    const char* want;  // "-" is the default
  };
  // An exact name beats a substring, so the reader cannot return at the first substring match:
  // with Volume=80 before Vol=5, the key Vol gives 5. If the section ends before an exact name
  // turns up, the earlier 80 is the answer.
  const Case cases[] = {
      {"plain", "[Config]\r\nVolume=  80\r\n", "Config", "Volume", "80"},
      {"missing key", "[Config]\r\nVolume=80\r\n", "Config", "Missing", "-"},
      {"key is a substring of the name part", "[S]\r\nSaveFold=1\r\n", "S", "Save", "1"},
      {"... with blanks around it", "[S]\r\n  MySave  =2\r\n", "S", "Save", "2"},
      {"section case matters", "[config]\r\nVolume=80\r\n", "Config", "Volume", "-"},
      {"key case matters", "[Config]\r\nVolume=80\r\n", "Config", "volume", "-"},
      {"header in the middle of a line", "x=1 [Config]\r\nVolume=80\r\n", "Config", "Volume", "80"},
      {"header inside a value: Title=[Config]", "[Main]\r\nTitle=[Config]\r\nKey=1\r\n[Config]\r\nKey=2\r\n",
       "Config", "Key", "1"},
      {"; hides a header while looking for the section", "; [Config]\r\nKey=0\r\n[Config]\r\nKey=1\r\n", "Config",
       "Key", "1"},
      {"; at the start of a line in the section is a comment", "[Config]\r\n;Key=0\r\nKey=1\r\n", "Config", "Key",
       "1"},
      {"; after blanks is not", "[Config]\r\n  ;Key=0\r\n", "Config", "Key", "0"},
      {"an inline ; stays in the value", "[Config]\r\nKey=1 ; note\r\n", "Config", "Key", "1 ; note"},
      {"another header ends the search", "[Config]\r\n[Other]\r\nKey=1\r\n", "Config", "Key", "-"},
      {"so does any line starting with [", "[Config]\r\n[junk\r\nKey=1\r\n", "Config", "Key", "-"},
      {"empty value gives the default", "[Config]\r\nKey=\r\n", "Config", "Key", "-"},
      {"blank value gives the default", "[Config]\r\nKey= \t\r\n", "Config", "Key", "-"},
      {"empty value at the end of the text", "[Config]\r\nKey=", "Config", "Key", "-"},
      {"a lone CR ends an empty value", "[Config]\rKey=\rNext=1\r", "Config", "Key", "-"},
      {"last line without a line ending", "[Config]\r\nKey=last", "Config", "Key", "last"},
      {"LF-only file", "[Config]\nA=1\nKey=2\n", "Config", "Key", "2"},
      {"quotes removed", "[Config]\r\nKey=\"ab c\"  \r\n", "Config", "Key", "ab c"},
      {"one quote stays", "[Config]\r\nKey=\"ab\r\n", "Config", "Key", "\"ab"},
      {"single quotes stay", "[Config]\r\nKey='ab'\r\n", "Config", "Key", "'ab'"},
      {"header as the last line of the file", "[Other]\r\nKey=1\r\n[Config]", "Config", "Key", "-"},
      {"name part runs across lines", "[Config]\r\nJunk\r\nKey=1\r\n", "Config", "Junk", "1"},
      {"... past a [ on a later line", "[Config]\r\nJunk\r\n[Other]\r\nX=5\r\n", "Config", "Other", "5"},
      {"first substring match", "[Config]\r\nVolumeA=1\r\nVolumeB=2\r\n", "Config", "Vol", "1"},
      {"an exact name wins over an earlier substring", "[Config]\r\nVolume=80\r\nVol=5\r\n", "Config", "Vol", "5"},
      {"... its name part trimmed", "[Config]\r\nVolume=80\r\n  Vol  =5\r\n", "Config", "Vol", "5"},
      {"... but only inside the section", "[Config]\r\nVolume=80\r\n[X]\r\nVol=5\r\n", "Config", "Vol", "80"},
      {"CP932 name and value", "[\x90\xDD\x92\xE8]\r\n\x96\xBC\x91\x4F=\x95\x5C\r\n", "\x90\xDD\x92\xE8",
       "\x96\xBC\x91\x4F", "\x95\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The default - stands for a missing key and for an empty or blank value alike;
    // AdvIniReadValue is the call that tells them apart.
    EXPECT_EQ(Get(c.text, c.section, c.key), c.want);
  }
}

TEST_F(IniReaderTest, TheDefaultIsTrimmedAndUnquotedToo) {
  EXPECT_EQ(Get("[A]\r\n", "A", "k", "\"quoted\"  "), "quoted");
  EXPECT_EQ(Get("[A]\r\n", "A", "k", nullptr), "");
}

TEST_F(IniReaderTest, ReadValueGivesTheRawValueAndLeavesDestForAnEmptyOne) {
  box.writeGameFile("t.ini", "[A]\r\nk=  v v \r\ne=\r\n");
  char dest[32] = "untouched";
  // The result is a found flag and not a length. Blanks before the value are skipped, but the rest
  // of its line is copied with the trailing blank and the CR LF.
  EXPECT_EQ(AdvIniReadValue("A", "k", dest, sizeof dest, "t.ini"), 1u);
  EXPECT_STREQ(dest, "v v \r\n");
  std::strcpy(dest, "untouched");
  // Found but empty: the flag is 1 and nothing is copied, so a caller must put its own fallback
  // into dest before the call.
  EXPECT_EQ(AdvIniReadValue("A", "e", dest, sizeof dest, "t.ini"), 1u);
  EXPECT_STREQ(dest, "untouched");
  EXPECT_EQ(AdvIniReadValue("A", "none", dest, sizeof dest, "t.ini"), 0u);
  // A missing file gives the same 0 as a missing key, and the check after both shows that neither
  // wrote to dest.
  EXPECT_EQ(AdvIniReadValue("A", "k", dest, sizeof dest, "missing.ini"), 0u);
  EXPECT_STREQ(dest, "untouched");
}

TEST_F(IniReaderTest, CopiesStayInsideTheirBuffers) {
  const std::string longValue(5000, 'v');
  // Room for 2047 bytes holds 2046 of the value and the terminator.
  EXPECT_EQ(Get("[A]\r\nk=" + longValue + "\r\n", "A", "k", "-", 2047), std::string(2046, 'v'));
  EXPECT_EQ(Get("[A]\r\nk=" + longValue + "\r\n", "A", "k", "-", 16), std::string(15, 'v'));
  EXPECT_EQ(Get("[A]\r\n", "A", "k", longValue.c_str(), 16), std::string(15, 'v'));
  // A cut never leaves half of a CP932 pair: 3 bytes of room hold one "表".
  EXPECT_EQ(Get("[A]\r\nk=\x95\x5C\x95\x5C\r\n", "A", "k", "-", 4), "\x95\x5C");
}

TEST_F(IniReaderTest, AVeryLongNamePartIsScannedToItsEquals) {
  const std::string run(10000, 'a');
  const std::string text = "[A]\r\n" + run + "=x\r\nKey=1\r\n";
  EXPECT_EQ(Get(text, "A", "Key"), "1");
  EXPECT_EQ(Get(text, "A", "aaaa"), "x");
  // Without an = on its line the name part runs on through "Key", but only its first bytes are
  // kept for the comparison.
  EXPECT_EQ(Get("[A]\r\n" + run + "\r\nKey=1\r\n", "A", "Key"), "-") << "the key lies past the kept bytes";
  EXPECT_EQ(Get("[A]\r\n" + run, "A", "a"), "-") << "no = before the end";
}

TEST_F(IniReaderTest, ResolvePathPrefersTheSaveFolder) {
  box.writeGameFile("both.ini", "[A]\r\nk=game\r\n");
  box.writeGameFile("save/both.ini", "[A]\r\nk=save\r\n");
  box.writeGameFile("game.ini", "[A]\r\nk=game\r\n");
  char path[260];
  // The save folder is tried first, then the program folder. The result is a full path that can be
  // passed to the reader as it is.
  AdvIniResolvePath(path, "both.ini");
  EXPECT_EQ(std::string(path), std::string(SaveFolderPath) + "\\both.ini");
  char dest[64];
  AdvIniGetString("A", "k", "", dest, sizeof dest, path);
  EXPECT_STREQ(dest, "save");

  AdvIniResolvePath(path, "game.ini");
  EXPECT_EQ(std::string(path), box.virtualPath("game.ini"));
  AdvIniGetString("A", "k", "", dest, sizeof dest, path);
  EXPECT_STREQ(dest, "game");

  AdvIniResolvePath(path, "none.ini");
  // A name found in neither folder comes back unchanged; reading it then fails and gives the
  // default, whose length is 3.
  EXPECT_STREQ(path, "none.ini");
  EXPECT_EQ(AdvIniGetString("A", "k", "def", dest, sizeof dest, path), 3u);
}

TEST_F(IniReaderTest, SystemIniIsReadFromAnArchive) {
  const std::string member = box.writeGameFile("src/sys", "[initialize]\r\nPRODUCT_NAME=Demo Game\r\n");
  std::vector<qel::PacSource> sources{{"System.ini", member}};
  std::string error;
  ASSERT_TRUE(qel::PacWrite(box.game() + "/data.pac", sources, error)) << error;
  box.writeGameFile("System.ini", "[initialize]\r\nPRODUCT_NAME=Loose File\r\n");
  char dest[260];
  EXPECT_EQ(AdvIniGetString("initialize", "PRODUCT_NAME", "", dest, sizeof dest, "System.ini"), 10u);
  EXPECT_STREQ(dest, "Loose File") << "without archives: the program folder";
  // Mounts data.pac. The loose file has the same section and key with another value, so the string
  // read tells which source was used.
  QelSystemPathSet("data");
  EXPECT_EQ(AdvIniGetString("initialize", "PRODUCT_NAME", "", dest, sizeof dest, "System.ini"), 9u);
  EXPECT_STREQ(dest, "Demo Game") << "archives come first";
}

}  // namespace
