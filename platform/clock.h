// The local date and time, behind an interface that tests replace with a
// fixed or advancing clock.
#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include "platform/sysutils.h"

namespace platform {

class TClock {
 public:
  virtual ~TClock() = default;
  // The local date and time as a day count from 30 December 1899.
  virtual TDateTime Now() const = 0;
};

// The operating system's local time.
class TSystemClock : public TClock {
 public:
  TDateTime Now() const override;
};

// Replaces the clock every call below uses; nullptr restores the system
// clock. The clock is borrowed and must outlive its use.
void SetClock(const TClock* clock);

TDateTime Now();   // date and time
TDateTime Date();  // whole days of Now()
TDateTime Time();  // fraction of Now()

// Milliseconds of a clock that only goes forward, from an unknown start:
// for measuring waits, never for dates.
int64_t SteadyMilliseconds();

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
