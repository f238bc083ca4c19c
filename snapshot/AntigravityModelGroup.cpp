#include "snapshot/AntigravityModelGroup.h"

#include "base/Text.h"

namespace brelt {

std::string title(AntigravityModelGroup group) {
  switch (group) {
    case AntigravityModelGroup::gemini:
      return "Gemini";
    case AntigravityModelGroup::claudeGPT:
      return "Claude·GPT";
  }
  return {};
}

std::string_view bucketIdPrefix(AntigravityModelGroup group) {
  switch (group) {
    case AntigravityModelGroup::gemini:
      return "gemini";
    case AntigravityModelGroup::claudeGPT:
      return "3p";
  }
  return {};
}

std::string_view fiveHourBucketId(AntigravityModelGroup group) {
  switch (group) {
    case AntigravityModelGroup::gemini:
      return "gemini-5h";
    case AntigravityModelGroup::claudeGPT:
      return "3p-5h";
  }
  return {};
}

std::string_view weeklyBucketId(AntigravityModelGroup group) {
  switch (group) {
    case AntigravityModelGroup::gemini:
      return "gemini-weekly";
    case AntigravityModelGroup::claudeGPT:
      return "3p-weekly";
  }
  return {};
}

bool matches(AntigravityModelGroup group, std::string_view bucketId) {
  return startsWith(lowercased(bucketId), bucketIdPrefix(group));
}

MenuBarAntigravityGroups menuBarAntigravityGroupsFromSavedValue(const std::optional<std::string>& savedValue) {
  if (!savedValue) return MenuBarAntigravityGroups::gemini;
  return fromRawValue<MenuBarAntigravityGroups>(*savedValue).value_or(MenuBarAntigravityGroups::gemini);
}

std::string title(MenuBarAntigravityGroups groups, ResolvedAppLanguage language) {
  switch (groups) {
    case MenuBarAntigravityGroups::gemini:
      return text(language, "Gemini 모델", "Gemini models");
    case MenuBarAntigravityGroups::geminiAndClaudeGPT:
      return "Gemini + Claude·GPT";
    case MenuBarAntigravityGroups::claudeGPT:
      return text(language, "Claude·GPT 모델", "Claude·GPT models");
  }
  return {};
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
