// Reading the Claude and Antigravity limits through the CLIs' own `/usage` command, and the two
// sign-in checks those reads rely on.

#include <algorithm>

#include "app/controller/AppState.h"
#include "base/ContainerLocator.h"
#include "base/WorkerPool.h"
#include "core/engine/StatusLineAttribution.h"
#include "providers/CLIUsageCommand.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

namespace {

// Every other state counts as no subscription, including an error and a sign-in still in progress.
bool isSubscription(const ProviderAuthState& state) {
  return state.kind() == ProviderAuthState::Case::connectedSubscription;
}

}  // namespace

// Running a command, listing the latched providers and lifting a latch all go through here, so
// they act on the same latch whether it was supplied by the services or is the shared one.
CLIUsageSafetyLatch& AppState::cliUsageLatch() const {
  return services_.cliUsageLatch != nullptr ? *services_.cliUsageLatch : CLIUsageSafetyLatch::shared();
}

// Decides whether a result still belongs to the situation it was requested in. It is asked again
// after each wait, because meanwhile the account may have been switched, a sign-in started or the
// controller shut down.
bool AppState::shouldApplyCLIResult(AIProvider provider, const std::string& accountKey, std::stop_token stop) const {
  if (stop.stop_requested() || isShuttingDown_) return false;
  if (activeOAuthProvider.get() == provider) return false;
  return store_->activeAccount(provider).accountKey == accountKey;
}

void AppState::recordCLIFailure(AIProvider provider, const std::string& code, bool publishSnapshot) {
  // A failure that repeats on every refresh writes one diagnostic entry, not one per refresh.
  std::optional<std::string> diagnostic = code;
  const auto& meta = store_->failureMeta();
  // Example: if "claude_account_mismatch" is already stored for the provider and arrives again,
  // the diagnostic is dropped; a different code keeps it and is logged.
  if (const auto known = meta.find(provider); known != meta.end() && known->second.failureCode == code) {
    diagnostic.reset();
  }
  const Date now = currentDate();
  (void)store_->performBatch(now, publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
    // The failure is written even when its diagnostic was dropped, so the stored time is that of
    // the latest attempt.
    return store_->setFailure(ProviderFailureInfo{now, code}, provider, diagnostic, now);
  });
}

// Finds the profile for the signed-in identity in one of three ways: a known profile is made
// active, an active profile without an identity takes this one, and otherwise a new profile is
// added. It makes several store writes, and its caller runs within a batch.
Result<Ok, UsageStoreError> AppState::bindSignedInAccount(AIProvider provider, const std::string& fingerprint,
                                                          const std::optional<std::string>& legacyFingerprint,
                                                          const std::optional<std::string>& planLabel,
                                                          const std::optional<std::string>& syncFingerprint, Date now) {
  if (auto match = store_->account(provider, fingerprint, legacyFingerprint, syncFingerprint)) {
    if (auto r = store_->setActiveAccount(provider, match->accountKey, now); !r.ok()) return r.error();
    return store_->updateAccountIdentity(match->accountKey, fingerprint, planLabel, syncFingerprint, now);
  }
  const AccountProfile active = store_->activeAccount(provider);
  // Either fingerprint is enough to mark the profile as taken; overwriting it would mix two
  // accounts' readings under one key.
  if (active.externalFingerprint || active.syncFingerprint) {
    // The active profile belongs to another account: the signed-in one gets a profile of its own.
    const auto count = static_cast<std::int64_t>(store_->accounts(provider).size());
    // With two profiles stored, count is 2 and the alias is made from number 3. The alias is only
    // a label: the update below uses the key the store returned.
    auto added = store_->addAccount(provider, AccountProfile::numberedAlias(count + 1, language()), now);
    if (!added.ok()) return added.error();
    return store_->updateAccountIdentity(added->accountKey, fingerprint, planLabel, syncFingerprint, now);
  }
  // The active profile has no identity yet, so it is filled in place and a first sign-in does not
  // leave an empty profile behind.
  return store_->updateAccountIdentity(active.accountKey, fingerprint, planLabel, syncFingerprint, now);
}

