#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "base/BridgeInboxEnvelope.h"
#include "support/TempDir.h"

namespace brelt::testing {

/// The built Tessgate binary.
inline const std::string kTessgatePath = TESSGATE_PATH;

/// A Claude Code status-line document with the fields a real one carries.
std::string claudeDocument(double fiveHourUsedPercentage,
                           const std::string& sessionID = "6a1e2f3c-0000-4a1b-9c2d-000000000001");

/// An Antigravity CLI status-line document. Its resets are absolute so that the same
/// document gives the same de-duplication key whenever it is read (relative resets
/// round to the minute and change across a minute boundary).
std::string antigravityDocument(double geminiRemainingFraction);

/// A temporary home (HOME and XDG folders) with Brelt's default locations inside it.
class TessgateFixture : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path appSupport() const;
  [[nodiscard]] std::filesystem::path inbox() const { return appSupport() / "inbox"; }
  [[nodiscard]] std::filesystem::path stateFile() const { return appSupport() / "cli-integrations.json"; }
  [[nodiscard]] std::filesystem::path bridgeState() const { return appSupport() / "bridge-state"; }
  [[nodiscard]] const std::filesystem::path& home() const { return home_.home(); }

  /// Records `command` as the provider's original status-line command in the state file.
  void recordOriginalCommand(BridgeProvider provider, const std::optional<std::string>& command);

  /// The envelope files in the inbox (hidden files excluded), by name.
  [[nodiscard]] std::vector<std::filesystem::path> inboxFiles() const;

  /// Every inbox file decoded; fails the test for a file that does not decode.
  [[nodiscard]] std::vector<BridgeInboxEnvelope> inboxEnvelopes() const;

  /// Runs Tessgate with "--provider" and the default state file, as the installed command does.
  ChildRunResult runTessgate(BridgeProvider provider, const std::string& input, const ChildRunOptions& options = {});

  ScopedHome home_;
};

}  // namespace brelt::testing
