/*
 * Turns the argument list into optional fields in one pass, checking each option's name and value
 * before any field is set.
 */
#include "bridge/BridgeArguments.h"

#include <string_view>

namespace brelt {

BridgeArguments BridgeArguments::parse(std::span<const char* const> arguments) {
  BridgeArguments parsed;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == nullptr) continue;
    const std::string_view option = arguments[i];
    const bool known = option == "--provider" || option == "--inbox" || option == "--state-file" ||
                       option == "--bridge-state-dir" || option == "--account-key" || option == "--config-dir";
    if (!known || i + 1 >= arguments.size() || arguments[i + 1] == nullptr) continue;
    // Advancing `i` consumes the value: `--inbox --provider claude` sets the inbox to
    // `--provider`, then skips `claude` as unknown.
    const std::string_view value = arguments[++i];

    if (option == "--provider") {
      parsed.provider = fromRawValue<BridgeProvider>(value);
    } else if (option == "--inbox") {
      parsed.inboxDirectory = Path(value);
    } else if (option == "--state-file") {
      parsed.stateFileURL = Path(value);
    } else if (option == "--bridge-state-dir") {
      parsed.bridgeStateDirectory = Path(value);
    } else if (option == "--account-key") {
      parsed.accountKey = std::string(value);
    } else {
      // Reached only for `--config-dir`; a name added to `known` without its own branch would land
      // here.
      parsed.configDir = std::string(value);
    }
  }
  return parsed;
}

}  // namespace brelt
