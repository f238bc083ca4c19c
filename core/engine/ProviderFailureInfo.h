#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/Date.h"

namespace brelt {

/// The last failed refresh of one provider: when it failed and with which failure code. Kept in
/// memory by the store, one per provider, and shown on the snapshot's rows; never written to a file.
/// Equality and hashing are memberwise.
struct ProviderFailureInfo {
  std::optional<Date> lastFailureAt{};
  std::optional<std::string> failureCode{};

  friend bool operator==(const ProviderFailureInfo&, const ProviderFailureInfo&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::ProviderFailureInfo> {
  std::size_t operator()(const brelt::ProviderFailureInfo& v) const { return v.hashValue(); }
};
