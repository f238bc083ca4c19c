/*
 * Implements the local account record: its display name, its sync fingerprints, its JSON form, and
 * equality with a matching hash. Default names are recognised by their text in either language and
 * translated only when shown, so the stored alias stays as it is. The current sync fingerprint and
 * a bounded list of earlier ones work together: replacing moves the old one into the list, and
 * lookup searches both. A new field has to be carried through decoding, encoding, comparison and
 * hashing alike.
 */
#include "snapshot/AccountProfile.h"

#include <algorithm>

#include "base/Hasher.h"
#include "base/IntegerText.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {

namespace {

constexpr std::string_view kKoreanDefault = "개인 계정";
constexpr std::string_view kEnglishDefault = "Personal";

/// The n of "계정 n" or "Account n" (n ≥ 1, optional sign, within int64), else absent.
std::optional<std::int64_t> numberedAliasNumber(std::string_view alias) {
  // Both prefixes end in a space, so "Account 3" gives 3 while "Account3" is no numbered alias.
  // "Account 0" parses but fails the lower bound.
  for (std::string_view prefix : {std::string_view("계정 "), std::string_view("Account ")}) {
    if (!startsWith(alias, prefix)) continue;
    auto n = parseDecimalInt64(alias.substr(prefix.size()));
    if (n && *n >= 1) return n;
  }
  return std::nullopt;
}

}  // namespace

std::string AccountProfile::defaultAlias() { return std::string(kKoreanDefault); }

std::string AccountProfile::numberedAlias(std::int64_t n, ResolvedAppLanguage language) {
  return text(language, "계정 ", "Account ") + formatInteger(n);
}

// Texts compare by canonical equivalence, as everywhere else: the alias is composed (NFC) once, and
// the fixed names are already composed.
bool AccountProfile::isDefaultAlias(std::string_view alias) {
  const std::string composed = nfc(alias);
  return composed == kKoreanDefault || composed == kEnglishDefault || numberedAliasNumber(composed).has_value();
}

std::string AccountProfile::displayAlias(ResolvedAppLanguage language) const {
  // The flag outranks the text: an account the person named "Personal" keeps that name in Korean
  // too.
  if (hasCustomAlias.value_or(false)) return alias;
  const std::string composed = nfc(alias);
  if (composed == kKoreanDefault || composed == kEnglishDefault) return text(language, kKoreanDefault, kEnglishDefault);
  // Translates the words around the number: a stored "계정 2" is shown as "Account 2" in English.
  if (auto n = numberedAliasNumber(composed)) return numberedAlias(*n, language);
  // A name that matches no default is shown as stored, not in its composed form, even without the
  // flag.
  return alias;
}

// Must not be called with a reference to an element of formerSyncFingerprints, because that list
// changes before the argument is last read.
void AccountProfile::replaceSyncFingerprint(const std::string& fingerprint, std::optional<Date> at) {
  // A first fingerprint, an empty previous one or an unchanged one adds nothing to the former
  // list.
  if (syncFingerprint && !syncFingerprint->empty() && *syncFingerprint != fingerprint) {
    // Removing it before appending prevents duplicates and makes it the newest entry.
    std::erase(formerSyncFingerprints, *syncFingerprint);
    formerSyncFingerprints.push_back(*syncFingerprint);
  }
  // The current fingerprint never stays among the former ones. With B current and [A] former,
  // setting A gives A current and [B] former.
  std::erase(formerSyncFingerprints, fingerprint);
  // Drops from the front, where the oldest are. A range is erased because a decoded list may
  // exceed the limit by more than one.
  if (formerSyncFingerprints.size() > kMaxFormerSyncFingerprints) {
    formerSyncFingerprints.erase(
        formerSyncFingerprints.begin(),
        formerSyncFingerprints.end() - static_cast<std::ptrdiff_t>(kMaxFormerSyncFingerprints));
  }
  syncFingerprint = fingerprint;
  // Without a date, the earlier identifiedAt stays even though the fingerprint may have changed.
  if (at) identifiedAt = at->wholeSeconds();
}

