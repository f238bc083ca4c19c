// The update feed: every item read has an https download URL and a build version; an item
// written back as the feed's XML reads back with the same versions, links, signature, length,
// minimum system version and publication date.

#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "providers/AppcastFeed.h"

namespace brelt {
namespace appcast_feed_fuzz {
namespace {

// Years 1000 to 9999: the feed's date format writes four-digit years.
constexpr double kEarliestDate = -30'610'224'000;
// The last second of the year 9999; checkItem includes both bounds in its comparison.
constexpr double kLatestDate = 253'402'300'799;

// Puts the channel and the namespace declaration around a lone item, so that checkItem can hand
// the output of makeAppcastItemXML to the same parser that read the input.
std::string feed(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
         "  <channel>\n    <title>Brelt</title>\n" +
         items + "\n  </channel>\n</rss>\n";
}

void checkItem(const AppcastReleaseItem& item) {
  FUZZ_CHECK(!item.buildVersion.empty(), "");
  FUZZ_CHECK(!item.shortVersion.empty(), "");
  // Comparing the result with the argument asks for more than acceptance: a URL that the validator
  // would alter fails as well as one it refuses.
  FUZZ_CHECK(AppcastFeed::validatedHTTPSURL(item.downloadURL) == item.downloadURL, item.downloadURL);
  if (item.releaseNotesURL) {
    FUZZ_CHECK(AppcastFeed::validatedHTTPSURL(item.releaseNotesURL) == item.releaseNotesURL, *item.releaseNotesURL);
  }
  // The writer is given plain values, so an absent date, length or minimum version goes in as
  // 1970, 0 or an empty text. Reading back may then give that default instead of nothing, which is
  // why these three are compared below only if the item had them.
  const Date published = item.publishedAt.value_or(Date(0));
  const std::string xml = AppcastFeed::makeAppcastItemXML(
      item.shortVersion, item.buildVersion, item.downloadURL, item.byteLength.value_or(0),
      item.minimumSystemVersion.value_or(""), item.edSignature, item.releaseNotesURL, published);
  auto reread = AppcastFeed::parse(feed(xml));
  FUZZ_CHECK(reread.ok(), xml);
  FUZZ_CHECK(reread->size() == 1, xml);
  const auto& again = reread->front();
  FUZZ_CHECK(again.shortVersion == item.shortVersion, xml);
  FUZZ_CHECK(again.buildVersion == item.buildVersion, xml);
  FUZZ_CHECK(again.downloadURL == item.downloadURL, xml);
  FUZZ_CHECK(again.releaseNotesURL == item.releaseNotesURL, xml);
  FUZZ_CHECK(again.edSignature == item.edSignature, xml);
  if (item.byteLength) FUZZ_CHECK(again.byteLength == item.byteLength, xml);
  if (item.minimumSystemVersion) FUZZ_CHECK(again.minimumSystemVersion == item.minimumSystemVersion, xml);
  // A date outside the range is still written and must still parse, but its value is not compared.
  // Inside it the fraction is lost downwards: 0.7 is expected back as 0, and -0.5 as -1, where
  // truncation would give 0.
  if (item.publishedAt && published.secondsSince1970 >= kEarliestDate && published.secondsSince1970 <= kLatestDate) {
    FUZZ_CHECK(again.publishedAt == Date(std::floor(published.secondsSince1970)), xml);
  }
}

}  // namespace
}  // namespace appcast_feed_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  auto items = AppcastFeed::parse(fuzz::bytes(data, size));
  if (!items) return 0;
  for (const auto& item : *items) appcast_feed_fuzz::checkItem(item);
  if (auto latest = AppcastFeed::latestAvailableUpdate(*items, "0", "0", "99")) {
    for (const auto& item : *items) {
      // An item may be newer than the chosen one only if its minimum system version is above the
      // 99 given to the selection: one that needs 100 may be passed over, one that needs 99 or
      // names no minimum may not.
      FUZZ_CHECK(
          !AppcastFeed::isNewer(item.shortVersion, item.buildVersion, latest->shortVersion, latest->buildVersion) ||
              (item.minimumSystemVersion && AppcastFeed::compareDotVersions(*item.minimumSystemVersion, "99") > 0),
          item.buildVersion);
    }
  }
  return 0;
}
