#pragma once

// One of several machines driven in one program (the two-machine sync tests and the live sync
// benchmark): a folder that is its home, with its own XDG data, configuration and runtime folders
// and its preferences file, and the status-line readings its bridge would leave in its inbox.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"

namespace brelt::testing {

class MachineHome {
 public:
  /// Makes `root` when missing and the folders below it, each private to its owner.
  explicit MachineHome(std::filesystem::path root);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  /// The machine's preferences file.
  [[nodiscard]] std::filesystem::path defaultsFile() const { return root_ / "defaults.json"; }

  /// Puts this machine's HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in place; code
  /// that reads the environment (default folders, key files) runs for this machine afterwards.
  void activate() const;

  /// Claude Code's configuration file in this home, naming `email` as the signed-in account (Claude
  /// Code keeps the account there besides its credentials).
  void signInToClaude(std::string_view email) const;

 private:
  std::filesystem::path root_;
};

/// A Claude status-line reading of the five-hour window as the bridge makes it, carrying the given
/// account fingerprints.
[[nodiscard]] BridgeInboxEnvelope claudeFiveHourReading(std::optional<std::string> fingerprint,
                                                        std::optional<std::string> syncFingerprint, double remaining,
                                                        Date observedAt, Date resetsAt);

/// A Claude status-line reading as the bridge makes it: the five-hour window of the account signed
/// in with `email`, fingerprinted under the keys of `appSupport`.
[[nodiscard]] BridgeInboxEnvelope claudeStatusLineReading(std::string_view email,
                                                          const std::filesystem::path& appSupport, double remaining,
                                                          Date observedAt, Date resetsAt);

/// Leaves `envelope` in the inbox of `appSupport` as the bridge does: written whole under a new
/// name that sorts by the time of the reading.
void dropIntoInbox(const BridgeInboxEnvelope& envelope, const std::filesystem::path& appSupport);

}  // namespace brelt::testing
