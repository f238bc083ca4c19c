#pragma once

// Reading the providers' limits: the Claude and Antigravity `/usage` commands, the Codex app
// server, and the sign-in checks these reads rely on. The controller's part that owns the Codex
// client.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/controller/ControllerTypes.h"
#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"
#include "providers/CodexAppServerClient.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class PublishedControllerState;
class CLIUsageSafetyLatch;
class UsageStore;
class UsageStoreError;
struct AccountProfile;
struct BridgeInboxEnvelope;
struct ClaudeAuthCheckResult;
struct CodexFetchResult;
struct CodexLoginCompletedNotification;
enum class BridgeProvider;

/// The content-modification times of ~/.claude.json and ~/.claude/settings.json, in that order;
/// an entry is absent when its file cannot be read. Equal lists mean the files did not change: a
/// change while Claude is read means someone signed in again meanwhile.
[[nodiscard]] std::vector<std::optional<Date>> claudeConfigurationStamps();

class ProviderReads {
 public:
  /// What the reads are built from.
  struct Services {
    /// Makes the transport of each Codex session. Absent: a `codex app-server` child process.
    CodexAppServerClient::TransportFactory codexTransportFactory{};
    /// The latch of CLIs whose `/usage` reads are stopped; none: the process-wide one.
    CLIUsageSafetyLatch* cliUsageLatch = nullptr;
  };

  /// Makes the Codex client; its app server starts with the first Codex read.
  ProviderReads(ControllerContext& context, Services services);
  ProviderReads(const ProviderReads&) = delete;
  ProviderReads& operator=(const ProviderReads&) = delete;
  ~ProviderReads();

  // ---- CLI provider reads ----
  /// Reads one CLI's `/usage` report and stores it under the provider's active account, or records
  /// why it could not. Never fails; `stop` is the cancellation of the refresh it belongs to.
  Task<void> readCLIUsage(BridgeProvider provider, SnapshotWrite snapshotWrite, std::stop_token stop = {});
  /// Whether a reading made for `accountKey` may still be stored.
  [[nodiscard]] bool shouldApplyCLIResult(AIProvider provider, const std::string& accountKey,
                                          std::stop_token stop = {}) const;
  /// Stores a failure code for the provider; a code that repeats writes no second diagnostic.
  void recordCLIFailure(AIProvider provider, const std::string& code, SnapshotWrite snapshotWrite);
  /// Asks `claude auth status` and stores the sign-in state and the account identity.
  Task<ClaudeAuthCheckResult> refreshClaudeAuthStatus(AccountBinding binding, SnapshotWrite snapshotWrite,
                                                      std::stop_token stop = {});
  /// Works out the Antigravity sign-in state from its settings file and stores it.
  void refreshGoogleAuthStatus(SnapshotWrite snapshotWrite);
  /// Mirrors the safety latch into `latchedCLIProviders`.
  void updateLatchedCLIProviders();
  /// Lets the provider's CLI be read again after its safety latch stopped it.
  void clearCLISafetyLatch(AIProvider provider);
  /// The latch of CLIs whose `/usage` reads are stopped.
  [[nodiscard]] CLIUsageSafetyLatch& cliUsageLatch() const;

  // ---- Codex refresh ----
  /// One Codex reading, bound to the right OpenAI profile. Never fails.
  Task<void> refreshCodex(CodexCache cache, AccountBinding binding, SnapshotWrite snapshotWrite,
                          std::stop_token stop = {});
  /// The app server pushed new rate limits: read them unless a reading or a sign-in runs.
  void handleCodexRateLimitsPush();
  /// The client of the Codex app server (the OpenAI sign-in talks to it too).
  [[nodiscard]] const std::shared_ptr<CodexAppServerClient>& codexClient() const { return codexClient_; }
  /// Hands the app server's pushes (new rate limits, a finished sign-in) to the controller.
  void startObservingCodex(std::function<void(CodexLoginCompletedNotification)> onLoginCompleted);
  /// Ends the app server at once, without waiting for the client.
  void terminateCodexTransport();
  /// Ends the app server now; the client's own teardown follows on the executor and keeps the
  /// client alive until it has run.
  void stop();

 private:
  /// Applies one Codex result inside the store batch of `refreshCodex`.
  Result<Ok, UsageStoreError> applyCodexFetchResult(const CodexFetchResult& result, bool requestMatchesActiveAccount,
                                                    AccountBinding binding, const AccountProfile& accountBeforeFetch);
  /// Stores a Claude sign-in check inside a store batch.
  Result<Ok, UsageStoreError> applyClaudeAuthResult(const ClaudeAuthCheckResult& result, AccountBinding binding,
                                                    Date now);
  /// Binds a signed-in account to a profile after a sign-in the person started: the matching
  /// profile, a new one when the active one already belongs to another account, else the active one.
  Result<Ok, UsageStoreError> bindSignedInAccount(AIProvider provider, const std::string& fingerprint,
                                                  const std::optional<std::string>& legacyFingerprint,
                                                  const std::optional<std::string>& planLabel,
                                                  const std::optional<std::string>& syncFingerprint, Date now);
  /// What a CLI read finds before it runs the command: the executable, and for Claude the account
  /// the sign-in check found and the configuration stamps from before that check.
  struct CLIReadPlan {
    std::string executable;
    std::optional<std::string> expectedFingerprint;
    std::vector<std::optional<Date>> claudeStampsBefore;
  };
  /// Checks the Claude sign-in and finds the executable; none: nothing to read (a mismatch of the
  /// account is recorded).
  Task<std::optional<CLIReadPlan>> planClaudeRead(const std::string& accountKey, SnapshotWrite snapshotWrite,
                                                  std::stop_token stop);
  /// Works out the Antigravity sign-in state and finds the executable; none: nothing to read (more
  /// than one profile is recorded).
  std::optional<CLIReadPlan> planAntigravityRead(SnapshotWrite snapshotWrite);
  /// Whether the Antigravity sign-in is Gemini API-key mode, which has no subscription limits.
  [[nodiscard]] bool isGeminiAPIKeyMode() const;
  /// Runs the CLI's `/usage` command off the executor; none: no report (a failure is recorded,
  /// cancelling is not).
  Task<std::optional<BridgeInboxEnvelope>> runCLIUsageCommand(BridgeProvider cli, const std::string& executable,
                                                              const std::string& accountKey,
                                                              SnapshotWrite snapshotWrite, std::stop_token stop);
  /// Whether the report is still the captured account's: its profile is still the one whose report
  /// it is, with the same sign-in and executable.
  bool antigravityReadingStillBelongs(const BridgeInboxEnvelope& envelope, const AccountProfile& captured,
                                      const std::string& executable);
  /// Whether the report is still the signed-in account's; when several accounts exist or Claude's
  /// configuration changed meanwhile, the CLI is asked again who is signed in. A mismatch is
  /// recorded.
  Task<bool> claudeReadingStillBelongs(const CLIReadPlan& plan, const std::string& accountKey,
                                       SnapshotWrite snapshotWrite, std::stop_token stop);
  /// Stores the report's readings under the captured account in one batch; a failed write is
  /// recorded while the reading is still wanted.
  void storeCLIReading(BridgeProvider cli, const BridgeInboxEnvelope& envelope, const AccountProfile& captured,
                       SnapshotWrite snapshotWrite, const std::stop_token& stop);
  [[nodiscard]] UsageStore& store() const;

  ControllerContext& context_;
  PublishedControllerState& published_;
  CLIUsageSafetyLatch& cliUsageLatch_;
  std::shared_ptr<CodexAppServerClient> codexClient_;
};

}  // namespace brelt
