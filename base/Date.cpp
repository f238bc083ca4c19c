/*
 * Reads the system's real-time clock as fractional seconds since 1970 and tells finite instants
 * from NaN or infinity.
 */
#include "base/Date.h"

#include <cmath>
#include <ctime>

namespace brelt {

bool Date::isFinite() const { return std::isfinite(secondsSince1970); }

Date SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Date(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

}  // namespace brelt
