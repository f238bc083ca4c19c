#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Enum.h"

namespace brelt {

/// The three services, in their fixed order. The raw value is the provider's id everywhere (JSON,
/// settings lists, account keys, deep links); matching it is exact and case-sensitive.
enum class AIProvider { openai, anthropic, google };

enum class BridgeProvider;

template <>
struct EnumTraits<AIProvider> {
  static constexpr std::array<std::pair<AIProvider, std::string_view>, 3> cases{
      {{AIProvider::openai, "openai"}, {AIProvider::anthropic, "anthropic"}, {AIProvider::google, "google"}}};
};

/// The raw value.
[[nodiscard]] std::string id(AIProvider provider);
/// The service whose CLI runs the status-line bridge: Claude Code's is anthropic, the Antigravity
/// CLI's is google.
[[nodiscard]] AIProvider providerOf(BridgeProvider cli);
/// "ChatGPT", "Claude", "Gemini" (both languages).
[[nodiscard]] std::string shortName(AIProvider provider);
/// "ChatGPT / Codex", "Claude", "Gemini / Antigravity".
[[nodiscard]] std::string displayName(AIProvider provider);
/// "Codex CLI", "Claude Code", "Antigravity CLI".
[[nodiscard]] std::string codingToolDisplayName(AIProvider provider);
/// Where to look up the chat limits that Brelt cannot read, and what it reads by itself.
[[nodiscard]] std::string chatCheckGuide(AIProvider provider, ResolvedAppLanguage language);
/// The provider's web page for its chat limits: a fixed https address.
[[nodiscard]] std::string officialChatURL(AIProvider provider);
/// The title of the link to `officialChatURL`.
[[nodiscard]] std::string chatLinkTitle(AIProvider provider, ResolvedAppLanguage language);

/// Every provider once: the known ids in their given order (repeats and unknown ids dropped), then
/// the missing providers in the fixed order. An absent or empty list gives the fixed order.
[[nodiscard]] std::vector<AIProvider> normalizedOrder(const std::optional<std::vector<std::string>>& ids);
[[nodiscard]] std::vector<AIProvider> normalizedOrder(const std::vector<AIProvider>& providers);

/// Never empty: the providers named by known ids; all three when the list is absent or names none.
[[nodiscard]] std::set<AIProvider> normalizedEnabledProviders(const std::optional<std::vector<std::string>>& ids);
/// An empty set gives all three; any other set is returned unchanged.
[[nodiscard]] std::set<AIProvider> normalizedEnabledProviders(const std::set<AIProvider>& providers);
/// The ids of the normalised set, in the fixed provider order.
[[nodiscard]] std::vector<std::string> normalizedEnabledIDs(const std::set<AIProvider>& providers);

}  // namespace brelt
