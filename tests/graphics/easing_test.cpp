// Easing curves: every type against the published equations worked in
// double, the edges (no duration, unknown types, the log curves' ends, huge
// durations) and the sine table.
#include "graphics/easing.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Compares the engine's easing functions with a model worked in double. Reference turns a type and
// a progress x into the expected value, with Bounce for the bouncing types, and a sweep over types
// and times holds AdvEase to it within 1e-6. The other curve tests pin the edges, mostly with
// exact equality, and the last two read the sine table directly. The tests share no changing state
// and can run in any order.
constexpr double kPi = std::numbers::pi;

double Bounce(double x) {
  const double n = 7.5625, d = 2.75;
  if (x < 1 / d) return n * x * x;
  if (x < 2 / d) return n * (x - 1.5 / d) * (x - 1.5 / d) + 0.75;
  if (x < 2.5 / d) return n * (x - 2.25 / d) * (x - 2.25 / d) + 0.9375;
  return n * (x - 2.625 / d) * (x - 2.625 / d) + 0.984375;
}

// The curve of a type at x = t / d, written from the equations themselves.
double Reference(unsigned type, double x) {
  const double c1 = 1.70158, c2 = c1 * 1.525, c3 = c1 + 1, c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5;
  // k has to be 2 to the power p - 1 for the halves to meet: with p = 3 and k = 4 the first gives
  // 4 * 0.125 = 0.5 at the middle, and the second starts from 1 - 1 / 2.
  const auto inOut = [x](double p, double k) { return x < 0.5 ? k * std::pow(x, p) : 1 - std::pow(2 - 2 * x, p) / 2; };
  switch (type) {
    case 0: return std::min(1.0, x);
    // At x = 1 the logarithm's argument is 0, so the end is given outright; just before it the cap
    // at 1 takes over. The next curve has the same case at x = 0.
    case 1: return x == 1 ? 1.0 : std::min(1.0, -0.55 * std::log10(1 - x));
    case 2: return x == 0 ? 0.0 : 1 - std::min(1.0, -0.8 * std::log10(x));
    case 3: return std::sin(kPi * x / 2);
    case 16:
    case 17:
    case 18: return x;
    case 19: return 1 - std::cos(x * kPi / 2);
    case 20: return std::sin(x * kPi / 2);
    case 21: return -(std::cos(kPi * x) - 1) / 2;
    case 22: return x * x;
    case 23: return 1 - (1 - x) * (1 - x);
    case 24: return inOut(2, 2);
    case 25: return std::pow(x, 3);
    case 26: return 1 - std::pow(1 - x, 3);
    case 27: return inOut(3, 4);
    case 28: return std::pow(x, 4);
    case 29: return 1 - std::pow(1 - x, 4);
    case 30: return inOut(4, 8);
    case 31: return std::pow(x, 5);
    case 32: return 1 - std::pow(1 - x, 5);
    case 33: return inOut(5, 16);
    // The bare power gives 2^-10, about 0.001, at x = 0, well outside the tolerance of 1e-6. That
    // is why the exponential and elastic rows set their ends outright.
    case 34: return x == 0 ? 0 : std::pow(2, 10 * x - 10);
    case 35: return x == 1 ? 1 : 1 - std::pow(2, -10 * x);
    case 36:
      if (x == 0 || x == 1) return x;
      return x < 0.5 ? std::pow(2, 20 * x - 10) / 2 : (2 - std::pow(2, -20 * x + 10)) / 2;
    case 37: return 1 - std::sqrt(1 - x * x);
    case 38: return std::sqrt(1 - (x - 1) * (x - 1));
    case 39: return x < 0.5 ? (1 - std::sqrt(1 - 4 * x * x)) / 2 : (std::sqrt(1 - std::pow(-2 * x + 2, 2)) + 1) / 2;
    case 40: return c3 * x * x * x - c1 * x * x;
    case 41: return 1 + c3 * std::pow(x - 1, 3) + c1 * std::pow(x - 1, 2);
    case 42:
      return x < 0.5 ? (std::pow(2 * x, 2) * ((c2 + 1) * 2 * x - c2)) / 2
                     : (std::pow(2 * x - 2, 2) * ((c2 + 1) * (x * 2 - 2) + c2) + 2) / 2;
    case 43:
      if (x == 0 || x == 1) return x;
      return -std::pow(2, 10 * x - 10) * std::sin((x * 10 - 10.75) * c4);
    case 44:
      if (x == 0 || x == 1) return x;
      return std::pow(2, -10 * x) * std::sin((x * 10 - 0.75) * c4) + 1;
    case 45:
      if (x == 0 || x == 1) return x;
      return x < 0.5 ? -(std::pow(2, 20 * x - 10) * std::sin((20 * x - 11.125) * c5)) / 2
                     : (std::pow(2, -20 * x + 10) * std::sin((20 * x - 11.125) * c5)) / 2 + 1;
    case 46: return 1 - Bounce(1 - x);
    case 47: return Bounce(x);
    case 48: return x < 0.5 ? (1 - Bounce(1 - 2 * x)) / 2 : (1 + Bounce(2 * x - 1)) / 2;
    // Reached by the numbers without a curve, such as 4 to 15 and 49 upwards, which count as
    // finished.
    default: return 1;
  }
}

