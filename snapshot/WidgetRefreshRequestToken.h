#pragma once

#include <cstdint>
#include <string>

#include "base/Date.h"
#include "base/Json.h"

namespace brelt {

/// The one-time token that the widget writes just before it asks the application for a refresh
/// (`refresh-request-v1.json` in the App Group container).
struct WidgetRefreshRequestToken {
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::string nonce;  // 32 lower-case hexadecimal digits, new for every request
  Date issuedAt;

  static WidgetRefreshRequestToken decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const WidgetRefreshRequestToken&, const WidgetRefreshRequestToken&) = default;
};

}  // namespace brelt
