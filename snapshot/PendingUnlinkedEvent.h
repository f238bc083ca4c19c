#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/AppLanguage.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Json.h"

namespace brelt {

/// An inbox envelope whose account matched no profile, kept until the person links or discards it.
/// JSON: `id`, `envelope` (the envelope's own object), `receivedAt`, `reason`, all required.
struct PendingUnlinkedEvent {
  /// The one reason the system stores; always Korean, translated only when shown.
  static constexpr std::string_view noMatchingAccountReason =
      "일치하는 구독 계정을 확인할 수 없어 연결 대기로 보관했습니다.";

  /// Its creator uses a new random UUID.
  std::string id{};
  BridgeInboxEnvelope envelope{};
  /// Its creator uses the envelope's `observedAt`.
  Date receivedAt{};
  std::string reason{};

  /// `noMatchingAccountReason` in the language; any other reason as stored.
  [[nodiscard]] std::string displayReason(ResolvedAppLanguage language) const;

  static PendingUnlinkedEvent decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const PendingUnlinkedEvent& a, const PendingUnlinkedEvent& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::PendingUnlinkedEvent> {
  std::size_t operator()(const brelt::PendingUnlinkedEvent& v) const { return v.hashValue(); }
};
