// The Win32 profile functions against the Windows private-profile cases
// (ids in the names: S-, I-, W-, P- rows of testdata/ini/cases.md) and the
// writer's own rules: bytes kept, placement, refusals, the size cap.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/profile.h"
#include "support/sandbox.h"

namespace {

using advtest::Sandbox;
using namespace std::string_literals;

// Between them these lines cover a plain value, a quoted one, a name with no "=", a one-letter
// value and a section with no keys. Every line ends in CR LF, so CrOnly can derive the second form
// from the same text.
constexpr char kGps[] =
    "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n[section2]\r\n";

// Turns each CR LF pair and each lone LF into one CR, and copies a lone CR as it is. "a\r\nb"
// becomes "a\rb".
std::string CrOnly(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Steps from the CR onto its LF, which the next line then writes as CR, so a pair gives one CR
    // and not two. The bounds test lets a CR at the very end of the text pass through.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    out += s[i] == '\n' ? '\r' : s[i];
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own sandbox
// and a file name used by two tests does not clash. Tests place bytes with File, call the profile
// functions on the returned Windows path, then look at the result on disk with Read or Exists,
// which bypass the code under test.
class ProfileTest : public ::testing::Test {
 protected:
  // Runs after box is constructed, so any handle the sandbox itself holds is already part of the
  // baseline.
  void SetUp() override {
    qel::LogClear();
    baseline = win32::HandleLiveCount();
  }
  // Runs before box is destroyed, so the count is compared under the same conditions as in SetUp.
  // Equality also catches a count that has dropped below the baseline. Failure paths are covered
  // too, since the check follows every test.
  void TearDown() override { EXPECT_EQ(win32::HandleLiveCount(), baseline) << "a handle leaked"; }

  // Writes `bytes` as game-folder file `name`; returns its Windows path.
  std::string File(const std::string& name, const std::string& bytes) const {
    // Tests call this again with the same name to replace the whole contents between steps.
    box.writeGameFile(name, bytes);
    return box.virtualPath(name);
  }
  // Returns the raw bytes, so line ends, blanks and NULs can be compared exactly.
  std::string Read(const std::string& name) const { return Sandbox::readReal(box.game() + "/" + name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(box.game() + "/" + name); }

  Sandbox box;
  std::size_t baseline = 0;
};

// One read and its expected outcome. size is the buffer size passed to the call and includes the
// terminator, while ret counts the characters without it: S-19 passes 4 for "val1" and gets 3,
// "val". def may be null, which reads as an empty default, and its trailing blanks are dropped.
struct StringCase {
  const char* id;
  const char* section;
  const char* key;
  const char* def;
  DWORD size;
  DWORD ret;
  const char* buf;
};

// F-GPS, read with CR LF and with CR-only line ends (the S rows run twice).
TEST_F(ProfileTest, StringReadsOfTheGpsFixture) {
  const StringCase cases[] = {
      {"S-2", "", "name1", "default", 260, 7, "default"},
      {"S-3", "notasection", "name1", "default", 260, 7, "default"},
      {"S-4", "", "name1", nullptr, 260, 0, ""},
      {"S-5", "", "name1", "", 260, 0, ""},
      {"S-6", "", "name1", "default  ", 260, 7, "default"},
      {"S-7", "", "name1", "one two  ", 260, 7, "one two"},
      {"S-8", "", "name1", "one two", 260, 7, "one two"},
      {"S-10", "section1", "", "default", 260, 7, "default"},
      {"S-11", "section1", "notakey", "default", 260, 7, "default"},
      {"S-12", "section1", "", nullptr, 260, 0, ""},
      {"S-13", "section1", "", "", 260, 0, ""},
      {"S-14", "section1", "", "default  ", 260, 7, "default"},
      {"S-19", "section1", "name1", "default", 4, 3, "val"},
      {"S-20", "section1", "name1", "default", 5, 4, "val1"},
      {"S-21", "section1", "name4", "default", 260, 1, "a"},
      {"S-22", "section1", "name4", "default", 1, 0, ""},
      {"S-25", "section1", "name2", "default", 260, 4, "val2"},
      {"S-26", "section1", "NaMe1", "default", 260, 4, "val1"},
      {"S-29", "section1", "name1", "default", 260, 4, "val1"},
      {"S-30", "section2", "DoesntExist", "", 260, 0, ""},
      {"name3 has no =", "section1", "name3", "default", 260, 7, "default"},
  };
  // Both forms must give identical results, so one table serves for both.
  for (const std::string& bytes : {std::string(kGps), CrOnly(kGps)}) {
    const std::string path = File("gps.ini", bytes);
    for (const StringCase& c : cases) {
      SCOPED_TRACE(std::string(c.id) + (bytes.find('\n') == std::string::npos ? " (CR only)" : " (CR LF)"));
      char buf[300];
      // The filler makes stray or missing writes visible. The 8 bytes are "kumquat" with its
      // terminator, so a call that wrote nothing would read back as "kumquat", and "val1" without
      // its terminator as "val1uat".
      std::memset(buf, 0x0C, sizeof buf);
      std::memcpy(buf, "kumquat", 8);
      EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, path.c_str()), c.ret);
      EXPECT_STREQ(buf, c.buf);
    }
  }
}

// With size 0 there is no room even for a terminator, so the buffer must stay untouched. That
// differs from size 1 in S-22, where the terminator is written and the text becomes empty.
TEST_F(ProfileTest, SizeZeroLeavesTheBufferAlone_S18) {
  const std::string path = File("gps.ini", kGps);
  char buf[16] = "kumquat";
  EXPECT_EQ(GetPrivateProfileStringA("section1", "name1", "default", buf, 0, path.c_str()), 0u);
  EXPECT_STREQ(buf, "kumquat");
}

// The file exists in the game folder, yet the bare name "gps.ini" must not find it: Windows looks
// up a profile name without a path in the Windows folder, not the current one. Null and empty
// names and a path in an absent folder also end in the default.
TEST_F(ProfileTest, MissingOrBareFileNamesGiveTheDefault_S15_S16_S17_S27) {
  File("gps.ini", kGps);
  const char* files[] = {nullptr, "", "nonexistent", "gps.ini", "C:\\nowhere\\x.ini"};
  for (const char* f : files) {
    SCOPED_TRACE(f ? f : "(null)");
    char buf[32];
    EXPECT_EQ(GetPrivateProfileStringA("section1", "name1", "default", buf, sizeof buf, f), 7u);
    EXPECT_STREQ(buf, "default");
  }
  char buf[32];
  // The returned text is not examined here, because the point is the error code a missing file
  // leaves behind. It has to be read before another call can change it.
  GetPrivateProfileStringA("section1", "name1", "default", buf, sizeof buf, box.virtualPath("nonexistent.ini").c_str());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// An empty section name matches the "[]" header, not the lines ahead of the first header, so
// "val_no_section" is not the answer. An empty key likewise matches a line that starts with "=".
// Where no such header or line exists, as in the S rows, the default comes back.
TEST_F(ProfileTest, EmptyNamedSectionAndEmptyNamedKey_PW1_PW2) {
  // The s suffix makes a std::string that keeps the final NUL, so the file really ends in a zero
  // byte. A plain literal would lose it.
  const std::string path =
      File("s2.ini", "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n[t]\r\n\0"s);
  char buf[100];
  EXPECT_EQ(GetPrivateProfileStringA("", "key", "", buf, sizeof buf, path.c_str()), 13u);
  EXPECT_STREQ(buf, "val_e_section");
  EXPECT_EQ(GetPrivateProfileStringA("s", "", "", buf, sizeof buf, path.c_str()), 10u);
  EXPECT_STREQ(buf, "val_no_key");
}

// The rules cases.md leaves open, as the layer reads them.
TEST_F(ProfileTest, BlanksQuotesCaseAndSemicolons) {
  const std::string path = File("misc.ini",
                                "  [ Install ]  \r\n"
                                "  SaveFold  =  \"C:\\Save Here\"  \r\n"
                                "single='quoted'\r\n"
                                "half=\"open\r\n"
                                "semi=a ; b\r\n"
                                ";hidden=1\r\n"
                                "dup=first\r\n"
                                "DUP=second\r\n"
                                "eq=a=b\r\n"
                                "[install]\r\n"
                                "other=2\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  };
  // The keys "dup" and "DUP" and the headers "[ Install ]" and "[install]" are equal once trimmed
  // and compared without case, so these rows also fix which duplicate is found.
  const Case cases[] = {
      {"INSTALL", "savefold", "C:\\Save Here"},  // names trimmed and without case, value unquoted
      {"Install", "single", "quoted"},          // single quotes too
      {"Install", "half", "\"open"},            // an unmatched quote stays
      {"Install", "semi", "a ; b"},             // no inline comments
      {"Install", ";hidden", "1"},              // a ";" line is only a key nobody asks for
      {"Install", "dup", "first"},              // first key wins
      {"Install", "eq", "a=b"},                 // the name ends at the first "="
      {"install", "other", "-"},                // only the first section of a name is searched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    char buf[64];
    // The default "-" stands in no value of the file, so it shows that a key was not found.
    GetPrivateProfileStringA(c.section, c.key, "-", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, c.want);
  }
}

// Shift-JIS text mixes one-byte and two-byte characters, so a value may be cut only between whole
// characters, even if that leaves a byte of the buffer unused.
TEST_F(ProfileTest, CutsNeverSplitACp932Pair) {
  // "表示" is 95 5C 8E A6: the trail 5C of the first character is no "\".
  const std::string path = File("jp.ini", "[\x95\x5C]\r\nk=\x95\x5C\x8E\xA6\r\n");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Size 4 leaves 3 bytes for text. The third would be 8E, the first half of the second character,
  // so the cut falls back to 2.
  EXPECT_EQ(GetPrivateProfileStringA("\x95\x5C", "k", "", buf, 4, path.c_str()), 2u);
  EXPECT_STREQ(buf, "\x95\x5C");
  // Here the first character and the terminator fill the buffer exactly.
  EXPECT_EQ(GetPrivateProfileStringA("\x95\x5C", "k", "", buf, 3, path.c_str()), 2u);
  // One byte of room cannot hold a two-byte character, so the result is empty but still
  // terminated.
  EXPECT_EQ(GetPrivateProfileStringA("\x95\x5C", "k", "", buf, 2, path.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  // Letters fold, trail bytes do not: 82 60 ("Ａ") is not 82 80.
  const std::string path2 = File("jp2.ini", "[s]\r\n\x82\x61=1\r\n");
  // Folding byte by byte would take the trail bytes 41 and 61 for "A" and "a" and wrongly match
  // the two keys.
  EXPECT_EQ(GetPrivateProfileStringA("s", "\x82\x41", "", buf, sizeof buf, path2.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileStringA("s", "\x82\x61", "", buf, sizeof buf, path2.c_str()), 1u);
}

// I rows: the value is written with WritePrivateProfileStringA first.
TEST_F(ProfileTest, IntReads_I7_to_I24) {
  // The file does not exist yet, so the first two reads return the default. The function returns
  // an unsigned type, so -1 comes back as 4294967295.
  const std::string path = box.virtualPath("int.ini");
  EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", -1, path.c_str()), 4294967295u) << "I-7";
  EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 1, path.c_str()), 1u) << "I-8";
  struct Case {
    const char* id;
    const char* value;
    int def;
    UINT want;
  };
  // Digits accumulate modulo 2^32: 4294967297 gives 1, and -4294967297 gives -1, seen as
  // 4294967295. Reading stops at the first non-digit, so "42A94967297" gives 42 and "B4294967297"
  // gives 0 rather than the default. An empty value does give the default.
  const Case cases[] = {
      {"I-9", "-1", -1, 4294967295u},          {"I-10", "-1", 1, 4294967295u},
      {"I-11", "1", -1, 1},                    {"I-12", "1", 1, 1},
      {"I-13", "+1", -1, 1},                   {"I-14", "+1", 1, 1},
      {"I-15", "4294967296", -1, 0},           {"I-16", "4294967296", 1, 0},
      {"I-17", "4294967297", -1, 1},           {"I-18", "4294967297", 1, 1},
      {"I-19", "-4294967297", -1, 4294967295u}, {"I-20", "-4294967297", 1, 4294967295u},
      {"I-21", "42A94967297", -1, 42},         {"I-22", "42A94967297", 1, 42},
      {"I-23", "B4294967297", -1, 0},          {"I-24", "B4294967297", 1, 0},
      {"empty value", "", 7, 7},               {"blanks", "  12", 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each pass replaces the value of the same key. A failed write would leave the previous row's
    // value in place, so the test stops there.
    ASSERT_TRUE(WritePrivateProfileStringA("Test", "ProfileInt", c.value, path.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", c.def, path.c_str()), c.want);
  }
}

// The file is changed and then removed without the profile functions being told, so each read must
// reflect the disk as it is at that moment.
TEST_F(ProfileTest, LfOnlyFileAndNoStaleCache_PREF) {
  const std::string path = File("lf.ini", "[Test]\nProfileInt=123\n");
  EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 0, path.c_str()), 123u) << "P-REF1";
  File("lf.ini", "[Test]\nProfileInt=124\n");
  EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 0, path.c_str()), 124u) << "P-REF2";
  std::filesystem::remove(box.game() + "/lf.ini");
  EXPECT_EQ(GetPrivateProfileIntA("Test", "ProfileInt", 421, path.c_str()), 421u) << "P-REF3";
}

// ---- the writer

TEST_F(ProfileTest, WritesBuildFilesAsWindowsDoes_W1_to_W13) {
  const std::string path = box.virtualPath("w.ini");
  const char* p = path.c_str();
  // A null section is refused before anything is created, as the Exists check confirms.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "key", "string", p)) << "W-1";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Exists("w.ini"));

  // A null key asks for the section to be deleted. With no file there is nothing to delete, yet
  // the call succeeds and leaves an empty file behind.
  EXPECT_TRUE(WritePrivateProfileStringA("App", nullptr, "string", p)) << "W-3";
  EXPECT_EQ(Read("w.ini"), "");
  // Removing the file makes the next step start from a missing one again, or it would not show
  // that the call creates it.
  std::filesystem::remove(box.game() + "/w.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("App", "key", nullptr, p)) << "W-4";
  EXPECT_EQ(Read("w.ini"), "");
  std::filesystem::remove(box.game() + "/w.ini");
  // An empty value is not a null one: it writes the key with nothing after "=", where null would
  // delete the key.
  EXPECT_TRUE(WritePrivateProfileStringA("App", "key", "", p)) << "W-5";
  EXPECT_EQ(Read("w.ini"), "[App]\r\nkey=\r\n");
  std::filesystem::remove(box.game() + "/w.ini");

  EXPECT_FALSE(WritePrivateProfileStringA("App", "key", "string", "")) << "W-6";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // From here on each step works on the file the previous one left, so the order matters and a
  // failed write ends the test.
  ASSERT_TRUE(WritePrivateProfileStringA("App1", "key1", "string1", p));
  ASSERT_TRUE(WritePrivateProfileStringA("App1", "key2", "string2", p));
  ASSERT_TRUE(WritePrivateProfileStringA("App1", "key3", "string3", p));
  ASSERT_TRUE(WritePrivateProfileStringA("App2", "key4", "string4", p));
  ASSERT_TRUE(WritePrivateProfileStringA("App3", "key5", "string5", p));
  EXPECT_EQ(Read("w.ini"),
            "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5="
            "string5\r\n")
      << "W-8";
  EXPECT_TRUE(WritePrivateProfileStringA("App1", "key2", nullptr, p));
  EXPECT_EQ(Read("w.ini"),
            "[App1]\r\nkey1=string1\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n")
      << "W-9";
  // Deleting a key that is already gone succeeds and changes nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("App1", "key2", nullptr, p));
  EXPECT_EQ(Read("w.ini"),
            "[App1]\r\nkey1=string1\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n")
      << "W-10";
  // The null key decides: the whole section goes and the value argument is ignored.
  EXPECT_TRUE(WritePrivateProfileStringA("App1", nullptr, "string1", p));
  EXPECT_EQ(Read("w.ini"), "[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n") << "W-11";
  EXPECT_TRUE(WritePrivateProfileStringA("App2", nullptr, nullptr, p));
  EXPECT_EQ(Read("w.ini"), "[App3]\r\nkey5=string5\r\n") << "W-12";
  // Deleting the last key leaves its header in place.
  EXPECT_TRUE(WritePrivateProfileStringA("App3", "key5", nullptr, p));
  EXPECT_EQ(Read("w.ini"), "[App3]\r\n") << "W-13";
}

TEST_F(ProfileTest, JunkBeforeTheFirstSectionIsKept_W14) {
  // The length is given because the text holds NUL bytes, at which a plain C string would end.
  const std::string junk("Data \0 before \0 first \0 section", 31);
  const std::string path = File("junk.ini", junk);
  ASSERT_TRUE(WritePrivateProfileStringA("section1", "key1", "string1", path.c_str()));
  const std::string after = Read("junk.ini");
  // 31 bytes of junk, 2 for the line end it lacked, 12 for the header line and 14 for the key line
  // make 59.
  EXPECT_EQ(after.size(), 59u);
  EXPECT_EQ(after, junk + "\r\n[section1]\r\nkey1=string1\r\n");
}

TEST_F(ProfileTest, LongValueRoundTrips_WLONG) {
  const std::string path = File("long.ini", "");
  const std::string value(65000, 'a');
  ASSERT_TRUE(WritePrivateProfileStringA("App", "key", value.c_str(), path.c_str()));
  // The value and its terminator need 65001 bytes, so the buffer has one to spare and no cut can
  // occur.
  std::vector<char> buf(65002);
  EXPECT_EQ(GetPrivateProfileStringA("App", "key", "", buf.data(), 65002, path.c_str()), 65000u);
  EXPECT_EQ(std::string(buf.data()), value);
}

TEST_F(ProfileTest, UpdatesKeepEveryOtherByte) {
  struct Case {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  // A replaced line is rewritten whole as key=value, losing its indentation and inner blanks, but
  // it keeps its own kind of line end. An added line first closes an unfinished last line, or the
  // two would run together.
  const Case cases[] = {
      {"replace keeps other lines, blanks and LF endings", "; note\n[A]\n  x = 1 \n\ny=2\n[B]\nx=3\n", "a", "X", "9",
       "; note\n[A]\nX=9\n\ny=2\n[B]\nx=3\n"},
      {"a new key goes after the last non-blank line of its section", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\nz=3\r\n", "A",
       "y", "2", "[A]\r\nx=1\r\ny=2\r\n\r\n\r\n[B]\r\nz=3\r\n"},
      {"a new key in the last section when the file has no final line end", "[A]\r\nx=1", "A", "y", "2",
       "[A]\r\nx=1\r\ny=2\r\n"},
      {"a new key under a bare header", "[A]\r\n[B]\r\n", "A", "y", "2", "[A]\r\ny=2\r\n[B]\r\n"},
      {"a new section at the end", "[A]\r\nx=1", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"the caller's spelling of the key", "[Config]\r\nVOLUME=1\r\n", "config", "Volume", "5",
       "[Config]\r\nVolume=5\r\n"},
      {"CP932 names kept whole", "[\x95\x5C]\r\n\x83\x5C=1\r\n", "\x95\x5C", "\x83\x5C", "2",
       "[\x95\x5C]\r\n\x83\x5C=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = File("u.ini", c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(Read("u.ini"), c.after);
  }
}

// A name or value is refused if the file written from it would read back as something else.
// "1\r[B]" would start a new section, and a lone lead byte at the end of a section name would pair
// with the "]" written after it. The check must apply to the trimmed name, since trimming can
// expose such a byte.
TEST_F(ProfileTest, BreakingNamesAndValuesAreRefused) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"CR in value", "A", "k", "1\r[B]"},   {"LF in value", "A", "k", "1\nk2=2"},
      {"LF in key", "A", "k\nx", "1"},       {"CR in section", "A\r", "k", "1"},
      {"empty key", "A", "", "1"},           {"key starts with [", "A", "[k", "1"},
      {"key starts with ;", "A", ";k", "1"}, {"key holds =", "A", "k=v", "1"},
      {"section holds ]", "A]x", "k", "1"},
      {"section ends in a lone lead byte", "sec\x82", "k", "1"},
      {"section's lead byte is lone once the trim takes the blank", "\x8e ", "k", "1"},
      {"key ends in a lone lead byte", "A", "k\x82", "1"},
      {"key's lead byte is lone once the trim takes the tab", "A", "k\x9f\t", "1"},
  };
  const std::string before = "[A]\r\nk=0\r\n";
  const std::string path = File("r.ini", before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the log and the last error for each row keeps the previous row's refusal from
    // satisfying the checks below, which expect exactly one new log line.
    qel::LogClear();
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qel::LogLines(0).size(), 1u);
    // A refusal must come before any byte is written.
    EXPECT_EQ(Read("r.ini"), before);
  }
  // A "]" that is the trail byte of a CP932 character is no bracket.
  EXPECT_TRUE(WritePrivateProfileStringA("\x81\x5D", "k", "1", path.c_str()));
  // A lead byte whose second byte looks like a lead byte too is a whole character.
  ASSERT_TRUE(WritePrivateProfileStringA("sec\x82\x82", "k\x82\x82", "2", path.c_str()));
  char buf[8] = {};
  // Reading the value back shows that the reader and the writer agree on where these characters
  // end.
  EXPECT_EQ(GetPrivateProfileStringA("sec\x82\x82", "k\x82\x82", "", buf, sizeof buf, path.c_str()), 1u);
  EXPECT_STREQ(buf, "2");
}

// The cap applies to the finished file, not to the value, and a file of exactly the cap is still
// accepted.
TEST_F(ProfileTest, AFileAboveOneMebibyteIsNotWritten) {
  const std::string path = File("big.ini", "[A]\r\nk=0\r\n");
  // The header line, "k=" and the final line end take 9 bytes, so this value makes the file 2^20 +
  // 1 bytes, one too many.
  const std::string value((1u << 20) - 8, 'v');
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", value.c_str(), path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The old contents survive a refused write.
  EXPECT_EQ(Read("big.ini"), "[A]\r\nk=0\r\n");
  const std::string fits((1u << 20) - 9, 'v');  // "[A]\r\nk=" + value + "\r\n" is exactly 1 MiB
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", fits.c_str(), path.c_str()));
  EXPECT_EQ(Read("big.ini").size(), 1u << 20);
}

// The writer creates a missing file but not a missing folder, and the error differs accordingly:
// path not found rather than file not found.
TEST_F(ProfileTest, AMissingFolderIsNotCreated) {
  const std::string path = box.virtualPath("nofolder\\x.ini");
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "1", path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(Exists("nofolder"));
}

}  // namespace
