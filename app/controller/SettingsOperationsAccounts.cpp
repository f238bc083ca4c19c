// The operations on account profiles, pending events and saved readings.

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "app/controller/SettingsOperations.h"
#include "base/Text.h"
#include "core/engine/StatusLineAttribution.h"
#include "core/store/UsageStore.h"

namespace brelt {

namespace {

// Drops the profile that a successful addAccount returns, so that its result fits
// finishAccountOperation like the others; an error passes through unchanged.
Result<Ok, UsageStoreError> dropValue(const Result<AccountProfile, UsageStoreError>& result) {
  if (result) return Ok{};
  return result.error();
}

}  // namespace

// Shared end of the account operations: success changes nothing here, and a failure shows the
// caller's text in the current language. The error value itself does not reach the banner.
void SettingsOperations::finishAccountOperation(const Result<Ok, UsageStoreError>& result, std::string_view ko,
                                                std::string_view en) {
  if (!result) {
    // The store keeps its state as its own failure handling left it, and announces it as it is.
    context_.setStatusBanner(text(language(), ko, en));
  }
}

void SettingsOperations::addAccount(AIProvider provider, std::string alias) {
  finishAccountOperation(dropValue(context_.store().accounts().addAccount(provider, alias, context_.currentDate())),
                         "계정 추가 실패", "Could not add the account");
}

void SettingsOperations::switchActiveAccount(AIProvider provider, std::string accountKey) {
  finishAccountOperation(context_.store().accounts().setActiveAccount(provider, accountKey, context_.currentDate()),
                         "계정 전환 실패", "Could not switch accounts");
}

void SettingsOperations::renameAccount(std::string accountKey, std::string newAlias) {
  finishAccountOperation(context_.store().accounts().renameAccount(accountKey, newAlias, context_.currentDate()),
                         "계정 이름 변경 실패", "Could not rename the account");
}

void SettingsOperations::deleteAccount(std::string accountKey) {
  finishAccountOperation(context_.store().accounts().deleteAccount(accountKey, context_.currentDate()),
                         "계정 삭제 실패", "Could not delete the account");
}

// The setting goes to the OpenAI account that is active at the moment of the call; the caller
// cannot name another one.
void SettingsOperations::setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId) {
  UsageStore& store = context_.store();
  // Copied into a string of its own, so the key does not depend on the store's profile while the
  // store is being changed.
  const std::string accountKey = store.accounts().activeAccount(AIProvider::openai).accountKey;
  finishAccountOperation(store.accounts().setSharedChatCodex(accountKey, confirmed, bucketId, context_.currentDate()),
                         "공유 설정 변경 실패", "Could not change the sharing setting");
}

// Links a waiting event to an account in one store batch: identity first, then the readings, then
// the removal of the event. An account of another provider is refused before anything is written.
void SettingsOperations::bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey) {
  UsageStore& store = context_.store();
  const Date now = context_.currentDate();
  const BridgeInboxEnvelope& envelope = event.envelope;
  const AIProvider provider = providerOf(envelope.provider);
  // Only an account of the event's own provider may take its readings and its identity: the
  // provider's profiles, or the stand-by one its page shows before any exists.
  bool ownProvider = store.accounts().activeAccount(provider).accountKey == toAccountKey;
  // With profiles "a" and "b" and "a" active, "b" is accepted here, while a key found only under
  // another provider leaves ownProvider false.
  for (const auto& account : store.accounts().accounts(provider)) {
    ownProvider = ownProvider || account.accountKey == toAccountKey;
  }
  if (!ownProvider) {
    context_.setStatusBanner(text(language(), "대기 이벤트 연결 실패", "Could not link the pending event"));
    return;
  }
  // The first failing step returns its error and skips the rest. The event is removed only after
  // its readings were taken in, so a failed ingest does not lose it.
  auto result = store.performBatch(now, true, [&]() -> Result<Ok, UsageStoreError> {
    // One fingerprint is enough to update the identity. Without either, the account keeps its
    // identity and the envelope's plan label is not passed on.
    if (envelope.accountFingerprint || envelope.accountSyncFingerprint) {
      auto bound = store.accounts().updateAccountIdentity(toAccountKey, envelope.accountFingerprint, envelope.planLabel,
                                                          envelope.accountSyncFingerprint, now);
      if (!bound) return bound.error();
    }
    const auto observations = StatusLineAttribution::envelopeObservations(envelope, toAccountKey);
    auto merged = store.history().ingest(observations, now);
    if (!merged) return merged.error();
    auto removed = store.status().removePendingUnlinkedEvent(event.id);
    if (!removed) return removed.error();
    // Reached only when every earlier step succeeded; it passes no failure for the provider, and
    // its own result becomes the result of the batch.
    return store.status().setFailure(std::nullopt, provider, std::nullopt, now);
  });
  finishAccountOperation(result, "대기 이벤트 연결 실패", "Could not link the pending event");
}

void SettingsOperations::discardPendingEvent(const PendingUnlinkedEvent& event) {
  (void)context_.store().status().removePendingUnlinkedEvent(event.id);
}

void SettingsOperations::deleteObservation(const UsageObservation& observation) {
  (void)context_.store().history().removeObservation(observation.id(), context_.currentDate());
}

}  // namespace brelt
