// Easing curves: the four built-in curves, the 33 table rows of the
// published in/out/in-out equations, one decelerating quad, and the
// quarter-degree sine table.  All of it is single precision, with the
// transcendental calls made in double on the widened value and rounded once,
// so that saved games and golden frames come out the same everywhere.
#include "graphics/easing.h"

#include <cassert>
#include <cmath>

namespace {

// The nearest single-precision pi, so the angles in the sine rows are built in float before SinF
// and CosF widen them.
constexpr float kPi = 3.1415927f;
constexpr float kBack = 1.70158f;
constexpr float kBackPlus1 = 2.70158f;
constexpr float kBackInOut = 2.5949095f;  // 1.70158 x 1.525
constexpr float kBackInOutPlus1 = 3.5949095f;
// Twice kBackInOutPlus1, so that the first half of row 26 can multiply x itself where the equation
// has 2x.
constexpr float kBackInOutTwice = 7.189819f;
constexpr float kElastic = 2.0943952f;       // 2 pi / 3
constexpr float kElasticInOut = 1.3962635f;  // 2 pi / 4.5
// Negative because log10 of a ratio below 1 is negative: the product with it comes out as a
// positive progress.
constexpr float kLogScale = -0.0099999998f;  // -0.01 as the curves have always used it

// Caps the top only. Plus infinity becomes 1, which the two log curves rely on, while values below
// 0 pass through unchanged.
float Min1(float v) noexcept { return v > 1.0f ? 1.0f : v; }
// Both sides are converted before the division; in integers every t below d would give 0. Callers
// deal with d == 0 first.
float Ratio(u32 t, u32 d) noexcept { return static_cast<float>(t) / static_cast<float>(d); }
float Log10F(float v) noexcept { return static_cast<float>(std::log10(static_cast<double>(v))); }
float SinF(float v) noexcept { return static_cast<float>(std::sin(static_cast<double>(v))); }
float CosF(float v) noexcept { return static_cast<float>(std::cos(static_cast<double>(v))); }
float SqrtF(float v) noexcept { return static_cast<float>(std::sqrt(static_cast<double>(v))); }
// Unlike its neighbours this stays in double: the rows that use it finish their arithmetic in
// double and round to float once, at the end.
double Pow2(float e) noexcept { return std::pow(2.0, static_cast<double>(e)); }

// Odd powers keep the sign, which row 25 needs: its u is negative, and Cube(-0.5) is -0.125.
float Cube(float v) noexcept { return v * v * v; }
float Fourth(float v) noexcept { return v * v * v * v; }
float Fifth(float v) noexcept { return v * v * v * v * v; }

// Four parabolas of the same steepness n, joined where each reaches 1. The first falls from 0 to 1
// at x = 1/2.75; the others dip to 0.75, 0.9375 and 0.984375 and rise again, which makes ever
// smaller bounces.
float BounceOut(float x) noexcept {
  constexpr float n = 7.5625f;
  if (x < 1.0f / 2.75f) return n * x * x;
  if (x < 2.0f / 2.75f) {
    // u is measured from the middle of this piece. For x = 0.5, u is about -0.04545, n * u * u is
    // 0.015625 and the result is 0.765625.
    const float u = x - 1.5f / 2.75f;
    return n * u * u + 0.75f;
  }
  if (x < 2.5f / 2.75f) {
    const float u = x - 2.25f / 2.75f;
    return n * u * u + 0.9375f;
  }
  // At x = 1, u is 0.125 / 2.75, so the square term is 0.015625 and the sum ends on 1.
  const float u = x - 2.625f / 2.75f;
  return n * u * u + 0.984375f;
}

// Rows come in threes, in, out and in-out, one family after another: linear, sine, powers 2 to 5,
// exponential, circular, back, elastic, bounce. So row / 3 is the family and row % 3 the
// direction. x is expected in 0..1. The result is not clamped, and the back and elastic rows do
// leave 0..1 on the way.
float EaseRow(u32 row, float x) noexcept {
  switch (row) {
    case 0: return x;
    // Equal to x on paper, but the subtractions round: an x far below the precision of 1 comes out
    // as 0. Folding rows 1 and 2 into row 0 could therefore change results.
    case 1: return 1.0f - (1.0f - x);
    case 2: return x < 0.5f ? (x + x) * 0.5f : 1.0f - (2.0f - (x + x)) * 0.5f;
    case 3: return 1.0f - CosF(x * kPi * 0.5f);
    case 4: return SinF(x * kPi * 0.5f);
    // The cosine runs from 1 to -1, so the bracket runs from 0 to -2 and the factor -0.5 brings it
    // to 0..1; x = 0.5 gives about 0.5.
    case 5: return (CosF(x * kPi) - 1.0f) * -0.5f;
    case 6: return x * x;
    case 7: return 1.0f - (1.0f - x) * (1.0f - x);
    case 8: {
      // Used by the second half only, where it runs from 1 down to 0. For x = 0.75, u is 0.5 and
      // the result 1 - 0.125 = 0.875.
      const float u = 2.0f - 2.0f * x;
      return x < 0.5f ? 2.0f * x * x : 1.0f - u * u * 0.5f;
    }
    case 9: return Cube(x);
    case 10: return 1.0f - Cube(1.0f - x);
    // The factor 4 makes the halves meet at 0.5, since 4 x 0.125 = 0.5. Rows 14 and 17 need 8 and
    // 16 for the same reason.
    case 11: return x < 0.5f ? 4.0f * Cube(x) : 1.0f - Cube(2.0f - 2.0f * x) * 0.5f;
    case 12: return Fourth(x);
    case 13: return 1.0f - Fourth(1.0f - x);
    case 14: return x < 0.5f ? 8.0f * Fourth(x) : 1.0f - Fourth(2.0f - 2.0f * x) * 0.5f;
    case 15: return Fifth(x);
    case 16: return 1.0f - Fifth(1.0f - x);
    case 17: return x < 0.5f ? 16.0f * Fifth(x) : 1.0f - Fifth(2.0f - 2.0f * x) * 0.5f;
    // The power alone would start at 2^-10, about 0.001, so x = 0 is answered apart to begin at
    // exactly 0. Row 19 does the same for its end, where the formula stops at about 0.999.
    case 18: return x == 0.0f ? 0.0f : static_cast<float>(Pow2(10.0f * x - 10.0f));
    case 19: return x == 1.0f ? 1.0f : static_cast<float>(1.0 - Pow2(-10.0f * x));
    case 20:
      // Both ends are exact for the same reason. In the middle the second half gives (2 - 2^0) *
      // 0.5 = 0.5, where the first half arrives.
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      if (x < 0.5f) return static_cast<float>(Pow2(20.0f * x - 10.0f) * 0.5);
      return static_cast<float>((2.0 - Pow2(10.0f - 20.0f * x)) * 0.5);
    // A quarter circle: x = 0.6 gives 1 - sqrt(0.64) = 0.2. The root needs x no larger than 1, one
    // reason why t must not pass d.
    case 21: return 1.0f - SqrtF(1.0f - x * x);
    case 22: return SqrtF(1.0f - (x - 1.0f) * (x - 1.0f));
    case 23: {
      // u rises to 1 at the middle and falls again, so both halves read the same circle: x = 0.3
      // and x = 0.7 both have u = 0.6 and give 0.1 and 0.9.
      const float u = x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x;
      return x < 0.5f ? (1.0f - SqrtF(1.0f - u * u)) * 0.5f : (SqrtF(1.0f - u * u) + 1.0f) * 0.5f;
    }
    // The square term wins at first, so the curve backs away below 0 before it advances: x = 0.5
    // gives about 0.3377 - 0.4254 = -0.0877.
    case 24: return kBackPlus1 * Cube(x) - kBack * x * x;
    case 25: {
      // u runs from -1 to 0, which turns row 24 round: the curve overshoots 1 and settles back,
      // with about 1.0877 at x = 0.5.
      const float u = x - 1.0f;
      return 1.0f + kBackPlus1 * Cube(u) + kBack * u * u;
    }
    case 26: {
      if (x < 0.5f) return (2.0f * x) * (2.0f * x) * (kBackInOutTwice * x - kBackInOut) * 0.5f;
      // u runs from -1 to 0 over the second half. At x = 0.5 the bracket is -1 + 2 = 1, so this
      // half starts at 0.5, where the first one ends.
      const float u = 2.0f * x - 2.0f;
      return (u * u * (kBackInOutPlus1 * u + kBackInOut) + 2.0f) * 0.5f;
    }
    case 27:
      // The sine is not zero at the start: without this test x = 0 would give about -0.0005
      // instead of 0. Row 28 would likewise end about 0.0005 above 1.
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      return static_cast<float>(
          -(Pow2(10.0f * x - 10.0f) * std::sin(static_cast<double>((10.0f * x - 10.75f) * kElastic))));
    case 28:
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      return static_cast<float>(Pow2(-10.0f * x) * std::sin(static_cast<double>((10.0f * x - 0.75f) * kElastic)) + 1.0);
    case 29: {
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      // One sine serves both halves, as its phase is centred on the join: at x = 0.5 it is -1, and
      // both formulas then give 0.5.
      const double s = std::sin(static_cast<double>((20.0f * x - 11.125f) * kElasticInOut));
      if (x < 0.5f) return static_cast<float>(-0.5 * Pow2(20.0f * x - 10.0f) * s);
      return static_cast<float>(0.5 * Pow2(10.0f - 20.0f * x) * s + 1.0);
    }
    // The in curve is the out curve turned round in both time and value, so BounceOut is the only
    // bounce to maintain.
    case 30: return 1.0f - BounceOut(1.0f - x);
    case 31: return BounceOut(x);
    // Each half runs a whole bounce at double speed and half height: x = 0.75 reads BounceOut(0.5)
    // = 0.765625 and gives 0.8828125.
    case 32: return x < 0.5f ? (1.0f - BounceOut(1.0f - 2.0f * x)) * 0.5f : (BounceOut(2.0f * x - 1.0f) + 1.0f) * 0.5f;
    default: return 1.0f;
  }
}

// Type 16 is row 0 and type 48 is row 32, so type 22 becomes row 6, x * x.
constexpr u32 kTableFirst = 16;
constexpr u32 kTableRows = 33;

}  // namespace

