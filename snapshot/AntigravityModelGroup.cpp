/*
 * Sorts Antigravity limit buckets into model groups and decides which of them the menu bar setting
 * shows. A single table holds the titles and bucket ids, and the lookups read from it through
 * namesOf. Bucket ids are lowercased before comparison; some functions need an exact id, others
 * only the group's prefix. The setting is turned into a list of groups by groups(), on which both
 * its title and the filter includes() rely.
 */
#include "snapshot/AntigravityModelGroup.h"

#include <array>

#include "base/Text.h"

namespace brelt {

namespace {

/// What names a model group and its buckets: the one table of them.
struct ModelGroupNames {
  AntigravityModelGroup group;
  std::string_view title;
  // Compared with lowercased ids, so this and the two ids below must be written in lower case.
  std::string_view bucketIdPrefix;
  std::string_view fiveHourBucketId;
  std::string_view weeklyBucketId;
  /// The group's models, in Korean and in English.
  std::string_view modelsKo;
  std::string_view modelsEn;
};

// The row order matters: namesOf picks a row by its index.
constexpr std::array<ModelGroupNames, 2> kModelGroupNames{{
    {AntigravityModelGroup::gemini, "Gemini", "gemini", "gemini-5h", "gemini-weekly", "Gemini 모델", "Gemini models"},
    {AntigravityModelGroup::claudeGPT, "Claude·GPT", "3p", "3p-5h", "3p-weekly", "Claude·GPT 모델",
     "Claude·GPT models"},
}};

const ModelGroupNames& namesOf(AntigravityModelGroup group) {
  // Anything but gemini gets the second row, so a further group needs a change here as well as a
  // new row.
  return kModelGroupNames[group == AntigravityModelGroup::gemini ? 0 : 1];
}

}  // namespace

std::string title(AntigravityModelGroup group) { return std::string(namesOf(group).title); }

std::string modelsTitle(AntigravityModelGroup group, ResolvedAppLanguage language) {
  const ModelGroupNames& names = namesOf(group);
  return text(language, names.modelsKo, names.modelsEn);
}

std::string_view bucketIdPrefix(AntigravityModelGroup group) { return namesOf(group).bucketIdPrefix; }

std::string_view fiveHourBucketId(AntigravityModelGroup group) { return namesOf(group).fiveHourBucketId; }

std::string_view weeklyBucketId(AntigravityModelGroup group) { return namesOf(group).weeklyBucketId; }

// Only the two exact ids of a group count, in any letter case: "Gemini-5H" gives gemini, while
// "gemini-daily" gives none although matches() accepts it.
std::optional<AntigravityModelGroup> groupOfLimitBucket(std::string_view bucketId) {
  const std::string id = lowercased(bucketId);
  for (const ModelGroupNames& names : kModelGroupNames) {
    if (id == names.fiveHourBucketId || id == names.weeklyBucketId) return names.group;
  }
  return std::nullopt;
}

bool matches(AntigravityModelGroup group, std::string_view bucketId) {
  return startsWith(lowercased(bucketId), bucketIdPrefix(group));
}

MenuBarAntigravityGroups menuBarAntigravityGroupsFromSavedValue(const std::optional<std::string>& savedValue) {
  if (!savedValue) return MenuBarAntigravityGroups::gemini;
  // An unknown saved value is treated like a missing one and falls back to gemini.
  return fromRawValue<MenuBarAntigravityGroups>(*savedValue).value_or(MenuBarAntigravityGroups::gemini);
}

std::string title(MenuBarAntigravityGroups setting, ResolvedAppLanguage language) {
  const std::vector<AntigravityModelGroup> shown = groups(setting);
  // One group alone gets its longer title in the given language. Several are joined from the short
  // titles, the same in both languages: "Gemini + Claude·GPT".
  if (shown.size() == 1) return modelsTitle(shown.front(), language);
  std::string out;
  for (const AntigravityModelGroup group : shown) out += (out.empty() ? "" : " + ") + title(group);
  return out;
}

std::vector<AntigravityModelGroup> groups(MenuBarAntigravityGroups setting) {
  switch (setting) {
    case MenuBarAntigravityGroups::gemini:
      return {AntigravityModelGroup::gemini};
    case MenuBarAntigravityGroups::geminiAndClaudeGPT:
      return {AntigravityModelGroup::gemini, AntigravityModelGroup::claudeGPT};
    case MenuBarAntigravityGroups::claudeGPT:
      return {AntigravityModelGroup::claudeGPT};
  }
  return {};
}

bool includes(MenuBarAntigravityGroups setting, std::string_view bucketId) {
  const std::string id = lowercased(bucketId);
  // Membership in any group is settled first, so that a bucket of a hidden group can be told from
  // one that belongs to none. With the setting gemini, "gemini-5h" is included, "3p-weekly" is
  // not, and an id with neither prefix is.
  bool inSomeGroup = false;
  for (AntigravityModelGroup group : allCases<AntigravityModelGroup>()) {
    inSomeGroup = inSomeGroup || startsWith(id, bucketIdPrefix(group));
  }
  if (!inSomeGroup) return true;  // buckets outside both model groups are never filtered out
  for (AntigravityModelGroup group : groups(setting)) {
    if (startsWith(id, bucketIdPrefix(group))) return true;
  }
  return false;
}

}  // namespace brelt
