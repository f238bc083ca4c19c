#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Result.h"

namespace brelt {

/// One release of the update feed.
struct AppcastReleaseItem {
  std::string title;
  /// The version shown to people.
  std::string shortVersion;
  /// The machine version; orders releases together with `shortVersion`.
  std::string buildVersion;
  /// Always an https URL with a host.
  std::string downloadURL;
  std::optional<std::string> releaseNotesURL;
  /// A dotted operating-system version.
  std::optional<std::string> minimumSystemVersion;
  /// The archive's signature as the feed gives it; carried, never checked here.
  std::optional<std::string> edSignature;
  std::optional<std::int64_t> byteLength;
  std::optional<Date> publishedAt;

  friend bool operator==(const AppcastReleaseItem&, const AppcastReleaseItem&) = default;
};

class AppcastFeedError final : public LocalizedAppError {
 public:
  enum class Case { untrustedURL, invalidXML };

  static AppcastFeedError untrustedURL(std::string url) { return {Case::untrustedURL, std::move(url)}; }
  static AppcastFeedError invalidXML() { return {Case::invalidXML, {}}; }

  Case kind;
  std::string url;  // untrustedURL

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;
  friend bool operator==(const AppcastFeedError& a, const AppcastFeedError& b) {
    return a.kind == b.kind && a.url == b.url;
  }

 private:
  AppcastFeedError(Case k, std::string u) : kind(k), url(std::move(u)) {}
};

/// The software-update feed of this program: an RSS 2.0 document whose items describe releases
/// with `sparkle:` elements and attributes. Reads items, picks the newest compatible newer
/// release, accepts only HTTPS links, and renders one item for publishing. Stateless; any thread.
namespace AppcastFeed {

/// The release items in feed order; items without an https download URL or a build version are
/// skipped. A document that is not well-formed is `invalidXML`, with no partial list.
[[nodiscard]] Result<std::vector<AppcastReleaseItem>, AppcastFeedError> parse(std::string_view bytes);

/// The newest item (short version first, build version on a tie) that is newer than the running
/// version and runs on `currentOSVersion`; the earlier item wins among equals.
[[nodiscard]] std::optional<AppcastReleaseItem> latestAvailableUpdate(const std::vector<AppcastReleaseItem>& items,
                                                                      std::string_view currentShortVersion,
                                                                      std::string_view currentBuildVersion,
                                                                      std::string_view currentOSVersion);

/// -1, 0 or 1, comparing dot-separated numbers; empty pieces are dropped, a piece that is not a
/// number counts as 0, a missing piece as 0.
[[nodiscard]] int compareDotVersions(std::string_view a, std::string_view b);

[[nodiscard]] bool isNewer(std::string_view candidateShort, std::string_view candidateBuild, std::string_view thanShort,
                           std::string_view thanBuild);

/// The trimmed text when it is a URL with the scheme https (any case) and a non-empty host.
[[nodiscard]] std::optional<std::string> validatedHTTPSURL(const std::optional<std::string>& text);

/// "EEE, dd MMM yyyy HH:mm:ss Z" in the POSIX English locale; the offset in the text decides the
/// zone.
[[nodiscard]] std::optional<Date> parsePubDate(std::string_view text);

/// One `<item>` of the feed (eight lines, nine with release notes), its values escaped for XML.
[[nodiscard]] std::string makeAppcastItemXML(std::string_view shortVersion, std::string_view buildVersion,
                                             std::string_view downloadURL, std::int64_t byteLength,
                                             std::string_view minimumSystemVersion,
                                             const std::optional<std::string>& edSignature,
                                             const std::optional<std::string>& releaseNotesURL, Date publishedAt);

}  // namespace AppcastFeed
}  // namespace brelt
