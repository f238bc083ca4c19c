#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// One local account of a provider; every observation belongs to one through its `accountKey`.
/// JSON: the field names, optional ones only when present (the former fingerprints only when there
/// are some; older readers ignore both newer keys). Compared and hashed over all fields.
struct AccountProfile {
  std::string accountKey{};
  AIProvider provider = AIProvider::openai;
  std::string alias{};
  std::optional<std::string> externalFingerprint{};
  std::optional<std::string> planLabel{};
  bool sharedChatCodexConfirmed = false;
  std::optional<std::string> sharedCodexBucketId{};
  std::optional<std::string> syncFingerprint{};
  /// Absent (files written before the field existed) counts as false.
  std::optional<bool> hasCustomAlias{};
  /// Sync fingerprints the account carried before (under an earlier sync key), oldest first: other
  /// devices that still know it by one of them recognise it as the same account.
  std::vector<std::string> formerSyncFingerprints{};
  /// When the sync fingerprint was last set on some device (absent for older records).
  std::optional<Date> identifiedAt{};

  /// How many former sync fingerprints a profile keeps (the newest).
  static constexpr std::size_t kMaxFormerSyncFingerprints = 8;

  [[nodiscard]] const std::string& id() const { return accountKey; }

  /// Sets the sync fingerprint (and `identifiedAt`); a different one held before joins the former ones.
  void replaceSyncFingerprint(const std::string& fingerprint, std::optional<Date> at);
  /// The current sync fingerprint or one of the former ones equals `fingerprint` (never an empty one).
  [[nodiscard]] bool knowsSyncFingerprint(std::string_view fingerprint) const;

  /// "개인 계정": the alias of a default profile, always stored in Korean.
  [[nodiscard]] static std::string defaultAlias();
  /// "계정 " + n in Korean, "Account " + n in English.
  [[nodiscard]] static std::string numberedAlias(std::int64_t n, ResolvedAppLanguage language);
  /// "개인 계정", "Personal" or a numbered alias of a number of at least 1 in either language; exact,
  /// no trimming.
  [[nodiscard]] static bool isDefaultAlias(std::string_view alias);
  /// The name to show: a custom alias as stored; a default name translated into `language`.
  [[nodiscard]] std::string displayAlias(ResolvedAppLanguage language) const;

  static AccountProfile decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const AccountProfile& a, const AccountProfile& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::AccountProfile> {
  std::size_t operator()(const brelt::AccountProfile& v) const { return v.hashValue(); }
};
