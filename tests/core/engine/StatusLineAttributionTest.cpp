/*
 * Checks how a status line envelope is matched to an account, and what is made of it afterwards: a
 * pending event when no account claims it, or one observation per item under a given account key.
 * The matching goes from the strongest identity to the weakest: fingerprint, sync fingerprint,
 * account key, then cautious guesses from the active or only account. Where a guess could credit
 * usage to the wrong account, the expected result is no account.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "core/engine/StatusLineAttribution.h"

namespace brelt {
namespace status_line_attribution_test {
namespace {

// Round brackets matter: with braces, std::string would take 64 and 'a' as a list of two
// characters. The table tells a legacy fingerprint from a keyed one by the "hmac-v1:" prefix, and
// the two use different letters so that they cannot match by plain comparison.
const std::string kLegacy(64, 'a');
const std::string kKeyed = "hmac-v1:" + std::string(64, 'b');

// Makes a Google profile even for the cases with Claude envelopes. Those still resolve, so the
// resolver does not compare providers and depends on being given the right accounts.
AccountProfile account(const std::string& key, std::optional<std::string> fingerprint,
                       std::optional<std::string> sync = std::nullopt) {
  AccountProfile a;
  a.accountKey = key;
  a.provider = AIProvider::google;
  a.alias = "개인 계정";
  a.externalFingerprint = std::move(fingerprint);
  a.syncFingerprint = std::move(sync);
  return a;
}

// Leaves the items empty, since matching uses only the identity fields; the observation test adds
// its own.
BridgeInboxEnvelope envelope(BridgeProvider provider, std::optional<std::string> fingerprint,
                             std::optional<std::string> sync = std::nullopt,
                             std::optional<std::string> accountKey = std::nullopt) {
  BridgeInboxEnvelope e;
  e.eventId = "E";
  e.provider = provider;
  e.observedAt = Date(1'767'000'000);
  e.accountFingerprint = std::move(fingerprint);
  e.accountSyncFingerprint = std::move(sync);
  e.accountKey = std::move(accountKey);
  return e;
}

TEST(StatusLineAttributionTest, ResolvesTheAccount) {
  const auto claude = BridgeProvider::claude;
  const auto agy = BridgeProvider::antigravity;
  const auto A = account("A", "f1", "s1");
  const auto B = account("B", "f2", "s2");
  // Has no fingerprint, so it may adopt an envelope's unknown one, but only while it is the active
  // account.
  const auto bare = account("N", std::nullopt);
  const auto legacy = account("L", kLegacy);
  struct Case {
    const char* name;
    BridgeInboxEnvelope envelope;
    std::vector<AccountProfile> accounts;
    std::optional<AccountProfile> active;
    std::optional<std::string> expected;  // account key, or none
  };
  // Numbers follow the order in which identities are tried. An unknown "f9" does not block sync
  // fingerprint "s2", which still finds B. Key "B" with "f9" ends with no account, because B holds
  // "f2"; the search stops there, although the active account without a fingerprint would
  // otherwise qualify under step 4. Key "Z" matches nobody and falls through to the single account
  // A. A single legacy account accepts a keyed fingerprint, which it cannot be compared with, but
  // not a different unkeyed one. Without any identity, being active is not enough when there are
  // two accounts.
  const Case cases[] = {
      // 1. fingerprint
      {"fingerprint names B while A is active", envelope(claude, "f2"), {A, B}, A, "B"},
      {"the first of two with the fingerprint", envelope(claude, "f2"), {account("X", "f2"), B}, A, "X"},
      // 2. sync fingerprint
      {"sync fingerprint names B", envelope(claude, std::nullopt, "s2"), {A, B}, A, "B"},
      {"unknown fingerprint, sync fingerprint names B", envelope(claude, "f9", "s2"), {A, B}, A, "B"},
      // 3. account key, Antigravity only
      {"Antigravity key names B among several", envelope(agy, std::nullopt, std::nullopt, "B"), {A, B, bare}, A, "B"},
      {"Antigravity key, unknown fingerprint, B holds another",
       envelope(agy, "f9", std::nullopt, "B"),
       {A, B, bare},
       bare,
       std::nullopt},
      {"Antigravity key, fingerprint, B has none", envelope(agy, "f9", std::nullopt, "N"), {A, bare}, A, "N"},
      {"Claude envelope: the key is ignored",
       envelope(claude, std::nullopt, std::nullopt, "B"),
       {A, B},
       A,
       std::nullopt},
      {"Antigravity key naming no account falls through", envelope(agy, std::nullopt, std::nullopt, "Z"), {A}, A, "A"},
      // 4. unknown fingerprint
      {"unknown fingerprint, two accounts with fingerprints", envelope(claude, "f3"), {A, B}, A, std::nullopt},
      {"one account without fingerprint: its first sighting", envelope(claude, "f1"), {bare}, bare, "N"},
      {"active account without fingerprint among two", envelope(claude, "f3"), {A, bare}, bare, "N"},
      {"single legacy account, keyed fingerprint", envelope(claude, kKeyed), {legacy}, legacy, "L"},
      {"single legacy account, unkeyed fingerprint",
       envelope(claude, std::string(64, 'c')),
       {legacy},
       legacy,
       std::nullopt},
      {"legacy account among two", envelope(claude, kKeyed), {legacy, A}, legacy, std::nullopt},
      {"no active account", envelope(claude, "f3"), {bare}, std::nullopt, std::nullopt},
      // 5. no identity
      {"no identity, one account", envelope(claude, std::nullopt), {A}, A, "A"},
      {"no identity, two accounts", envelope(claude, std::nullopt), {A, B}, A, std::nullopt},
      {"no accounts at all", envelope(claude, std::nullopt), {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = StatusLineAttribution::resolveEnvelopeAccount(c.envelope, c.accounts, c.active);
    // Asserts so that a case with the wrong outcome ends the test before the value is read; a
    // wrong key below only records a failure and the loop goes on.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->accountKey, *c.expected);
    }
  }
}

TEST(StatusLineAttributionTest, AnEnvelopeNobodyClaimsIsKeptAsPending) {
  const auto e = envelope(BridgeProvider::claude, "f3");
  const std::vector<AccountProfile> accounts{account("A", "f1"), account("B", "f2")};
  // Establishes the starting point: A is active, but both accounts hold other fingerprints, so
  // neither may take "f3".
  ASSERT_FALSE(StatusLineAttribution::resolveEnvelopeAccount(e, accounts, accounts[0]));
  const auto pending = StatusLineAttribution::pendingEvent(e);
  EXPECT_TRUE(isUUIDString(pending.id));
  // The id is made afresh on each call, not derived from the envelope, so keeping one envelope
  // twice gives two distinct pending events.
  EXPECT_NE(StatusLineAttribution::pendingEvent(e).id, pending.id);
  EXPECT_EQ(pending.envelope, e);
  // Taken from the envelope rather than the clock, which keeps the value predictable.
  EXPECT_EQ(pending.receivedAt, e.observedAt);
  // The stored reason is Korean; displayReason supplies the English wording when it is shown.
  EXPECT_EQ(pending.reason, "일치하는 구독 계정을 확인할 수 없어 연결 대기로 보관했습니다.");
  EXPECT_EQ(pending.displayReason(ResolvedAppLanguage::en),
            "Kept as pending: no matching subscription account was found.");
}

TEST(StatusLineAttributionTest, MakesOneObservationPerItem) {
  auto e = envelope(BridgeProvider::antigravity, "f1");
  BridgeObservationItem full;
  full.bucketId = "gemini-5h";
  full.bucketLabel = "Gemini";
  full.windowKey = "five_hour";
  full.windowDurationMinutes = 300;
  full.remaining = BridgeRemainingValue{BridgeRemainingKind::amount, 12.5, "credits"};
  full.providerStatus = "ok";
  full.resetsAt = Date(1'767'003'600);
  full.resetBasis = BridgeResetBasis::relative;
  // Sets only the bucket and window keys, to show that absent optional fields stay absent instead
  // of being filled with defaults.
  BridgeObservationItem bare;
  bare.bucketId = "3p-weekly";
  bare.windowKey = "seven_day";
  // Shares its bucket and window with the item above, so a count of three also shows that
  // duplicates are not merged at this stage.
  BridgeObservationItem outOfRange = bare;
  outOfRange.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, 250, std::nullopt};
  e.items = {full, bare, outOfRange};

  const auto made = StatusLineAttribution::envelopeObservations(e, "google-local-1");
  // The results keep the order of the items, which the index checks below rely on.
  ASSERT_EQ(made.size(), 3u);
  for (const auto& o : made) {
    EXPECT_EQ(o.provider, AIProvider::google);
    EXPECT_EQ(o.scope, UsageScope::code);
    // With no source argument, the source follows from the envelope's provider.
    EXPECT_EQ(o.source, ObservationSource::antigravityStatusLine);
    EXPECT_EQ(o.observedAt, e.observedAt);
    EXPECT_EQ(o.accountKey, "google-local-1");
    EXPECT_EQ(o.schemaVersion, 1);
    EXPECT_FALSE(o.previousNumericObservation);
  }
  EXPECT_EQ(made[0].bucketId, "gemini-5h");
  EXPECT_EQ(made[0].bucketLabel, "Gemini");
  EXPECT_EQ(made[0].windowKey, "five_hour");
  EXPECT_EQ(made[0].windowDurationMinutes, 300);
  EXPECT_EQ(made[0].remaining, (RemainingValue{RemainingKind::amount, 12.5, "credits"}));
  EXPECT_EQ(made[0].providerStatus, "ok");
  // Already an absolute time, an hour after observedAt; it is copied unchanged even though the
  // basis is relative.
  EXPECT_EQ(made[0].resetsAt, full.resetsAt);
  EXPECT_EQ(made[0].resetBasis, ResetBasis::relative);
  EXPECT_EQ(made[1].bucketId, "3p-weekly");
  EXPECT_FALSE(made[1].remaining);
  EXPECT_FALSE(made[1].resetBasis);
  EXPECT_FALSE(made[1].resetsAt);
  // Not validated here: the merge refuses it.
  EXPECT_EQ(made[2].remaining, (RemainingValue{RemainingKind::percent, 250, std::nullopt}));

  auto claude = envelope(BridgeProvider::claude, std::nullopt);
  claude.items = {bare};
  // An explicit third argument replaces the source implied by the provider. Claude observations
  // get the shared scope, where Antigravity ones get code.
  const auto fromCommand =
      StatusLineAttribution::envelopeObservations(claude, "anthropic-local-1", ObservationSource::claudeUsageCommand);
  ASSERT_EQ(fromCommand.size(), 1u);
  EXPECT_EQ(fromCommand[0].provider, AIProvider::anthropic);
  EXPECT_EQ(fromCommand[0].scope, UsageScope::shared);
  EXPECT_EQ(fromCommand[0].source, ObservationSource::claudeUsageCommand);
  // The same envelope without the argument goes back to the status line source.
  EXPECT_EQ(StatusLineAttribution::envelopeObservations(claude, "x")[0].source,
            ObservationSource::claudeCodeStatusLine);

  // An envelope without items is valid and gives an empty list, not an error.
  claude.items.clear();
  EXPECT_TRUE(StatusLineAttribution::envelopeObservations(claude, "x").empty());
}

}  // namespace
}  // namespace status_line_attribution_test
}  // namespace brelt
