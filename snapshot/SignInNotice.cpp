/*
 * Chooses sign-in wording that tells an account never signed in from one that has been signed out.
 * Callers get the flag from wasSignedIn and pass it to both text functions, so that the short and
 * long texts agree.
 */
#include "snapshot/SignInNotice.h"

#include <algorithm>

#include "base/Text.h"

namespace brelt::SignInNotice {

namespace {

bool neverSignedIn(const ProviderAuthState& state, bool wasSignedIn) {
  return state.kind() == ProviderAuthState::Case::loggedOut && !wasSignedIn;
}

}  // namespace

bool wasSignedIn(const AccountProfile& account, const std::vector<UsageObservation>& observations) {
  // Either trace is enough: a stored fingerprint, or one observation matching both provider and
  // account key.
  if (account.externalFingerprint) return true;
  return std::any_of(observations.begin(), observations.end(), [&](const UsageObservation& o) {
    return o.provider == account.provider && o.accountKey == account.accountKey;
  });
}

std::optional<std::string> shortNotice(const ProviderAuthState& state, bool wasSignedIn, ResolvedAppLanguage language) {
  // Only `loggedOut` is reworded; an `error` state keeps its own text even when the account was
  // never signed in.
  if (neverSignedIn(state, wasSignedIn)) return text(language, "로그인 필요", "Not signed in");
  return state.shortNotice(language);
}

std::string detailedDescription(const ProviderAuthState& state, bool wasSignedIn, ResolvedAppLanguage language) {
  if (neverSignedIn(state, wasSignedIn)) {
    return text(language, "공식 CLI에 아직 로그인하지 않았습니다. 구독 계정으로 로그인하세요.",
                "The official CLI is not signed in yet. Sign in with your subscription account.");
  }
  return state.detailedDescription(language);
}

}  // namespace brelt::SignInNotice
