// Reading the OpenAI limits through the Codex app server and binding them to the right profile.

#include "app/controller/AppState.h"

namespace brelt {

void AppState::handleCodexRateLimitsPush() {
  // The push's content is not used: it only says that a fresh reading is worth making. A push
  // that arrives while a reading runs is dropped, not queued.
  spawn(*services_.executor, [](std::weak_ptr<AppState> weak) -> Task<void> {
    Task<void> reading;
    {
      const auto self = weak.lock();
      if (!self || self->isShuttingDown_ || self->isRefreshingCodex.get() ||
          self->activeOAuthProvider.get() == AIProvider::openai ||
          !normalizedEnabledProviders(self->store_->state().enabledProviderIDs).contains(AIProvider::openai)) {
        co_return;
      }
      reading = self->refreshCodex(false, false, true, true);
    }
    co_await reading;
  }(weak_from_this()));
}

Task<void> AppState::refreshCodex(bool force, bool bindAccountAutomatically, bool publishSnapshot,
                                  bool reloadsWidget, std::stop_token stop) {
  // Without `force` a second reading may start beside the first: the client joins the fetch in
  // flight for the same profile.
  if (isRefreshingCodex.get() && force) co_return;
  isRefreshingCodex.set(true);
  const std::weak_ptr<AppState> weak = weak_from_this();
  const AccountProfile before = store_->activeAccount(AIProvider::openai);
  const auto client = codexClient_;
  const CodexFetchResult result =
      co_await client->fetch(store_->state().codexExecutablePath, force, before.accountKey,
                             before.sharedChatCodexConfirmed, before.sharedCodexBucketId, stop);
  const auto self = weak.lock();
  if (!self) co_return;
  if (!isShuttingDown_ && !stop.stop_requested()) {
    const bool requestMatchesActiveAccount =
        store_->activeAccount(AIProvider::openai).accountKey == result.requestAccountKey;
    bool didChange = false;
    auto batch = store_->performBatch(currentDate(), publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
      return applyCodexFetchResult(result, requestMatchesActiveAccount, bindAccountAutomatically, before, didChange);
    });
    if (!batch.ok()) {
      statusBannerMessage.set(text(language(), "Codex 상태 저장 오류", "Could not save the Codex status"));
    } else if (didChange && reloadsWidget) {
      reloadWidgetIfNeeded(false);
    }
    if (publishSnapshot) reloadPublishedState();
  }
  isRefreshingCodex.set(false);
}

Result<Ok, UsageStoreError> AppState::applyCodexFetchResult(const CodexFetchResult& result,
                                                            bool requestMatchesActiveAccount,
                                                            bool bindAccountAutomatically,
                                                            const AccountProfile& accountBeforeFetch, bool& didChange) {
  const Date now = currentDate();
  const AIProvider openai = AIProvider::openai;
  // During a ChatGPT sign-in the stored `oauthInProgress` stays.
  if (requestMatchesActiveAccount && activeOAuthProvider.get() != openai) {
    if (auto r = store_->setAuthState(result.authState, openai, now); !r.ok()) return r.error();
  }
  if (result.failureCode) {
    // Stored only for the profile that is still active; every Codex failure is logged.
    if (!requestMatchesActiveAccount) return Ok{};
    return store_->setFailure(ProviderFailureInfo{result.observedAt, *result.failureCode}, openai,
                              *result.failureCode, now);
  }

  std::string key = result.requestAccountKey;
  if (result.accountFingerprint) {
    const std::string& fingerprint = *result.accountFingerprint;
    if (result.legacyAccountFingerprint) {
      auto migrated =
          store_->migrateLegacyFingerprint(openai, fingerprint, *result.legacyAccountFingerprint, result.planLabel, now);
      if (!migrated.ok()) return migrated.error();
    }
    if (bindAccountAutomatically) {
      auto bound = bindSignedInAccount(openai, fingerprint, result.legacyAccountFingerprint, result.planLabel,
                                       result.accountSyncFingerprint, now);
      if (!bound.ok()) return bound.error();
      key = store_->activeAccount(openai).accountKey;
    } else if (auto match = store_->account(openai, fingerprint, result.legacyAccountFingerprint,
                                            result.accountSyncFingerprint)) {
      // The reading belongs to the profile of the signed-in ChatGPT account, whoever asked.
      key = match->accountKey;
    } else {
      std::optional<AccountProfile> requester;
      for (const auto& account : store_->accounts(openai)) {
        if (account.accountKey == result.requestAccountKey) requester = account;
      }
      if (requester && requester->externalFingerprint && *requester->externalFingerprint != fingerprint) {
        // Another ChatGPT account is signed in than the one this profile knows: store nothing.
        if (!requestMatchesActiveAccount) return Ok{};
        return store_->setFailure(ProviderFailureInfo{result.observedAt, std::string("codex_account_mismatch")}, openai,
                                  std::string("codex_account_mismatch"), now);
      }
      auto bound = store_->updateAccountIdentity(result.requestAccountKey, fingerprint, result.planLabel,
                                                 std::nullopt, now);
      if (!bound.ok()) return bound.error();
    }
  }
  if (result.accountSyncFingerprint) {
    auto bound = store_->updateAccountIdentity(key, result.accountFingerprint, std::nullopt,
                                               result.accountSyncFingerprint, now);
    if (!bound.ok()) return bound.error();
  }

  AccountProfile scoping = accountBeforeFetch;
  for (const auto& account : store_->accounts(openai)) {
    if (account.accountKey == key) scoping = account;
  }
  const std::string sharedBucket = scoping.sharedCodexBucketId.value_or("codex");
  std::vector<UsageObservation> observations;
  observations.reserve(result.observations.size());
  for (UsageObservation observation : result.observations) {
    observation.accountKey = key;
    observation.scope = scoping.sharedChatCodexConfirmed && observation.bucketId == sharedBucket ? UsageScope::shared
                                                                                                  : UsageScope::code;
    // The store carries the previous figure forward when it merges.
    observation.previousNumericObservation.reset();
    observations.push_back(std::move(observation));
  }
  if (store_->activeAccount(openai).accountKey == key) {
    if (auto r = store_->setAuthState(result.authState, openai, now); !r.ok()) return r.error();
    if (auto r = store_->setFailure(std::nullopt, openai, std::nullopt, now); !r.ok()) return r.error();
  }
  auto merged = store_->ingest(observations, now);
  if (!merged.ok()) return merged.error();
  didChange = true;
  return Ok{};
}

}  // namespace brelt
