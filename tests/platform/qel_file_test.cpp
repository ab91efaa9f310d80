// Archives and QelFileCreate: member offsets and sizes, reads clamped to the
// member, search order, case-insensitive names, refusals and corrupt indexes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "support/sandbox.h"

namespace {

using advtest::Sandbox;

// Exercises archive lookup from both ends: real archives packed into a sandbox and opened by name
// through QelFileCreate, and raw index bytes handed straight to qel::PacParseIndex. In the first
// group ArchiveTest sets up the search path, Pack writes an archive, QelSystemPathSet registers
// it, and ReadAll shows which bytes a handle delivers. The second group builds a small image,
// damages it and looks at the error text. Search locations and the log are process-wide, so the
// fixture resets them around a test, and handles a test opens must be closed before TearDown
// compares the live count.
std::string ReadAll(HANDLE h, DWORD max = 1 << 20) {
  std::string out(max, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, out.data(), max, &got, nullptr));
  out.resize(got);
  return out;
}

bool LogHas(u32 channel, const std::string& needle) {
  for (const auto& line : qel::LogLines(channel))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    QelSystemPathInit();
    // Counted after the init and compared after the uninit, so neither a test's own handle nor one
    // held for a registered location may outlive the test.
    handlesBefore = win32::HandleLiveCount();
  }
  void TearDown() override {
    QelSystemPathUninit();
    EXPECT_EQ(win32::HandleLiveCount(), handlesBefore) << "a handle leaked";
  }

  // Packs (name, bytes) pairs into "<game>/<file>".
  void Pack(const std::string& file, const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<qel::PacSource> sources;
    int n = 0;
    // PacWrite takes its members from files, so the bytes go to numbered scratch files first.
    // Numbers are used because member names may hold backslashes or CP932 bytes. The scratch files
    // sit under src/, where a lookup by member name does not hit them by accident.
    for (const auto& [name, bytes] : members)
      sources.push_back({name, box.writeGameFile("src/" + std::to_string(n++), bytes)});
    std::string error;
    std::string out = box.game() + "/" + file;
    // Needed for names such as "data/sys.pac", whose folder does not exist yet.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    ASSERT_TRUE(qel::PacWrite(out, sources, error)) << error;
  }

  Sandbox box;
  std::size_t handlesBefore = 0;
};

}  // namespace

