#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Json.h"

namespace brelt {

/// What is known about the sign-in of a provider's official CLI. An enumeration with payloads:
/// build it with the factories, switch over `kind()`, read the payload of its own case.
///
/// JSON: an object with exactly one key, the case name, whose value is an object with the payload:
/// {"loggedOut":{}}, {"connectedSubscription":{}}, {"connectedSubscription":{"planLabel":"Max"}},
/// {"nonSubscription":{"method":"..."}}, {"error":{"code":"..."}}. Keys that name no case are
/// ignored; no recognised key or more than one fails with "Invalid number of keys found, expected
/// one.".
class ProviderAuthState {
 public:
  enum class Case {
    unknown,
    connectedSubscription,
    loggedOut,
    nonSubscription,
    cliNotInstalled,
    oauthInProgress,
    awaitingFirstSession,
    error,
  };

  /// Not checked yet.
  ProviderAuthState() = default;

  [[nodiscard]] static ProviderAuthState unknown() { return ProviderAuthState(Case::unknown); }
  [[nodiscard]] static ProviderAuthState connectedSubscription(std::optional<std::string> planLabel = std::nullopt);
  [[nodiscard]] static ProviderAuthState loggedOut() { return ProviderAuthState(Case::loggedOut); }
  [[nodiscard]] static ProviderAuthState nonSubscription(std::string method);
  [[nodiscard]] static ProviderAuthState cliNotInstalled() { return ProviderAuthState(Case::cliNotInstalled); }
  [[nodiscard]] static ProviderAuthState oauthInProgress() { return ProviderAuthState(Case::oauthInProgress); }
  [[nodiscard]] static ProviderAuthState awaitingFirstSession() {
    return ProviderAuthState(Case::awaitingFirstSession);
  }
  [[nodiscard]] static ProviderAuthState error(std::string code);

  [[nodiscard]] Case kind() const { return kind_; }
  /// The plan label of `connectedSubscription`; absent for every other case.
  [[nodiscard]] const std::optional<std::string>& planLabel() const { return planLabel_; }
  /// The sign-in method of `nonSubscription`; empty for every other case.
  [[nodiscard]] const std::string& method() const { return text_; }
  /// The diagnostic code of `error`; empty for every other case.
  [[nodiscard]] const std::string& code() const { return text_; }

  /// The short notice the views show, absent for `unknown` and `connectedSubscription`.
  [[nodiscard]] std::optional<std::string> shortNotice(ResolvedAppLanguage language) const;
  [[nodiscard]] std::string detailedDescription(ResolvedAppLanguage language) const;

  static ProviderAuthState decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  /// Same case and equal payloads (an absent plan label differs from an empty one).
  friend bool operator==(const ProviderAuthState& a, const ProviderAuthState& b);
  [[nodiscard]] std::size_t hashValue() const;

 private:
  explicit ProviderAuthState(Case kind) : kind_(kind) {}

  Case kind_ = Case::unknown;
  std::optional<std::string> planLabel_;
  std::string text_;  // method or code
};

}  // namespace brelt

template <>
struct std::hash<brelt::ProviderAuthState> {
  std::size_t operator()(const brelt::ProviderAuthState& v) const { return v.hashValue(); }
};
