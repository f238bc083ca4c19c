/*
 * Cuts a link into scheme, fragment, query, authority and path, in that order, and decodes the
 * pieces it keeps. Splitting comes before percent-decoding throughout, so an escaped separator
 * stays inside its own part. A broken escape in the host or path rejects the whole link, while one
 * in the query only leaves the query items absent.
 */
#include "app/controller/DeepLinkURL.h"

#include "base/Text.h"

namespace brelt {

namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeCharacter(char c) {
  return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The text with every "%XX" decoded; none for a broken escape or a result that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two more characters, so a text ending in "%4" fails here, while "%2F" gives
    // 2 * 16 + 15 = 47, a slash.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the whole result, because the bytes of one character can be spread over several
  // escapes, as in "%C3%A9".
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Drops user information up to the last "@" and a port, so "me@host:80" gives "host". The
// bracketed form is handled before the search for a colon, because the address has colons of its
// own: "[::1]:80" gives "[::1]".
std::string_view hostOfAuthority(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  const std::size_t colon = authority.find(':');
  return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

}  // namespace

std::optional<DeepLinkURL> DeepLinkURL::parse(std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes of non-ASCII characters would be negative where `char` is signed and
    // would be rejected as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    if (!isSchemeCharacter(text[i])) return std::nullopt;
  }
  DeepLinkURL url;
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // The fragment goes first, since a "?" behind the "#" belongs to it and must not start a query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  std::optional<std::string_view> query;
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    auto host = percentDecoded(hostOfAuthority(authority));
    if (!host) return std::nullopt;
    url.host = std::move(*host);
  }
  if (rest.starts_with("/")) url.pathComponents.emplace_back("/");
  for (const std::string_view segment : split(rest, '/')) {
    if (segment.empty()) continue;
    auto decoded = percentDecoded(segment);
    if (!decoded) return std::nullopt;
    url.pathComponents.push_back(std::move(*decoded));
  }
  if (query) {
    std::vector<QueryItem> items;
    bool valid = true;
    // A bare "?" gives an empty list, not an absent one; splitting the empty text would add one
    // nameless item.
    if (!query->empty()) {
      for (const std::string_view item : split(*query, '&')) {
        const std::size_t equals = item.find('=');
        auto name = percentDecoded(item.substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
          value = percentDecoded(item.substr(equals + 1));
          if (!value) valid = false;
        }
        if (!name) valid = false;
        if (!valid) break;
        items.push_back({std::move(*name), std::move(value)});
      }
    }
    if (valid) url.queryItems = std::move(items);
  }
  return url;
}

std::optional<std::string> DeepLinkURL::firstQueryValue(std::string_view name) const {
  if (!queryItems) return std::nullopt;
  for (const auto& item : *queryItems) {
    // The first match decides: for "a&a=1" the answer for "a" is none, although a later item has a
    // value.
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

}  // namespace brelt
