#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelt {

/// The parts of a link that the deep-link handler reads, taken apart by the generic URL syntax
/// (scheme ":" ["//" authority] path ["?" query] ["#" fragment]). Nothing is lower-cased here.
struct DeepLinkURL {
  /// One query item; `value` is absent when the item has no "=".
  struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const QueryItem&, const QueryItem&) = default;
  };

  std::string scheme;
  /// The authority's host, percent-decoded; absent without an authority.
  std::optional<std::string> host;
  /// The path's elements, percent-decoded: "/" first for a path that starts with one, then every
  /// non-empty segment.
  std::vector<std::string> pathComponents;
  /// Absent without a "?"; absent too when an item is not valid percent-encoded UTF-8.
  std::optional<std::vector<QueryItem>> queryItems;

  /// None when the text is not a URL with a scheme (also for spaces and control characters).
  [[nodiscard]] static std::optional<DeepLinkURL> parse(std::string_view text);

  /// The value of the first item named exactly `name`, when it has one.
  [[nodiscard]] std::optional<std::string> firstQueryValue(std::string_view name) const;
};

}  // namespace brelt
