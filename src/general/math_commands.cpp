// The mathematical commands of category 20: random numbers from the seeded
// stream and the real functions in fixed point (a value v stands for
// v / 10000).  A result that is no number or does not fit 32 bits is
// -2147483648, never undefined behaviour.  The handlers carry a math_ prefix
// so they do not overload the C library's functions of the same names.
#include <cmath>

#include "core/command_table.h"
#include "core/operands.h"
#include "general/general_commands.h"
#include "graphics/actions.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"

namespace {

constexpr double kScale = 10000.0;

double Real(i32 v) noexcept { return static_cast<double>(v) / kScale; }
i32 Fixed(double y) noexcept { return AdvTruncToI32(y * kScale); }

u32 Unary(GameContext& ctx, const char* name, double (*f)(double)) noexcept {
  const i32 x = AdvStackPop(ctx);
  const i32 result = Fixed(f(Real(x)));
  QelDebugPrintf(10, 0, "[%d] %s %d", static_cast<int>(result), name, static_cast<int>(x));
  AdvResultSet(ctx, result);
  return 1;
}

u32 Binary(GameContext& ctx, const char* format, double (*f)(double, double)) noexcept {
  const i32 a = AdvStackPop(ctx);
  const i32 b = AdvStackPop(ctx);
  const i32 result = Fixed(f(Real(a), Real(b)));
  QelDebugPrintf(10, 0, format, static_cast<int>(result), static_cast<int>(a), static_cast<int>(b));
  AdvResultSet(ctx, result);
  return 1;
}

}  // namespace

static u32 math_random(GameContext& ctx) noexcept {
  const i32 min = AdvStackPop(ctx);
  const i32 max = AdvStackPop(ctx);
  const i64 r = QelRandomEx();
  // The range in 64 bits: max = min - 1 would divide by zero and
  // INT_MIN..INT_MAX overflow 32 bits.  An empty range gives min.
  const i64 range = static_cast<i64>(max) - min + 1;
  const i32 result = range <= 0 ? min : static_cast<i32>(static_cast<u32>(r % range + min));
  QelDebugPrintf(10, 0, "[%d] random %d, %d", static_cast<int>(result), static_cast<int>(min), static_cast<int>(max));
  AdvResultSet(ctx, result);
  return 1;
}

static u32 math_abs(GameContext& ctx) noexcept {
  const i32 v = AdvStackPop(ctx);
  // Negated as unsigned: -2147483648 stays itself.
  const i32 result = v < 0 ? static_cast<i32>(0u - static_cast<u32>(v)) : v;
  QelDebugPrintf(10, 0, "[%d] abs %d", static_cast<int>(result), static_cast<int>(v));
  AdvResultSet(ctx, result);
  return 1;
}

static u32 math_sin(GameContext& ctx) noexcept {
  return Unary(ctx, "sin", [](double x) { return std::sin(x); });
}
static u32 math_cos(GameContext& ctx) noexcept {
  return Unary(ctx, "cos", [](double x) { return std::cos(x); });
}
static u32 math_tan(GameContext& ctx) noexcept {
  return Unary(ctx, "tan", [](double x) { return std::tan(x); });
}
static u32 math_atan(GameContext& ctx) noexcept {
  return Unary(ctx, "atan", [](double x) { return std::atan(x); });
}
static u32 math_log(GameContext& ctx) noexcept {
  return Unary(ctx, "log", [](double x) { return std::log(x); });
}
static u32 math_log10(GameContext& ctx) noexcept {
  return Unary(ctx, "log10", [](double x) { return std::log10(x); });
}
static u32 math_sqrt(GameContext& ctx) noexcept {
  return Unary(ctx, "sqrt", [](double x) { return std::sqrt(x); });
}
static u32 math_pow(GameContext& ctx) noexcept {
  return Binary(ctx, "[%d] pow %d ^ %d", [](double a, double b) { return std::pow(a, b); });
}
static u32 math_mul(GameContext& ctx) noexcept {
  return Binary(ctx, "[%d] mul %d * %d", [](double a, double b) { return a * b; });
}
static u32 math_div(GameContext& ctx) noexcept {
  return Binary(ctx, "[%d] div %d / %d", [](double a, double b) { return a / b; });
}

void RegisterMathCommands() noexcept {
  AdvCommandBind("random", &math_random);
  AdvCommandBind("abs", &math_abs);
  AdvCommandBind("sin", &math_sin);
  AdvCommandBind("cos", &math_cos);
  AdvCommandBind("tan", &math_tan);
  AdvCommandBind("atan", &math_atan);
  AdvCommandBind("log", &math_log);
  AdvCommandBind("log10", &math_log10);
  AdvCommandBind("pow", &math_pow);
  AdvCommandBind("sqrt", &math_sqrt);
  AdvCommandBind("mul", &math_mul);
  AdvCommandBind("div", &math_div);
}
