// Category 9, the clock: the local date and time as the script reads them.
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/command_results.h"
#include "platform/win32/local_time.h"

namespace {

// Pops three variable numbers; -1 for one of them skips that part. The clock is read once, so the
// three parts belong to the same moment even around midnight.
u32 get_local_date(GameContext& ctx) noexcept {
  const i32 year = AdvStackPop(ctx);
  const i32 month = AdvStackPop(ctx);
  const i32 day = AdvStackPop(ctx);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  AdvVariableWrite(ctx, year, t.wYear, "get_local_date");
  AdvVariableWrite(ctx, month, t.wMonth, "get_local_date");
  AdvVariableWrite(ctx, day, t.wDay, "get_local_date");
  return 1;
}

u32 get_date_number(GameContext& ctx) noexcept {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // Year 2000, month 3, day 9 gives 20000309, so later days compare greater.
  AdvResultSet(ctx, (i32{t.wYear} * 100 + t.wMonth) * 100 + t.wDay);
  return 1;
}

u32 get_time_number(GameContext& ctx) noexcept {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // 09:05:07.040 gives 90507040, without a leading zero; the largest hour still fits an i32.
  AdvResultSet(ctx, ((i32{t.wHour} * 100 + t.wMinute) * 100 + t.wSecond) * 1000 + t.wMilliseconds);
  return 1;
}

}  // namespace

void RegisterClockCommands() noexcept {
  ADV_COMMAND(get_local_date);
  ADV_COMMAND(get_date_number);
  ADV_COMMAND(get_time_number);
}
