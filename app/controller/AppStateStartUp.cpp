#include <array>
#include <string_view>

#include "app/controller/AppState.h"
#include "base/FileUserDefaults.h"

namespace brelt {

namespace {

constexpr std::string_view kLegacyDefaultsMigratedKey = "didMigrateLegacyBundleDefaultsV1";

/// The preferences that the former program kept and this one still reads.
constexpr std::array<std::string_view, 9> kLegacyDefaultsKeys = {
    "menuBarSummaryMode",     "showMenuBarInlineSummary", "menuBarWindowSelection",
    "menuBarHiddenProviders", "menuBarAntigravityGroups", "menuBarValueBasis",
    "notifyManualRefresh",    "notifySyncFailure",        "AppleLanguages"};

}  // namespace

void AppState::migrateLegacyDefaults() {
  UserDefaults& defaults = userDefaults();
  if (defaults.boolean(kLegacyDefaultsMigratedKey).value_or(false)) return;
  if (const auto legacy = defaults.persistentDomain(FileUserDefaults::legacyDomainName)) {
    for (std::string_view key : kLegacyDefaultsKeys) {
      if (defaults.object(key)) continue;  // a value set here wins
      const auto found = legacy->find(key);
      // A value that cannot be written is simply not copied; the flag below still ends the copy.
      if (found != legacy->end()) (void)defaults.setObject(key, found->second);
    }
  }
  (void)defaults.setBoolean(kLegacyDefaultsMigratedKey, true);
}

}  // namespace brelt
