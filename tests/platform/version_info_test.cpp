// The version block served from the game's "version.txt": the codes start-up
// gives for each missing piece, lookups without case, and bad files.
#include "platform/win32/version_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/system_info.h"
#include "support/sandbox.h"

namespace {

// A null module asks for the running program's own path, and the string is built from the returned
// length, not from a terminator. The name part follows the version block now in force (see
// TheGameFolderFileIsReadAtTheLayersStart), so the tests call this after they have set the block.
std::string ProgramPath() {
  char buffer[1024];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, n);
}

// What start-up's product-info reading makes of the block: 0 when every
// required value is there, else the number of its "[0x000N]" message.
struct Reading {
  int code = 0;
  std::map<std::string, std::string> values;  // CP932
};

// Walks the calls in start-up's order and returns at the first gap, with no values, so a block
// that lacks several pieces reports the earliest one. The order of `keys` is therefore part of the
// result.
Reading ReadLikeStartUp() {
  Reading out;
  const std::string exe = ProgramPath();
  // A nonzero start value, so that the check for 0 below shows the size call really wrote the
  // handle.
  DWORD handle = 123;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {1, {}};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoA(exe.c_str(), handle, size, block.data())) return {2, {}};
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len)) return {3, {}};
  EXPECT_EQ(len, 4u);
  std::uint8_t pair[4];
  std::memcpy(pair, p, 4);
  // The pair is two little-endian words, language first. For "041103a4" the bytes are 11 04 A4 03,
  // which give 0x0411 and 0x03A4.
  const unsigned language = pair[0] | pair[1] << 8, codePage = pair[2] | pair[3] << 8;
  // A code of 0 marks an optional key: a missing "Comments" is passed over and the reading still
  // counts as complete.
  const struct {
    const char* key;
    int code;
  } keys[] = {{"CompanyName", 4}, {"ProductName", 6}, {"OriginalFilename", 7}, {"Comments", 0}};
  for (const auto& k : keys) {
    char path[128];
    // The zero padding matters: 0x0411 has to come out as "0411", since the two numbers together
    // spell the eight-digit name of the string table.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, k.key);
    if (!VerQueryValueA(block.data(), path, &p, &len)) {
      if (k.code) return {k.code, {}};
      continue;
    }
    const char* text = static_cast<const char*>(p);
    EXPECT_EQ(len, std::strlen(text) + 1) << k.key;
    // The text is copied here because `p` points into `block`, which is gone once this function
    // returns.
    out.values[k.key] = text;
  }
  return out;
}

class VersionInfoTest : public ::testing::Test {
 protected:
  advtest::Sandbox box;
};

// Spells out the translation that the query tests put in their paths. The blank after "Comments="
// is part of the value, and the final newline lets a test append further lines.
constexpr const char* kFull =
    "Translation=041103a4\n"
    "CompanyName=Maker/Sub\n"
    "ProductName=Demo\n"
    "OriginalFilename=demo.exe\n"
    "Comments= SVGA -DL\n";

