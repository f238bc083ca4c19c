#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "snapshot/AIProvider.h"

namespace brelt {

enum class SyncAlertKind { underuseImminent, overuseEarly, syncFailure };

template <>
struct EnumTraits<SyncAlertKind> {
  static constexpr std::array<std::pair<SyncAlertKind, std::string_view>, 3> cases{{
      {SyncAlertKind::underuseImminent, "underuseImminent"},
      {SyncAlertKind::overuseEarly, "overuseEarly"},
      {SyncAlertKind::syncFailure, "syncFailure"},
  }};
};

/// An alert this device raised, for the person's other devices to show. The id is the event's
/// identity across devices: every device that alerts on the same window cycle (or the same failure
/// within five minutes) makes the same id, and transports and coordinators treat such events as one.
///
/// JSON: the field names; id, kind, provider, createdAt and sourceDeviceID always, the others only
/// when present. Equality covers all fifteen fields.
struct SyncAlertEvent {
  std::string id;
  SyncAlertKind kind = SyncAlertKind::underuseImminent;
  AIProvider provider = AIProvider::openai;
  std::optional<std::string> accountKey;
  std::optional<std::string> accountSyncFingerprint;
  std::optional<std::string> cycleKey;
  std::optional<std::string> bucketId;
  std::optional<std::string> windowKey;
  std::optional<std::int64_t> windowDurationMinutes;
  std::optional<double> remainingPercent;
  std::optional<double> usedPercent;
  std::optional<Date> resetsAt;
  std::optional<std::string> failureCode;
  Date createdAt{};
  std::string sourceDeviceID;

  /// "underuse-" and the first 16 hex digits of the SHA-256 of the candidate's cycle key.
  [[nodiscard]] static SyncAlertEvent from(const UnderuseAlertCandidate& underuse,
                                           std::optional<std::string> accountSyncFingerprint,
                                           std::string sourceDeviceID, Date createdAt);
  /// "overuse-" and the first 16 hex digits of the SHA-256 of the candidate's cycle key.
  [[nodiscard]] static SyncAlertEvent from(const OveruseAlertCandidate& overuse,
                                           std::optional<std::string> accountSyncFingerprint,
                                           std::string sourceDeviceID, Date createdAt);
  /// "failure-", the provider, "-" and 12 hex digits of the SHA-256 of the code and the five-minute
  /// slot of `createdAt`.
  [[nodiscard]] static SyncAlertEvent syncFailure(AIProvider provider, std::string code, std::string sourceDeviceID,
                                                  Date createdAt);

  /// The notification for a received event, worded on this device in its language and clock.
  [[nodiscard]] RefreshNotificationText::Message notificationMessage(Date now, ResolvedAppLanguage language) const;

  /// At most `maxAge` seconds old at `at`, and not yet reset.
  [[nodiscard]] bool isActionable(Date at, double maxAge) const;

  static SyncAlertEvent decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;

  friend bool operator==(const SyncAlertEvent&, const SyncAlertEvent&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::SyncAlertEvent> {
  std::size_t operator()(const brelt::SyncAlertEvent& e) const { return e.hashValue(); }
};
