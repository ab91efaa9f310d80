// The runner's command line and the text of its dump.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/game_runner.h"

namespace {

// The parser gets a program name in front, as main would pass it, so the cases list only the
// options. The help flag is dropped.
bool Parse(std::vector<const char*> args, adv::RunnerOptions& o, std::string& error) {
  args.insert(args.begin(), "adv");
  bool help = false;
  return adv::RunnerParse(static_cast<int>(args.size()), args.data(), o, help, error);
}

TEST(RunnerOptions, EveryOptionAndTheGamesOwnArguments) {
  adv::RunnerOptions o;
  std::string error;
  // "--frames" stands on both sides of "--": the first sets 0, while the second goes to the game
  // with its "x", which the runner would refuse as a count.
  ASSERT_TRUE(Parse({"--window", "--game", "g", "--save", "s", "--frames", "0", "--input", "i", "--log", "l",
                     "--dump", "d", "--sound-wav", "w", "--debug", "--", "--frames", "x", "-w"},
                    o, error))
      << error;
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.game, "g");
  EXPECT_EQ(o.save, "s");
  EXPECT_EQ(o.frames, 0) << "0: until the game ends";
  EXPECT_EQ(o.input, "i");
  EXPECT_EQ(o.log, "l");
  EXPECT_EQ(o.dump, "d");
  EXPECT_EQ(o.soundWav, "w");
  EXPECT_TRUE(o.debug);
  EXPECT_EQ(o.gameArgs, (std::vector<std::string>{"--frames", "x", "-w"})) << "ours stop at --";
}

TEST(RunnerOptions, Refusals) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // A count must be digits to the end and fit: 99999999999 is beyond 32 bits. An empty value
  // counts as none given.
  const Case cases[] = {
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "12x"}, "--frames takes a count of frames, not '12x'"},
      {{"--frames", "99999999999"}, "--frames takes a count of frames, not '99999999999'"},
      {{"--game", ""}, "--game needs a value"},
      {{"-x"}, "unknown option -x"},
  };
  for (const Case& c : cases) {
    // Options and error are new for each case, so no message carries over.
    adv::RunnerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(RunnerDump, ListsOnlyWordsThatAreNotZeroAndQuotesStrings) {
  // The expected text relies on every word not set below being zero.
  auto task = std::make_unique<GameTaskData>();
  GameContext& c = task->ctx;
  c.driver.frames = 7;
  c.run.pc = 100;
  c.memory.stackCount = 2;
  c.memory.stack[0] = -1;
  c.memory.stack[1] = 9;
  c.memory.ebp = 3;
  c.memory.esp = 4;
  // High indexes such as 254 and 4095 show that the dump reaches the far end of each array and
  // names the index.
  c.memory.registers[254] = -5;
  c.memory.TempMemory[4095] = 6;
  c.memory.locals[2] = 8;
  std::strcpy(c.memory.strings[0], "\x83\x65\x83\x58\x83\x67");  // テスト
  std::strcpy(c.memory.strings[15], "a\"b\\c\nd\x01");
  std::strcpy(c.memory.strings[7], "\x81");  // a lone lead byte: not CP932
  // Strings come in index order, so 7 stands before 15 although it was set later. Valid CP932
  // becomes UTF-8; the lone lead byte and the control character become \x escapes, and the quote,
  // backslash and newline are escaped too.
  EXPECT_EQ(adv::RunnerDumpText(*task),
            "adv-dump 1\n"
            "frames 7\n"
            "status ok\n"
            "pc 100\n"
            "stack 2 -1 9\n"
            "ebp 3\n"
            "esp 4\n"
            "reg 254 -5\n"
            "temp 4095 6\n"
            "local 2 8\n"
            "str 0 \"テスト\"\n"
            "str 7 \"\\x81\"\n"
            "str 15 \"a\\\"b\\\\c\\nd\\x01\"\n");
}

}  // namespace