// The times include both ends, their neighbours, and 500 and 501, where the in-out curves change
// halves. Types 4 to 15, 49 and 50 fall to the default of 1.
TEST(Easing, EveryTypeFollowsItsEquation) {
  constexpr unsigned kTimes[] = {0, 1, 100, 250, 333, 420, 500, 501, 640, 750, 900, 999, 1000};
  for (unsigned type = 0; type <= 50; ++type) {
    for (unsigned t : kTimes) {
      const double x = t / 1000.0;
      EXPECT_NEAR(AdvEase(type, t, 1000), Reference(type, x), 1e-6) << "type " << type << " t " << t;
    }
  }
}

// Exact equality on purpose: the dispatcher must return the very float that the direct call gives.
TEST(Easing, TheBuiltInCurvesAreTheDispatchersFirstFour) {
  for (unsigned t : {0u, 7u, 300u, 999u, 1000u}) {
    EXPECT_EQ(AdvEase(0, t, 1000), AdvEaseLinear(t, 1000));
    EXPECT_EQ(AdvEase(1, t, 1000), AdvEaseLog55(t, 1000));
    EXPECT_EQ(AdvEase(2, t, 1000), AdvEaseLog80(t, 1000));
    EXPECT_EQ(AdvEase(3, t, 1000), AdvEaseSine(t, 1000));
  }
}

// Progress would be 0 / 0 here, which is not a number, so a zero duration must be caught before
// the division. The answer is 1, a finished transition.
TEST(Easing, NoDurationIsDoneForEveryType) {
  for (unsigned type = 0; type <= 64; ++type) EXPECT_EQ(AdvEase(type, 0, 0), 1.0f) << "type " << type;
  EXPECT_EQ(AdvEaseLinear(0, 0), 1.0f);
  EXPECT_EQ(AdvEaseLog55(0, 0), 1.0f);
  EXPECT_EQ(AdvEaseLog80(0, 0), 1.0f);
  EXPECT_EQ(AdvEaseSine(0, 0), 1.0f);
  EXPECT_EQ(AdvEaseQuadOut(0, 0), 1.0f);
}

TEST(Easing, TypesWithoutACurveAreDoneAtOnce) {
  // 0x10000 has sixteen zero low bits: cut to 16 bits or fewer it would pass for type 0 and give 0
  // at t = 0.
  for (unsigned type : {4u, 9u, 15u, 49u, 50u, 255u, 0x10000u, 0xFFFFFFFFu}) {
    for (unsigned t : {0u, 1u, 500u}) EXPECT_EQ(AdvEase(type, t, 1000), 1.0f) << "type " << type << " t " << t;
  }
}

TEST(Easing, TheLogCurvesEnds) {
  EXPECT_EQ(AdvEaseLog55(0, 1000), 0.0f);
  EXPECT_NEAR(AdvEaseLog55(500, 1000), 0.1655665, 1e-6);  // -0.55 log10(0.5)
  EXPECT_LT(AdvEaseLog55(984, 1000), 1.0f);  // reaches 1 at x = 1 - 10^(-1/0.55), about 0.985
  EXPECT_EQ(AdvEaseLog55(986, 1000), 1.0f);
  EXPECT_EQ(AdvEaseLog55(1000, 1000), 1.0f);

  EXPECT_EQ(AdvEaseLog80(0, 1000), 0.0f);
  EXPECT_EQ(AdvEaseLog80(56, 1000), 0.0f);  // stays 0 up to x = 10^(-1/0.8), about 0.0562
  EXPECT_GT(AdvEaseLog80(57, 1000), 0.0f);
  // log10(0.1) is -1, so the value is 1 - 0.8.
  EXPECT_NEAR(AdvEaseLog80(100, 1000), 0.2f, 1e-6);
  EXPECT_EQ(AdvEaseLog80(1000, 1000), 1.0f);
}

