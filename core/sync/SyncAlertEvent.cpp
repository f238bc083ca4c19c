/*
 * Turns window alerts and sync failures into events for other devices, and turns a received event
 * back into a notification. `from` and `syncFailure` derive the id from what happened and not from
 * which device saw it, so several devices arrive at one id for one occurrence. Events travel
 * through `encodeJson` and `decodeJson`; a receiver can ask `isActionable` whether one is still
 * timely and `notificationMessage` for its text. Fields the sender left out get fallbacks while
 * the text is made, and the event itself stays as received.
 */
#include "core/sync/SyncAlertEvent.h"

#include <algorithm>
#include <cmath>

#include "base/AccountHasher.h"
#include "base/Hasher.h"
#include "base/NumberFormat.h"

namespace brelt {

namespace {

// Serves both candidate types because they share these field names; the two `from` overloads
// differ in prefix and kind alone. `failureCode` stays empty.
template <class Candidate>
SyncAlertEvent fromCandidate(const Candidate& c, std::string_view prefix, SyncAlertKind kind,
                             std::optional<std::string> accountSyncFingerprint, std::string sourceDeviceID,
                             Date createdAt) {
  SyncAlertEvent e;
  // Neither the device nor the creation time goes into the id. The prefix keeps an under-use and
  // an over-use alert for the same cycle key apart, since their digests are equal.
  e.id = std::string(prefix) + AccountHasher::contentDigest(c.cycleKey).substr(0, 16);
  e.kind = kind;
  e.provider = c.provider;
  e.accountKey = c.accountKey;
  e.accountSyncFingerprint = std::move(accountSyncFingerprint);
  e.cycleKey = c.cycleKey;
  e.bucketId = c.bucketId;
  e.windowKey = c.windowKey;
  e.windowDurationMinutes = c.windowDurationMinutes;
  e.remainingPercent = c.remainingPercent;
  e.usedPercent = c.usedPercent;
  e.resetsAt = c.resetsAt;
  e.createdAt = createdAt;
  e.sourceDeviceID = std::move(sourceDeviceID);
  return e;
}

/// Fills the fields a received event may lack the same way for both window alerts.
template <class Candidate>
Candidate candidateOf(const SyncAlertEvent& e, Date now) {
  // The percentages are left to the caller, as each alert fills a missing one differently. With no
  // reset time the window counts as resetting at `now`.
  Candidate c;
  c.cycleKey = e.cycleKey.value_or(e.id);
  c.provider = e.provider;
  c.accountKey = e.accountKey.value_or("");
  c.bucketId = e.bucketId.value_or("");
  c.windowKey = e.windowKey.value_or("five_hour");
  c.windowDurationMinutes = e.windowDurationMinutes;
  c.resetsAt = e.resetsAt.value_or(now);
  return c;
}

}  // namespace

SyncAlertEvent SyncAlertEvent::from(const UnderuseAlertCandidate& underuse,
                                    std::optional<std::string> accountSyncFingerprint, std::string sourceDeviceID,
                                    Date createdAt) {
  return fromCandidate(underuse, "underuse-", SyncAlertKind::underuseImminent, std::move(accountSyncFingerprint),
                       std::move(sourceDeviceID), createdAt);
}

SyncAlertEvent SyncAlertEvent::from(const OveruseAlertCandidate& overuse,
                                    std::optional<std::string> accountSyncFingerprint, std::string sourceDeviceID,
                                    Date createdAt) {
  return fromCandidate(overuse, "overuse-", SyncAlertKind::overuseEarly, std::move(accountSyncFingerprint),
                       std::move(sourceDeviceID), createdAt);
}

SyncAlertEvent SyncAlertEvent::syncFailure(AIProvider provider, std::string code, std::string sourceDeviceID,
                                           Date createdAt) {
  // The five-minute slot of the creation time, truncated toward zero. A time whose slot does not
  // fit (never a real clock time) counts as slot 0 rather than overflowing.
  const double slot = std::trunc(createdAt.secondsSince1970 / 300.0);
  // Creation times from 900 up to but not including 1200 give slot 3, so a failure repeated in
  // that span keeps its id; at 1200 the slot is 4 and the id changes.
  const std::int64_t bucket = exactInt64(slot).value_or(0);
  const std::string digestText = code + "::" + formatInteger(bucket);
  SyncAlertEvent e;
  // The provider stands in the id as plain text, so the same code from two providers in one slot
  // makes two ids.
  e.id = "failure-" + std::string(rawValue(provider)) + "-" + AccountHasher::contentDigest(digestText).substr(0, 12);
  e.kind = SyncAlertKind::syncFailure;
  e.provider = provider;
  e.failureCode = std::move(code);
  e.createdAt = createdAt;
  e.sourceDeviceID = std::move(sourceDeviceID);
  return e;
}

RefreshNotificationText::Message SyncAlertEvent::notificationMessage(Date now, ResolvedAppLanguage language) const {
  switch (kind) {
    case SyncAlertKind::underuseImminent: {
      auto c = candidateOf<UnderuseAlertCandidate>(*this, now);
      c.remainingPercent = remainingPercent.value_or(0);
      // With just 40 percent remaining known, 60 is shown as used. The floor of 0 covers a
      // remaining value above 100.
      c.usedPercent = usedPercent ? *usedPercent : remainingPercent ? std::max(0.0, 100.0 - *remainingPercent) : 100.0;
      return RefreshNotificationText::underuseAlertMessage(c, now, language);
    }
    case SyncAlertKind::overuseEarly: {
      auto c = candidateOf<OveruseAlertCandidate>(*this, now);
      // With just 70 percent used known, 30 is shown as remaining; with neither known, the window
      // counts as untouched.
      c.remainingPercent = remainingPercent ? *remainingPercent
                           : usedPercent    ? std::max(0.0, 100.0 - *usedPercent)
                                            : 100.0;
      c.usedPercent = usedPercent.value_or(0);
      return RefreshNotificationText::overuseAlertMessage(c, now, language);
    }
    case SyncAlertKind::syncFailure:
      return RefreshNotificationText::syncFailureMessage(provider, failureCode.value_or("unknown"), language);
  }
  return {};
}

bool SyncAlertEvent::isActionable(Date at, double maxAge) const {
  // An event exactly `maxAge` old still passes. One created after `at`, as by a device whose clock
  // runs ahead, has a negative age and passes too.
  if (at.timeIntervalSince(createdAt) > maxAge) return false;
  // Without a reset time, age alone decides. A window that resets exactly at `at` counts as over.
  return !resetsAt || *resetsAt > at;
}

SyncAlertEvent SyncAlertEvent::decodeJson(const json::ObjectReader& r) {
  SyncAlertEvent e;
  e.id = r.required<std::string>("id");
  e.kind = r.required<SyncAlertKind>("kind");
  e.provider = r.required<AIProvider>("provider");
  e.accountKey = r.optional<std::string>("accountKey");
  e.accountSyncFingerprint = r.optional<std::string>("accountSyncFingerprint");
  e.cycleKey = r.optional<std::string>("cycleKey");
  e.bucketId = r.optional<std::string>("bucketId");
  e.windowKey = r.optional<std::string>("windowKey");
  e.windowDurationMinutes = r.optional<std::int64_t>("windowDurationMinutes");
  e.remainingPercent = r.optional<double>("remainingPercent");
  e.usedPercent = r.optional<double>("usedPercent");
  e.resetsAt = r.optional<Date>("resetsAt");
  e.failureCode = r.optional<std::string>("failureCode");
  e.createdAt = r.required<Date>("createdAt");
  e.sourceDeviceID = r.required<std::string>("sourceDeviceID");
  return e;
}

// The names have to match those in `decodeJson`, or a field written here is lost on the receiving
// device.
void SyncAlertEvent::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("kind", kind);
  w.required("provider", provider);
  w.optional("accountKey", accountKey);
  w.optional("accountSyncFingerprint", accountSyncFingerprint);
  w.optional("cycleKey", cycleKey);
  w.optional("bucketId", bucketId);
  w.optional("windowKey", windowKey);
  w.optional("windowDurationMinutes", windowDurationMinutes);
  w.optional("remainingPercent", remainingPercent);
  w.optional("usedPercent", usedPercent);
  w.optional("resetsAt", resetsAt);
  w.optional("failureCode", failureCode);
  w.required("createdAt", createdAt);
  w.required("sourceDeviceID", sourceDeviceID);
}

// Covers a part of the fields that equality compares, which is enough: equal events hash alike,
// and events that differ elsewhere merely collide. An absent key and an empty one also hash alike,
// though they are not equal.
std::size_t SyncAlertEvent::hashValue() const {
  Hasher h;
  h.text(id);
  h.integer(static_cast<std::int64_t>(kind));
  h.integer(static_cast<std::int64_t>(provider));
  h.text(accountKey.value_or(""));
  h.text(cycleKey.value_or(""));
  h.date(createdAt);
  h.text(sourceDeviceID);
  return h.finalize();
}

}  // namespace brelt