bool AccountProfile::knowsSyncFingerprint(std::string_view fingerprint) const {
  // Needed because a stored fingerprint may itself be empty and would otherwise match.
  if (fingerprint.empty()) return false;
  if (syncFingerprint && *syncFingerprint == fingerprint) return true;
  return std::find(formerSyncFingerprints.begin(), formerSyncFingerprints.end(), fingerprint) !=
         formerSyncFingerprints.end();
}

AccountProfile AccountProfile::decodeJson(const json::ObjectReader& r) {
  // The values are matched to the fields by position, so their order must follow the declaration
  // in the struct. The two fields declared last are set separately below.
  AccountProfile p{r.required<std::string>("accountKey"),
                   r.required<AIProvider>("provider"),
                   r.required<std::string>("alias"),
                   r.optional<std::string>("externalFingerprint"),
                   r.optional<std::string>("planLabel"),
                   r.required<bool>("sharedChatCodexConfirmed"),
                   r.optional<std::string>("sharedCodexBucketId"),
                   r.optional<std::string>("syncFingerprint"),
                   r.optional<bool>("hasCustomAlias")};
  p.formerSyncFingerprints =
      r.optional<std::vector<std::string>>("formerSyncFingerprints").value_or(std::vector<std::string>{});
  p.identifiedAt = r.optional<Date>("identifiedAt");
  return p;
}

void AccountProfile::encodeJson(json::ObjectWriter& w) const {
  w.required("accountKey", accountKey);
  w.required("provider", provider);
  w.required("alias", alias);
  w.optional("externalFingerprint", externalFingerprint);
  w.optional("planLabel", planLabel);
  w.required("sharedChatCodexConfirmed", sharedChatCodexConfirmed);
  w.optional("sharedCodexBucketId", sharedCodexBucketId);
  w.optional("syncFingerprint", syncFingerprint);
  w.optional("hasCustomAlias", hasCustomAlias);
  // Left out when empty; decoding turns the missing key back into an empty list.
  if (!formerSyncFingerprints.empty()) w.required("formerSyncFingerprints", formerSyncFingerprints);
  w.optional("identifiedAt", identifiedAt);
}

// Texts that differ only in Unicode composition count as equal, except the former fingerprints,
// which are compared byte for byte.
bool operator==(const AccountProfile& a, const AccountProfile& b) {
  return canonicallyEqual(a.accountKey, b.accountKey) && a.provider == b.provider &&
         canonicallyEqual(a.alias, b.alias) && canonicallyEqualOptional(a.externalFingerprint, b.externalFingerprint) &&
         canonicallyEqualOptional(a.planLabel, b.planLabel) &&
         a.sharedChatCodexConfirmed == b.sharedChatCodexConfirmed &&
         canonicallyEqualOptional(a.sharedCodexBucketId, b.sharedCodexBucketId) &&
         canonicallyEqualOptional(a.syncFingerprint, b.syncFingerprint) && a.hasCustomAlias == b.hasCustomAlias &&
         a.formerSyncFingerprints == b.formerSyncFingerprints && a.identifiedAt == b.identifiedAt;
}

// Equal profiles must give equal hashes, so nothing may be hashed here that operator== ignores or
// treats more loosely.
std::size_t AccountProfile::hashValue() const {
  Hasher h;
  auto text = [&](const std::string& s) { h.text(s); };
  h.text(accountKey);
  h.text(rawValue(provider));
  h.text(alias);
  h.optional(externalFingerprint, text);
  h.optional(planLabel, text);
  h.combine(sharedChatCodexConfirmed ? 1 : 0);
  h.optional(sharedCodexBucketId, text);
  h.optional(syncFingerprint, text);
  h.optional(hasCustomAlias, [&](bool b) { h.combine(b ? 1 : 0); });
  for (const auto& former : formerSyncFingerprints) h.text(former);
  h.optional(identifiedAt, [&](Date d) { h.number(d.secondsSince1970); });
  return h.finalize();
}

}  // namespace brelt
