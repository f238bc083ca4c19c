/*
 * Turns an RSS update feed into release items, picks the release to offer, and writes a single
 * item back as XML. Parsing is event-driven: the XML reader calls into a delegate that gathers the
 * fields of the current item and appends a release when that item closes, provided its link and
 * build version hold up. Selection then filters those releases by system version and ranks them by
 * short version and then build version, through one dotted-number comparison. The writer emits the
 * same elements and attributes that the parser reads. The date formatter is the only state that
 * outlives a call, and each thread has its own.
 */
#include "providers/AppcastFeed.h"

#include <curl/curl.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "base/IntegerText.h"
#include "base/NumberFormat.h"
#include "base/Text.h"
#include "providers/XMLEventReader.h"

namespace brelt {

std::string AppcastFeedError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::untrustedURL:
      return text(language, "허용되지 않은 업데이트 URL입니다: ", "Update URL is not allowed: ") + url;
    case Case::invalidXML:
      return text(language, "업데이트 피드(appcast.xml) 형식을 해석할 수 없습니다.",
                  "Could not parse the update feed (appcast.xml).");
  }
  return {};
}

namespace AppcastFeed {
namespace {

constexpr char16_t kDatePattern[] = u"EEE, dd MMM yyyy HH:mm:ss Z";

/// The feed's date format of this thread (a formatter is costly to make and not thread-safe);
/// null when it cannot be made.
icu::SimpleDateFormat* dateFormat() {
  thread_local std::unique_ptr<icu::SimpleDateFormat> format = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto made =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(kDatePattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::unique_ptr<icu::SimpleDateFormat>();
    // Strict parsing rejects out-of-range fields; a lenient formatter would roll 32 Jan over to 1
    // Feb.
    made->setLenient(false);
    // Written dates therefore come out in GMT with a zero offset. When reading, the offset in the
    // text takes precedence.
    made->setTimeZone(*icu::TimeZone::getGMT());
    return made;
  }();
  return format.get();
}

/// The state of one parse: the fields of the item being read.
struct ParserDelegate {
  std::vector<AppcastReleaseItem> items;
  bool inItem = false;
  std::string currentElement;
  std::string buffer;
  std::string title, shortVersion, buildVersion;
  // Optional, so that an absent element stays distinct from one with text.
  std::optional<std::string> minimumSystemVersion, releaseNotesLink, pubDateString, enclosureURL;
  std::optional<std::int64_t> enclosureLength;
  std::optional<std::string> enclosureEdSignature;

