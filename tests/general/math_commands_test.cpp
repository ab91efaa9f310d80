// The fixed-point real functions with their domain rows, abs at the ends of
// i32 and random over empty, single and full ranges.
#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "platform/qel/qel_time.h"
#include "string_command_fixture.h"

namespace {

// Calls the math commands by name with plain integers and checks the result, the trace line and
// that the stack is left empty. Reals are integers in units of 1/10000, so sin 15708 means
// sin(1.5708); the scaled result is cut toward zero, which gives 9999 and not 10000. A table
// covers the fixed-point functions and abs, and the random tests cover ranges up to the whole of
// i32.
class MathCommandTest : public advtest::DirectCommandTest {};

struct MathCase {
  const char* command;
  i32 a, b;
  i32 expected;
};

class MathTable : public MathCommandTest, public ::testing::WithParamInterface<MathCase> {};

TEST_P(MathTable, Computes) {
  const MathCase& c = GetParam();
  // Only these three take b. The stack check at the end needs each command to get exactly the
  // arguments it takes.
  const bool binary =
      std::string(c.command) == "pow" || std::string(c.command) == "mul" || std::string(c.command) == "div";
  if (binary) {
    EXPECT_EQ(Call(c.command, {c.a, c.b}), 1u);
  } else {
    EXPECT_EQ(Call(c.command, {c.a}), 1u);
  }
  EXPECT_EQ(Result(), c.expected) << c.command << " " << c.a << " " << c.b;
  EXPECT_EQ(ctx().memory.stackCount, 0u);
}

// Results are cut toward zero: mul -15000, 3 is -45000 / 10000 = -4.5 and gives -4. INT_MIN marks
// failure, but it is also the plain result of abs INT_MIN and of mul INT_MIN, 10000, which
// multiplies by 1.0, so the value alone does not tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, MathTable,
    ::testing::Values(MathCase{"sin", 15708, 0, 9999}, MathCase{"sin", -15708, 0, -9999}, MathCase{"cos", 15708, 0, 0},
                      MathCase{"sin", 5236, 0, 5000}, MathCase{"sin", 7854, 0, 7071}, MathCase{"cos", 7854, 0, 7071},
                      MathCase{"tan", 7854, 0, 10000}, MathCase{"atan", 10000, 0, 7853}, MathCase{"log", 10000, 0, 0},
                      MathCase{"log", 27183, 0, 10000}, MathCase{"log10", 1000000, 0, 20000},
                      MathCase{"pow", 20000, 30000, 80000}, MathCase{"sqrt", 20000, 0, 14142},
                      MathCase{"sqrt", 40000, 0, 20000}, MathCase{"mul", 15000, 20000, 30000},
                      MathCase{"mul", -15000, 3, -4}, MathCase{"mul", 3, 3, 0}, MathCase{"div", 10000, 30000, 3333},
                      MathCase{"div", -10000, 30000, -3333}, MathCase{"abs", -5, 0, 5},
                      MathCase{"abs", INT_MIN, 0, INT_MIN}, MathCase{"abs", INT_MAX, 0, INT_MAX},
                      // No number, or no i32: the one failure value.
                      MathCase{"log", 0, 0, INT_MIN}, MathCase{"log", -1, 0, INT_MIN}, MathCase{"log10", 0, 0, INT_MIN},
                      MathCase{"sqrt", -1, 0, INT_MIN}, MathCase{"div", 5, 0, INT_MIN}, MathCase{"div", 0, 0, INT_MIN},
                      MathCase{"div", -5, 0, INT_MIN}, MathCase{"pow", -10000, 5000, INT_MIN},
                      MathCase{"mul", INT_MAX, INT_MAX, INT_MIN}, MathCase{"mul", INT_MIN, 10000, INT_MIN},
                      MathCase{"pow", 100000, 100000, INT_MIN}, MathCase{"tan", 15708, 0, INT_MIN}),
    [](const auto& p) {
      // The index keeps the names unique, since commands repeat in the table.
      std::string n = std::string(p.param.command) + "_" + std::to_string(p.index);
      return n;
    });

TEST_F(MathCommandTest, TracesGiveTheResultThenTheArguments) {
  Call("sin", {15708});
  Call("pow", {20000, 30000});
  Call("mul", {-15000, 3});
  Call("div", {-10000, 30000});
  Call("abs", {-5});
  Call("random", {3, 3});
  EXPECT_EQ(Log(10), (std::vector<std::string>{"[9999] sin 15708", "[80000] pow 20000 ^ 30000", "[-4] mul -15000 * 3",
                                               "[-3333] div -10000 / 30000", "[5] abs -5", "[3] random 3, 3"}));
}

TEST_F(MathCommandTest, RandomStaysInItsRange) {
  bool seen[10] = {};
  for (int i = 0; i < 1000; ++i) {
    Call("random", {0, 9});
    // These two checks stop the test on failure because the result is used as an index into seen.
    ASSERT_GE(Result(), 0);
    ASSERT_LE(Result(), 9);
    seen[Result()] = true;
  }
  // With even draws, one given digit is missed in 1000 tries with a chance of 0.9^1000, about
  // 10^-46.
  for (int d = 0; d < 10; ++d) EXPECT_TRUE(seen[d]) << d << " never drawn in 1000";
  for (int i = 0; i < 50; ++i) {
    Call("random", {3, 3});
    EXPECT_EQ(Result(), 3);
    Call("random", {-5, -3});
    EXPECT_GE(Result(), -5);
    EXPECT_LE(Result(), -3);
  }
}

TEST_F(MathCommandTest, RandomOverEmptyAndFullRanges) {
  struct Case {
    i32 min, max;
  };
  for (const Case c : {Case{5, 4}, Case{5, INT_MIN}, Case{INT_MAX, INT_MIN}}) {
    Call("random", {c.min, c.max});
    EXPECT_EQ(Result(), c.min) << "an empty range gives min: " << c.min << ".." << c.max;
  }
  // The whole of i32: a 2^32 range, no division by zero; a draw below 2^31
  // plus INT_MIN lands in the lower half.
  for (int i = 0; i < 200; ++i) {
    Call("random", {INT_MIN, INT_MAX});
    // The largest draw, 2147483647, plus INT_MIN is -1.
    EXPECT_LT(Result(), 0);
  }
  // Forming max + 1 in i32 would overflow here, although the range holds one value.
  Call("random", {INT_MAX, INT_MAX});
  EXPECT_EQ(Result(), INT_MAX);
}

}  // namespace