float AdvEaseLinear(u32 t, u32 d) noexcept {
  // A motion without duration counts as finished; the other curves also come to 1 for d = 0.
  if (d == 0) return 1.0f;
  return Min1(Ratio(t, d));
}

float AdvEaseLog55(u32 t, u32 d) noexcept {
  // The share of time left, from 1 down to 0. With half left the result is 0.301 x 0.55, about
  // 0.166, with a tenth left 0.55; the cap takes over when about 1.5% is left.
  const float u = d == 0 ? 0.0f : Ratio(d - t, d);
  // log10(0) is -inf, so the end (and d = 0) comes out as +inf, capped to 1.
  return Min1(Log10F(u) * 55.0f * kLogScale);
}

float AdvEaseLog80(u32 t, u32 d) noexcept {
  // At t = 0 the logarithm is minus infinity, the capped term 1 and the result 0. It stays 0 for
  // about the first 5.6% of the time, then climbs fast: 0.2 at a tenth, about 0.76 at half.
  const float u = d == 0 ? 1.0f : Ratio(t, d);
  return 1.0f - Min1(Log10F(u) * 80.0f * kLogScale);
}

float AdvEaseSine(u32 t, u32 d) noexcept {
  const float u = d == 0 ? 1.0f : Ratio(t, d);
  // The factors 128 and 1/256 halve u, so the angle runs over a quarter turn, 0 to pi / 2; half
  // the time gives about 0.707.
  return Min1(SinF(u * 128.0f * (1.0f / 256.0f) * kPi));
}

