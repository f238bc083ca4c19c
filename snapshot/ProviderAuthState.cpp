/*
 * Describes a provider's sign-in state as one case plus that case's payload, and turns it into a
 * short notice, a full sentence or JSON. The factories set the case and at most one payload
 * member; `text_` is the method for `nonSubscription` and the code for `error`, so its meaning
 * depends on `kind_`. In JSON the case name is the key and the payload the object under it.
 * `encodeJson` writes that form, and `decodeJson` reads it back into the same members.
 */
#include "snapshot/ProviderAuthState.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

namespace {

using Case = ProviderAuthState::Case;

// These names are the JSON keys, for writing and reading alike: changing one makes states saved
// under the old name undecodable. A new case needs a row here, or `caseName` gives an empty key
// for it and `decodeJson` never finds it.
constexpr std::array<std::pair<Case, std::string_view>, 8> kCaseNames{{
    {Case::unknown, "unknown"},
    {Case::connectedSubscription, "connectedSubscription"},
    {Case::loggedOut, "loggedOut"},
    {Case::nonSubscription, "nonSubscription"},
    {Case::cliNotInstalled, "cliNotInstalled"},
    {Case::oauthInProgress, "oauthInProgress"},
    {Case::awaitingFirstSession, "awaitingFirstSession"},
    {Case::error, "error"},
}};

std::string_view caseName(Case kind) {
  for (const auto& [c, name] : kCaseNames) {
    if (c == kind) return name;
  }
  return {};
}

/// The payload object of one case; only the keys of that case are ever set.
struct Payload {
  std::optional<std::string> planLabel;
  std::optional<std::string> method;
  std::optional<std::string> code;

  static Payload decodeJson(const json::ObjectReader&) { return {}; }
  void encodeJson(json::ObjectWriter& w) const {
    w.optional("planLabel", planLabel);
    w.optional("method", method);
    w.optional("code", code);
  }
};

}  // namespace

ProviderAuthState ProviderAuthState::connectedSubscription(std::optional<std::string> planLabel) {
  ProviderAuthState state(Case::connectedSubscription);
  state.planLabel_ = std::move(planLabel);
  return state;
}

ProviderAuthState ProviderAuthState::nonSubscription(std::string method) {
  ProviderAuthState state(Case::nonSubscription);
  state.text_ = std::move(method);
  return state;
}

ProviderAuthState ProviderAuthState::error(std::string code) {
  ProviderAuthState state(Case::error);
  state.text_ = std::move(code);
  return state;
}

std::optional<std::string> ProviderAuthState::shortNotice(ResolvedAppLanguage language) const {
  switch (kind_) {
    // Both cases stay silent, so an absent notice does not prove that the provider is connected.
    case Case::unknown:
    case Case::connectedSubscription:
      return std::nullopt;
    case Case::loggedOut:
      return text(language, "재로그인 필요", "Sign in again");
    case Case::nonSubscription:
      return text(language, "구독 로그인 필요", "Plan sign-in needed");
    case Case::cliNotInstalled:
      return text(language, "CLI 미설치", "CLI not installed");
    case Case::oauthInProgress:
      return text(language, "로그인 진행 중", "Signing in");
    case Case::awaitingFirstSession:
      return text(language, "OAuth 실행 대기", "Waiting for OAuth");
    case Case::error:
      return text(language, "연동 확인 필요", "Check connection");
  }
  return std::nullopt;
}

