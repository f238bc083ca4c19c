/*
 * Carries out account, sharing and pending-event edits by handing them to the store and then
 * bringing the views in line with it. Most edits end in finishAccountOperation, which shows a
 * failure text or reloads widgets and published state. Discarding an event and deleting a reading
 * ignore the store's answer and republish regardless. Linking a pending event takes several store
 * writes, so they run as one batch with a single result to report.
 */
#include "app/controller/AppState.h"
#include "core/engine/StatusLineAttribution.h"

namespace brelt {

namespace {

// Adding an account answers with the new profile, while finishAccountOperation takes a plain Ok:
// the value is dropped and an error passes through unchanged.
Result<Ok, UsageStoreError> dropValue(const Result<AccountProfile, UsageStoreError>& result) {
  if (result) return Ok{};
  return result.error();
}

}  // namespace

void AppState::finishAccountOperation(const Result<Ok, UsageStoreError>& result, std::string_view ko,
                                      std::string_view en) {
  if (!result) {
    // The store keeps its state as its own failure handling left it; the views keep showing the
    // last published one.
    statusBannerMessage.set(text(language(), ko, en));
    return;
  }
  reloadWidgetIfNeeded(false);
  reloadPublishedState();
}

void AppState::addAccount(AIProvider provider, std::string alias) {
  finishAccountOperation(dropValue(store_->addAccount(provider, alias, currentDate())), "계정 추가 실패",
                         "Could not add the account");
}

void AppState::switchActiveAccount(AIProvider provider, std::string accountKey) {
  finishAccountOperation(store_->setActiveAccount(provider, accountKey, currentDate()), "계정 전환 실패",
                         "Could not switch accounts");
}

void AppState::renameAccount(std::string accountKey, std::string newAlias) {
  finishAccountOperation(store_->renameAccount(accountKey, newAlias, currentDate()), "계정 이름 변경 실패",
                         "Could not rename the account");
}

void AppState::deleteAccount(std::string accountKey) {
  finishAccountOperation(store_->deleteAccount(accountKey, currentDate()), "계정 삭제 실패",
                         "Could not delete the account");
}

void AppState::setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId) {
  // The key is read at the moment of the call, so the setting lands on whichever OpenAI profile is
  // active then.
  const std::string accountKey = store_->activeAccount(AIProvider::openai).accountKey;
  finishAccountOperation(store_->setSharedChatCodex(accountKey, confirmed, bucketId, currentDate()),
                         "공유 설정 변경 실패", "Could not change the sharing setting");
}

void AppState::bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey) {
  const Date now = currentDate();
  const BridgeInboxEnvelope& envelope = event.envelope;
  const AIProvider provider = providerOf(envelope.provider);
  // The first error ends the batch body. The event is removed only after its readings were
  // ingested, so a failed ingest never reaches the removal.
  auto result = store_->performBatch(now, true, [&]() -> Result<Ok, UsageStoreError> {
    // An envelope with neither fingerprint has no identity to record; its readings still go to the
    // chosen account.
    if (envelope.accountFingerprint || envelope.accountSyncFingerprint) {
      auto bound = store_->updateAccountIdentity(toAccountKey, envelope.accountFingerprint, envelope.planLabel,
                                                 envelope.accountSyncFingerprint, now);
      if (!bound) return bound.error();
    }
    // The readings are attributed to the account the caller picked, not to one worked out from the
    // envelope.
    const auto observations = StatusLineAttribution::envelopeObservations(envelope, toAccountKey);
    auto merged = store_->ingest(observations, now);
    if (!merged) return merged.error();
    auto removed = store_->removePendingUnlinkedEvent(event.id);
    if (!removed) return removed.error();
    return store_->setFailure(std::nullopt, provider, std::nullopt, now);
  });
  finishAccountOperation(result, "대기 이벤트 연결 실패", "Could not link the pending event");
}

void AppState::discardPendingEvent(const PendingUnlinkedEvent& event) {
  (void)store_->removePendingUnlinkedEvent(event.id);
  // Pending events are not part of the widgets' content.
  reloadPublishedState();
}

void AppState::deleteObservation(const UsageObservation& observation) {
  (void)store_->removeObservation(observation.id(), currentDate());
  // Unlike a discarded pending event, a removed reading can change what the widgets show.
  reloadWidgetIfNeeded(false);
  reloadPublishedState();
}

}  // namespace brelt
