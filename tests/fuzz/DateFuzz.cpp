// The date codec: a text it reads writes back as the whole second, which reads back to that
// second; a text already in the written form is written unchanged; JSON numbers and texts decode
// to dates that encode (a finite instant) or are refused.

#include <cmath>

#include "base/UsageDateCodec.h"
#include "fuzz/FuzzSupport.h"

namespace brelt {
namespace date_fuzz {
namespace {

// The writer clamps beyond this many seconds from 1970.
constexpr double kExactRange = 1e15;

void checkDate(Date date, std::string_view text) {
  FUZZ_CHECK(date.isFinite(), std::string(text));
  const std::string written = UsageDateCodec::encodeISO8601UTC(date);
  auto again = UsageDateCodec::parseISO8601(written);
  FUZZ_CHECK(again.has_value(), written);
  FUZZ_CHECK(UsageDateCodec::encodeISO8601UTC(*again) == written, written);
  if (std::fabs(date.secondsSince1970) < kExactRange) {
    FUZZ_CHECK(*again == date.wholeSeconds(), std::string(text) + " -> " + written);
  }
}

}  // namespace
}  // namespace date_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto text = fuzz::bytes(data, size);
  if (auto date = UsageDateCodec::parseISO8601(text)) {
    date_fuzz::checkDate(*date, text);
    // In the written form (UTC, no fraction, no "-0000" year) the text is written back unchanged.
    const bool canonical = text.ends_with('Z') && text.find('.') == std::string_view::npos &&
                           !text.starts_with("-0000") && std::fabs(date->secondsSince1970) < date_fuzz::kExactRange;
    if (canonical) FUZZ_CHECK(UsageDateCodec::encodeISO8601UTC(*date) == text, std::string(text));
  }
  // The same bytes as a JSON value: a text or a number of seconds.
  auto decoded = json::decode<Date>(text);
  if (decoded) {
    date_fuzz::checkDate(*decoded, text);
    auto encoded = json::encode(*decoded);
    FUZZ_CHECK(encoded.ok(), std::string(text));
    FUZZ_CHECK(json::decode<Date>(*encoded).ok(), *encoded);
  }
  return 0;
}