std::string ProviderAuthState::detailedDescription(ResolvedAppLanguage language) const {
  // Sentences with a payload inside are joined by hand and choose their language by this flag; the
  // fixed ones go through `text`.
  const bool ko = language == ResolvedAppLanguage::ko;
  switch (kind_) {
    case Case::unknown:
      return text(language, "연결 상태 확인 전", "Connection not checked yet");
    case Case::connectedSubscription:
      // A label of spaces only still counts as a label.
      if (planLabel_ && !planLabel_->empty()) {
        // A label "Pro" gives "Plan connected (Pro)". An empty label is treated like an absent
        // one, which avoids a bare pair of brackets.
        return (ko ? "구독 연결됨 (" : "Plan connected (") + *planLabel_ + ")";
      }
      return text(language, "구독 연결됨", "Plan connected");
    case Case::loggedOut:
      return text(language, "공식 CLI가 로그아웃 상태입니다. 구독 계정으로 다시 로그인하세요.",
                  "The official CLI is signed out. Sign in again with your subscription account.");
    case Case::nonSubscription:
      if (ko)
        return "구독 계정이 아닌 방식(" + text_ +
               ")으로 연결되어 있습니다. 개인 구독 로그인으로 전환해야 한도를 읽을 수 있습니다.";
      return "Connected with " + text_ +
             ", not a subscription account. Switch to your personal plan's sign-in so Brelt can read its limits.";
    case Case::cliNotInstalled:
      return text(language, "CLI 실행 파일을 찾지 못했습니다. 공식 CLI를 설치하거나 직접 실행 파일을 선택하세요.",
                  "Brelt could not find the CLI. Install the official CLI or choose its executable.");
    case Case::oauthInProgress:
      return text(language, "브라우저에서 공식 OAuth 로그인을 완료해 주세요.",
                  "Finish the official OAuth sign-in in your browser.");
    case Case::awaitingFirstSession:
      return text(language, "Google 구독 계정으로 로그인하면 설정한 주기로 Antigravity 코딩 한도를 조회합니다.",
                  "Sign in with your Google subscription account and Brelt reads the Antigravity coding limits on your "
                  "schedule.");
    case Case::error:
      return (ko ? "CLI 상태 확인 오류 (" : "CLI status check failed (") + text_ + ")";
  }
  return {};
}

ProviderAuthState ProviderAuthState::decodeJson(const json::ObjectReader& r) {
  // Exactly one key must name a case; keys that name none are not counted, whatever their value.
  const Case* found = nullptr;
  std::size_t count = 0;
  // The pair is bound by reference, so `found` points into the table and stays valid after the
  // loop; binding a copy would leave it dangling.
  for (const auto& [c, name] : kCaseNames) {
    if (r.find(name) != nullptr) {
      found = &c;
      ++count;
    }
  }
  // Keys `loggedOut` and `error` together count 2 and fail, as does an object naming no case;
  // `loggedOut` beside an unknown key counts 1 and passes. The code below relies on this call not
  // returning, because `found` is null when the count is 0.
  if (count != 1) json::failDecoding(r.path(), "Invalid number of keys found, expected one.");
  const std::string_view name = caseName(*found);
  // The payload is opened for every case, including those that read nothing from it. Its path
  // includes the case name, so an error in a payload key can be placed.
  const json::ObjectReader payload(*r.find(name), r.childPath(name));
  switch (*found) {
    case Case::connectedSubscription:
      return connectedSubscription(payload.optional<std::string>("planLabel"));
    case Case::nonSubscription:
      // `method` and `code` are required because their sentences are built around them, while a
      // plan label may be missing.
      return nonSubscription(payload.required<std::string>("method"));
    case Case::error:
      return error(payload.required<std::string>("code"));
    case Case::unknown:
    case Case::loggedOut:
    case Case::cliNotInstalled:
    case Case::oauthInProgress:
    case Case::awaitingFirstSession:
      return ProviderAuthState(*found);
  }
  return {};
}

void ProviderAuthState::encodeJson(json::ObjectWriter& w) const {
  Payload payload;
  switch (kind_) {
    case Case::connectedSubscription:
      payload.planLabel = planLabel_;
      break;
    case Case::nonSubscription:
      payload.method = text_;
      break;
    case Case::error:
      payload.code = text_;
      break;
    // Nothing is filled in, yet the payload is still written under the case name, because
    // `decodeJson` recognises the case by that key.
    case Case::unknown:
    case Case::loggedOut:
    case Case::cliNotInstalled:
    case Case::oauthInProgress:
    case Case::awaitingFirstSession:
      break;
  }
  w.required(caseName(kind_), payload);
}

bool operator==(const ProviderAuthState& a, const ProviderAuthState& b) {
  // All members can be compared whatever the case, since the factories leave the payload member
  // they do not use at its default.
  return a.kind_ == b.kind_ && canonicallyEqualOptional(a.planLabel_, b.planLabel_) &&
         canonicallyEqual(a.text_, b.text_);
}

std::size_t ProviderAuthState::hashValue() const {
  Hasher h;
  // The case goes in by name, so `nonSubscription` and `error` with the same text feed different
  // input. The parts hashed must stay those that equality compares, or equal states could hash
  // apart.
  h.text(caseName(kind_));
  h.optional(planLabel_, [&](const std::string& s) { h.text(s); });
  h.text(text_);
  return h.finalize();
}

}  // namespace brelt