// The rows without a "Translation" line still reach the string lookups, whereas one with an empty
// value stops at 3 and one that is too short makes the whole block unreadable (2). A value that
// cannot be converted also gives 2 for the block, not the code of its own key.
TEST_F(VersionInfoTest, CodesForEachMissingPiece) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    int code;
  } cases[] = {
      {"no file", nullptr, 1},
      {"empty translation", "Translation=\nCompanyName=a\nProductName=b\nOriginalFilename=c\n", 3},
      {"no company", "ProductName=b\nOriginalFilename=c\n", 4},
      {"no product", "CompanyName=a\nOriginalFilename=c\n", 6},
      {"no file name", "CompanyName=a\nProductName=b\n", 7},
      {"no comments", "CompanyName=a\nProductName=b\nOriginalFilename=c\n", 0},
      {"default translation", "CompanyName=a\nProductName=b\nOriginalFilename=c\n", 0},
      {"upper-case translation", "Translation=041103A4\nCompanyName=a\nProductName=b\nOriginalFilename=c\n", 0},
      {"other translation", "Translation=040904b0\nCompanyName=a\nProductName=b\nOriginalFilename=c\n", 0},
      {"keys without case", "companyname=a\nPRODUCTNAME=b\noriginalFileName=c\n", 0},
      {"value outside CP932", "CompanyName=a\nProductName=\xEA\xB2\x8C\nOriginalFilename=c\n", 2},
      {"not UTF-8", "CompanyName=a\xFF\nProductName=b\nOriginalFilename=c\n", 2},
      {"malformed translation", "Translation=0411\nCompanyName=a\nProductName=b\nOriginalFilename=c\n", 2},
      {"an empty file", "", 4},  // a default translation, so the company is the first gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text)
      win32::VersionInfoSetText(c.text);
    else
      win32::VersionInfoSetMissing();
    EXPECT_EQ(ReadLikeStartUp().code, c.code);
  }
}

TEST_F(VersionInfoTest, ValuesAreCp932AndKeepTheirBlanks) {
  win32::VersionInfoSetText(std::string(kFull) + "FileDescription=\xE4\xBD\x93\xE9\xA8\x93\xE7\x89\x88\n");  // 体験版
  const Reading r = ReadLikeStartUp();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values.at("CompanyName"), "Maker/Sub");
  EXPECT_EQ(r.values.at("Comments"), " SVGA -DL");  // the edition flags start with a blank
  std::string expected;
  // The expected bytes come from the converter itself, so this checks that the block agrees with
  // Utf8ToCp932; the converter's own mappings are tested elsewhere.
  ASSERT_TRUE(win32::Utf8ToCp932("\xE4\xBD\x93\xE9\xA8\x93\xE7\x89\x88", expected));
  const std::string exe = ProgramPath();
  std::vector<std::uint8_t> block(GetFileVersionInfoSizeA(exe.c_str(), nullptr));
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  void* p;
  UINT len;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041103a4\\FileDescription", &p, &len));
  EXPECT_EQ(std::string(static_cast<const char*>(p)), expected);
  // The length counts CP932 bytes and the terminator, not characters: three kanji of two bytes
  // each give 7.
  EXPECT_EQ(len, expected.size() + 1);
}

TEST_F(VersionInfoTest, QueriesMatchWithoutCaseAndMissOtherwise) {
  win32::VersionInfoSetText(std::string(kFull) + "Empty=\n");
  const std::string exe = ProgramPath();
  std::vector<std::uint8_t> block(GetFileVersionInfoSizeA(exe.c_str(), nullptr));
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  const struct {
    const char* path;
    const char* value;  // null: FALSE
  } cases[] = {
      {"\\StringFileInfo\\041103A4\\productname", "Demo"},
      {"\\stringfileinfo\\041103a4\\ProductName", "Demo"},
      {"StringFileInfo\\041103a4\\ProductName", "Demo"},
      {"\\StringFileInfo\\041103a4\\Empty", ""},  // an empty value is there
      {"\\StringFileInfo\\041103a4\\LegalCopyright", nullptr},
      {"\\StringFileInfo\\040904b0\\ProductName", nullptr},  // another language's table
      {"\\StringFileInfo\\041103a4", nullptr},
      {"\\StringFileInfo\\041103a4\\ProductName\\x", nullptr},
      {"\\", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Values no query would give, so that a result left over from before the call cannot pass for
    // an answer. A miss has to reset the pointer to null.
    void* p = reinterpret_cast<void*>(1);
    UINT len = 99;
    const BOOL ok = VerQueryValueA(block.data(), c.path, &p, &len);
    if (!c.value) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_STREQ(static_cast<const char*>(p), c.value);
    EXPECT_EQ(len, std::strlen(c.value) + 1);
    // The pointer lies inside the caller's copy.
    EXPECT_GE(static_cast<std::uint8_t*>(p), block.data());
    // Strictly below the end even for the empty value, because its terminator takes up a byte of
    // the block.
    EXPECT_LT(static_cast<std::uint8_t*>(p), block.data() + block.size());
  }
}

TEST_F(VersionInfoTest, TheBlockBelongsToTheProgramAndMustFitTheBuffer) {
  win32::VersionInfoSetText(kFull);
  const std::string exe = ProgramPath();
  EXPECT_EQ(GetFileVersionInfoSizeA((win32::OsProgramFolder() + "\\other.exe").c_str(), nullptr), 0u);
  // Read straight after the failing call, before another call can change the last error.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  // One byte less than the reported size is already refused, so callers have to pass at least the
  // full size.
  EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size - 1, block.data()));
  EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size, nullptr));
  // Something that is not a block is never read as one.
  std::vector<std::uint8_t> junk(64, 0xAB);
  void* p;
  UINT len;
  // The query is given no length, so it has to tell from the bytes themselves that this is not a
  // block.
  EXPECT_FALSE(VerQueryValueA(junk.data(), "\\VarFileInfo\\Translation", &p, &len));
}

