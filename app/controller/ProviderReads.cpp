// Reading the Claude and Antigravity limits through the CLIs' own `/usage` command, the OpenAI
// limits through the Codex app server, and the sign-in checks those reads rely on.

#include "app/controller/ProviderReads.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "base/ContainerLocator.h"
#include "base/FileManager.h"
#include "base/Text.h"
#include "base/WorkerPool.h"
#include "core/engine/StatusLineAttribution.h"
#include "core/store/UsageStore.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/CLIUsageCommand.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/CodexAppServerClient.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

namespace {

// Seconds handed to the Codex client when it is built. A caller that needs a fresh reading inside
// that time passes CodexCache::bypassed, which refreshCodex turns into `force`.
constexpr double kCodexCacheSeconds = 30;

// Compares the kind only, so the plan label a subscription state may carry plays no part.
bool isSubscription(const ProviderAuthState& state) {
  return state.kind() == ProviderAuthState::Case::connectedSubscription;
}

// A file that cannot be read with stat gives an empty value, not an error, so an absent file is a
// valid state to compare. Seconds and nanoseconds are joined into one number: 1700000000 s and
// 500000000 ns give 1700000000.5. A double of that size keeps steps of roughly a quarter of a
// microsecond, so closer changes look equal.
std::optional<Date> contentModificationDate(const Path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return Date(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

// The order is fixed, because claudeReadingStillBelongs compares two of these lists element by
// element. A file created or deleted between the two calls counts as a change just like an edited
// one, since an empty stamp differs from a filled one.
std::vector<std::optional<Date>> claudeConfigurationStamps() {
  const Path home = FileManager::defaultManager().homeDirectoryForCurrentUser();
  return {contentModificationDate(home / ".claude.json"),
          contentModificationDate(CLIStatusLineManager::claudeSettingsURL(home))};
}

ProviderReads::ProviderReads(ControllerContext& context, Services services)
    : context_(context),
      published_(context.published()),
      cliUsageLatch_(services.cliUsageLatch != nullptr ? *services.cliUsageLatch : CLIUsageSafetyLatch::shared()) {
  // What runs of a Brelt that was killed left in the temporary folder.
  CLIUsageCommand::removeLeftoverRunFolders();
  // No process yet: the app server starts with the first Codex read.
  const Clock* clock = &context_.clock();
  // An empty factory means that the caller wants the real process. A filled one, such as a test's,
  // is moved out of `services`, so it must not be used from there afterwards.
  auto transportFactory = services.codexTransportFactory ? std::move(services.codexTransportFactory)
                                                         : CodexAppServerClient::processTransportFactory();
  // The client's time source holds a plain pointer to the context's clock, so that clock has to
  // live as long as the client does.
  codexClient_ = CodexAppServerClient::make(
      context_.executor(), context_.workerPool(), std::move(transportFactory), [clock] { return clock->now(); },
      kCodexCacheSeconds);
}

ProviderReads::~ProviderReads() = default;

UsageStore& ProviderReads::store() const { return context_.store(); }

// Both handlers keep only a weak hold on the context and do nothing once it is gone. The first
// also uses the plain `this` after that check, so this object has to live as long as the context.
// `onLoginCompleted` is called without a test for emptiness, and an empty std::function would
// throw there.
void ProviderReads::startObservingCodex(std::function<void(CodexLoginCompletedNotification)> onLoginCompleted) {
  codexClient_->setOnAsyncRateLimitUpdate(
      [weak = context_.weakContext(), this](const CodexRateLimitsUpdatedNotification&, Date) {
        if (const auto self = weak.lock()) handleCodexRateLimitsPush();
      });
  codexClient_->setOnLoginCompleted([weak = context_.weakContext(), onLoginCompleted = std::move(onLoginCompleted)](
                                        const CodexLoginCompletedNotification& notification) {
    if (const auto self = weak.lock()) onLoginCompleted(notification);
  });
}

void ProviderReads::terminateCodexTransport() { codexClient_->terminateTransport(); }

// The transport ends at once, while the rest waits its turn on the executor. The posted job has
// its own hold on the client and does not touch this object. The handlers are removed before
// client->stop(), so nothing that stopping sets off can reach them.
void ProviderReads::stop() {
  codexClient_->terminateTransport();
  context_.executor().post([client = codexClient_] {
    client->setOnAsyncRateLimitUpdate(nullptr);
    client->setOnLoginCompleted(nullptr);
    client->stop();
  });
}

CLIUsageSafetyLatch& ProviderReads::cliUsageLatch() const { return cliUsageLatch_; }

// Asked before a CLI read starts and again after each wait, because cancellation, shutdown, a
// sign-in or a profile switch can happen meanwhile. A read begun for profile A is dropped if B is
// active when it ends. `accountKey` is therefore the key captured at the start, not one looked up
// again.
bool ProviderReads::shouldApplyCLIResult(AIProvider provider, const std::string& accountKey,
                                         std::stop_token stop) const {
  if (stop.stop_requested() || context_.isShuttingDown()) return false;
  if (published_.activeOAuthProvider.get() == provider) return false;
  return store().accounts().activeAccount(provider).accountKey == accountKey;
}

void ProviderReads::recordCLIFailure(AIProvider provider, const std::string& code, SnapshotWrite snapshotWrite) {
  // A failure that repeats on every refresh writes one diagnostic entry, not one per refresh.
  std::optional<std::string> diagnostic = code;
  // Only the code is compared, not the time. With the same code as before, the failure is still
  // stored with the new date but `diagnostic` is empty; a different code is logged again. A
  // failure to save is ignored here, as the result of the batch is discarded.
  const auto& meta = store().status().failureMeta();
  if (const auto known = meta.find(provider); known != meta.end() && known->second.failureCode == code) {
    diagnostic.reset();
  }
  const Date now = context_.currentDate();
  (void)store().performBatch(now, snapshotWrite == SnapshotWrite::atOnce, [&]() -> Result<Ok, UsageStoreError> {
    return store().status().setFailure(ProviderFailureInfo{now, code}, provider, diagnostic, now);
  });
}

// Tries three cases in order: a profile that already knows this account becomes active; else an
// active profile without any identity takes it on; else a new profile is added. The search has to
// come first, or signing in again to a known account would add a second profile for it.
Result<Ok, UsageStoreError> ProviderReads::bindSignedInAccount(AIProvider provider, const std::string& fingerprint,
                                                               const std::optional<std::string>& legacyFingerprint,
                                                               const std::optional<std::string>& planLabel,
                                                               const std::optional<std::string>& syncFingerprint,
                                                               Date now) {
  if (auto match = store().accounts().account(provider, fingerprint, legacyFingerprint, syncFingerprint)) {
    if (auto r = store().accounts().setActiveAccount(provider, match->accountKey, now); !r.ok()) return r.error();
    return store().accounts().updateAccountIdentity(match->accountKey, fingerprint, planLabel, syncFingerprint, now);
  }
  const AccountProfile active = store().accounts().activeAccount(provider);
  // Either fingerprint is enough to show that the profile is taken. Overwriting it would put the
  // new account's readings into the history of the old one.
  if (active.externalFingerprint || active.syncFingerprint) {
    // The active profile belongs to another account: the signed-in one gets a profile of its own.
    const auto count = static_cast<std::int64_t>(store().accounts().accounts(provider).size());
    // The number in the alias is the count of existing profiles plus one: with two OpenAI
    // profiles, `count` is 2 and the new one gets number 3.
    auto added =
        store().accounts().addAccount(provider, AccountProfile::numberedAlias(count + 1, context_.language()), now);
    if (!added.ok()) return added.error();
    return store().accounts().updateAccountIdentity(added->accountKey, fingerprint, planLabel, syncFingerprint, now);
  }
  return store().accounts().updateAccountIdentity(active.accountKey, fingerprint, planLabel, syncFingerprint, now);
}

// Meant to run inside performBatch, and gives the first error back to it. The sign-in state is
// stored even when the check found no fingerprint; the identity steps are then skipped and the
// result is still Ok.
Result<Ok, UsageStoreError> ProviderReads::applyClaudeAuthResult(const ClaudeAuthCheckResult& result,
                                                                 AccountBinding binding, Date now) {
  if (auto r = store().status().setAuthState(result.authState, AIProvider::anthropic, now); !r.ok()) return r.error();
  if (!result.accountFingerprint) return Ok{};
  const std::string& fingerprint = *result.accountFingerprint;
  // Moves profiles from the older form of fingerprint to the current one before any comparison
  // below. Otherwise the same account could look like a stranger to its own profile.
  if (result.legacyAccountFingerprint) {
    auto migrated = store().accounts().migrateLegacyFingerprint(
        AIProvider::anthropic, fingerprint, *result.legacyAccountFingerprint, result.planLabel, now);
    if (!migrated.ok()) return migrated.error();
  }
  if (binding == AccountBinding::bindSignedIn) {
    return bindSignedInAccount(AIProvider::anthropic, fingerprint, result.legacyAccountFingerprint, result.planLabel,
                               result.syncFingerprint, now);
  }
  // A routine check never moves an identity onto a profile that belongs to another account.
  const AccountProfile active = store().accounts().activeAccount(AIProvider::anthropic);
  // If the profile knows fingerprint X and the check reports Y, the sign-in state stays stored but
  // the identity is left alone. A profile without a fingerprint takes on the reported one.
  if (active.externalFingerprint && *active.externalFingerprint != fingerprint) return Ok{};
  return store().accounts().updateAccountIdentity(active.accountKey, fingerprint, result.planLabel,
                                                  result.syncFingerprint, now);
}

// The result goes back to the caller even when it was not stored, for instance after a profile
// switch. Callers therefore have to check for themselves that it still applies, as planClaudeRead
// does.
Task<ClaudeAuthCheckResult> ProviderReads::refreshClaudeAuthStatus(AccountBinding binding, SnapshotWrite snapshotWrite,
                                                                   std::stop_token stop) {
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  // Remembered so that a switch of profile during the check is noticed; the result would otherwise
  // be written to the profile that is active afterwards.
  const std::string keyBefore = store().accounts().activeAccount(AIProvider::anthropic).accountKey;
  // Jobs are built before the co_await: a lambda made inside the awaited expression is destroyed
  // twice by this compiler.
  auto check = [path = store().state().claudeExecutablePath](std::stop_token token) {
    return ClaudeAuthChecker::checkStatus(path, std::nullopt, token);
  };
  auto checked = co_await offload(context_.workerPool(), context_.executor(), stop, std::move(check));
  // When the job itself did not finish, an error state without fingerprints stands in for the
  // result, so the code below handles one type only.
  ClaudeAuthCheckResult result =
      checked.ok() ? *checked
                   : ClaudeAuthCheckResult{ProviderAuthState::error(std::string(ClaudeAuthChecker::execFailedCode)),
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // `self` keeps the context alive for the rest of the function. If it cannot be locked, only
  // local values may be used, which is why the result is returned before any member is read.
  const auto self = weak.lock();
  if (!self) co_return result;
  // A check cut short by cancellation says nothing about the sign-in: it is not stored.
  if (stop.stop_requested() || context_.isShuttingDown() ||
      published_.activeOAuthProvider.get() == AIProvider::anthropic ||
      store().accounts().activeAccount(AIProvider::anthropic).accountKey != keyBefore) {
    co_return result;
  }
  const Date now = context_.currentDate();
  auto batch = store().performBatch(now, snapshotWrite == SnapshotWrite::atOnce, [&]() -> Result<Ok, UsageStoreError> {
    return applyClaudeAuthResult(result, binding, now);
  });
  // The caller still gets the checked result when saving it fails; only a diagnostic entry tells
  // of the failed save.
  if (!batch.ok()) (void)store().status().recordDiagnostic(AIProvider::anthropic, "claude_auth_save_failed", now);
  co_return result;
}

// Runs without a wait, so the state it stores can be read directly after the call.
// planAntigravityRead and antigravityReadingStillBelongs rely on this when they ask
// isGeminiAPIKeyMode next.
void ProviderReads::refreshGoogleAuthStatus(SnapshotWrite snapshotWrite) {
  const AccountProfile active = store().accounts().activeAccount(AIProvider::google);
  const auto& observations = store().state().observations;
  // A known fingerprint counts as a reading, and so does one stored observation of the active
  // profile from the status line or the usage command. Observations of another Google profile or
  // from another source do not count.
  const bool hasReading = active.externalFingerprint.has_value() ||
                          std::any_of(observations.begin(), observations.end(), [&](const UsageObservation& o) {
                            return o.provider == AIProvider::google && o.accountKey == active.accountKey &&
                                   (o.source == ObservationSource::antigravityStatusLine ||
                                    o.source == ObservationSource::antigravityUsageCommand);
                          });
  const Path settings = CLIStatusLineManager::antigravitySettingsURL(ContainerLocator::homeDirectoryURL());
  const ProviderAuthState state = GoogleAntigravityManager::inspectAuthState(
      settings, store().state().antigravityExecutablePath, active.planLabel, hasReading);
  const Date now = context_.currentDate();
  (void)store().performBatch(now, snapshotWrite == SnapshotWrite::atOnce, [&]() -> Result<Ok, UsageStoreError> {
    return store().status().setAuthState(state, AIProvider::google, now);
  });
}

// Copies the latch's state into the published value. It has to be called after each change to the
// latch made here, since nothing in this function watches for one.
void ProviderReads::updateLatchedCLIProviders() {
  std::set<AIProvider> latched;
  for (const BridgeProvider cli : cliUsageLatch().latchedProviders()) latched.insert(providerOf(cli));
  published_.latchedCLIProviders.assignIfChanged(std::move(latched));
}

// OpenAI is read through the app server and has no CLI latch, so it returns before anything is
// changed. For the others the latch is cleared before the published set is rebuilt from it; the
// other order would publish the old block again. The stored failure goes too.
void ProviderReads::clearCLISafetyLatch(AIProvider provider) {
  BridgeProvider cli = BridgeProvider::claude;
  switch (provider) {
    case AIProvider::openai:
      return;
    case AIProvider::anthropic:
      cli = BridgeProvider::claude;
      break;
    case AIProvider::google:
      cli = BridgeProvider::antigravity;
      break;
  }
  cliUsageLatch().clear(cli);
  updateLatchedCLIProviders();
  (void)store().status().setFailure(std::nullopt, provider, std::nullopt, context_.currentDate());
  context_.setStatusBanner(
      provider == AIProvider::google
          ? text(context_.language(), "Gemini CLI 안전 차단을 해제했습니다.", "Lifted the Gemini CLI safety block.")
          : text(context_.language(), "Claude CLI 안전 차단을 해제했습니다.", "Lifted the Claude CLI safety block."));
}

// Plans the read, runs the command, checks that the reading still belongs to the profile, and
// stores it. `captured` is copied once at the start and used to the end, so a later switch of
// profile cannot redirect the figures.
Task<void> ProviderReads::readCLIUsage(BridgeProvider cli, SnapshotWrite snapshotWrite, std::stop_token stop) {
  const AIProvider provider = providerOf(cli);
  const AccountProfile captured = store().accounts().activeAccount(provider);
  if (!shouldApplyCLIResult(provider, captured.accountKey, stop)) co_return;

  // Each step below that waits checks on waking that the controller is still there and the reading
  // still wanted, and says so by returning nothing.
  std::optional<CLIReadPlan> plan;
  switch (cli) {
    case BridgeProvider::claude:
      plan = co_await planClaudeRead(captured.accountKey, snapshotWrite, stop);
      break;
    case BridgeProvider::antigravity:
      plan = planAntigravityRead(snapshotWrite);
      break;
  }
  if (!plan) co_return;

  const std::optional<BridgeInboxEnvelope> envelope =
      co_await runCLIUsageCommand(cli, plan->executable, captured.accountKey, snapshotWrite, stop);
  if (!envelope) co_return;

  bool stillBelongs = false;
  // Claude may need a second sign-in check and so a wait, using what the plan recorded.
  // Antigravity decides at once, from the envelope and the stored state.
  switch (cli) {
    case BridgeProvider::claude:
      stillBelongs = co_await claudeReadingStillBelongs(*plan, captured.accountKey, snapshotWrite, stop);
      break;
    case BridgeProvider::antigravity:
      stillBelongs = antigravityReadingStillBelongs(*envelope, captured, plan->executable);
      break;
  }
  if (!stillBelongs) co_return;
  storeCLIReading(cli, *envelope, captured, snapshotWrite, stop);
}

Task<std::optional<ProviderReads::CLIReadPlan>> ProviderReads::planClaudeRead(const std::string& accountKey,
                                                                              SnapshotWrite snapshotWrite,
                                                                              std::stop_token stop) {
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  CLIReadPlan plan;
  // Taken before the sign-in check, so that a configuration change during the check or the command
  // shows up as a difference afterwards.
  plan.claudeStampsBefore = claudeConfigurationStamps();
  const auto check = co_await refreshClaudeAuthStatus(AccountBinding::keepProfiles, snapshotWrite, stop);
  if (!weak.lock() || !shouldApplyCLIResult(AIProvider::anthropic, accountKey, stop)) co_return std::nullopt;
  // Any other sign-in state has just been stored and explains itself.
  if (!isSubscription(check.authState)) co_return std::nullopt;
  // A path already detected wins over a new search. The chosen one goes into the plan, and both
  // the command and the later recheck use it.
  auto path = published_.detectedClaudePath.get();
  if (!path) path = ClaudeAuthChecker::findExecutable(store().state().claudeExecutablePath);
  if (!path) co_return std::nullopt;
  plan.executable = *path;
  // The check above ran with keepProfiles, so a profile that knows account X keeps X while Y is
  // signed in. The two then differ and the read ends here with a recorded failure. A check without
  // a fingerprint ends the same way, since the reading could not be assigned.
  if (!check.accountFingerprint ||
      store().accounts().activeAccount(AIProvider::anthropic).externalFingerprint != check.accountFingerprint) {
    recordCLIFailure(AIProvider::anthropic, "claude_account_mismatch", snapshotWrite);
    co_return std::nullopt;
  }
  plan.expectedFingerprint = check.accountFingerprint;
  co_return plan;
}

// No stored state for Google counts as not being in API-key mode.
bool ProviderReads::isGeminiAPIKeyMode() const {
  const auto& states = store().status().authStates();
  const auto state = states.find(AIProvider::google);
  return state != states.end() && state->second.kind() == ProviderAuthState::Case::nonSubscription;
}

// The refresh comes first because isGeminiAPIKeyMode below looks at the stored state, which would
// otherwise be that of an earlier check.
std::optional<ProviderReads::CLIReadPlan> ProviderReads::planAntigravityRead(SnapshotWrite snapshotWrite) {
  refreshGoogleAuthStatus(snapshotWrite);
  auto path = published_.detectedAgyPath.get();
  if (!path) path = GoogleAntigravityManager::discoverAgyExecutable(store().state().antigravityExecutablePath);
  if (!path) return std::nullopt;
  // Gemini API-key mode has no subscription limits to read.
  if (isGeminiAPIKeyMode()) return std::nullopt;
  // The plan carries no expected fingerprint for Antigravity, so exactly one Google profile is
  // required. None or two both end here with a recorded failure.
  if (store().accounts().accounts(AIProvider::google).size() != 1) {
    recordCLIFailure(AIProvider::google, "antigravity_profile_ambiguous", snapshotWrite);
    return std::nullopt;
  }
  return CLIReadPlan{.executable = *path, .expectedFingerprint = std::nullopt, .claudeStampsBefore = {}};
}

Task<std::optional<BridgeInboxEnvelope>> ProviderReads::runCLIUsageCommand(BridgeProvider cli,
                                                                           const std::string& executable,
                                                                           const std::string& accountKey,
                                                                           SnapshotWrite snapshotWrite,
                                                                           std::stop_token stop) {
  const AIProvider provider = providerOf(cli);
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  CLIUsageSafetyLatch& latch = cliUsageLatch();
  const Clock* clock = &context_.clock();
  // The job runs on the worker pool, so it takes its own copies of the path and the provider. The
  // latch and the clock are only referred to and have to outlive the job.
  auto run = [cli, executable, &latch, clock](std::stop_token token) {
    return CLIUsageCommand::usage(cli, executable, std::nullopt, latch, token, *clock);
  };
  auto ran = co_await offload(context_.workerPool(), context_.executor(), stop, std::move(run));
  // There are two layers of result: `ran` says whether the job completed, and `*ran` whether the
  // command succeeded. A failed first layer is dropped silently; a failed second one is turned
  // into a failure code below.
  if (!weak.lock() || !ran.ok() || !shouldApplyCLIResult(provider, accountKey, stop)) co_return std::nullopt;
  auto& usage = *ran;
  if (usage.ok()) co_return std::move(*usage);
  const CLIUsageCommand::Error& error = usage.error();
  // Used as it is for a file system error, which then ends in `_usage_storage`, the same ending
  // that storeCLIReading records when the store refuses a reading. Other failures replace it with
  // their own raw value.
  std::string kind = "storage";
  switch (error.kind) {
    case CLIUsageCommand::Error::Kind::failure:
      kind = std::string(rawValue(error.failure));
      // The command has latched the provider.
      if (error.failure == CLIUsageCommand::Failure::spentTokens) updateLatchedCLIProviders();
      break;
    case CLIUsageCommand::Error::Kind::cancelled:
      // A cancelled run is no failure of the provider, so nothing is recorded.
      co_return std::nullopt;
    case CLIUsageCommand::Error::Kind::fileSystem:
      break;
  }
  recordCLIFailure(provider, std::string(rawValue(cli)) + "_usage_" + kind, snapshotWrite);
  co_return std::nullopt;
}

// Refreshes the sign-in state first, then requires that the mode, the executable, the owner of the
// envelope and the fingerprint all still fit. Any difference drops the reading without recording a
// failure.
bool ProviderReads::antigravityReadingStillBelongs(const BridgeInboxEnvelope& envelope, const AccountProfile& captured,
                                                   const std::string& executable) {
  refreshGoogleAuthStatus(SnapshotWrite::withRun);
  if (isGeminiAPIKeyMode()) return false;
  // Compared only when a path has been detected; without one, the executable found by the plan's
  // own search stands.
  if (published_.detectedAgyPath.get() && *published_.detectedAgyPath.get() != executable) return false;
  const auto accounts = store().accounts().accounts(AIProvider::google);
  const AccountProfile active = store().accounts().activeAccount(AIProvider::google);
  const auto owner = StatusLineAttribution::resolveEnvelopeAccount(envelope, accounts, active);
  if (!owner || owner->accountKey != captured.accountKey) return false;
  // Two empty fingerprints count as equal, so a profile that has never had one can still be read.
  return active.externalFingerprint == captured.externalFingerprint;
}

// With one profile and unchanged configuration stamps the CLI is not asked again. Several profiles
// or a changed stamp cost one more sign-in check, whose fingerprint must equal the one in the
// plan.
Task<bool> ProviderReads::claudeReadingStillBelongs(const CLIReadPlan& plan, const std::string& accountKey,
                                                    SnapshotWrite snapshotWrite, std::stop_token stop) {
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  const bool severalAccounts = store().accounts().accounts(AIProvider::anthropic).size() > 1;
  if (severalAccounts || claudeConfigurationStamps() != plan.claudeStampsBefore) {
    // The report cannot tell whose it is: ask the CLI that ran who is signed in now.
    auto again = [executable = plan.executable](std::stop_token token) {
      return ClaudeAuthChecker::checkStatus(executable, std::nullopt, token);
    };
    auto recheck = co_await offload(context_.workerPool(), context_.executor(), stop, std::move(again));
    if (!weak.lock() || !recheck.ok() || !shouldApplyCLIResult(AIProvider::anthropic, accountKey, stop)) {
      co_return false;
    }
    if (!isSubscription(recheck->authState) || recheck->accountFingerprint != plan.expectedFingerprint) {
      recordCLIFailure(AIProvider::anthropic, "claude_account_mismatch", snapshotWrite);
      co_return false;
    }
  }
  // Runs after a recheck too: the recheck asks the CLI, while this looks at the stored profile and
  // the detected path, which may have changed during the waits.
  if (store().accounts().activeAccount(AIProvider::anthropic).externalFingerprint != plan.expectedFingerprint ||
      (published_.detectedClaudePath.get() && *published_.detectedClaudePath.get() != plan.executable)) {
    recordCLIFailure(AIProvider::anthropic, "claude_account_mismatch", snapshotWrite);
    co_return false;
  }
  co_return true;
}

// The observations are filed under the captured profile's key. The failure is cleared last in the
// batch, so an error while merging returns before the old failure is touched.
void ProviderReads::storeCLIReading(BridgeProvider cli, const BridgeInboxEnvelope& envelope,
                                    const AccountProfile& captured, SnapshotWrite snapshotWrite,
                                    const std::stop_token& stop) {
  const AIProvider provider = providerOf(cli);
  const Date now = context_.currentDate();
  const ObservationSource source = cli == BridgeProvider::claude ? ObservationSource::claudeUsageCommand
                                                                 : ObservationSource::antigravityUsageCommand;
  auto stored = store().performBatch(now, snapshotWrite == SnapshotWrite::atOnce, [&]() -> Result<Ok, UsageStoreError> {
    const auto observations = StatusLineAttribution::envelopeObservations(envelope, captured.accountKey, source);
    if (auto merged = store().history().ingest(observations, now); !merged.ok()) return merged.error();
    if (cli == BridgeProvider::antigravity) {
      // A usage report that was read is taken as proof of a subscription. Claude needs no such
      // step, because planClaudeRead has already stored its state and goes on only for a
      // subscription.
      auto state = store().status().setAuthState(ProviderAuthState::connectedSubscription(captured.planLabel),
                                                 AIProvider::google, now);
      if (!state.ok()) return state.error();
    }
    return store().status().setFailure(std::nullopt, provider, std::nullopt, now);
  });
  // The failure is stored per provider, not per profile, so it is recorded only while the captured
  // profile is still the active one.
  if (!stored.ok() && shouldApplyCLIResult(provider, captured.accountKey, stop)) {
    recordCLIFailure(provider, std::string(rawValue(cli)) + "_usage_storage", snapshotWrite);
  }
}

void ProviderReads::handleCodexRateLimitsPush() {
  // The push's content is not used: it only says that a fresh reading is worth making. A push
  // that arrives while a reading runs is dropped, not queued.
  spawn(context_.executor(), [](std::weak_ptr<ControllerContext> weak, ProviderReads* reads) -> Task<void> {
    // Declared outside the block so that `self` is released before the wait: a running reading
    // does not keep the controller alive. The context and `reads` are passed as arguments, not
    // captured, because a coroutine copies its parameters into its own frame while captures would
    // go away with the lambda.
    Task<void> reading;
    {
      const auto self = weak.lock();
      if (!self || self->isShuttingDown() || reads->published_.isRefreshingCodex.get() ||
          reads->published_.activeOAuthProvider.get() == AIProvider::openai ||
          !self->enabledProviders().contains(AIProvider::openai)) {
        co_return;
      }
      reading = reads->refreshCodex(CodexCache::allowed, AccountBinding::keepProfiles, SnapshotWrite::atOnce);
    }
    co_await reading;
  }(context_.weakContext(), this));
}

// A forced reading is dropped while another is running. The outcome is applied only if the context
// is alive, not shutting down and the reading was not cancelled.
Task<void> ProviderReads::refreshCodex(CodexCache cache, AccountBinding binding, SnapshotWrite snapshotWrite,
                                       std::stop_token stop) {
  const bool force = cache == CodexCache::bypassed;
  // Without `force` a second reading may start beside the first: the client joins the fetch in
  // flight for the same profile.
  if (published_.isRefreshingCodex.get() && force) co_return;
  published_.isRefreshingCodex.set(true);
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  const AccountProfile before = store().accounts().activeAccount(AIProvider::openai);
  // A hold of its own on the client, so that the wait below does not depend on this object.
  const auto client = codexClient_;
  const CodexFetchResult result =
      co_await client->fetch(store().state().codexExecutablePath, force, before.accountKey,
                             before.sharedChatCodexConfirmed, before.sharedCodexBucketId, stop);
  const auto self = weak.lock();
  if (!self) co_return;
  if (!context_.isShuttingDown() && !stop.stop_requested()) {
    // False when the user switched profiles during the fetch. The result is still handed on,
    // because its observations can be stored for the profile they belong to; only the state and
    // failure of the provider must not change then.
    const bool requestMatchesActiveAccount =
        store().accounts().activeAccount(AIProvider::openai).accountKey == result.requestAccountKey;
    auto batch = store().performBatch(
        context_.currentDate(), snapshotWrite == SnapshotWrite::atOnce, [&]() -> Result<Ok, UsageStoreError> {
          return applyCodexFetchResult(result, requestMatchesActiveAccount, binding, before);
        });
    if (!batch.ok()) {
      context_.setStatusBanner(text(context_.language(), "Codex 상태 저장 오류", "Could not save the Codex status"));
    }
  }
  // Also reached after a cancelled reading or a failed save. If the flag stayed set, later forced
  // readings would be refused at the top.
  published_.isRefreshingCodex.set(false);
}

// Runs inside the batch of refreshCodex. It finds the profile that owns the reading, updates its
// identity, and merges the observations last, so an error in an earlier step leaves the history as
// it was.
Result<Ok, UsageStoreError> ProviderReads::applyCodexFetchResult(const CodexFetchResult& result,
                                                                 bool requestMatchesActiveAccount,
                                                                 AccountBinding binding,
                                                                 const AccountProfile& accountBeforeFetch) {
  const Date now = context_.currentDate();
  const AIProvider openai = AIProvider::openai;
  // During a ChatGPT sign-in the stored `oauthInProgress` stays.
  if (requestMatchesActiveAccount && published_.activeOAuthProvider.get() != openai) {
    if (auto r = store().status().setAuthState(result.authState, openai, now); !r.ok()) return r.error();
  }
  if (result.failureCode) {
    // Stored only for the profile that is still active; every Codex failure is logged.
    if (!requestMatchesActiveAccount) return Ok{};
    return store().status().setFailure(ProviderFailureInfo{result.observedAt, *result.failureCode}, openai,
                                       *result.failureCode, now);
  }

  // Starts as the profile that asked and is replaced below when the signed-in account belongs to
  // another one. All later steps use this key.
  std::string key = result.requestAccountKey;
  if (result.accountFingerprint) {
    const std::string& fingerprint = *result.accountFingerprint;
    if (result.legacyAccountFingerprint) {
      auto migrated = store().accounts().migrateLegacyFingerprint(openai, fingerprint, *result.legacyAccountFingerprint,
                                                                  result.planLabel, now);
      if (!migrated.ok()) return migrated.error();
    }
    if (binding == AccountBinding::bindSignedIn) {
      auto bound = bindSignedInAccount(openai, fingerprint, result.legacyAccountFingerprint, result.planLabel,
                                       result.accountSyncFingerprint, now);
      if (!bound.ok()) return bound.error();
      // Binding may have made another profile active, so the key is read again.
      key = store().accounts().activeAccount(openai).accountKey;
    } else if (auto match = store().accounts().account(openai, fingerprint, result.legacyAccountFingerprint,
                                                       result.accountSyncFingerprint)) {
      // The reading belongs to the profile of the signed-in ChatGPT account, whoever asked.
      key = match->accountKey;
    } else {
      // No profile matches the signed-in account. The asking profile may take on its identity only
      // if it has none yet; one that knows another fingerprint is a mismatch.
      std::optional<AccountProfile> requester;
      for (const auto& account : store().accounts().accounts(openai)) {
        if (account.accountKey == result.requestAccountKey) requester = account;
      }
      if (requester && requester->externalFingerprint && *requester->externalFingerprint != fingerprint) {
        // Another ChatGPT account is signed in than the one this profile knows: store nothing.
        if (!requestMatchesActiveAccount) return Ok{};
        return store().status().setFailure(
            ProviderFailureInfo{result.observedAt, std::string("codex_account_mismatch")}, openai,
            std::string("codex_account_mismatch"), now);
      }
      // The sync fingerprint is left empty here because the next block stores it for every way of
      // finding `key`.
      auto bound = store().accounts().updateAccountIdentity(result.requestAccountKey, fingerprint, result.planLabel,
                                                            std::nullopt, now);
      if (!bound.ok()) return bound.error();
    }
  }
  if (result.accountSyncFingerprint) {
    auto bound = store().accounts().updateAccountIdentity(key, result.accountFingerprint, std::nullopt,
                                                          result.accountSyncFingerprint, now);
    if (!bound.ok()) return bound.error();
  }

  // Prefers the owner's settings as they are now. The copy from before the fetch serves only if
  // that key is no longer in the list.
  AccountProfile scoping = accountBeforeFetch;
  for (const auto& account : store().accounts().accounts(openai)) {
    if (account.accountKey == key) scoping = account;
  }
  const std::string sharedBucket = scoping.sharedCodexBucketId.value_or("codex");
  std::vector<UsageObservation> observations;
  observations.reserve(result.observations.size());
  for (UsageObservation observation : result.observations) {
    observation.accountKey = key;
    // Shared needs both the profile's confirmation and the right bucket. With confirmation and no
    // stored bucket id, an observation in "codex" becomes shared and one in any other bucket
    // becomes code. Without confirmation every observation is code.
    observation.scope = scoping.sharedChatCodexConfirmed && observation.bucketId == sharedBucket ? UsageScope::shared
                                                                                                 : UsageScope::code;
    // The store carries the previous figure forward when it merges.
    observation.previousNumericObservation.reset();
    observations.push_back(std::move(observation));
  }
  // `key` may name a profile that is not active. Its observations are still merged below, but the
  // provider's state and failure describe the active profile and are left alone.
  if (store().accounts().activeAccount(openai).accountKey == key) {
    if (auto r = store().status().setAuthState(result.authState, openai, now); !r.ok()) return r.error();
    if (auto r = store().status().setFailure(std::nullopt, openai, std::nullopt, now); !r.ok()) return r.error();
  }
  auto merged = store().history().ingest(observations, now);
  if (!merged.ok()) return merged.error();
  return Ok{};
}

}  // namespace brelt
