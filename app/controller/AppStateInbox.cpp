#include <utility>

#include "app/controller/AppState.h"
#include "base/AccountHasher.h"
#include "base/Text.h"
#include "core/engine/StatusLineAttribution.h"

namespace brelt {

void AppState::drainInbox(bool publishSnapshot, bool reloadUI) {
  bool didChange = false;
  std::size_t count = 0;
  std::optional<InboxDrainResult> drained;
  std::weak_ptr<AppState> weak = weak_from_this();
  // The batch's error (a folder that cannot be listed, a failed final write) is dropped: what was
  // applied stays applied.
  (void)store_->performBatch(currentDate(), publishSnapshot, [&]() -> Result<Ok, UsageStoreError> {
    auto result = inboxConsumer_->drainKeepingAppliedFiles(
        [weak, &didChange](const BridgeInboxEnvelope& envelope) -> Result<Ok, UsageStoreError> {
          auto state = weak.lock();
          if (!state) return Ok{};
          return state->applyInboxEnvelope(envelope, didChange);
        },
        [weak](const std::string& code) {
          if (auto state = weak.lock()) state->recordInboxError(code);
        });
    if (result.ok()) {
      count = result.value().count;
      drained = std::move(result).value();
    }
    // A Google reading may have given the active Google profile its first Antigravity reading. Its
    // nested batch follows this one's choice: a nested batch that does not write the snapshot
    // would keep this whole drain's readings out of the widget's files.
    if (didChange) refreshGoogleAuthStatus(publishSnapshot, false);
    return Ok{};
  });
  // An envelope file goes only once the state holding it is on disk: a failed write loses none.
  // The next drain applies them again (the merge takes the readings as duplicates) and, since a
  // duplicate asks for no write, saves the state that is still unsaved before it lets them go.
  if (drained && !drained->appliedFiles.empty()) {
    if (store_->hasUnsavedChanges()) (void)store_->persistPrivateState();
    if (!store_->hasUnsavedChanges()) InboxConsumer::removeAppliedFiles(*drained);
  }

  if (didChange) {
    const Date at = currentDate();
    (void)store_->recordCompletedCycles(at);
    // New readings count as activity: the timer leaves any back-off at once.
    refreshScheduler_->noteExternalChange(store_->lastSnapshot(), at);
    if (publishSnapshot) {
      rescheduleRefresh(at);
      evaluateUsageAlerts(at);
      reloadWidgetIfNeeded(false);
    }
  }
  if (reloadUI && (didChange || count > 0)) reloadPublishedState();
}

void AppState::handleInboxChange() { drainInbox(true, true); }

Result<Ok, UsageStoreError> AppState::applyInboxEnvelope(const BridgeInboxEnvelope& envelope, bool& didChange) {
  const AIProvider provider = providerOf(envelope.provider);
  const std::vector<AccountProfile> accounts = store_->accounts(provider);
  const AccountProfile active = store_->activeAccount(provider);
  const auto account = StatusLineAttribution::resolveEnvelopeAccount(envelope, accounts, active);
  if (!account) {
    // Never lost: kept for the person to link or discard.
    return store_->addPendingUnlinkedEvent(StatusLineAttribution::pendingEvent(envelope), currentDate());
  }

  // A keyed fingerprint replaces a missing or legacy one, never the other way round, and two keyed
  // fingerprints do not replace each other here.
  std::optional<std::string> fingerprint;
  if (envelope.accountFingerprint) {
    const auto& stored = account->externalFingerprint;
    if (!stored || (AccountHasher::isLegacyFingerprint(*stored) &&
                    startsWith(*envelope.accountFingerprint, AccountHasher::hmacV1Prefix))) {
      fingerprint = envelope.accountFingerprint;
    }
  }
  if (auto bound = store_->updateAccountIdentity(account->accountKey, fingerprint, envelope.planLabel,
                                                 envelope.accountSyncFingerprint, currentDate());
      !bound) {
    return bound;
  }
  const std::vector<UsageObservation> observations =
      StatusLineAttribution::envelopeObservations(envelope, account->accountKey);
  // Staleness and duplicates are judged against the moment the CLI reported.
  if (auto merged = store_->ingest(observations, envelope.observedAt); !merged) return merged.error();
  if (auto cleared = store_->setFailure(std::nullopt, provider, std::nullopt, currentDate()); !cleared) return cleared;
  didChange = true;
  return Ok{};
}

void AppState::recordInboxError(const std::string& code) { (void)store_->recordDiagnostic(std::nullopt, code, currentDate()); }

}  // namespace brelt