  static std::optional<std::string> attribute(const XMLEventReader::Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  // Each start tag empties the buffer, which also discards the whitespace between elements, so a
  // simple element ends with only its own text. Opening an item resets every field; without that,
  // a release lacking a signature would inherit the previous one's.
  void start(const std::string& name, const XMLEventReader::Attributes& attributes) {
    currentElement = name;
    buffer.clear();
    if (name == "item") {
      inItem = true;
      title.clear();
      shortVersion.clear();
      buildVersion.clear();
      minimumSystemVersion.reset();
      releaseNotesLink.reset();
      pubDateString.reset();
      enclosureURL.reset();
      enclosureLength.reset();
      enclosureEdSignature.reset();
    } else if (name == "enclosure" && inItem) {
      enclosureURL = attribute(attributes, "url");
      // A length that does not parse leaves the field empty and does not reject the item.
      if (auto length = attribute(attributes, "length")) enclosureLength = parseDecimalInt64(*length);
      enclosureEdSignature = attribute(attributes, "sparkle:edSignature");
      // Versions follow the elements' rule: trimmed, and a blank one counts as none.
      auto version = [&](const char* key, std::string& field) {
        // A missing or blank attribute leaves the field alone. Since elements and attributes fill
        // the same fields, the last non-blank value in document order wins.
        if (auto value = attribute(attributes, key)) {
          if (auto text = trimmingWhitespaceAndNewlines(*value); !text.empty()) field = std::move(text);
        }
      };
      version("sparkle:shortVersionString", shortVersion);
      version("sparkle:version", buildVersion);
    }
  }

  // Appends, so text delivered in several runs is joined.
  void characters(std::string_view text) {
    if (inItem) buffer.append(text);
  }

  void end(const std::string& name) {
    // Keeps the channel's own title and other outer elements away from the release fields.
    if (!inItem) return;
    auto text = trimmingWhitespaceAndNewlines(buffer);
    auto set = [&text](auto& field) {
      if (!text.empty()) field = text;
    };
    if (name == "title") {
      set(title);
    } else if (name == "sparkle:shortVersionString") {
      set(shortVersion);
    } else if (name == "sparkle:version") {
      set(buildVersion);
    } else if (name == "sparkle:minimumSystemVersion") {
      set(minimumSystemVersion);
    } else if (name == "sparkle:releaseNotesLink") {
      set(releaseNotesLink);
    } else if (name == "pubDate") {
      set(pubDateString);
    } else if (name == "item") {
      // Must come at the closing tag, when all children have been read, whatever their order.
      finishItem();
      inItem = false;
    }
  }

  // Without a valid https download or a build version the item is dropped silently and parsing
  // goes on. A bad release notes link or date costs only that field.
  void finishItem() {
    auto download = validatedHTTPSURL(enclosureURL);
    if (!download || buildVersion.empty()) return;
    AppcastReleaseItem item;
    // An item with only build version 42 is shown as 42, and a missing title is built from this
    // value.
    item.shortVersion = shortVersion.empty() ? buildVersion : shortVersion;
    item.buildVersion = buildVersion;
    item.downloadURL = *download;
    item.releaseNotesURL = validatedHTTPSURL(releaseNotesLink);
    if (pubDateString) item.publishedAt = parsePubDate(*pubDateString);
    item.title = title.empty() ? "Brelt " + item.shortVersion : title;
    item.minimumSystemVersion = minimumSystemVersion;
    item.edSignature = enclosureEdSignature;
    item.byteLength = enclosureLength;
    items.push_back(std::move(item));
  }
};

// "1..2" gives {1, 2}, "1.x.3" gives {1, 0, 3}, and empty text gives no pieces.
std::vector<std::int64_t> versionPieces(std::string_view text) {
  std::vector<std::int64_t> pieces;
  std::size_t start = 0;
  // With no dot left, the last piece runs to the end and start becomes size + 1, which ends the
  // loop.
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    auto piece = text.substr(start, dot - start);
    if (!piece.empty()) pieces.push_back(parseDecimalInt64(piece).value_or(0));
    start = dot + 1;
  }
  return pieces;
}

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

// The handlers refer to the local delegate, so they are valid only during this call. A well-formed
// feed with no usable items is a success with an empty list.
Result<std::vector<AppcastReleaseItem>, AppcastFeedError> parse(std::string_view bytes) {
  ParserDelegate delegate;
  XMLEventReader::Handler handler;
  handler.startElement = [&delegate](const std::string& name, const XMLEventReader::Attributes& attributes) {
    delegate.start(name, attributes);
  };
  handler.characters = [&delegate](std::string_view text) { delegate.characters(text); };
  handler.endElement = [&delegate](const std::string& name) { delegate.end(name); };
  if (!XMLEventReader::read(bytes, handler)) return AppcastFeedError::invalidXML();
  return std::move(delegate.items);
}

// Pieces compare as numbers, so 1.10 is above 1.9, and 1.2 equals 1.2.0.
int compareDotVersions(std::string_view a, std::string_view b) {
  auto left = versionPieces(a);
  auto right = versionPieces(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    std::int64_t x = i < left.size() ? left[i] : 0;
    std::int64_t y = i < right.size() ? right[i] : 0;
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

bool isNewer(std::string_view candidateShort, std::string_view candidateBuild, std::string_view thanShort,
             std::string_view thanBuild) {
  // The build decides only on a tie: 1.3 build 5 is newer than 1.2 build 900, and identical pairs
  // are not newer.
  int shortOrder = compareDotVersions(candidateShort, thanShort);
  if (shortOrder != 0) return shortOrder > 0;
  return compareDotVersions(candidateBuild, thanBuild) > 0;
}

std::optional<AppcastReleaseItem> latestAvailableUpdate(const std::vector<AppcastReleaseItem>& items,
                                                        std::string_view currentShortVersion,
                                                        std::string_view currentBuildVersion,
                                                        std::string_view currentOSVersion) {
  const AppcastReleaseItem* best = nullptr;
  for (const auto& item : items) {
    // No minimum means the item runs anywhere. System 14.2 meets a minimum of 14 but not 14.2.1.
    bool runs = !item.minimumSystemVersion || compareDotVersions(currentOSVersion, *item.minimumSystemVersion) != -1;
    if (!runs || !isNewer(item.shortVersion, item.buildVersion, currentShortVersion, currentBuildVersion)) continue;
    // Feed order is not assumed to be sorted. The strict comparison is what keeps the earlier of
    // two equals.
    if (!best || isNewer(item.shortVersion, item.buildVersion, best->shortVersion, best->buildVersion)) best = &item;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::string> validatedHTTPSURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trimmingWhitespaceAndNewlines(*text);
  // The host must follow "https://" directly: the URL parser would also take "https:/host" or
  // "https:///host" as naming a host.
  if (asciiLowercased(trimmed.substr(0, 8)) != "https://" || trimmed.size() == 8 || trimmed[8] == '/') {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, URLDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Both start null because the chained checks may stop before filling them, and curl_free accepts
  // null.
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
            asciiLowercased(scheme) == "https" && curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            host && *host != '\0';
  curl_free(scheme);
  curl_free(host);
  if (!ok) return std::nullopt;
  // Returns the text as written, not a form rebuilt by the URL parser.
  return trimmed;
}

std::optional<Date> parsePubDate(std::string_view text) {
  auto* format = dateFormat();
  if (!format) return std::nullopt;
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::ParsePosition position(0);
  UDate parsed = format->parse(unicode, position);
  // The whole text must be consumed, so a valid date followed by extra characters is refused.
  if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length() || !std::isfinite(parsed)) {
    return std::nullopt;
  }
  // ICU counts milliseconds, Date seconds: "Thu, 01 Jan 1970 01:00:00 +0100" gives 0.
  return Date(parsed / 1000.0);
}

std::string makeAppcastItemXML(std::string_view shortVersion, std::string_view buildVersion,
                               std::string_view downloadURL, std::int64_t byteLength,
                               std::string_view minimumSystemVersion, const std::optional<std::string>& edSignature,
                               const std::optional<std::string>& releaseNotesURL, Date publishedAt) {
  auto e = [](std::string_view value) { return XMLEventReader::escaped(value); };
  std::string date;
  // Without a formatter or a finite time the date stays empty; parse reads the blank element as no
  // date.
  if (auto* format = dateFormat(); format && std::isfinite(publishedAt.secondsSince1970)) {
    icu::UnicodeString formatted;
    format->format(publishedAt.secondsSince1970 * 1000.0, formatted);
    formatted.toUTF8String(date);
  }
  std::vector<std::string> lines = {
      "    <item>",
      "      <title>Brelt " + e(shortVersion) + " (" + e(buildVersion) + ")</title>",
      "      <pubDate>" + e(date) + "</pubDate>",
      "      <sparkle:version>" + e(buildVersion) + "</sparkle:version>",
      "      <sparkle:shortVersionString>" + e(shortVersion) + "</sparkle:shortVersionString>",
      "      <sparkle:minimumSystemVersion>" + e(minimumSystemVersion) + "</sparkle:minimumSystemVersion>",
  };
  if (releaseNotesURL)
    lines.push_back("      <sparkle:releaseNotesLink>" + e(*releaseNotesURL) + "</sparkle:releaseNotesLink>");
  // The URL is written as given; the https check happens when parse reads the item, which it skips
  // if the check fails.
  std::string enclosure = "      <enclosure url=\"" + e(downloadURL) + "\" length=\"" + formatInteger(byteLength) +
                          "\" type=\"application/octet-stream\"";
  if (edSignature) enclosure += " sparkle:edSignature=\"" + e(*edSignature) + "\"";
  enclosure += " />";
  lines.push_back(std::move(enclosure));
  lines.push_back("    </item>");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Newlines go between lines only, so the caller adds any that should follow the item.
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace AppcastFeed
}  // namespace brelt