float AdvEaseQuadOut(u32 t, u32 d) noexcept {
  const float x = d == 0 ? 1.0f : Ratio(t, d);
  // Equals 1 - (1 - x)^2, so half the time gives 0.75. AdvEase does not lead here; type 23 has the
  // same curve, computed in another order.
  return Min1((2.0f - x) * x);
}

float AdvEase(u32 type, u32 t, u32 d) noexcept {
  assert(t <= d && "callers limit the elapsed time to the duration");
  switch (type) {
    case 0: return AdvEaseLinear(t, d);
    case 1: return AdvEaseLog55(t, d);
    case 2: return AdvEaseLog80(t, d);
    case 3: return AdvEaseSine(t, d);
    default: break;
  }
  // Types 4 to 15 and those above 48 have no curve and count as finished. The test for d must come
  // before Ratio, which would divide by zero.
  if (type < kTableFirst || type >= kTableFirst + kTableRows || d == 0) return 1.0f;
  return EaseRow(type - kTableFirst, Ratio(t, d));
}

// round(sin(2 pi i / 512) x 1e6) / 1e6: the six-decimal table the circle
// motions and particles were tuned against.
const float SineTable512[512] = {
    0.0f,       0.012272f,  0.024541f,  0.036807f,  0.049068f,  0.061321f,  0.073565f,  0.085797f,  0.098017f,
    0.110222f,  0.122411f,  0.134581f,  0.14673f,   0.158858f,  0.170962f,  0.18304f,   0.19509f,   0.207111f,
    0.219101f,  0.231058f,  0.24298f,   0.254866f,  0.266713f,  0.27852f,   0.290285f,  0.302006f,  0.313682f,
    0.32531f,   0.33689f,   0.348419f,  0.359895f,  0.371317f,  0.382683f,  0.393992f,  0.405241f,  0.41643f,
    0.427555f,  0.438616f,  0.449611f,  0.460539f,  0.471397f,  0.482184f,  0.492898f,  0.503538f,  0.514103f,
    0.52459f,   0.534998f,  0.545325f,  0.55557f,   0.565732f,  0.575808f,  0.585798f,  0.595699f,  0.605511f,
    0.615232f,  0.624859f,  0.634393f,  0.643832f,  0.653173f,  0.662416f,  0.671559f,  0.680601f,  0.689541f,
    0.698376f,  0.707107f,  0.715731f,  0.724247f,  0.732654f,  0.740951f,  0.749136f,  0.757209f,  0.765167f,
    0.77301f,   0.780737f,  0.788346f,  0.795837f,  0.803208f,  0.810457f,  0.817585f,  0.824589f,  0.83147f,
    0.838225f,  0.844854f,  0.851355f,  0.857729f,  0.863973f,  0.870087f,  0.87607f,   0.881921f,  0.88764f,
    0.893224f,  0.898674f,  0.903989f,  0.909168f,  0.91421f,   0.919114f,  0.92388f,   0.928506f,  0.932993f,
    0.937339f,  0.941544f,  0.945607f,  0.949528f,  0.953306f,  0.95694f,   0.960431f,  0.963776f,  0.966976f,
    0.970031f,  0.97294f,   0.975702f,  0.978317f,  0.980785f,  0.983105f,  0.985278f,  0.987301f,  0.989177f,
    0.990903f,  0.99248f,   0.993907f,  0.995185f,  0.996313f,  0.99729f,   0.998118f,  0.998795f,  0.999322f,
    0.999699f,  0.999925f,  1.0f,       0.999925f,  0.999699f,  0.999322f,  0.998795f,  0.998118f,  0.99729f,
    0.996313f,  0.995185f,  0.993907f,  0.99248f,   0.990903f,  0.989177f,  0.987301f,  0.985278f,  0.983105f,
    0.980785f,  0.978317f,  0.975702f,  0.97294f,   0.970031f,  0.966976f,  0.963776f,  0.960431f,  0.95694f,
    0.953306f,  0.949528f,  0.945607f,  0.941544f,  0.937339f,  0.932993f,  0.928506f,  0.92388f,   0.919114f,
    0.91421f,   0.909168f,  0.903989f,  0.898674f,  0.893224f,  0.88764f,   0.881921f,  0.87607f,   0.870087f,
    0.863973f,  0.857729f,  0.851355f,  0.844854f,  0.838225f,  0.83147f,   0.824589f,  0.817585f,  0.810457f,
    0.803208f,  0.795837f,  0.788346f,  0.780737f,  0.77301f,   0.765167f,  0.757209f,  0.749136f,  0.740951f,
    0.732654f,  0.724247f,  0.715731f,  0.707107f,  0.698376f,  0.689541f,  0.680601f,  0.671559f,  0.662416f,
    0.653173f,  0.643832f,  0.634393f,  0.624859f,  0.615232f,  0.605511f,  0.595699f,  0.585798f,  0.575808f,
    0.565732f,  0.55557f,   0.545325f,  0.534998f,  0.52459f,   0.514103f,  0.503538f,  0.492898f,  0.482184f,
    0.471397f,  0.460539f,  0.449611f,  0.438616f,  0.427555f,  0.41643f,   0.405241f,  0.393992f,  0.382683f,
    0.371317f,  0.359895f,  0.348419f,  0.33689f,   0.32531f,   0.313682f,  0.302006f,  0.290285f,  0.27852f,
    0.266713f,  0.254866f,  0.24298f,   0.231058f,  0.219101f,  0.207111f,  0.19509f,   0.18304f,   0.170962f,
    0.158858f,  0.14673f,   0.134581f,  0.122411f,  0.110222f,  0.098017f,  0.085797f,  0.073565f,  0.061321f,
    0.049068f,  0.036807f,  0.024541f,  0.012272f,  0.0f,       -0.012272f, -0.024541f, -0.036807f, -0.049068f,
    -0.061321f, -0.073565f, -0.085797f, -0.098017f, -0.110222f, -0.122411f, -0.134581f, -0.14673f,  -0.158858f,
    -0.170962f, -0.18304f,  -0.19509f,  -0.207111f, -0.219101f, -0.231058f, -0.24298f,  -0.254866f, -0.266713f,
    -0.27852f,  -0.290285f, -0.302006f, -0.313682f, -0.32531f,  -0.33689f,  -0.348419f, -0.359895f, -0.371317f,
    -0.382683f, -0.393992f, -0.405241f, -0.41643f,  -0.427555f, -0.438616f, -0.449611f, -0.460539f, -0.471397f,
    -0.482184f, -0.492898f, -0.503538f, -0.514103f, -0.52459f,  -0.534998f, -0.545325f, -0.55557f,  -0.565732f,
    -0.575808f, -0.585798f, -0.595699f, -0.605511f, -0.615232f, -0.624859f, -0.634393f, -0.643832f, -0.653173f,
    -0.662416f, -0.671559f, -0.680601f, -0.689541f, -0.698376f, -0.707107f, -0.715731f, -0.724247f, -0.732654f,
    -0.740951f, -0.749136f, -0.757209f, -0.765167f, -0.77301f,  -0.780737f, -0.788346f, -0.795837f, -0.803208f,
    -0.810457f, -0.817585f, -0.824589f, -0.83147f,  -0.838225f, -0.844854f, -0.851355f, -0.857729f, -0.863973f,
    -0.870087f, -0.87607f,  -0.881921f, -0.88764f,  -0.893224f, -0.898674f, -0.903989f, -0.909168f, -0.91421f,
    -0.919114f, -0.92388f,  -0.928506f, -0.932993f, -0.937339f, -0.941544f, -0.945607f, -0.949528f, -0.953306f,
    -0.95694f,  -0.960431f, -0.963776f, -0.966976f, -0.970031f, -0.97294f,  -0.975702f, -0.978317f, -0.980785f,
    -0.983105f, -0.985278f, -0.987301f, -0.989177f, -0.990903f, -0.99248f,  -0.993907f, -0.995185f, -0.996313f,
    -0.99729f,  -0.998118f, -0.998795f, -0.999322f, -0.999699f, -0.999925f, -1.0f,      -0.999925f, -0.999699f,
    -0.999322f, -0.998795f, -0.998118f, -0.99729f,  -0.996313f, -0.995185f, -0.993907f, -0.99248f,  -0.990903f,
    -0.989177f, -0.987301f, -0.985278f, -0.983105f, -0.980785f, -0.978317f, -0.975702f, -0.97294f,  -0.970031f,
    -0.966976f, -0.963776f, -0.960431f, -0.95694f,  -0.953306f, -0.949528f, -0.945607f, -0.941544f, -0.937339f,
    -0.932993f, -0.928506f, -0.92388f,  -0.919114f, -0.91421f,  -0.909168f, -0.903989f, -0.898674f, -0.893224f,
    -0.88764f,  -0.881921f, -0.87607f,  -0.870087f, -0.863973f, -0.857729f, -0.851355f, -0.844854f, -0.838225f,
    -0.83147f,  -0.824589f, -0.817585f, -0.810457f, -0.803208f, -0.795837f, -0.788346f, -0.780737f, -0.77301f,
    -0.765167f, -0.757209f, -0.749136f, -0.740951f, -0.732654f, -0.724247f, -0.715731f, -0.707107f, -0.698376f,
    -0.689541f, -0.680601f, -0.671559f, -0.662416f, -0.653173f, -0.643832f, -0.634393f, -0.624859f, -0.615232f,
    -0.605511f, -0.595699f, -0.585798f, -0.575808f, -0.565732f, -0.55557f,  -0.545325f, -0.534998f, -0.52459f,
    -0.514103f, -0.503538f, -0.492898f, -0.482184f, -0.471397f, -0.460539f, -0.449611f, -0.438616f, -0.427555f,
    -0.41643f,  -0.405241f, -0.393992f, -0.382683f, -0.371317f, -0.359895f, -0.348419f, -0.33689f,  -0.32531f,
    -0.313682f, -0.302006f, -0.290285f, -0.27852f,  -0.266713f, -0.254866f, -0.24298f,  -0.231058f, -0.219101f,
    -0.207111f, -0.19509f,  -0.18304f,  -0.170962f, -0.158858f, -0.14673f,  -0.134581f, -0.122411f, -0.110222f,
    -0.098017f, -0.085797f, -0.073565f, -0.061321f, -0.049068f, -0.036807f, -0.024541f, -0.012272f,
};
