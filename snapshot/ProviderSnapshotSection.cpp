/*
 * Answers the views' questions about one account's section: its plan name, how fresh its rows are,
 * which rows to show and the lowest percent left. For Google, groupedRows first narrows the rows
 * through googleFilteredRows and then merges those of each model group into one row;
 * bucketWindowMinimum picks windows by key and leaves the minimum to lowestAvailablePercent. The
 * queries are const and return copies, so the stored rows keep their order. The JSON, equality and
 * hash functions at the end must be changed together when a field is added.
 */
#include "snapshot/ProviderSnapshotSection.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

namespace {

struct PlanName {
  // Compared with a label that is already lower-cased, so an entry with a capital here would never
  // match.
  std::string_view lowercased;
  std::string_view full;
  std::string_view compact;
};

constexpr std::array<PlanName, 8> kPlanNames{{
    {"plus", "Plus", "Plus"},
    {"pro", "Pro", "Pro"},
    {"max", "Max", "Max"},
    {"team", "Team", "Team"},
    {"enterprise", "Enterprise", "Enterprise"},
    {"ultra", "Ultra", "Ultra"},
    {"google ai pro", "Google AI Pro", "AI Pro"},
    {"google ai ultra", "Google AI Ultra", "AI Ultra"},
}};

constexpr std::string_view kGooglePrefix = "google ";

std::string groupRowTitle(AntigravityModelGroup group, ResolvedAppLanguage language) {
  return "Antigravity · " + modelsTitle(group, language);
}

// An absent candidate never replaces a date, and a tie keeps the current one, so folding over a
// list gives its maximum, or nothing when no element has a value.
template <class T>
std::optional<T> latest(std::optional<T> current, const std::optional<T>& candidate) {
  if (candidate && (!current || *candidate > *current)) return candidate;
  return current;
}

void sortByWindowDuration(std::vector<DisplayWindowSnapshot>& windows) {
  std::stable_sort(windows.begin(), windows.end(), [](const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b) {
    // Windows without a duration go last: 300, none, 60 becomes 60, 300, none. This test must come
    // first, so that two windows without a duration compare as equal, which the sort requires;
    // being stable, it then keeps their order.
    if (!a.windowDurationMinutes) return false;
    if (!b.windowDurationMinutes) return true;
    return *a.windowDurationMinutes < *b.windowDurationMinutes;
  });
}

}  // namespace

bool isModelGroupRow(const DisplayRowSnapshot& row) {
  for (auto group : allCases<AntigravityModelGroup>()) {
    if (matches(group, row.bucketId)) return true;
  }
  return false;
}

std::string ProviderSnapshotSection::id() const { return std::string(rawValue(provider)); }

std::optional<Date> ProviderSnapshotSection::latestObservationDate() const {
  std::optional<Date> newest;
  for (const auto& row : rows) {
    for (const auto& window : row.windows) newest = latest(newest, std::optional<Date>(window.observedAt));
  }
  return newest;
}

std::optional<std::string> ProviderSnapshotSection::formattedPlanLabel(bool compact) const {
  if (!planLabel) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*planLabel);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = lowercased(trimmed);
  // Whole names are tried before the prefix rule, so "google ai pro" gets its listed spelling even
  // when typed in lower case. An unlisted "Google One" becomes "One" when compact and stays whole
  // otherwise.
  for (const auto& name : kPlanNames) {
    if (lower == name.lowercased) return std::string(compact ? name.compact : name.full);
  }
  // No character outside ASCII lower-cases to a letter of "google ", so the prefix test can be made
  // on the bytes, and dropping seven bytes drops exactly those seven characters.
  if (compact && startsWith(asciiLowercased(trimmed), kGooglePrefix)) {
    // Never empty: the label was trimmed, so it cannot end with the prefix's space and something
    // must follow it.
    return trimmed.substr(kGooglePrefix.size());
  }
  return trimmed;
}

bool ProviderSnapshotSection::isRefreshDelayed() const {
  return std::any_of(rows.begin(), rows.end(), [](const DisplayRowSnapshot& row) {
    if (!row.lastFailureAt) return false;
    return !row.lastObservedAt || *row.lastFailureAt >= *row.lastObservedAt;
  });
}

std::vector<DisplayRowSnapshot> ProviderSnapshotSection::googleFilteredRows(MenuBarAntigravityGroups groups) const {
  // Without model-group rows the setting has nothing to choose between, so it must not hide the
  // rows that remain.
  if (std::none_of(rows.begin(), rows.end(), isModelGroupRow)) return rows;
  std::vector<DisplayRowSnapshot> kept;
  for (const auto& row : rows) {
    if (includes(groups, row.bucketId)) kept.push_back(row);
  }
  return kept;
}

