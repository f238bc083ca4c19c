#pragma once

#include <string>

namespace brelt {

/// A downloaded install script that passed every check, ready to be shown and, once the person
/// agrees, run.
struct VerifiedInstallScript {
  /// Always equal to `sha256Hex`.
  std::string id;
  /// The URL that was asked for.
  std::string sourceURL;
  /// The URL of the response that delivered the bytes.
  std::string finalURL;
  /// Exactly the bytes received.
  std::string data;
  /// Lower-case hexadecimal SHA-256 of `data`.
  std::string sha256Hex;
  /// `data` as text (it is valid UTF-8).
  std::string scriptText;

  friend bool operator==(const VerifiedInstallScript&, const VerifiedInstallScript&) = default;
};

}  // namespace brelt
