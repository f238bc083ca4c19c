/*
 * Checks how a release feed is read, how versions are ordered to pick an update, and how a release
 * is written back as feed XML. Item fragments are wrapped into a whole document by a small helper,
 * then parsed into a result that holds either a list or an error. Malformed XML fails as a whole,
 * while an item without a usable version or download link is just left out. The chosen update
 * depends on the version comparison, so the ordering rules tested here also decide which release
 * is offered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/AppcastFeed.h"

namespace brelt {
namespace appcast_feed_test {
namespace {

// Wraps item fragments in a root that declares the sparkle prefix. Fragments use the prefix
// without declaring it, including those rendered by makeAppcastItemXML, so they need this wrapper
// to be read.
std::string feed(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
         "  <channel>\n    <title>Brelt</title>\n" +
         items + "\n  </channel>\n</rss>\n";
}

TEST(AppcastFeedTest, ParsesItems) {
  // Seven items go in and four come out. Build 32 has an http link, build 33 a link without a
  // host, and the d.zip item no version; builds 30, 31, 34 and 35 stay in feed order.
  const std::string items = R"(
    <item>
      <title>Brelt 1.2 (30)</title>
      <pubDate>Wed, 16 Dec 2026 10:00:00 +0900</pubDate>
      <sparkle:version>30</sparkle:version>
      <sparkle:shortVersionString>1.2</sparkle:shortVersionString>
      <sparkle:minimumSystemVersion>14.0</sparkle:minimumSystemVersion>
      <sparkle:releaseNotesLink> https://example.com/notes </sparkle:releaseNotesLink>
      <enclosure url="  https://example.com/Brelt-1.2.zip
" length="+42" type="application/octet-stream" sparkle:edSignature="sig==" />
    </item>
    <item>
      <sparkle:version>31</sparkle:version>
      <pubDate>16 Dec 2026</pubDate>
      <enclosure url="https://example.com/b.zip" length="12ab" />
    </item>
    <item><sparkle:version>32</sparkle:version><enclosure url="http://example.com/c.zip"/></item>
    <item><sparkle:version>33</sparkle:version><enclosure url="https:///c.zip"/></item>
    <item><enclosure url="https://example.com/d.zip"/></item>
    <item><enclosure url="https://example.com/e.zip" sparkle:version="34" sparkle:shortVersionString="2.0"/><sparkle:version>  </sparkle:version></item>
    <item><sparkle:version>35</sparkle:version><enclosure url="https://example.com/f.zip" length="-7"/><sparkle:releaseNotesLink>ftp://example.com/n</sparkle:releaseNotesLink></item>)";
  auto parsed = AppcastFeed::parse(feed(items));
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 4u);

  const auto& first = (*parsed)[0];
  EXPECT_EQ(first.title, "Brelt 1.2 (30)");
  EXPECT_EQ(first.shortVersion, "1.2");
  EXPECT_EQ(first.buildVersion, "30");
  // The blanks and the line break around the attribute's value are trimmed before the link is
  // checked.
  EXPECT_EQ(first.downloadURL, "https://example.com/Brelt-1.2.zip");
  EXPECT_EQ(first.releaseNotesURL, "https://example.com/notes");
  EXPECT_EQ(first.minimumSystemVersion, "14.0");
  EXPECT_EQ(first.edSignature, "sig==");
  EXPECT_EQ(first.byteLength, 42);
  ASSERT_TRUE(first.publishedAt);
  // 10:00 at offset +0900 is 01:00 UTC.
  EXPECT_EQ(first.publishedAt->secondsSince1970, 1797382800.0);  // 2026-12-16 01:00:00 UTC

  const auto& second = (*parsed)[1];
  // Without a short version the build number takes its place, and the missing title is then made
  // from it.
  EXPECT_EQ(second.shortVersion, "31");
  EXPECT_EQ(second.title, "Brelt 31");
  // "12ab" gives no length at all rather than the leading 12.
  EXPECT_EQ(second.byteLength, std::nullopt);
  // A date without weekday, time and offset is dropped, but the item is kept.
  EXPECT_EQ(second.publishedAt, std::nullopt);

  const auto& third = (*parsed)[2];
  EXPECT_EQ(third.shortVersion, "2.0");
  // The version element holds only blanks, so the version on the enclosure is used.
  EXPECT_EQ(third.buildVersion, "34");

  const auto& fourth = (*parsed)[3];
  EXPECT_EQ(fourth.byteLength, -7);
  // An ftp link costs the item its release notes link, not its place in the list, unlike a bad
  // download link.
  EXPECT_EQ(fourth.releaseNotesURL, std::nullopt);
}

TEST(AppcastFeedTest, AttributeVersionsFollowTheElementsRule) {
  auto parsed = AppcastFeed::parse(feed(R"(
    <item><enclosure url="https://example.com/a.zip" sparkle:version=" 37 " sparkle:shortVersionString=" "/></item>
    <item><enclosure url="https://example.com/b.zip" sparkle:version=" "/></item>)"));
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 1u) << "a blank version is no version";
  // " 37 " is trimmed, and the blank short version counts as absent, so the build number fills
  // both fields.
  EXPECT_EQ((*parsed)[0].buildVersion, "37");
  EXPECT_EQ((*parsed)[0].shortVersion, "37");
}

TEST(AppcastFeedTest, MalformedFeedsAndUnusableItems) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<std::size_t> count;  // absent: invalidXML
  };
  // A good item before the break does not rescue a broken document. A readable document whose
  // items are unusable is a success with an empty list, so callers must not take zero items for a
  // failure. The entity declaration is refused although it is legal XML.
  const std::vector<Case> cases = {
      {"not XML", "not xml", std::nullopt},
      {"broken after a good item",
       feed("<item><sparkle:version>1</sparkle:version><enclosure url=\"https://e.com/a\"/></item><item>"),
       std::nullopt},
      {"entity declaration", "<!DOCTYPE rss [<!ENTITY x \"y\">]><rss/>", std::nullopt},
      {"only unusable items",
       feed("<item><enclosure url=\"http://e.com/a\"/><sparkle:version>1</sparkle:version></item>"), 0},
      {"no items", feed(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = AppcastFeed::parse(c.document);
    if (c.count) {
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed->size(), *c.count);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), AppcastFeedError::invalidXML());
    }
  }
  EXPECT_EQ(AppcastFeedError::invalidXML().errorDescription(ResolvedAppLanguage::en),
            "Could not parse the update feed (appcast.xml).");
  EXPECT_EQ(AppcastFeedError::untrustedURL("http://x").errorDescription(ResolvedAppLanguage::ko),
            "허용되지 않은 업데이트 URL입니다: http://x");
}

TEST(AppcastFeedTest, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers, so 10 is above 9, and missing parts count as zero. Empty parts are
  // skipped: "1..2" equals "1.2", not "1.0.2". Text such as "3-beta" and numbers too large to hold
  // are worth no more than zero, which puts the twenty-digit version below 1, while a minus sign
  // is honoured.
  const Case cases[] = {
      {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1},     {"2", "1.99", 1},
      {"1..2", "1.2", 0},  {"1.3-beta", "1.0", 0}, {"1.-1", "1.0", -1},
      {"+2", "2", 0},      {"", "0", 0},           {"99999999999999999999", "1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(AppcastFeed::compareDotVersions(c.a, c.b), c.expected);
  }
  // The candidate comes first, then the installed version. 1.5.0 equals 1.5, so the build decides:
  // 19 is above 18. In the last check 1.6 wins although its build 1 is below 18.
  EXPECT_TRUE(AppcastFeed::isNewer("1.5.0", "19", "1.5", "18"));
  EXPECT_FALSE(AppcastFeed::isNewer("1.5.0", "18", "1.5", "18"));
  EXPECT_TRUE(AppcastFeed::isNewer("1.6", "1", "1.5", "18"));
}

// The minimum system version comes before the link, so a caller that sets the link must pass the
// minimum too.
AppcastReleaseItem item(std::string shortVersion, std::string build, std::optional<std::string> minimum = std::nullopt,
                        std::string url = "https://e.com/a") {
  AppcastReleaseItem i;
  i.title = "t";
  i.shortVersion = std::move(shortVersion);
  i.buildVersion = std::move(build);
  i.downloadURL = std::move(url);
  i.minimumSystemVersion = std::move(minimum);
  return i;
}

TEST(AppcastFeedTest, LatestUpdate) {
  const std::vector<AppcastReleaseItem> items = {item("1.5.0", "18"), item("1.5.0", "19"), item("1.6", "20", "99")};
  // The first item equals the installed release and the third needs system 99, which leaves the
  // second.
  EXPECT_EQ(AppcastFeed::latestAvailableUpdate(items, "1.5.0", "18", "14.0"), items[1]);
  // System 99.0 satisfies a minimum of 99 under the same dotted comparison, so 1.6 becomes
  // available.
  EXPECT_EQ(AppcastFeed::latestAvailableUpdate(items, "1.5.0", "18", "99.0"), items[2]);
  EXPECT_EQ(AppcastFeed::latestAvailableUpdate(items, "1.6", "20", "99"), std::nullopt);

  const std::vector<AppcastReleaseItem> equal = {item("2.0", "5", std::nullopt, "https://e.com/first"),
                                                 item("2.0", "5", std::nullopt, "https://e.com/second")};
  // On a full tie the item that stands first in the feed is kept.
  EXPECT_EQ(AppcastFeed::latestAvailableUpdate(equal, "1.0", "1", "1")->downloadURL, "https://e.com/first");
}

TEST(AppcastFeedTest, HTTPSLinks) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"https://e.com/a", "https://e.com/a"},
      {" HTTPS://e.com/a\n", "HTTPS://e.com/a"},
      {"http://e.com/a", std::nullopt},
      {"https:///a", std::nullopt},
      {"https:/e.com/a", std::nullopt},
      {"e.com/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(AppcastFeed::validatedHTTPSURL(c.text), c.expected);
  }
}

TEST(AppcastFeedTest, PublicationDates) {
  // The next two lines name the same instant with different offsets, so the offset must be
  // subtracted.
  EXPECT_EQ(AppcastFeed::parsePubDate("Thu, 01 Jan 1970 00:00:10 +0000"), Date(10));
  EXPECT_EQ(AppcastFeed::parsePubDate("Thu, 01 Jan 1970 09:00:10 +0900"), Date(10));
  EXPECT_EQ(AppcastFeed::parsePubDate("1970-01-01T00:00:10Z"), std::nullopt);
  // The whole text has to match; a valid date followed by more text is no date.
  EXPECT_EQ(AppcastFeed::parsePubDate("Thu, 01 Jan 1970 00:00:10 +0000 trailing"), std::nullopt);
  EXPECT_EQ(AppcastFeed::parsePubDate(""), std::nullopt);
}

TEST(AppcastFeedTest, RenderedItemReadsBack) {
  const std::string plain = AppcastFeed::makeAppcastItemXML("1.2", "30", "https://e.com/a.zip", 1234, "14.0",
                                                            std::nullopt, std::nullopt, Date(1797382800));
  // An absent signature and notes link leave out their attribute and element altogether, and the
  // date is written in UTC.
  EXPECT_EQ(plain,
            "    <item>\n"
            "      <title>Brelt 1.2 (30)</title>\n"
            "      <pubDate>Wed, 16 Dec 2026 01:00:00 +0000</pubDate>\n"
            "      <sparkle:version>30</sparkle:version>\n"
            "      <sparkle:shortVersionString>1.2</sparkle:shortVersionString>\n"
            "      <sparkle:minimumSystemVersion>14.0</sparkle:minimumSystemVersion>\n"
            "      <enclosure url=\"https://e.com/a.zip\" length=\"1234\" type=\"application/octet-stream\" />\n"
            "    </item>");

  // Values that need escaping come back unchanged through the reader.
  const std::string full = AppcastFeed::makeAppcastItemXML("1.2", "30", "https://e.com/a.zip?x=1&y=\"2\"", 1234, "14.0",
                                                           "sig<=>", "https://e.com/n?a=1&b=2", Date(1797382800));
  // The plain item has eight lines and so seven line breaks; the notes link adds one line.
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 8);
  auto parsed = AppcastFeed::parse(feed(full));
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 1u);
  const auto& i = (*parsed)[0];
  EXPECT_EQ(i.title, "Brelt 1.2 (30)");
  EXPECT_EQ(i.downloadURL, "https://e.com/a.zip?x=1&y=\"2\"");
  EXPECT_EQ(i.edSignature, "sig<=>");
  EXPECT_EQ(i.releaseNotesURL, "https://e.com/n?a=1&b=2");
  EXPECT_EQ(i.byteLength, 1234);
  EXPECT_EQ(i.publishedAt, Date(1797382800));
  EXPECT_EQ(i.minimumSystemVersion, "14.0");
}

TEST(AppcastFeedTest, EveryTruncationAndCorruptionEndsInAValue) {
  const std::string document = feed(AppcastFeed::makeAppcastItemXML("1.2", "30", "https://e.com/a.zip", 1234, "14.0",
                                                                    "sig", "https://e.com/n", Date(1797382800)));
  ASSERT_EQ(AppcastFeed::parse(document)->size(), 1u);
  // Cutting the document anywhere inside the root element leaves it malformed.
  const auto rootEnd = document.rfind("</rss>") + 6;
  // Stops before the full closing tag is included. What follows the root is only a line end, so a
  // longer cut would still be well formed.
  for (std::size_t length = 0; length < rootEnd; ++length) {
    auto parsed = AppcastFeed::parse(std::string_view(document).substr(0, length));
    EXPECT_FALSE(parsed.ok()) << length;
  }
  // Any byte replaced by a troublesome one gives a result or an error, never a crash.
  for (std::size_t i = 0; i < document.size(); ++i) {
    // The set mixes markup characters with bytes that XML does not allow, such as NUL and 0x01,
    // and 0xff, which is never valid in UTF-8.
    for (char c : {'<', '>', '&', '"', ']', '/', '\0', '\xff', '\x01'}) {
      std::string corrupted = document;
      corrupted[i] = c;
      auto parsed = AppcastFeed::parse(corrupted);
      // A changed byte in the title can still parse to one item, while one in the link may make
      // the item unusable, so only the upper bound is certain.
      if (parsed.ok()) {
        EXPECT_LE(parsed->size(), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace appcast_feed_test
}  // namespace brelt
