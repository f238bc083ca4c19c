#pragma once

#include <cmath>
#include <compare>

namespace brelt {

/// An instant: seconds since 1970-01-01 00:00:00 UTC, as a double. Unlike system_clock it does not
/// overflow for far-away instants (a millisecond count read as seconds still makes a valid Date).
struct Date {
  double secondsSince1970 = 0;

  constexpr Date() = default;
  constexpr explicit Date(double seconds) : secondsSince1970(seconds) {}

  [[nodiscard]] constexpr double timeIntervalSince(Date other) const {
    return secondsSince1970 - other.secondsSince1970;
  }
  [[nodiscard]] constexpr Date addingTimeInterval(double seconds) const { return Date(secondsSince1970 + seconds); }
  [[nodiscard]] bool isFinite() const;
  /// Rounded down to the second: the cloud copy keeps whole seconds, so a time that travels is cut
  /// where it is made and reads back equal to itself.
  [[nodiscard]] Date wholeSeconds() const { return Date(std::floor(secondsSince1970)); }

  friend constexpr bool operator==(Date a, Date b) { return a.secondsSince1970 == b.secondsSince1970; }
  friend constexpr auto operator<=>(Date a, Date b) { return a.secondsSince1970 <=> b.secondsSince1970; }
};

/// Where every "now" comes from; only the controller and the programs' entry points read a real one.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Date now() const = 0;
};

/// The wall clock.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] Date now() const override;
};

}  // namespace brelt
