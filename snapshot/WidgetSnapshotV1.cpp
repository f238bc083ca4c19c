/*
 * Builds, compares, hashes and serialises the snapshot that the widgets display. Settings are kept
 * as stored identifiers and resolved by the typed getters at each call, so a decoded identifier
 * that is not recognised still goes back out unchanged when encoded. The file-local helpers
 * assemble the two built-in snapshots, placeholder() and previewSample(), both starting from
 * emptySnapshot(). A new field has to be added to decodeJson(), encodeJsonWithoutProviders(),
 * operator== and hashValue() together, and to hasSameWidgetContent() if it changes what is shown.
 */
#include "snapshot/WidgetSnapshotV1.h"

#include <algorithm>
#include <unordered_set>

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {

namespace {

std::string personalAlias(ResolvedAppLanguage language) { return text(language, "개인 계정", "Personal"); }

// Values are given by position and must follow the field order of DisplayRowSnapshot. The empty
// braces are the windows, which is why hasAnyObservationData() is false for a placeholder.
DisplayRowSnapshot placeholderRow(AIProvider provider, std::string id, UsageScope scope, std::string title,
                                  std::string bucketId) {
  return {std::move(id), provider,     scope,       std::move(title), std::move(bucketId), {},
          std::nullopt,  std::nullopt, std::nullopt};
}

// The first absent value is the place where previewSample() puts a plan name such as "Plus".
ProviderSnapshotSection placeholderSection(AIProvider provider, std::string accountKey, ResolvedAppLanguage language,
                                           DisplayRowSnapshot row) {
  return {provider, std::move(accountKey), personalAlias(language), std::nullopt, std::nullopt, {std::move(row)}};
}

// Chooses the key, label and length of a sample window together, so the three cannot disagree.
enum class SampleWindow { fiveHour, weekly };

// `percent` is the share remaining, not used, and `resetsIn` counts seconds from `now`. With 74
// and 9000 the window shows 74 % left, read a minute ago and resetting in two and a half hours.
DisplayWindowSnapshot sampleWindow(SampleWindow kind, double percent, Date now, double resetsIn,
                                   ObservationSource source, ResolvedAppLanguage language) {
  const bool fiveHour = kind == SampleWindow::fiveHour;
  DisplayWindowSnapshot window;
  window.windowKey = fiveHour ? "five_hour" : "seven_day";
  window.windowLabel = fiveHour ? text(language, "5시간", "5h") : text(language, "주간", "Weekly");
  // Five hours are 5 * 60 = 300 minutes, a week is 7 * 24 * 60 = 10080.
  window.windowDurationMinutes = fiveHour ? 300 : 10080;
  window.remaining = RemainingValue{RemainingKind::percent, percent, std::string("%")};
  window.source = source;
  window.observedAt = now.addingTimeInterval(-60);
  window.resetsAt = now.addingTimeInterval(resetsIn);
  window.resetBasis = ResetBasis::absolute;
  return window;
}

// Sets the row's own time to 60 seconds before `now`, the same moment sampleWindow() gives as
// observedAt; both need the same `now` to agree. Values go by position here too.
DisplayRowSnapshot sampleRow(AIProvider provider, std::string id, UsageScope scope, std::string title,
                             std::string bucketId, std::vector<DisplayWindowSnapshot> windows, Date now) {
  return {std::move(id),
          provider,
          scope,
          std::move(title),
          std::move(bucketId),
          std::move(windows),
          now.addingTimeInterval(-60),
          std::nullopt,
          std::nullopt};
}

// Leaves the other five settings absent, so their getters give the defaults.
WidgetSnapshotV1 emptySnapshot(Date now, ResolvedAppLanguage language) {
  WidgetSnapshotV1 snapshot;
  snapshot.generatedAt = now;
  snapshot.appLanguageID = std::string(rawValue(language));
  return snapshot;
}

}  // namespace

UsageRefreshInterval WidgetSnapshotV1::refreshInterval() const {
  return usageRefreshIntervalFromSavedMinutes(refreshIntervalMinutes);
}

ProviderColorStyle WidgetSnapshotV1::providerColorStyle() const {
  return providerColorStyleFromSavedValue(providerColorStyleID);
}

MenuBarAntigravityGroups WidgetSnapshotV1::antigravityDisplayGroups() const {
  return menuBarAntigravityGroupsFromSavedValue(antigravityDisplayGroupsID);
}

UsageValueBasis WidgetSnapshotV1::usageValueBasis() const { return usageValueBasisFromSavedValue(usageValueBasisID); }

AppAppearance WidgetSnapshotV1::appAppearance() const { return appAppearanceFromSavedValue(appAppearanceID); }

ResolvedAppLanguage WidgetSnapshotV1::language() const {
  // The identifier must be known to be present before it is dereferenced below; an unrecognised
  // one then falls back to the same default.
  if (!appLanguageID) return ResolvedAppLanguage::ko;
  return fromRawValue<ResolvedAppLanguage>(*appLanguageID).value_or(ResolvedAppLanguage::ko);
}

// Stops at the first row that has a window. A snapshot without sections, or with rows but no
// windows, gives false.
bool WidgetSnapshotV1::hasAnyObservationData() const {
  for (const auto& section : providers) {
    for (const auto& row : section.rows) {
      if (!row.windows.empty()) return true;
    }
  }
  return false;
}

// Settings compared through their getters match when they resolve alike: an absent appLanguageID
// equals a stored "ko". The interval and colour style are compared as stored, so an absent
// interval differs from a stored one even where refreshInterval() gives the same result for both.
bool WidgetSnapshotV1::hasSameWidgetContent(const WidgetSnapshotV1& as) const {
  return schemaVersion == as.schemaVersion && refreshIntervalMinutes == as.refreshIntervalMinutes &&
         providerColorStyleID == as.providerColorStyleID &&
         antigravityDisplayGroups() == as.antigravityDisplayGroups() && usageValueBasis() == as.usageValueBasis() &&
         appAppearance() == as.appAppearance() && language() == as.language() && providers == as.providers;
}

std::vector<Date> WidgetSnapshotV1::upcomingResetDates(Date after, std::size_t limit,
                                                       std::optional<double> within) const {
  // A flag and a plain date rather than an optional date, which g++ 12 takes for maybe unset.
  const bool bounded = within.has_value();
  // Without a bound this value is a mere filler; the loop tests `bounded` before it looks at it.
  const Date horizon = bounded ? after.addingTimeInterval(*within) : after;
  std::vector<Date> kept;
  std::unordered_set<std::int64_t> seen;
  for (const auto& section : providers) {
    for (const auto& row : section.rows) {
      for (const auto& window : row.windows) {
        if (!window.resetsAt) continue;
        const Date reset = *window.resetsAt;
        // Strictly later: a reset at `after` itself is left out, while one exactly on the horizon
        // is kept.
        if (!(reset > after)) continue;
        if (bounded && !(reset <= horizon)) continue;
        // A time with no whole-second key (not finite, or beyond the range of int64) cannot be
        // de-duplicated and is no moment a timeline can use: it is left out.
        const auto key = roundedToInt64(reset.secondsSince1970);
        // The key is tested first because it may be absent. insert() reports false in `second`
        // when the key was already there, so the earlier date stays.
        if (!key || !seen.insert(*key).second) continue;
        kept.push_back(reset);
      }
    }
  }
  // Sorting has to come before the cut: the dates were collected in section order, and cutting
  // first could drop the earliest. A limit of 0 gives an empty list.
  std::sort(kept.begin(), kept.end());
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

// Only titles and the account alias follow the language; the row, bucket and account identifiers
// are the same in both.
WidgetSnapshotV1 WidgetSnapshotV1::placeholder(Date now, ResolvedAppLanguage language) {
  WidgetSnapshotV1 snapshot = emptySnapshot(now, language);
  snapshot.providers = {
      placeholderSection(AIProvider::openai, "openai-local-1", language,
                         placeholderRow(AIProvider::openai, "openai-codex", UsageScope::code, "Codex", "codex")),
      placeholderSection(
          AIProvider::anthropic, "anthropic-local-1", language,
          placeholderRow(AIProvider::anthropic, "anthropic-shared", UsageScope::shared,
                         text(language, "Claude 채팅 + Claude Code 공유", "Claude chat + Claude Code shared"),
                         "plan-all-models")),
      placeholderSection(
          AIProvider::google, "google-local-1", language,
          placeholderRow(AIProvider::google, "google-antigravity-code", UsageScope::code,
                         text(language, "Antigravity 코딩", "Antigravity coding"), "antigravity-default")),
  };
  return snapshot;
}

// Percentages and reset offsets are fixed, and every time is relative to `now`, so equal arguments
// give equal snapshots. Offsets are seconds: 5400 is an hour and a half, 10800 three hours, 345600
// four days and 432000 five days.
WidgetSnapshotV1 WidgetSnapshotV1::previewSample(Date now, ResolvedAppLanguage language) {
  using enum SampleWindow;
  const auto codex = ObservationSource::codexAppServer;
  const auto claude = ObservationSource::claudeUsageCommand;
  const auto antigravity = ObservationSource::antigravityUsageCommand;

  WidgetSnapshotV1 snapshot = emptySnapshot(now, language);
  const std::string alias = personalAlias(language);
  // The first two providers hold both windows in one row, whereas the third has a row for each
  // window, so a preview covers both layouts.
  snapshot.providers = {
      {AIProvider::openai,
       "openai-preview",
       alias,
       std::string("Plus"),
       std::nullopt,
       {sampleRow(AIProvider::openai, "openai-codex", UsageScope::shared,
                  text(language, "ChatGPT + Codex 공유", "ChatGPT + Codex shared"), "codex",
                  {sampleWindow(fiveHour, 74, now, 9000, codex, language),
                   sampleWindow(weekly, 62, now, 345600, codex, language)},
                  now)}},
      {AIProvider::anthropic,
       "anthropic-preview",
       alias,
       std::string("Pro"),
       std::nullopt,
       {sampleRow(AIProvider::anthropic, "anthropic-shared", UsageScope::shared,
                  text(language, "Claude 채팅 + Claude Code 공유", "Claude chat + Claude Code shared"),
                  "plan-all-models",
                  {sampleWindow(fiveHour, 68, now, 5400, claude, language),
                   sampleWindow(weekly, 81, now, 432000, claude, language)},
                  now)}},
      {AIProvider::google,
       "google-preview",
       alias,
       std::string("Google AI Pro"),
       std::nullopt,
       {sampleRow(AIProvider::google, "google-code-gemini-5h", UsageScope::code, text(language, "5시간", "5h"),
                  "gemini-5h", {sampleWindow(fiveHour, 85, now, 10800, antigravity, language)}, now),
        sampleRow(AIProvider::google, "google-code-gemini-weekly", UsageScope::code, text(language, "주간", "Weekly"),
                  "gemini-weekly", {sampleWindow(weekly, 54, now, 432000, antigravity, language)}, now)}},
  };
  return snapshot;
}

// Takes the version as read, without comparing it with kSchemaVersion, and leaves the setting
// identifiers unresolved.
WidgetSnapshotV1 WidgetSnapshotV1::decodeJson(const json::ObjectReader& r) {
  WidgetSnapshotV1 s;
  s.schemaVersion = r.required<std::int64_t>("schemaVersion");
  s.generatedAt = r.required<Date>("generatedAt");
  s.providers = r.required<std::vector<ProviderSnapshotSection>>("providers");
  s.refreshIntervalMinutes = r.optional<std::int64_t>("refreshIntervalMinutes");
  s.providerColorStyleID = r.optional<std::string>("providerColorStyleID");
  s.antigravityDisplayGroupsID = r.optional<std::string>("antigravityDisplayGroupsID");
  s.usageValueBasisID = r.optional<std::string>("usageValueBasisID");
  s.appAppearanceID = r.optional<std::string>("appAppearanceID");
  s.appLanguageID = r.optional<std::string>("appLanguageID");
  return s;
}

// The sections come last, after the members shared with writers that produce the sections
// themselves; kProvidersKey gives both the same key.
void WidgetSnapshotV1::encodeJson(json::ObjectWriter& w) const {
  encodeJsonWithoutProviders(w);
  w.required(kProvidersKey, providers);
}

// The names must stay those that decodeJson() reads. An optional setting stored under another name
// would be read back as absent.
void WidgetSnapshotV1::encodeJsonWithoutProviders(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.required("generatedAt", generatedAt);
  w.optional("refreshIntervalMinutes", refreshIntervalMinutes);
  w.optional("providerColorStyleID", providerColorStyleID);
  w.optional("antigravityDisplayGroupsID", antigravityDisplayGroupsID);
  w.optional("usageValueBasisID", usageValueBasisID);
  w.optional("appAppearanceID", appAppearanceID);
  w.optional("appLanguageID", appLanguageID);
}

// Stricter than hasSameWidgetContent(): two snapshots with the same content but different build
// times are unequal, and an absent setting differs from a stored default.
bool operator==(const WidgetSnapshotV1& a, const WidgetSnapshotV1& b) {
  return a.schemaVersion == b.schemaVersion && a.generatedAt == b.generatedAt && a.providers == b.providers &&
         a.refreshIntervalMinutes == b.refreshIntervalMinutes &&
         canonicallyEqualOptional(a.providerColorStyleID, b.providerColorStyleID) &&
         canonicallyEqualOptional(a.antigravityDisplayGroupsID, b.antigravityDisplayGroupsID) &&
         canonicallyEqualOptional(a.usageValueBasisID, b.usageValueBasisID) &&
         canonicallyEqualOptional(a.appAppearanceID, b.appAppearanceID) &&
         canonicallyEqualOptional(a.appLanguageID, b.appLanguageID);
}

// Covers the same nine fields as operator==. Snapshots that compare equal must hash alike, or
// unordered containers using the std::hash specialisation would miss them, so both functions have
// to change together.
std::size_t WidgetSnapshotV1::hashValue() const {
  Hasher h;
  // Within this function the name hides the text() that picks a translation.
  auto text = [&](const std::string& s) { h.text(s); };
  h.integer(schemaVersion);
  h.date(generatedAt);
  // The count goes in ahead of the section hashes, so the length of the list takes part as well as
  // its contents.
  h.integer(static_cast<std::int64_t>(providers.size()));
  for (const auto& section : providers) h.combine(section.hashValue());
  h.optional(refreshIntervalMinutes, [&](std::int64_t i) { h.integer(i); });
  h.optional(providerColorStyleID, text);
  h.optional(antigravityDisplayGroupsID, text);
  h.optional(usageValueBasisID, text);
  h.optional(appAppearanceID, text);
  h.optional(appLanguageID, text);
  return h.finalize();
}

}  // namespace brelt