TEST_F(VersionInfoTest, TheGameFolderFileIsReadAtTheLayersStart) {
  // No file at all: no block.
  std::filesystem::remove(box.game() + "/version.txt");
  // The other tests hand the text over directly; here the file is read from disk, so each change
  // to it needs a new load before it shows.
  win32::VersionInfoLoad();
  EXPECT_EQ(ReadLikeStartUp().code, 1);
  // Still the error of the size query: the reading returns as soon as that fails and makes no
  // further call.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_EQ(ProgramPath(), win32::OsProgramFolder() + "\\game.exe");
  // Any letter case, a BOM and CR LF line ends; blank lines and lines
  // without "=" are skipped.
  box.writeGameFile("Version.TXT",
                    "\xEF\xBB\xBF"
                    "CompanyName=Maker\r\n\r\nthis line has no equals sign\r\nProductName=Demo\r\n"
                    "OriginalFilename=demo.exe\r\nComments= FHD\r\n");
  win32::VersionInfoLoad();
  const Reading r = ReadLikeStartUp();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.values.at("CompanyName"), "Maker");
  EXPECT_EQ(r.values.at("Comments"), " FHD");
  EXPECT_EQ(ProgramPath(), win32::OsProgramFolder() + "\\demo.exe");
}

// The text has no "=", so a file that was accepted would count as one without keys and give 4, as
// the empty file does. Getting 2 shows that the file was refused as a whole. A plain TEST has no
// fixture, hence the sandbox of its own.
TEST(VersionInfoFile, AFileTooLargeOrUnreadableMakesTheBlockUnreadable) {
  advtest::Sandbox box;
  box.writeGameFile("version.txt", std::string(70 * 1024, 'x'));
  win32::VersionInfoLoad();
  EXPECT_EQ(ReadLikeStartUp().code, 2);
}

// "ExeName" goes before "OriginalFilename", and with neither the name is "game.exe". A name with a
// separator, or "..", is dropped as a whole: "a/b.exe" gives the default and not "b.exe".
TEST_F(VersionInfoTest, ExeNameIsAPlainFileName) {
  const struct {
    const char* text;
    const char* exe;
  } cases[] = {
      {"", "game.exe"},
      {"OriginalFilename=orig.exe\n", "orig.exe"},
      {"OriginalFilename=orig.exe\nExeName=run.exe\n", "run.exe"},
      {"ExeName=..\\..\\evil.exe\n", "game.exe"},
      {"ExeName=a/b.exe\n", "game.exe"},
      {"ExeName=..\n", "game.exe"},
      {"OriginalFilename=first.exe\nOriginalFilename=second.exe\n", "second.exe"},  // the later line wins
  };
  for (const auto& c : cases) {
    win32::VersionInfoSetText(c.text);
    EXPECT_EQ(win32::VersionInfoExeName(), c.exe) << c.text;
  }
}

}  // namespace
