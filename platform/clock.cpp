/*
 * Routes every date and time query through one replaceable clock, the system's local time by
 * default; SetClock swaps it, and Now, Date and Time all read the clock that is set.
 * SteadyMilliseconds ignores it.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cmath>

namespace platform {
namespace {

const TSystemClock kSystemClock;
const TClock* g_clock = &kSystemClock;

}  // namespace

TDateTime TSystemClock::Now() const {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  TDateTime date =
      EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // tm_sec may be 60 during a leap second, so it is clamped to 59 before EncodeTime.
  TDateTime time = EncodeTime(local.tm_hour, local.tm_min,
                              local.tm_sec > 59 ? 59 : local.tm_sec,
                              static_cast<int>(tv.tv_usec / 1000));
  return date + time;
}

void SetClock(const TClock* clock) {
  g_clock = clock != nullptr ? clock : &kSystemClock;
}

TDateTime Now() { return g_clock->Now(); }

TDateTime Date() { return std::floor(g_clock->Now()); }

TDateTime Time() {
  TDateTime now = g_clock->Now();
  // Keeps only the fraction of the day: 45000.75 gives 0.75, which is 18:00.
  return now - std::floor(now);
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
