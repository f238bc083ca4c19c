/*
 * Supplies the names, guidance texts and links of the AI services, and brings saved provider lists
 * into a usable form. The texts come from switches over the enum, some with a Korean and an
 * English wording. Each normalising rule has two overloads: the one for saved id strings drops ids
 * it does not know and passes the rest to the one for enum values, which applies the actual rule.
 * A missing, empty or entirely unknown list therefore still gives a complete result.
 */
#include "snapshot/AIProvider.h"

#include "base/BridgeInboxEnvelope.h"

namespace brelt {

std::string id(AIProvider provider) { return std::string(rawValue(provider)); }

AIProvider providerOf(BridgeProvider cli) {
  switch (cli) {
    case BridgeProvider::claude:
      return AIProvider::anthropic;
    case BridgeProvider::antigravity:
      return AIProvider::google;
  }
  // Reached when no case above matches. The text functions below return an empty string at this
  // point instead.
  return AIProvider::anthropic;
}

std::string shortName(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return "ChatGPT";
    case AIProvider::anthropic:
      return "Claude";
    case AIProvider::google:
      return "Gemini";
  }
  return {};
}

std::string displayName(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return "ChatGPT / Codex";
    case AIProvider::anthropic:
      return "Claude";
    case AIProvider::google:
      return "Gemini / Antigravity";
  }
  return {};
}

std::string codingToolDisplayName(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return "Codex CLI";
    case AIProvider::anthropic:
      return "Claude Code";
    case AIProvider::google:
      return "Antigravity CLI";
  }
  return {};
}

std::string chatCheckGuide(AIProvider provider, ResolvedAppLanguage language) {
  switch (provider) {
    case AIProvider::openai:
      return text(
          language, "Codex 잔량은 자동으로 조회합니다. 채팅과 공유하는 계정은 ChatGPT의 설정 → 사용량에서 확인하세요.",
          "Brelt reads Codex limits automatically. For an account that shares them with chat, check ChatGPT under "
          "Settings → Usage.");
    case AIProvider::anthropic:
      return text(
          language,
          "Claude 앱의 설정 → 사용량에서 구독 잔량을 확인하세요. Claude Code를 연결하면 공유 한도를 위젯에서도 볼 수 "
          "있습니다.",
          "Check your plan's remaining usage in the Claude app under Settings → Usage. Connect Claude Code to see "
          "the shared limits in the widgets too.");
    case AIProvider::google:
      return text(
          language, "Gemini 채팅은 설정 → 사용량 한도에서 확인하세요. 코딩 한도는 Antigravity CLI에서 자동 조회합니다.",
          "Check Gemini chat under Settings → Usage limits. Brelt reads the coding limits from the Antigravity CLI "
          "automatically.");
  }
  return {};
}

std::string officialChatURL(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return "https://chatgpt.com/";
    case AIProvider::anthropic:
      return "https://claude.ai/settings/usage";
    case AIProvider::google:
      return "https://gemini.google.com/";
  }
  return {};
}

std::string chatLinkTitle(AIProvider provider, ResolvedAppLanguage language) {
  switch (provider) {
    case AIProvider::openai:
    case AIProvider::google:
      return language == ResolvedAppLanguage::ko ? shortName(provider) + " 열기" : "Open " + shortName(provider);
    // This link leads to the usage page rather than to the start page of the chat, so the title
    // says so.
    case AIProvider::anthropic:
      return text(language, "Claude 사용량 열기", "Open Claude Usage");
  }
  return {};
}

std::vector<AIProvider> normalizedOrder(const std::optional<std::vector<std::string>>& ids) {
  std::vector<AIProvider> providers;
  if (ids) {
    for (const auto& text : *ids) {
      // An unknown id is skipped without an error. Repeats are kept here and removed by the
      // overload below.
      if (auto provider = fromRawValue<AIProvider>(text)) providers.push_back(*provider);
    }
  }
  return normalizedOrder(providers);
}

// Keeps the first occurrence of each provider, then appends those not yet seen in enum order:
// {google, google} becomes google, openai, anthropic.
std::vector<AIProvider> normalizedOrder(const std::vector<AIProvider>& providers) {
  std::vector<AIProvider> out;
  auto seen = [&](AIProvider p) {
    for (AIProvider q : out) {
      if (q == p) return true;
    }
    return false;
  };
  for (AIProvider p : providers) {
    if (!seen(p)) out.push_back(p);
  }
  for (AIProvider p : allCases<AIProvider>()) {
    if (!seen(p)) out.push_back(p);
  }
  return out;
}

std::set<AIProvider> normalizedEnabledProviders(const std::optional<std::vector<std::string>>& ids) {
  std::set<AIProvider> out;
  if (ids) {
    for (const auto& text : *ids) {
      if (auto provider = fromRawValue<AIProvider>(text)) out.insert(*provider);
    }
  }
  // A list of unknown ids only leaves out empty, which the overload turns into all providers.
  return normalizedEnabledProviders(out);
}

std::set<AIProvider> normalizedEnabledProviders(const std::set<AIProvider>& providers) {
  // Empty means everything, so the state "no provider enabled" cannot be expressed through these
  // functions.
  if (!providers.empty()) return providers;
  auto all = allCases<AIProvider>();
  return std::set<AIProvider>(all.begin(), all.end());
}

// Normalises first, so an empty set gives the ids of all providers. {google, openai} gives
// "openai", "google", whatever the order of insertion.
std::vector<std::string> normalizedEnabledIDs(const std::set<AIProvider>& providers) {
  std::vector<std::string> out;
  for (AIProvider p : normalizedEnabledProviders(providers)) out.push_back(id(p));  // a set iterates in case order
  return out;
}

}  // namespace brelt