Result<Ok, UsageStoreError> AppState::applyClaudeAuthResult(const ClaudeAuthCheckResult& result,
                                                            bool bindAccountAutomatically, Date now) {
  // Stored before any identity work, so a signed-out or failed check is recorded even though it
  // brings no fingerprint.
  if (auto r = store_->setAuthState(result.authState, AIProvider::anthropic, now); !r.ok()) return r.error();
  if (!result.accountFingerprint) return Ok{};
  const std::string& fingerprint = *result.accountFingerprint;
  if (result.legacyAccountFingerprint) {
    // Comes before the lookup and the comparison below, which both work with the current
    // fingerprint, so that a profile known by its older one is brought over first.
    auto migrated = store_->migrateLegacyFingerprint(AIProvider::anthropic, fingerprint, *result.legacyAccountFingerprint,
                                                     result.planLabel, now);
    if (!migrated.ok()) return migrated.error();
  }
  if (bindAccountAutomatically) {
    return bindSignedInAccount(AIProvider::anthropic, fingerprint, result.legacyAccountFingerprint, result.planLabel,
                               result.syncFingerprint, now);
  }
  // A routine check never moves an identity onto a profile that belongs to another account.
  const AccountProfile active = store_->activeAccount(AIProvider::anthropic);
  // Example: the active profile holds A and the check reports B. The new auth state stays stored,
  // the profile keeps A, and readCLIUsage later sees the difference and records a mismatch.
  if (active.externalFingerprint && *active.externalFingerprint != fingerprint) return Ok{};
  return store_->updateAccountIdentity(active.accountKey, fingerprint, result.planLabel, result.syncFingerprint, now);
}

// The result is returned even when it was not stored, so a caller that goes on to use it must
// first ask whether it still applies.
Task<ClaudeAuthCheckResult> AppState::refreshClaudeAuthStatus(bool bindAccountAutomatically, bool publishSnapshot,
                                                              bool reloadUI, std::stop_token stop) {
  const std::weak_ptr<AppState> weak = weak_from_this();
  const std::string keyBefore = store_->activeAccount(AIProvider::anthropic).accountKey;
  // Jobs are built before the co_await: a lambda made inside the awaited expression is destroyed
  // twice by this compiler.
  auto check = [path = store_->state().claudeExecutablePath](std::stop_token token) {
    return ClaudeAuthChecker::checkStatus(path, std::nullopt, token);
  };
  auto checked = co_await offload(*services_.workerPool, *services_.executor, stop, std::move(check));
  // A job that did not deliver becomes an error state without fingerprints, so the code below
  // handles one type and changes no identity.
  ClaudeAuthCheckResult result =
      checked.ok() ? *checked
                   : ClaudeAuthCheckResult{ProviderAuthState::error(std::string(ClaudeAuthChecker::execFailedCode)),
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const auto self = weak.lock();
  if (!self) co_return result;
  // A check cut short by cancellation says nothing about the sign-in: it is not stored.
  if (stop.stop_requested() || isShuttingDown_ || activeOAuthProvider.get() == AIProvider::anthropic ||
      store_->activeAccount(AIProvider::anthropic).accountKey != keyBefore) {
    co_return result;
  }
  const Date now = currentDate();
  auto batch = store_->performBatch(now, publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
    return applyClaudeAuthResult(result, bindAccountAutomatically, now);
  });
  if (!batch.ok()) (void)store_->recordDiagnostic(AIProvider::anthropic, "claude_auth_save_failed", now);
  if (reloadUI) reloadPublishedState();
  co_return result;
}

// Unlike the Claude check this one never suspends, so callers can read the stored Google state
// directly after it returns.
void AppState::refreshGoogleAuthStatus(bool publishSnapshot, bool reloadUI) {
  const AccountProfile active = store_->activeAccount(AIProvider::google);
  const auto& observations = store_->state().observations;
  // Earlier evidence of a working sign-in, passed on to the inspection: a fingerprint on the
  // active profile, or a reading of that same profile from either Antigravity source. Readings of
  // other profiles do not count.
  const bool hasReading = active.externalFingerprint.has_value() ||
                          std::any_of(observations.begin(), observations.end(), [&](const UsageObservation& o) {
                            return o.provider == AIProvider::google && o.accountKey == active.accountKey &&
                                   (o.source == ObservationSource::antigravityStatusLine ||
                                    o.source == ObservationSource::antigravityUsageCommand);
                          });
  const Path settings = CLIStatusLineManager::antigravitySettingsURL(ContainerLocator::homeDirectoryURL());
  const ProviderAuthState state = GoogleAntigravityManager::inspectAuthState(
      settings, store_->state().antigravityExecutablePath, active.planLabel, hasReading);
  const Date now = currentDate();
  (void)store_->performBatch(now, publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
    return store_->setAuthState(state, AIProvider::google, now);
  });
  if (reloadUI) reloadPublishedState();
}

void AppState::updateLatchedCLIProviders() {
  std::set<AIProvider> latched;
  // The set is rebuilt from the latch each time, so a provider whose latch was lifted disappears
  // from it as well.
  for (const BridgeProvider cli : cliUsageLatch().latchedProviders()) latched.insert(providerOf(cli));
  latchedCLIProviders.assignIfChanged(std::move(latched));
}