std::vector<DisplayRowSnapshot> ProviderSnapshotSection::groupedRows(MenuBarAntigravityGroups groups,
                                                                     ResolvedAppLanguage language) const {
  if (provider != AIProvider::google) return rows;
  std::vector<DisplayRowSnapshot> base = googleFilteredRows(groups);
  if (std::none_of(base.begin(), base.end(), isModelGroupRow)) return base;

  std::vector<DisplayRowSnapshot> result;
  // Ids of the rows already merged into a group. The last loop leaves rows out by id, so an
  // ungrouped row sharing an id with a merged one would disappear.
  std::set<std::string> used;
  for (auto group : brelt::groups(groups)) {
    // Points into `base`, which must therefore stay unchanged while the groups are built.
    std::vector<const DisplayRowSnapshot*> members;
    for (const auto& row : base) {
      if (matches(group, row.bucketId)) members.push_back(&row);
    }
    // A group without rows gets no empty heading, and front() below is sure to have a member.
    if (members.empty()) continue;

    DisplayRowSnapshot merged;
    merged.id = "google::group::" + std::string(rawValue(group));
    merged.provider = AIProvider::google;
    merged.scope = members.front()->scope;
    merged.title = groupRowTitle(group, language);
    merged.bucketId = "antigravity-group-" + std::string(rawValue(group));
    for (const auto* member : members) {
      used.insert(member->id);
      merged.windows.insert(merged.windows.end(), member->windows.begin(), member->windows.end());
      merged.lastObservedAt = latest(merged.lastObservedAt, member->lastObservedAt);
      merged.lastFailureAt = latest(merged.lastFailureAt, member->lastFailureAt);
      // The first code in row order stays, while the failure time above is the latest of the
      // members, so the two can come from different rows.
      if (!merged.failureCode) merged.failureCode = member->failureCode;
    }
    sortByWindowDuration(merged.windows);
    result.push_back(std::move(merged));
  }
  // Rows of no shown group follow the merged ones in their original order.
  for (const auto& row : base) {
    if (used.count(row.id) == 0) result.push_back(row);
  }
  return result;
}

std::optional<double> ProviderSnapshotSection::lowestAvailablePercent(const std::vector<DisplayWindowSnapshot>& windows,
                                                                      Date at) {
  std::optional<double> lowest;
  for (const auto& window : windows) {
    auto percent = window.effectiveStatus(at).comparablePercent();
    // Windows that give no percent are skipped rather than counted as zero: 40, none, 12 gives 12.
    if (percent && (!lowest || *percent < *lowest)) lowest = percent;
  }
  return lowest;
}

std::optional<double> ProviderSnapshotSection::bucketWindowMinimum(std::string_view bucketId,
                                                                   std::string_view windowKey, Date at) const {
  auto row = std::find_if(rows.begin(), rows.end(), [&](const DisplayRowSnapshot& r) {
    return r.scope == UsageScope::code && r.bucketId == bucketId;
  });
  if (row == rows.end()) return std::nullopt;
  std::vector<DisplayWindowSnapshot> keyed;
  for (const auto& window : row->windows) {
    if (window.windowKey == windowKey) keyed.push_back(window);
  }
  // A row that exists but has no window with this key leaves the list empty, which gives an absent
  // result, not zero.
  return lowestAvailablePercent(keyed, at);
}

ProviderSnapshotSection ProviderSnapshotSection::decodeJson(const json::ObjectReader& r) {
  // Filled by position, so the order must follow the struct's fields; swapping the key and the
  // alias, both strings, would still compile.
  return {r.required<AIProvider>("provider"),      r.required<std::string>("accountKey"),
          r.required<std::string>("accountAlias"), r.optional<std::string>("planLabel"),
          r.optional<std::string>("authNotice"),   r.required<std::vector<DisplayRowSnapshot>>("rows")};
}

void ProviderSnapshotSection::encodeJson(json::ObjectWriter& w) const {
  encodeJsonWithoutRows(w);
  w.required(kRowsKey, rows);
}

void ProviderSnapshotSection::encodeJsonWithoutRows(json::ObjectWriter& w) const {
  w.required("provider", provider);
  w.required("accountKey", accountKey);
  w.required("accountAlias", accountAlias);
  w.optional("planLabel", planLabel);
  w.optional("authNotice", authNotice);
}

bool operator==(const ProviderSnapshotSection& a, const ProviderSnapshotSection& b) {
  // Texts are compared by canonical equivalence, not by bytes. The hash must give equal sections
  // equal values, so a field compared here has to be hashed as text there too.
  return a.provider == b.provider && canonicallyEqual(a.accountKey, b.accountKey) &&
         canonicallyEqual(a.accountAlias, b.accountAlias) && canonicallyEqualOptional(a.planLabel, b.planLabel) &&
         canonicallyEqualOptional(a.authNotice, b.authNotice) && a.rows == b.rows;
}

std::size_t ProviderSnapshotSection::hashValue() const {
  Hasher h;
  h.text(rawValue(provider));
  h.text(accountKey);
  h.text(accountAlias);
  h.optional(planLabel, [&](const std::string& s) { h.text(s); });
  h.optional(authNotice, [&](const std::string& s) { h.text(s); });
  h.integer(static_cast<std::int64_t>(rows.size()));
  for (const auto& row : rows) h.combine(row.hashValue());
  return h.finalize();
}

}  // namespace brelt