TEST(Easing, BackAndElasticRowsAreNotCapped) {
  float lowest = 1.0f;
  unsigned at = 0;
  for (unsigned t = 0; t <= 1000; ++t) {
    const float v = AdvEase(40, t, 1000);
    if (v < lowest) lowest = v, at = t;
  }
  // The curve 2.70158 x^3 - 1.70158 x^2 turns where x = 2 * 1.70158 / (3 * 2.70158), about 0.42,
  // and is about -0.1 there. A clamp to 0..1 would hide this dip.
  EXPECT_NEAR(lowest, -0.1000f, 1e-4);
  EXPECT_NEAR(at, 420u, 5u);
  EXPECT_GT(AdvEase(41, 600, 1000), 1.0f);
  EXPECT_GT(AdvEase(44, 100, 1000), 1.0f);
  EXPECT_LT(AdvEase(43, 900, 1000), 0.0f);
}

TEST(Easing, QuadOutDecelerates) {
  EXPECT_EQ(AdvEaseQuadOut(0, 1000), 0.0f);
  // 1 - 0.5 * 0.5 is exact in a float, so no tolerance is needed.
  EXPECT_EQ(AdvEaseQuadOut(500, 1000), 0.75f);
  EXPECT_EQ(AdvEaseQuadOut(1000, 1000), 1.0f);
}

// Both numbers have the top bit set and would turn negative as signed integers. Their ratio
// differs from 0.75 by about 3e-9, far less than the tolerance.
TEST(Easing, DurationsPastTwoToThe31StayPositive) {
  const unsigned d = 0xFFFFFFF0u, t = 0xC0000000u;  // x about 0.75
  for (unsigned type : {0u, 3u, 16u, 22u, 37u}) {
    const float v = AdvEase(type, t, d);
    EXPECT_NEAR(v, Reference(type, 0.75), 1e-6) << "type " << type;
  }
  EXPECT_NEAR(AdvEaseLog80(t, d), Reference(2, 0.75), 1e-6);
  EXPECT_NEAR(AdvEaseLog55(t, d), Reference(1, 0.75), 1e-6);
  EXPECT_EQ(AdvEaseLinear(0x80000000u, 0x80000000u), 1.0f);
}

TEST(Easing, SineTableHoldsSixDecimals) {
  EXPECT_EQ(SineTable512[0], 0.0f);
  EXPECT_EQ(SineTable512[128], 1.0f);
  EXPECT_EQ(SineTable512[256], 0.0f);
  EXPECT_EQ(SineTable512[384], -1.0f);
  for (int i = 0; i < 512; ++i) {
    const double exact = std::sin(2 * kPi * i / 512);
    // Rounding to six decimals moves a value by at most 5e-7 and the float adds far less, so the
    // 2e-6 below holds for each entry.
    EXPECT_EQ(SineTable512[i], static_cast<float>(std::round(exact * 1e6) / 1e6)) << "entry " << i;
    EXPECT_NEAR(SineTable512[i], exact, 2e-6) << "entry " << i;
  }
}

// The mask replaces a range check: -1 & 511 is 511 and 576 & 511 is 64. Cosine reads 128 entries,
// a quarter turn, further on; for 384 that is 512 & 511 = 0, where the sine is 0.
TEST(Easing, SineTableAnglesWrapByTheMask) {
  const auto sine = [](int a) { return SineTable512[a & 511]; };
  const auto cosine = [](int a) { return SineTable512[(a + 128) & 511]; };
  EXPECT_EQ(sine(-1), SineTable512[511]);
  EXPECT_NEAR(sine(-1), -std::sin(2 * kPi / 512), 2e-6);
  EXPECT_EQ(sine(512 + 64), sine(64));
  for (int a : {0, 64, 128, 200, 384, 511}) EXPECT_NEAR(cosine(a), std::cos(2 * kPi * a / 512), 2e-6) << a;
}

}  // namespace