TEST_F(ArchiveTest, MemberHandleStartsAtItsOffsetAndReadsStopAtItsEnd) {
  Pack("data.pac", {{"bg\\sky.png", "SKY-BYTES"}, {"se\\door.ogg", "DOOR"}});
  QelSystemPathSet("data");

  QelFileInfo first{}, second{};
  HANDLE a = QelFileCreate("bg\\sky.png", &first);
  HANDLE b = QelFileCreate("se\\door.ogg", &second);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_EQ(first.size, 9u);
  EXPECT_EQ(second.size, 4u);
  EXPECT_EQ(second.offset, first.offset + first.size) << "members follow each other";
  // Ids count registered locations from 1. A location that turns out to be a folder uses up a
  // number too, as the search order test shows with id 2; a plain file reports 0.
  EXPECT_EQ(first.archiveId, 1u);

  // ReadAll asks for 1 MiB and the archive goes on with "DOOR", yet only the 9 bytes of this
  // member may arrive.
  EXPECT_EQ(ReadAll(a), "SKY-BYTES") << "the read stops at the member's end";
  // Positions are absolute in the archive, as callers seek from info.offset.
  EXPECT_EQ(SetFilePointer(b, static_cast<LONG>(second.offset + 1), nullptr, FILE_BEGIN), second.offset + 1);
  EXPECT_EQ(ReadAll(b), "OOR");
  EXPECT_EQ(QelFileSetFilePointer(b, static_cast<i32>(second.offset), 0, 0, 0), second.offset);
  // The last argument picks the origin: 0 is the start of the archive, 1 the current position.
  // From the "D" two bytes on is the second "O" of "DOOR".
  EXPECT_EQ(QelFileSetFilePointer(b, 2, 0, 0, 1), second.offset + 2);
  EXPECT_EQ(ReadAll(b, 1), "O");
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(ArchiveTest, NamesMatchWithoutCaseAndEitherSlash) {
  // The literal is split after \x5C because the "a" that follows is a hex digit and would
  // otherwise become part of the escape.
  Pack("data.pac", {{"Bg\\Sky.PNG", "x"}, {"\x95\x5C" "a.txt", "hyou"}});  // 表a.txt
  QelSystemPathSet("data");
  for (const char* name : {"bg\\sky.png", "BG/SKY.PNG", "bG\\\\sKy.png", ".\\bg\\sky.png"}) {
    QelFileInfo info{};
    HANDLE h = QelFileCreate(name, &info);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
  // The trail byte 0x5C of a CP932 pair is not a folder separator.
  QelFileInfo info{};
  HANDLE h = QelFileCreate("\x95\x5C" "A.TXT", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "hyou");
  CloseHandle(h);
}

// A location named with a trailing or doubled separator is the same location
// as its plain name: whichever spelling comes first opens the archive, and the
// other is a repeat (found by fuzzing archive.dat).
TEST_F(ArchiveTest, ALocationSpelledWithExtraSeparatorsIsTheSameArchive) {
  for (const auto& spellings : std::vector<std::vector<const char*>>{
           {"data\\", "data"}, {"data", "data\\"}, {".\\data//", "DATA"}}) {
    SCOPED_TRACE(spellings[0]);
    // Drops the locations of the round before, so that the first spelling of this round is the one
    // that opens the archive.
    QelSystemPathClear();
    Pack("data.pac", {{"in.txt", "x"}});
    for (const char* name : spellings) QelSystemPathSet(name);
    QelFileInfo info{};
    HANDLE h = QelFileCreate("in.txt", &info);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
}

TEST_F(ArchiveTest, SearchOrderIsArchivesThenFoldersThenProgramFolder) {
  // Three files answer to a.ogg with different contents, so the bytes read tell which location
  // won.
  box.writeGameFile("voice/a.ogg", "from-folder");
  box.writeGameFile("a.ogg", "from-base");
  box.writeGameFile("only-base.txt", "base");
  Pack("bgm.pac", {{"a.ogg", "from-archive"}});
  QelSystemPathSet("voice");  // no voice.pac: the folder
  QelSystemPathSet("bgm");    // registered after, but archives are searched first

  QelFileInfo info{};
  HANDLE h = QelFileCreate("a.ogg", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "from-archive");
  EXPECT_EQ(info.archiveId, 2u);
  CloseHandle(h);

  // With the archive gone from the search path, the folder has to win over the file of the same
  // name in the program folder.
  QelSystemPathClear();
  QelSystemPathSet("voice");
  h = QelFileCreate("a.ogg", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "from-folder");
  EXPECT_EQ(info.archiveId, 0u);
  EXPECT_EQ(info.offset, 0u);
  EXPECT_EQ(info.size, 11u);
  CloseHandle(h);

  h = QelFileCreate("only-base.txt", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "base");
  CloseHandle(h);

  EXPECT_EQ(QelFileCreate("missing.txt", &info), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(qel::LogLines(0).empty()) << "a plain miss is an existence test, not an error";
}

TEST_F(ArchiveTest, ArchiveIsFoundInsideAnEarlierFolderLocation) {
  Pack("data/sys.pac", {{"cursor.tga", "TGA"}});
  QelSystemPathSet("data");
  // There is no sys.pac in the program folder itself. It is found as data/sys.pac only because
  // "data" was registered first.
  QelSystemPathSet("sys");
  QelFileInfo info{};
  HANDLE h = QelFileCreate("cursor.tga", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "TGA");
  CloseHandle(h);
}

TEST_F(ArchiveTest, AbsolutePathOpensThePlainFile) {
  box.writeGameFile("data/archive.dat", "data|bgm");
  QelFileInfo info{};
  std::string path = std::string(QelGetFilePath()) + "\\data\\archive.dat";
  HANDLE h = QelFileCreate(path.c_str(), &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(info.size, 8u);
  EXPECT_EQ(ReadAll(h), "data|bgm");
  CloseHandle(h);
}

TEST_F(ArchiveTest, NamesThatLeaveTheirFolderAreRefusedAndLogged) {
  Pack("data.pac", {{"a.txt", "a"}});
  QelSystemPathSet("data");
  // The first name climbs out directly, the second goes down one folder and up two, and the third
  // ends in a CP932 lead byte with no trail byte.
  for (const char* name : {"..\\secret.txt", "bg\\..\\..\\x", "a\x81"}) {
    qel::LogClear();
    // Filled with ones so that the zero size below proves the refusal reset it.
    QelFileInfo info{1, 1, 1, 1};
    EXPECT_EQ(QelFileCreate(name, &info), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(info.size, 0u);
    EXPECT_TRUE(LogHas(0, "refused")) << name;
  }
}

namespace {

// A hand-built archive image, so each test can damage one field.
struct Image {
  std::vector<std::pair<std::string, std::string>> members{{"a.txt", "AAAA"}, {"b.txt", "BB"}};
  std::vector<std::uint8_t> build() const {
    adv::ByteWriter index;
    std::uint32_t indexBytes = 0;
    // An entry is 4 bytes offset, 4 bytes size, 2 bytes name length and the name. With "a.txt"
    // that is 15 bytes, so the default index takes 30.
    for (const auto& m : members) indexBytes += 10 + static_cast<std::uint32_t>(m.first.size());
    // Offsets count from the start of the image, past the 16-byte header and the index. By default
    // "AAAA" lies at 46 and "BB" at 50, and the image ends at 52.
    std::uint32_t offset = 16 + indexBytes;
    for (const auto& m : members) {
      index.u32(offset);
      index.u32(static_cast<std::uint32_t>(m.second.size()));
      index.u16(static_cast<std::uint16_t>(m.first.size()));
      index.text(m.first);
      offset += static_cast<std::uint32_t>(m.second.size());
    }
    adv::ByteWriter w;
    w.text("APAC");
    w.u32(1);
    w.u32(static_cast<std::uint32_t>(members.size()));
    w.u32(indexBytes);
    w.bytes(index.data());
    for (const auto& m : members) w.text(m.second);
    return w.take();
  }
};

// Overwrites four bytes in place, low byte first, as the format stores its numbers. There is no
// bounds check, so at + 4 must not pass the end of d.
void PutU32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(PacIndex, HandBuiltImageParses) {
  auto data = Image{}.build();
  qel::PacIndex index;
  std::string error;
  ASSERT_TRUE(qel::PacParseIndex(data, data.size(), index, error)) << error;
  ASSERT_EQ(index.entries.size(), 2u);
  // The upper-case spelling also checks that the index looks names up without regard to case.
  const qel::PacEntry* b = index.find("B.TXT");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(data.begin() + b->offset, data.begin() + b->offset + b->size), "BB");
}

TEST(PacIndex, DamagedIndexesAreRefusedWithAReason) {
  // Entry 0 starts at byte 16: offset, size, name length, name.
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* reason;
  };
  // The positions follow from the default image: entry 0 has its offset at 16, size at 20, name
  // length at 24 and name at 26 to 30; entry 1 starts at 31, so its name length is at 39. A length
  // of 20 there would run from 41 to 61, past the index end at 46. In the wrapping case 0xFFFFFFFF
  // + 2 is 1 in 32 bits, which a plain end check would accept. Changing the default members shifts
  // these numbers.
  const Case cases[] = {
      {"truncated header", [](auto& d) { d.resize(10); }, "header"},
      {"bad magic", [](auto& d) { d[0] = 'X'; }, "magic"},
      {"unknown version", [](auto& d) { PutU32(d, 4, 2); }, "version"},
      {"index larger than the file", [](auto& d) { PutU32(d, 12, 0x7FFFFFFF); }, "past the end"},
      {"count beyond the index", [](auto& d) { PutU32(d, 8, 0xFFFFFFFF); }, "count"},
      {"count one too many", [](auto& d) { PutU32(d, 8, 3); }, "count"},
      {"name runs past the index", [](auto& d) { d[39] = 20; }, "past the end of the index"},
      {"member past the end", [](auto& d) { PutU32(d, 20, 1000); }, "outside"},
      {"offset past the end", [](auto& d) { PutU32(d, 16, 0xFFFFFFF0); }, "outside"},
      {"offset + size wraps", [](auto& d) { PutU32(d, 16, 0xFFFFFFFF); PutU32(d, 20, 2); }, "outside"},
      {"member inside the index", [](auto& d) { PutU32(d, 16, 4); }, "outside"},
      {"name length zero", [](auto& d) { d[24] = 0; d[25] = 0; }, "name"},
      {"name with ..", [](auto& d) { d[26] = '.'; d[27] = '.'; d[28] = '\\'; }, "name"},
      {"name ends in a lead byte", [](auto& d) { d[30] = 0x81; }, "name"},
      {"bytes after the last entry", [](auto& d) { PutU32(d, 8, 1); }, "after its last entry"},
  };
  for (const Case& c : cases) {
    auto data = Image{}.build();
    c.damage(data);
    qel::PacIndex index;
    std::string error;
    EXPECT_FALSE(qel::PacParseIndex(data, data.size(), index, error)) << c.what;
    // The text is matched as well, so a case cannot pass because some other check refused the
    // image first.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(ArchiveTest, CorruptArchiveIsLoggedAndNotUsed) {
  auto data = Image{}.build();
  PutU32(data, 20, 1000);  // first member runs past the end
  box.writeGameFile("data.pac", std::string(data.begin(), data.end()));
  box.writeGameFile("data/a.txt", "plain");
  QelSystemPathSet("data");
  // Looked up before any open: the index is read when the location is registered, and the
  // complaint goes to both channels.
  EXPECT_TRUE(LogHas(0, "not usable"));
  EXPECT_TRUE(LogHas(qel::kErrorLogChannel, "not usable"));
  // The location falls back to the folder of that name.
  QelFileInfo info{};
  HANDLE h = QelFileCreate("a.txt", &info);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "plain");
  CloseHandle(h);
}

TEST_F(ArchiveTest, ArchiveTruncatedAfterRegistrationFailsTheOpen) {
  Pack("data.pac", {{"a.txt", "AAAA"}, {"b.txt", "BBBBBBBB"}});
  QelSystemPathSet("data");
  std::string real = box.game() + "/data.pac";
  std::string bytes = Sandbox::readReal(real);
  // The index was read at registration and still describes the full file. Cutting 3 bytes shortens
  // only b.txt, the last member, so the open has to compare the member with the file's present
  // length.
  Sandbox::writeReal(real, bytes.substr(0, bytes.size() - 3));
  QelFileInfo info{};
  EXPECT_EQ(QelFileCreate("b.txt", &info), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(LogHas(0, "past the end"));
  HANDLE a = QelFileCreate("a.txt", &info);
  EXPECT_NE(a, INVALID_HANDLE_VALUE) << "members still inside the file open";
  CloseHandle(a);
}

TEST(PacWrite, RefusesNamesThatCollideUnderFolding) {
  Sandbox box;
  std::string f = box.writeGameFile("x", "1");
  std::string error;
  // Both names fold to the same key, so a lookup could not tell the members apart. They share one
  // source file, which leaves the names as the only reason to refuse.
  EXPECT_FALSE(qel::PacWrite(box.root() + "/o.pac", {{"A.txt", f}, {"a.TXT", f}}, error));
  EXPECT_NE(error.find("fold"), std::string::npos) << error;
  EXPECT_FALSE(qel::PacWrite(box.root() + "/o.pac", {{"..\\a", f}}, error));
}