void AppState::clearCLISafetyLatch(AIProvider provider) {
  BridgeProvider cli = BridgeProvider::claude;
  switch (provider) {
    case AIProvider::openai:
      // OpenAI has no CLI latch here, so the call ends before any failure is cleared or message
      // shown.
      return;
    case AIProvider::anthropic:
      cli = BridgeProvider::claude;
      break;
    case AIProvider::google:
      cli = BridgeProvider::antigravity;
      break;
  }
  // The latch is cleared before the published set is rebuilt from it; the other way round the
  // provider would still be listed as blocked.
  cliUsageLatch().clear(cli);
  updateLatchedCLIProviders();
  (void)store_->setFailure(std::nullopt, provider, std::nullopt, currentDate());
  statusBannerMessage.set(provider == AIProvider::google
                              ? text(language(), "Gemini CLI 안전 차단을 해제했습니다.", "Lifted the Gemini CLI safety block.")
                              : text(language(), "Claude CLI 안전 차단을 해제했습니다.", "Lifted the Claude CLI safety block."));
  reloadPublishedState();
}

// Reads one provider's limits in three stages: check the sign-in, run the command on a worker,
// then confirm that the report still belongs to the captured account before storing it. Only a
// weak reference is held, so after each wait the controller's existence is tested before members
// are used.
Task<void> AppState::readCLIUsage(BridgeProvider cli, bool publishSnapshot, std::stop_token stop) {
  const AIProvider provider = providerOf(cli);
  const std::string word(rawValue(cli));
  const std::weak_ptr<AppState> weak = weak_from_this();
  // A copy, not a reference: the later checks compare the store's current profile with how it
  // looked when the read began.
  const AccountProfile captured = store_->activeAccount(provider);
  if (!shouldApplyCLIResult(provider, captured.accountKey, stop)) co_return;

  std::string executable;
  std::optional<std::string> expectedFingerprint;
  std::vector<std::optional<Date>> stampsBefore;
  switch (cli) {
    case BridgeProvider::claude: {
      // Taken before the sign-in check, so a configuration change at any point from here to the
      // end of the command shows up in the comparison afterwards.
      stampsBefore = claudeConfigurationStamps();
      const auto check = co_await refreshClaudeAuthStatus(false, publishSnapshot, publishSnapshot, stop);
      if (!weak.lock() || !shouldApplyCLIResult(provider, captured.accountKey, stop)) co_return;
      // Any other sign-in state has just been stored and explains itself.
      if (!isSubscription(check.authState)) co_return;
      auto path = detectedClaudePath.get();
      if (!path) path = ClaudeAuthChecker::findExecutable(store_->state().claudeExecutablePath);
      if (!path) co_return;
      executable = *path;
      // A missing fingerprint counts as a mismatch too: without one, nothing ties the report to
      // the active profile.
      if (!check.accountFingerprint ||
          store_->activeAccount(AIProvider::anthropic).externalFingerprint != check.accountFingerprint) {
        recordCLIFailure(provider, "claude_account_mismatch", publishSnapshot);
        co_return;
      }
      expectedFingerprint = check.accountFingerprint;
      break;
    }
    case BridgeProvider::antigravity: {
      refreshGoogleAuthStatus(publishSnapshot, publishSnapshot);
      auto path = detectedAgyPath.get();
      if (!path) path = GoogleAntigravityManager::discoverAgyExecutable(store_->state().antigravityExecutablePath);
      if (!path) co_return;
      executable = *path;
      // Gemini API-key mode has no subscription limits to read.
      if (const auto state = store_->authStates().find(AIProvider::google);
          state != store_->authStates().end() && state->second.kind() == ProviderAuthState::Case::nonSubscription) {
        co_return;
      }
      // The command runs only with exactly one Google profile. With two, the failure is recorded
      // and nothing is started.
      if (store_->accounts(AIProvider::google).size() != 1) {
        recordCLIFailure(provider, "antigravity_profile_ambiguous", publishSnapshot);
        co_return;
      }
      break;
    }
  }

  CLIUsageSafetyLatch& latch = cliUsageLatch();
  const Clock* clock = services_.clock;
  // The latch is captured by reference and the clock by pointer, so both must outlive the job,
  // which does not keep the controller alive.
  auto run = [cli, executable, &latch, clock](std::stop_token token) {
    return CLIUsageCommand::usage(cli, executable, std::nullopt, latch, token, *clock);
  };
  auto ran = co_await offload(*services_.workerPool, *services_.executor, stop, std::move(run));
  if (!weak.lock() || !ran.ok() || !shouldApplyCLIResult(provider, captured.accountKey, stop)) co_return;
  auto& usage = *ran;
  if (!usage.ok()) {
    const CLIUsageCommand::Error& error = usage.error();
    // The default covers file system errors, which then share the "_usage_storage" ending with a
    // failed store write at the end of this method.
    std::string kind = "storage";
    switch (error.kind) {
      case CLIUsageCommand::Error::Kind::failure:
        kind = std::string(rawValue(error.failure));
        // The command has latched the provider.
        if (error.failure == CLIUsageCommand::Failure::spentTokens) updateLatchedCLIProviders();
        break;
      case CLIUsageCommand::Error::Kind::cancelled:
        // A cancelled command says nothing about the provider, so the previously stored failure is
        // left as it is.
        co_return;
      case CLIUsageCommand::Error::Kind::fileSystem:
        break;
    }
    recordCLIFailure(provider, word + "_usage_" + kind, publishSnapshot);
    co_return;
  }
  const BridgeInboxEnvelope envelope = std::move(*usage);

  switch (cli) {
    case BridgeProvider::antigravity: {
      // API-key mode may have been switched on while the command ran, so the state is inspected
      // again before the report is accepted. It is not published here; the batch below decides
      // that.
      refreshGoogleAuthStatus(false, false);
      if (const auto state = store_->authStates().find(AIProvider::google);
          state != store_->authStates().end() && state->second.kind() == ProviderAuthState::Case::nonSubscription) {
        co_return;
      }
      if (detectedAgyPath.get() && *detectedAgyPath.get() != executable) co_return;
      const auto accounts = store_->accounts(AIProvider::google);
      const AccountProfile active = store_->activeAccount(AIProvider::google);
      // The envelope is resolved against the profiles as they are now, and it is dropped without a
      // recorded failure unless it resolves to the account the read began with.
      const auto owner = StatusLineAttribution::resolveEnvelopeAccount(envelope, accounts, active);
      if (!owner || owner->accountKey != captured.accountKey) co_return;
      // The key alone is not enough: the same profile may have been given another identity during
      // the wait.
      if (active.externalFingerprint != captured.externalFingerprint) co_return;
      break;
    }
    case BridgeProvider::claude: {
      // With a single profile and unchanged configuration stamps the second sign-in check is
      // skipped, which saves another run of the CLI.
      const bool severalAccounts = store_->accounts(AIProvider::anthropic).size() > 1;
      if (severalAccounts || claudeConfigurationStamps() != stampsBefore) {
        // The report cannot tell whose it is: ask the CLI that ran who is signed in now.
        auto again = [executable](std::stop_token token) {
          return ClaudeAuthChecker::checkStatus(executable, std::nullopt, token);
        };
        auto recheck = co_await offload(*services_.workerPool, *services_.executor, stop, std::move(again));
        if (!weak.lock() || !recheck.ok() || !shouldApplyCLIResult(provider, captured.accountKey, stop)) co_return;
        if (!isSubscription(recheck->authState) || recheck->accountFingerprint != expectedFingerprint) {
          recordCLIFailure(provider, "claude_account_mismatch", publishSnapshot);
          co_return;
        }
      }
      // Tested even when the second check was skipped: the profile's identity or the detected
      // executable may have changed without any new stamp.
      if (store_->activeAccount(AIProvider::anthropic).externalFingerprint != expectedFingerprint ||
          (detectedClaudePath.get() && *detectedClaudePath.get() != executable)) {
        recordCLIFailure(provider, "claude_account_mismatch", publishSnapshot);
        co_return;
      }
      break;
    }
  }

  const Date now = currentDate();
  const ObservationSource source =
      cli == BridgeProvider::claude ? ObservationSource::claudeUsageCommand : ObservationSource::antigravityUsageCommand;
  auto stored = store_->performBatch(now, publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
    const auto observations = StatusLineAttribution::envelopeObservations(envelope, captured.accountKey, source);
    if (auto merged = store_->ingest(observations, now); !merged.ok()) return merged.error();
    // A usage report shows that the subscription works, so Antigravity's state is raised to
    // connected here. Claude's state was already stored by its sign-in check.
    if (cli == BridgeProvider::antigravity) {
      auto state = store_->setAuthState(ProviderAuthState::connectedSubscription(captured.planLabel), AIProvider::google, now);
      if (!state.ok()) return state.error();
    }
    return store_->setFailure(std::nullopt, provider, std::nullopt, now);
  });
  if (!stored.ok() && shouldApplyCLIResult(provider, captured.accountKey, stop)) {
    recordCLIFailure(provider, word + "_usage_storage", publishSnapshot);
  }
}

}  // namespace brelt
