#include "base/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace brelt {

namespace {

// ICU's calendars cover about ±5.8 million years; beyond that (or for a non-finite date) there is
// no offset to compute.
constexpr double kMaxICUMillis = 1.8e17;

std::string toUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<TimeZone> TimeZone::fromIdentifier(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::string(identifier));
}

TimeZone TimeZone::utc() { return TimeZone("UTC"); }

TimeZone TimeZone::current() {
  if (const char* tz = std::getenv("TZ")) {
    std::string_view value(tz);
    if (value.empty()) return utc();  // POSIX: an empty TZ is UTC
    if (value.front() == ':') value.remove_prefix(1);
    if (auto zone = fromIdentifier(value)) return *zone;
  }
  // ICU's host detection keeps a process-wide cache that it does not guard itself.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host || *host == icu::TimeZone::getUnknown()) return utc();
  icu::UnicodeString id;
  host->getID(id);
  return TimeZone(toUTF8(id));
}

std::int64_t TimeZone::secondsFromGMT(Date date) const {
  const double millis = date.secondsSince1970 * 1000.0;
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxICUMillis) return 0;
  auto id = icu::UnicodeString::fromUTF8(identifier_);
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  if (!zone) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(millis, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace brelt
