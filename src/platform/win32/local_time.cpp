/*
 * Answers GetLocalTime from one optional stored time, shared by all threads under a mutex, or from
 * the system clock while none is stored. A stored time does not advance: it is returned as it is
 * until SetFixedLocalTime replaces or clears it. HeadlessLocalTime only builds a value, so it has
 * no effect until passed to SetFixedLocalTime.
 */
#include "platform/win32/local_time.h"

#include <ctime>
#include <mutex>

namespace win32 {
namespace {

struct FixedTime {
  std::mutex m;
  std::optional<SYSTEMTIME> time;
};

FixedTime& Fixed() {
  static FixedTime& f = *new FixedTime;  // outlives static destructors of other modules
  return f;
}

}  // namespace

void SetFixedLocalTime(std::optional<SYSTEMTIME> time) noexcept {
  FixedTime& f = Fixed();
  std::lock_guard lk(f.m);
  f.time = time;
}

SYSTEMTIME HeadlessLocalTime() noexcept {
  return SYSTEMTIME{.wYear = 2024, .wMonth = 3, .wDayOfWeek = 5, .wDay = 15, .wHour = 13, .wMinute = 45,
                    .wSecond = 1, .wMilliseconds = 250};
}

}  // namespace win32

void GetLocalTime(SYSTEMTIME* out) noexcept {
  if (out == nullptr) return;
  {
    win32::FixedTime& f = win32::Fixed();
    std::lock_guard lk(f.m);
    if (f.time) {
      *out = *f.time;
      return;
    }
  }
  timespec now{};
  // Seconds and milliseconds come from this one reading, so they belong together; tv_nsec
  // 250000000 gives 250.
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  *out = SYSTEMTIME{.wYear = static_cast<WORD>(local.tm_year + 1900),
                    .wMonth = static_cast<WORD>(local.tm_mon + 1),
                    .wDayOfWeek = static_cast<WORD>(local.tm_wday),
                    .wDay = static_cast<WORD>(local.tm_mday),
                    .wHour = static_cast<WORD>(local.tm_hour),
                    .wMinute = static_cast<WORD>(local.tm_min),
                    .wSecond = static_cast<WORD>(local.tm_sec),
                    .wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000)};
}
