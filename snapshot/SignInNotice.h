#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// The sign-in texts of a provider's auth state for the account they are shown for. A CLI that
/// reports no sign-in (`loggedOut`) for an account that was never seen signed in is asked to sign
/// in, not to sign in again; every other state keeps the texts of `ProviderAuthState`.
namespace SignInNotice {

/// Whether the account was ever seen signed in: it carries the identity of a signed-in CLI, or it
/// has a reading of its own.
[[nodiscard]] bool wasSignedIn(const AccountProfile& account, const std::vector<UsageObservation>& observations);

[[nodiscard]] std::optional<std::string> shortNotice(const ProviderAuthState& state, bool wasSignedIn,
                                                     ResolvedAppLanguage language);
[[nodiscard]] std::string detailedDescription(const ProviderAuthState& state, bool wasSignedIn,
                                              ResolvedAppLanguage language);

}  // namespace SignInNotice
}  // namespace brelt
