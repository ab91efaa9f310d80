// advpack packs a folder into an archive the library reads back, the same
// bytes every time, with names in CP932.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qel/pac_archive.h"
#include "support/sandbox.h"

namespace {

using advtest::Sandbox;

// Returns the raw status from std::system, not the exit code, so callers may only compare it with
// zero.
int RunAdvpack(const std::string& args) {
  std::string command = std::string(ADV_ADVPACK_PATH) + " " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// The span looks straight into `bytes` without copying. If parsing fails, the error text is
// reported and the test goes on with the index as it stands.
qel::PacIndex Parse(const std::string& bytes) {
  std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  qel::PacIndex index;
  std::string error;
  EXPECT_TRUE(qel::PacParseIndex(data, data.size(), index, error)) << error;
  return index;
}

}  // namespace

TEST(Advpack, PacksAFolderTreeWithCp932Names) {
  Sandbox box;
  box.writeGameFile("in/bg/sky.png", "sky");
  box.writeGameFile("in/表.txt", "hyou");
  box.writeGameFile("in/a.ogg", "");
  std::string out = box.root() + "/out.pac";
  // The archive is written outside the folder being packed, so the second run below sees the same
  // input as the first.
  ASSERT_EQ(RunAdvpack(out + " " + box.game() + "/in"), 0);

  std::string bytes = Sandbox::readReal(out);
  qel::PacIndex index = Parse(bytes);
  ASSERT_EQ(index.entries.size(), 3u);
  // The file was added as bg/sky.png: lookups ignore case and use backslashes between folders.
  const qel::PacEntry* sky = index.find("BG\\SKY.PNG");
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(bytes.substr(sky->offset, sky->size), "sky");
  // The second CP932 byte of this character is 0x5C, the same value as a backslash, so it must not
  // be taken for a folder separator.
  const qel::PacEntry* hyou = index.find("\x95\x5C.txt");
  ASSERT_NE(hyou, nullptr) << "the UTF-8 name becomes CP932";
  EXPECT_EQ(bytes.substr(hyou->offset, hyou->size), "hyou");
  // An empty file still needs its own entry, with size 0.
  const qel::PacEntry* empty = index.find("a.ogg");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0u);

  std::string again = box.root() + "/again.pac";
  ASSERT_EQ(RunAdvpack(again + " " + box.game() + "/in"), 0);
  EXPECT_EQ(Sandbox::readReal(again), bytes) << "packing is deterministic";
  EXPECT_EQ(RunAdvpack("--list " + out), 0);
}

TEST(Advpack, RefusesNamesCp932CannotSpellAndLeavesNoFile) {
  Sandbox box;
  box.writeGameFile("in/\xF0\x9F\x98\x80.png", "emoji");
  std::string out = box.root() + "/out.pac";
  EXPECT_NE(RunAdvpack(out + " " + box.game() + "/in"), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  // A missing input folder has to fail too, not give an empty archive.
  EXPECT_NE(RunAdvpack(out + " " + box.root() + "/no-such-folder"), 0);
}

TEST(Advpack, HelpIsAnAnswerAndWrongArgumentsAreAnError) {
  EXPECT_EQ(RunAdvpack("--help"), 0);
  EXPECT_EQ(RunAdvpack("-h"), 0);
  EXPECT_NE(RunAdvpack(""), 0);
  EXPECT_NE(RunAdvpack("--nonsense x"), 0);
}
