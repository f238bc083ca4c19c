#pragma once

#include <optional>
#include <string>
#include <utility>

namespace brelt {

/// The road by which a refresh request from the widget reached the application.
struct ExternalRefreshChannel {
  enum class Case { deepLink, darwinNotification };

  Case kind = Case::darwinNotification;
  std::optional<std::string> nonce;  // deepLink: the URL's `nonce` query item, when it had one

  /// `brelt://refresh`, with the value of its first `nonce` query item.
  static ExternalRefreshChannel deepLink(std::optional<std::string> nonce) {
    return {Case::deepLink, std::move(nonce)};
  }
  /// The refresh-request notification; it carries nothing.
  static ExternalRefreshChannel darwinNotification() { return {Case::darwinNotification, std::nullopt}; }

  friend bool operator==(const ExternalRefreshChannel&, const ExternalRefreshChannel&) = default;
};

}  // namespace brelt
