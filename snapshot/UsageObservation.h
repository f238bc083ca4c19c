#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// What a limit bucket covers.
enum class UsageScope { chat, code, shared };
/// Whether a remaining share is a percent of the quota or an amount of some unit.
enum class RemainingKind { percent, amount };
/// Whether a reset time was reported as a moment or computed from a reported time left.
enum class ResetBasis { absolute, relative };
/// Where a reading came from.
enum class ObservationSource {
  codexAppServer,
  claudeCodeStatusLine,
  antigravityStatusLine,
  claudeUsageCommand,
  antigravityUsageCommand,
  manualCheck,
};

template <>
struct EnumTraits<UsageScope> {
  static constexpr std::array<std::pair<UsageScope, std::string_view>, 3> cases{
      {{UsageScope::chat, "chat"}, {UsageScope::code, "code"}, {UsageScope::shared, "shared"}}};
};
template <>
struct EnumTraits<RemainingKind> {
  static constexpr std::array<std::pair<RemainingKind, std::string_view>, 2> cases{
      {{RemainingKind::percent, "percent"}, {RemainingKind::amount, "amount"}}};
};
template <>
struct EnumTraits<ResetBasis> {
  static constexpr std::array<std::pair<ResetBasis, std::string_view>, 2> cases{
      {{ResetBasis::absolute, "absolute"}, {ResetBasis::relative, "relative"}}};
};
template <>
struct EnumTraits<ObservationSource> {
  static constexpr std::array<std::pair<ObservationSource, std::string_view>, 6> cases{{
      {ObservationSource::codexAppServer, "codexAppServer"},
      {ObservationSource::claudeCodeStatusLine, "claudeCodeStatusLine"},
      {ObservationSource::antigravityStatusLine, "antigravityStatusLine"},
      {ObservationSource::claudeUsageCommand, "claudeUsageCommand"},
      {ObservationSource::antigravityUsageCommand, "antigravityUsageCommand"},
      {ObservationSource::manualCheck, "manualCheck"},
  }};
};

/// "채팅" / "Chat", "코딩" / "Coding", "공유" / "Shared".
[[nodiscard]] std::string badgeLabel(UsageScope scope, ResolvedAppLanguage language);
/// True for the two sources relayed by the status-line bridge.
[[nodiscard]] bool isAutomaticStatusLine(ObservationSource source);
/// "직접 확인" / "Manual" for a manual check, "자동" / "Auto" for every other source.
[[nodiscard]] std::string displayBadge(ObservationSource source, ResolvedAppLanguage language);

/// A remaining share. JSON: `kind`, `value` and, only when present, `unit`. Compared and hashed over
/// all fields (doubles by value, texts by canonical equivalence).
struct RemainingValue {
  RemainingKind kind = RemainingKind::percent;
  /// A percent is meant to lie in 0...100; the engine rejects other values.
  double value = 0;
  std::optional<std::string> unit{};

  static RemainingValue decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const RemainingValue& a, const RemainingValue& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// The last numeric reading of a window, carried on a later reading that brought no number.
struct PreviousNumericSnapshot {
  RemainingValue remaining{};
  Date observedAt{};
  ObservationSource source = ObservationSource::codexAppServer;

  static PreviousNumericSnapshot decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const PreviousNumericSnapshot& a, const PreviousNumericSnapshot& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// The identity under which readings of one window of one bucket of one account replace each
/// other. Never written to a file.
struct ObservationRecordKey {
  std::string accountKey{};
  AIProvider provider = AIProvider::openai;
  std::string bucketId{};
  std::string windowKey{};

  friend bool operator==(const ObservationRecordKey& a, const ObservationRecordKey& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// One reading of one window of one limit bucket of one local account. `schemaVersion`,
/// `accountKey`, `provider`, `bucketId`, `windowKey`, `source` and `observedAt` are fixed at
/// creation by convention; the engine fills `previousNumericObservation` and the store may change
/// `scope` on a copy. Equality and hashing cover all fifteen fields.
struct UsageObservation {
  static constexpr std::int64_t kSchemaVersion = 1;

  std::int64_t schemaVersion = kSchemaVersion;
  std::string accountKey{};
  AIProvider provider = AIProvider::openai;
  UsageScope scope = UsageScope::chat;
  std::string bucketId{};
  std::optional<std::string> bucketLabel{};
  std::string windowKey{};
  std::optional<std::int64_t> windowDurationMinutes{};
  std::optional<RemainingValue> remaining{};
  std::optional<std::string> providerStatus{};
  ObservationSource source = ObservationSource::codexAppServer;
  Date observedAt{};
  std::optional<Date> resetsAt{};
  std::optional<ResetBasis> resetBasis{};
  std::optional<PreviousNumericSnapshot> previousNumericObservation{};

  /// accountKey "::" provider id "::" bucketId "::" windowKey, without escaping.
  [[nodiscard]] std::string id() const;
  [[nodiscard]] ObservationRecordKey recordKey() const;

  /// `schemaVersion` is read as any integer and not checked here.
  static UsageObservation decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const UsageObservation& a, const UsageObservation& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::RemainingValue> {
  std::size_t operator()(const brelt::RemainingValue& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::PreviousNumericSnapshot> {
  std::size_t operator()(const brelt::PreviousNumericSnapshot& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::ObservationRecordKey> {
  std::size_t operator()(const brelt::ObservationRecordKey& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::UsageObservation> {
  std::size_t operator()(const brelt::UsageObservation& v) const { return v.hashValue(); }
};
