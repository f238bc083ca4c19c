/*
 * Converts between instants, held as seconds since 1970, and ISO 8601 text, and connects both
 * directions to the JSON coder. Writing floors the instant to a whole second, splits it into a day
 * count and a second of the day, and turns the day count into a calendar date. Reading moves one
 * shared position through the text with small readers that each stop at the first mismatch, checks
 * the ranges, and goes back through the inverse day count. The JSON writers must refuse a
 * non-finite date themselves, because the text writer appends nothing for one.
 */
#include "base/UsageDateCodec.h"

#include <cmath>

#include "base/Json.h"
#include "base/NumberFormat.h"

namespace brelt {
namespace UsageDateCodec {

namespace {

struct Civil {
  long long year;
  unsigned month;
  unsigned day;
};

// Howard Hinnant's civil-from-days and days-from-civil (proleptic Gregorian calendar).
Civil civilFromDays(long long z) {
  // Counts from 0000-03-01 instead of 1970-01-01, so a leap day is the last day of its year. Day 0
  // becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down. For z = -1
  // the era is -1 and doe is 146096; doe stays within 0 to 146096, as the unsigned steps below
  // need.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The computed year begins in March, so January and February belong to the next calendar year.
  return {y + (m <= 2), m, d};
}

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned daysInMonth(long long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The sign is not counted in the width: -5 at width 4 gives "-0005", which readYear accepts as a
// minus and four digits.
void appendPadded(std::string& out, long long value, int width) {
  std::string digits = formatInteger(value < 0 ? -value : value);
  if (value < 0) out.push_back('-');
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& out) {
  if (pos + static_cast<std::size_t>(count) > text.size()) return false;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The position and the result change only after all digits have passed.
  pos += static_cast<std::size_t>(count);
  out = value;
  return true;
}

// Reads a year as the writer writes it: an optional minus sign and four to nine digits (years
// beyond 9999 take more than four; the writer clamps at some 30 million years).
bool readYear(std::string_view text, std::size_t& pos, long long& out) {
  const bool negative = pos < text.size() && text[pos] == '-';
  if (negative) ++pos;
  long long value = 0;
  std::size_t digits = 0;
  // Nine digits at most keeps the later conversion to seconds far inside 64 bits. A tenth digit
  // stays unread and then fails the test for '-'.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits < 4) return false;
  // A year of more than four digits never starts with zero: the writer pads to four only.
  if (digits > 4 && text[pos - digits] == '0') return false;
  out = negative ? -value : value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Inverse of civilFromDays, on the same March-based year. 1970-01-01 gives y 1969, era 4, yoe 369,
// doy 306, doe 135080, and so 0. The day is not checked against the month, so callers must do that
// first.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
  const long long y = year - (month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void appendISO8601UTC(Date date, std::string& out) {
  if (!date.isFinite()) return;
  // Keep the arithmetic in range: beyond ±1e15 s (some 30 million years) the text is clamped.
  const double clamped = std::fmax(-1e15, std::fmin(1e15, date.secondsSince1970));
  // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, written
  // as 1969-12-31T23:59:59Z.
  const auto seconds = static_cast<long long>(std::floor(clamped));
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // The remainder takes the sign of the dividend. For -1 second, days 0 and rest -1 become days -1
  // and rest 86399.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  const Civil c = civilFromDays(days);
  const auto hour = static_cast<unsigned>(rest / 3600);
  const auto minute = static_cast<unsigned>(rest / 60 % 60);
  const auto second = static_cast<unsigned>(rest % 60);
  if (c.year < 0 || c.year > 9999) {
    appendPadded(out, c.year, 4);
    out.push_back('-');
    appendPadded(out, c.month, 2);
    out.push_back('-');
    appendPadded(out, c.day, 2);
    out.push_back('T');
    appendPadded(out, hour, 2);
    out.push_back(':');
    appendPadded(out, minute, 2);
    out.push_back(':');
    appendPadded(out, second, 2);
    out.push_back('Z');
    return;
  }
  // Years of four digits, nearly every date written: the fixed form, digit by digit.
  char text[] = "0000-00-00T00:00:00Z";
  // Fills leftwards from index `end`, lowest digit first: put(3, 2025, 4) writes indices 3 down to
  // 0. Leading zeros come out by themselves.
  const auto put = [&text](std::size_t end, unsigned value, int width) {
    for (int i = 0; i < width; ++i, value /= 10)
      text[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(3, static_cast<unsigned>(c.year), 4);
  put(6, c.month, 2);
  put(9, c.day, 2);
  put(12, hour, 2);
  put(15, minute, 2);
  put(18, second, 2);
  out.append(text, sizeof text - 1);
}

std::string encodeISO8601UTC(Date date) {
  std::string out;
  out.reserve(20);
  appendISO8601UTC(date, out);
  return out;
}

std::optional<Date> parseISO8601(std::string_view text) {
  std::size_t pos = 0;
  long long year;
  int month, day, hour, minute, second;
  // The numbers have no initial values; they are read only after this whole chain has succeeded.
  if (!readYear(text, pos, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested before daysInMonth uses it. A leap second written as 60 is refused.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    double scale = 0.1;
    std::size_t digits = 0;
    // Takes any number of digits: ".25" adds 2 * 0.1 and 5 * 0.01. A point without digits is
    // refused below.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  if (pos >= text.size()) return std::nullopt;
  int offsetSeconds = 0;
  if (text[pos] == 'Z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    offsetSeconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  // Anything after the zone, even a space, makes the text invalid.
  if (pos != text.size()) return std::nullopt;
  const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The fields are local time, so the offset is subtracted: 09:00:00+09:00 less 32400 seconds is
  // 00:00:00 UTC.
  const long long seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  return Date(static_cast<double>(seconds) + fraction);
}

}  // namespace UsageDateCodec

namespace json {

// A string must be a date text; a quoted number such as "1700000000" is not taken as epoch
// seconds.
Date Coder<Date>::decode(const Value& v, const std::string& path) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (auto date = UsageDateCodec::parseISO8601(text)) return *date;
    failDecoding(path, "Invalid ISO8601 date string: " + text);
  }
  if (v.is_number()) return Date(v.get<double>());
  failDecoding(path, "Expected ISO8601 string or epoch seconds");
}

Value Coder<Date>::encode(Date d) {
  if (!d.isFinite()) throw EncodingFailure("Unable to encode a non-finite date");
  return UsageDateCodec::encodeISO8601UTC(d);
}

void Coder<Date>::write(Date d, std::string& out) {
  // Checked before the opening quote, so `out` is unchanged when this throws.
  if (!d.isFinite()) throw EncodingFailure("Unable to encode a non-finite date");
  // Digits and separators only: written as they are, the bytes writeString would give.
  out += '"';
  UsageDateCodec::appendISO8601UTC(d, out);
  out += '"';
}

}  // namespace json
}  // namespace brelt
