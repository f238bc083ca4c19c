#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Enum.h"

namespace brelt {

/// Google's two Antigravity model groups, recognised by bucket id alone.
enum class AntigravityModelGroup { gemini, claudeGPT };

/// Which model groups the menu bar, popover, widgets and dashboard show.
enum class MenuBarAntigravityGroups { gemini, geminiAndClaudeGPT, claudeGPT };

template <>
struct EnumTraits<AntigravityModelGroup> {
  static constexpr std::array<std::pair<AntigravityModelGroup, std::string_view>, 2> cases{
      {{AntigravityModelGroup::gemini, "gemini"}, {AntigravityModelGroup::claudeGPT, "claudeGPT"}}};
};
template <>
struct EnumTraits<MenuBarAntigravityGroups> {
  static constexpr std::array<std::pair<MenuBarAntigravityGroups, std::string_view>, 3> cases{
      {{MenuBarAntigravityGroups::gemini, "gemini"},
       {MenuBarAntigravityGroups::geminiAndClaudeGPT, "geminiAndClaudeGPT"},
       {MenuBarAntigravityGroups::claudeGPT, "claudeGPT"}}};
};

/// "Gemini" or "Claude·GPT" (both languages).
[[nodiscard]] std::string title(AntigravityModelGroup group);
/// "Gemini 모델" / "Gemini models" or "Claude·GPT 모델" / "Claude·GPT models".
[[nodiscard]] std::string modelsTitle(AntigravityModelGroup group, ResolvedAppLanguage language);
/// "gemini" or "3p".
[[nodiscard]] std::string_view bucketIdPrefix(AntigravityModelGroup group);
/// "gemini-5h" or "3p-5h": the bucket whose "five_hour" window the menu bar shows for the group.
[[nodiscard]] std::string_view fiveHourBucketId(AntigravityModelGroup group);
/// "gemini-weekly" or "3p-weekly": the bucket whose "seven_day" window the menu bar shows.
[[nodiscard]] std::string_view weeklyBucketId(AntigravityModelGroup group);
/// The group whose five-hour or weekly bucket this is (the id compared lower-cased).
[[nodiscard]] std::optional<AntigravityModelGroup> groupOfLimitBucket(std::string_view bucketId);
/// Whether the lower-cased bucket id begins with the group's prefix.
[[nodiscard]] bool matches(AntigravityModelGroup group, std::string_view bucketId);

/// The user-defaults key of the setting.
inline constexpr std::string_view kMenuBarAntigravityGroupsStorageKey = "menuBarAntigravityGroups";

/// "geminiAndClaudeGPT" and "claudeGPT" give those cases; "gemini", every other text and an absent
/// value give `gemini` (exact, case-sensitive).
[[nodiscard]] MenuBarAntigravityGroups menuBarAntigravityGroupsFromSavedValue(
    const std::optional<std::string>& savedValue);
/// The models of the one group shown (`modelsTitle`), or "Gemini + Claude·GPT" for both.
[[nodiscard]] std::string title(MenuBarAntigravityGroups groups, ResolvedAppLanguage language);
/// The model groups of the setting, in order.
[[nodiscard]] std::vector<AntigravityModelGroup> groups(MenuBarAntigravityGroups setting);
/// Whether a Google bucket is shown under the setting: a bucket outside both model groups always is.
[[nodiscard]] bool includes(MenuBarAntigravityGroups setting, std::string_view bucketId);

}  // namespace brelt
