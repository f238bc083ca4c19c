/*
 * Declares the record a status-line update is stored as, built from plain value types: an envelope
 * holds items, and an item may hold a remaining value. The enum tables supply the texts that stand
 * for the enumerators. Each struct has its JSON conversion, equality and hash side by side, and
 * the std::hash specialisations at the end forward to those hashes so that the values can be keys
 * in unordered containers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"

namespace brelt {

/// The two CLIs that run the status-line bridge.
enum class BridgeProvider { claude, antigravity };
enum class BridgeRemainingKind { percent, amount };
enum class BridgeResetBasis { absolute, relative };

// Pairs each enumerator with its text. The array size is written out, so a new enumerator needs
// both a new pair and a higher count.
template <>
struct EnumTraits<BridgeProvider> {
  static constexpr std::array<std::pair<BridgeProvider, std::string_view>, 2> cases{
      {{BridgeProvider::claude, "claude"}, {BridgeProvider::antigravity, "antigravity"}}};
};
template <>
struct EnumTraits<BridgeRemainingKind> {
  // These texts also feed BridgeRemainingValue's hash, through rawValue.
  static constexpr std::array<std::pair<BridgeRemainingKind, std::string_view>, 2> cases{
      {{BridgeRemainingKind::percent, "percent"}, {BridgeRemainingKind::amount, "amount"}}};
};
template <>
struct EnumTraits<BridgeResetBasis> {
  static constexpr std::array<std::pair<BridgeResetBasis, std::string_view>, 2> cases{
      {{BridgeResetBasis::absolute, "absolute"}, {BridgeResetBasis::relative, "relative"}}};
};

/// What is left of a window. Texts compare by canonical equivalence, doubles by value.
struct BridgeRemainingValue {
  BridgeRemainingKind kind = BridgeRemainingKind::percent;
  double value = 0;
  // Absent and empty are different states: an optional without a value never equals one that holds
  // "".
  std::optional<std::string> unit;

  static BridgeRemainingValue decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const BridgeRemainingValue& a, const BridgeRemainingValue& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// One window of one bucket.
struct BridgeObservationItem {
  std::string bucketId;
  std::optional<std::string> bucketLabel;
  std::string windowKey;
  std::optional<std::int64_t> windowDurationMinutes;
  std::optional<BridgeRemainingValue> remaining;
  std::optional<std::string> providerStatus;
  std::optional<Date> resetsAt;
  std::optional<BridgeResetBasis> resetBasis;

  static BridgeObservationItem decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const BridgeObservationItem& a, const BridgeObservationItem& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// One status-line update, as one file in the inbox.
struct BridgeInboxEnvelope {
  static constexpr std::int64_t kSchemaVersion = 1;
  /// Largest envelope file the inbox consumer reads.
  static constexpr std::int64_t kMaxFileBytes = 524'288;

  // A new envelope starts with the current version, while decodeJson overwrites it with the one in
  // the file.
  std::int64_t schemaVersion = kSchemaVersion;
  std::string eventId;
  BridgeProvider provider = BridgeProvider::claude;
  Date observedAt;
  std::optional<std::string> accountKey;
  std::optional<std::string> accountFingerprint;
  std::optional<std::string> planLabel;
  std::optional<std::string> configDirHash;
  // Required in the JSON, though the list itself may be empty.
  std::vector<BridgeObservationItem> items;
  std::optional<std::string> accountSyncFingerprint;

  static BridgeInboxEnvelope decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const BridgeInboxEnvelope& a, const BridgeInboxEnvelope& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

// Specialised outside namespace brelt, since a std template cannot be specialised from within an
// unrelated namespace.
template <>
struct std::hash<brelt::BridgeRemainingValue> {
  std::size_t operator()(const brelt::BridgeRemainingValue& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::BridgeObservationItem> {
  std::size_t operator()(const brelt::BridgeObservationItem& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::BridgeInboxEnvelope> {
  std::size_t operator()(const brelt::BridgeInboxEnvelope& v) const { return v.hashValue(); }
};
