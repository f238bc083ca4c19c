#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/BridgeInboxEnvelope.h"
#include "base/BridgePathPolicy.h"

namespace brelt {

/// Tessgate's command line. Every field is absent unless its option was given with a value.
struct BridgeArguments {
  /// No provider: no envelope is written and no original command runs.
  std::optional<BridgeProvider> provider;
  std::optional<Path> inboxDirectory;
  std::optional<Path> stateFileURL;
  std::optional<Path> bridgeStateDirectory;
  /// Taken verbatim, untrimmed.
  std::optional<std::string> accountKey;
  /// Taken verbatim; when absent, CLAUDE_CONFIG_DIR is used instead.
  std::optional<std::string> configDir;

  /// Reads `arguments` (program name first) from left to right. Each of the six options takes the
  /// next argument as its value, even one that looks like an option; an option without a following
  /// argument and every other argument are ignored; a later value replaces an earlier one.
  /// "--provider" with anything but "claude" or "antigravity" sets the provider to none.
  [[nodiscard]] static BridgeArguments parse(std::span<const char* const> arguments);
};

}  // namespace brelt
