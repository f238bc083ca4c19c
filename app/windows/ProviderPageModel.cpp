/*
 * Turns one provider's share of the copied controller state into the texts, symbols, tints and
 * switches of its page, and passes the page's edits back through optional callbacks. The model
 * caches nothing: its getters work from the input given at construction, so a change in the
 * controller shows up only in a newly built model. Membership in the normalized enabled set drives
 * the switch, the off banner and the refresh item alike. The page state beside it holds alert
 * fields and flags; a confirm step calls its callback first, then clears the field and closes the
 * alert.
 */
#include "app/windows/ProviderPageModel.h"

#include "base/NumberFormat.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/SignInNotice.h"

namespace brelt {

// The input is taken by value and moved in, so the model owns its copy and later controller
// changes cannot alter a page half way through drawing.
ProviderPageModel::ProviderPageModel(AIProvider provider, ProviderPageInput input)
    : provider_(provider), input_(std::move(input)) {}

AccountProfile ProviderPageModel::activeProfile() const {
  if (auto it = input_.activeAccountByProvider.find(provider_); it != input_.activeAccountByProvider.end()) {
    return it->second;
  }
  // The fallback is built on each call and not stored anywhere, so callers such as
  // confirmRenameAccount() get a non-empty key even before the controller has an entry.
  AccountProfile profile;
  profile.accountKey = id(provider_) + "-local-1";
  profile.provider = provider_;
  profile.alias = AccountProfile::defaultAlias();
  return profile;
}

ProviderAuthState ProviderPageModel::authState() const {
  auto it = input_.authStates.find(provider_);
  return it == input_.authStates.end() ? ProviderAuthState::unknown() : it->second;
}

// Tests the normalized set rather than the raw optional list, so how an unset list is read is
// decided in that one function for the switch, banners and refresh alike.
bool ProviderPageModel::isInUse() const {
  return normalizedEnabledProviders(input_.enabledProviderIDs).contains(provider_);
}

// Given isInUse(), a size below 2 means exactly one. With only A enabled this is true for A and
// false for B, so B can still be turned on; with both enabled it is false for each.
bool ProviderPageModel::isOnlyAIInUse() const {
  return isInUse() && normalizedEnabledProviders(input_.enabledProviderIDs).size() < 2;
}

std::vector<UsageObservation> ProviderPageModel::savedReadings() const {
  auto it = input_.observationsByProvider.find(provider_);
  return it == input_.observationsByProvider.end() ? std::vector<UsageObservation>{} : it->second;
}

std::vector<PendingUnlinkedEvent> ProviderPageModel::pendingEvents() const {
  // ChatGPT / Codex returns before the scan, so the CLI is set whenever the loop compares it with
  // an envelope's provider.
  std::optional<BridgeProvider> cli;
  switch (provider_) {
    case AIProvider::openai:
      return {};
    case AIProvider::anthropic:
      cli = BridgeProvider::claude;
      break;
    case AIProvider::google:
      cli = BridgeProvider::antigravity;
      break;
  }
  std::vector<PendingUnlinkedEvent> events;
  for (const PendingUnlinkedEvent& event : input_.pendingUnlinkedEvents) {
    if (event.envelope.provider == cli) events.push_back(event);
  }
  return events;
}

// The preference lists what is hidden, so a provider absent from the decoded set counts as shown.
bool ProviderPageModel::isShownInMenuBar() const {
  return !MenuBarContent::decodeHiddenProviders(input_.savedHiddenProviders).contains(provider_);
}

ProviderUnderuseRule ProviderPageModel::underuseRule() const {
  // The fallback applies only when the whole settings object is absent; otherwise the provider's
  // own entry is used as it is.
  if (input_.underuseAlertSettings) return (*input_.underuseAlertSettings)[provider_];
  return ProviderUnderuseRule(false, 50, ProviderUnderuseRule::normalizedFiveHourLeadMinutes(60), 24);
}

ProviderOveruseRule ProviderPageModel::overuseRule() const {
  if (input_.overuseAlertSettings) return (*input_.overuseAlertSettings)[provider_];
  // The five-hour value goes through the rule's own normaliser instead of being passed raw, so the
  // default follows that function if its accepted values change.
  return ProviderOveruseRule(false, 70, ProviderOveruseRule::normalizedFiveHourMinRemainingMinutes(180), 72);
}

std::optional<std::string> ProviderPageModel::scopeBadge() const {
  if (!input_.selectedScopeHint) return std::nullopt;
  return badgeLabel(*input_.selectedScopeHint, language());
}

ProviderPageModel::EnabledSwitch ProviderPageModel::enabledSwitch() const {
  const ResolvedAppLanguage l = language();
  EnabledSwitch s;
  s.label = text(l, "사용", "Enabled");
  s.isOn = isInUse();
  s.isDisabled = isOnlyAIInUse();
  // The locked case must be tested first: a sole provider is also on, so the other order would
  // offer to leave it out while the switch is disabled.
  if (s.isDisabled) {
    s.help = text(l, "최소 1개 AI는 사용 중이어야 합니다.", "At least one AI must stay in use.");
  } else if (s.isOn) {
    s.help = text(l, "이 AI를 위젯·트레이·자동 조회에서 제외합니다",
                  "Leaves this AI out of the widgets, tray and automatic checks");
  } else {
    s.help = text(l, "이 AI 모니터링을 다시 켭니다", "Turns monitoring of this AI back on");
  }
  return s;
}

std::vector<ProviderPageModel::Banner> ProviderPageModel::banners() const {
  const ResolvedAppLanguage l = language();
  // The checks below are independent, not alternatives: a provider that is off, with a status
  // message waiting and its latch set, gets three banners.
  std::vector<Banner> out;
  if (!isInUse()) {
    out.push_back(
        {Banner::Kind::off, "pause.circle.fill", PageTint::secondary,
         text(l,
              "현재 비활성 상태입니다. 데스크톱 위젯, 트레이, 대시보드 및 자동 조회에서 제외되어 있으며 저장된 "
              "기록과 프로필은 그대로 보존됩니다.",
              "This AI is off. It is left out of the desktop widgets, tray, dashboard and automatic "
              "checks; its saved history and profiles are kept."),
         text(l, "사용 켜기", "Turn On")});
  }
  // The message is one value for the whole controller, not keyed by provider, so pages built from
  // the same input all show it.
  if (input_.statusBannerMessage) {
    out.push_back({Banner::Kind::status, "info.circle.fill", PageTint::blue, *input_.statusBannerMessage, ""});
  }
  if (input_.latchedCLIProviders.contains(provider_)) {
    // The name is joined in front of both texts. Korean attaches its particle directly to the
    // name, so only the English text starts with a space.
    const std::string name = codingToolDisplayName(provider_);
    out.push_back(
        {Banner::Kind::latch, "exclamationmark.shield.fill", PageTint::red,
         name + text(l,
                     "가 /usage 조회 중 모델 토큰을 소모해 자동 조회를 중지했습니다. CLI를 업데이트한 뒤 다시 "
                     "허용하거나 앱을 재시작하세요.",
                     " spent model tokens while reading /usage, so automatic checks stopped. Update the CLI, "
                     "then allow it again or restart the app."),
         text(l, "다시 허용", "Allow Again")});
  }
  return out;
}

ProviderPageModel::StatusLine ProviderPageModel::statusLine() const {
  const ProviderAuthState state = authState();
  StatusLine line;
  const auto observations = input_.observationsByProvider.find(provider_);
  // Only the wording depends on an earlier sign-in; symbol and tint follow the state alone. A
  // provider without saved observations passes an empty list.
  const bool wasSignedIn = SignInNotice::wasSignedIn(
      activeProfile(),
      observations != input_.observationsByProvider.end() ? observations->second : std::vector<UsageObservation>{});
  line.text = SignInNotice::detailedDescription(state, wasSignedIn, language());
  // There is no default branch: a state added without its own case would show an empty symbol in
  // the secondary tint.
  switch (state.kind()) {
    case ProviderAuthState::Case::connectedSubscription:
      line.symbol = "checkmark.circle.fill";
      line.tint = PageTint::green;
      break;
    // These three states share one symbol and tint, so the text alone tells them apart.
    case ProviderAuthState::Case::nonSubscription:
    case ProviderAuthState::Case::loggedOut:
    case ProviderAuthState::Case::cliNotInstalled:
      line.symbol = "exclamationmark.triangle.fill";
      line.tint = PageTint::orange;
      break;
    case ProviderAuthState::Case::error:
      line.symbol = "xmark.octagon.fill";
      line.tint = PageTint::red;
      break;
    case ProviderAuthState::Case::unknown:
      line.symbol = "questionmark.circle";
      line.tint = PageTint::secondary;
      break;
    case ProviderAuthState::Case::oauthInProgress:
      line.symbol = "arrow.triangle.2.circlepath.circle.fill";
      line.tint = PageTint::blue;
      break;
    case ProviderAuthState::Case::awaitingFirstSession:
      line.symbol = "clock.badge.checkmark";
      line.tint = PageTint::orange;
      break;
  }
  return line;
}

std::string ProviderPageModel::connectionGroupTitle() const {
  return text(language(), "계정 연결 및 자동 조회", "Account Connection & Automatic Checks");
}
std::string ProviderPageModel::profilesGroupTitle() const {
  return text(language(), "로컬 프로필 전환 · 정리", "Switch & Manage Local Profiles");
}
std::string ProviderPageModel::displayGroupTitle() const { return text(language(), "표시 설정", "Display"); }
std::string ProviderPageModel::limitAlertsGroupTitle() const { return text(language(), "한도 알림", "Limit Alerts"); }
std::string ProviderPageModel::savedReadingsGroupTitle() const {
  // Counts the readings of this provider only: three of them give "(3)" in English and "(3건)" in
  // Korean.
  const std::string count = formatInteger(static_cast<std::int64_t>(savedReadings().size()));
  return language() == ResolvedAppLanguage::en ? "Latest saved limit readings (" + count + ")"
                                               : "저장된 최신 한도 관측 (" + count + "건)";
}

ProviderPageModel::RefreshItem ProviderPageModel::refreshItem() const {
  const ResolvedAppLanguage l = language();
  RefreshItem item;
  item.title = l == ResolvedAppLanguage::en ? "Refresh " + shortName(provider_) : shortName(provider_) + " 새로고침";
  if (isInUse()) {
    item.help = l == ResolvedAppLanguage::en
                    ? "Reads only " + displayName(provider_) +
                          " now. To read every AI in use, press Refresh All in General Settings."
                    : displayName(provider_) +
                          "만 지금 조회합니다. 사용 중인 AI를 함께 조회하려면 통합 설정의 전체 새로고침을 누르세요.";
  } else {
    item.help = text(l, "이 AI가 비활성 상태입니다. 먼저 사용을 켜야 조회할 수 있습니다.",
                     "This AI is off. Turn it on first to read it.");
  }
  // Refreshing and disabled are set separately, so a provider turned off during a reading can
  // report both at once.
  item.isRefreshing = input_.refreshingProviders.contains(provider_);
  item.isDisabled = !isInUse();
  return item;
}

ProviderPageModel::AliasAlert ProviderPageModel::addAccountAlert() const {
  const ResolvedAppLanguage l = language();
  // The values fill AliasAlert by position: title, placeholder, cancel, confirm, message. All are
  // strings, so a swapped pair would still compile and only show up on screen.
  return {text(l, "새 로컬 프로필 추가", "Add a Local Profile"),
          text(l, "계정 별칭 (예: 개인 Pro, 회사)", "Account name (e.g. Personal Pro, Work)"),
          text(l, "취소", "Cancel"), text(l, "추가", "Add"),
          text(l, "여러 계정을 번갈아 쓰실 때 프로필을 추가한 뒤 해당 프로필에서 OAuth 로그인하면 기록이 분리됩니다.",
               "If you switch between accounts, add a profile and sign in with OAuth from it to keep their histories "
               "apart.")};
}

ProviderPageModel::AliasAlert ProviderPageModel::renameAccountAlert() const {
  const ResolvedAppLanguage l = language();
  return {text(l, "프로필 이름 변경", "Rename Profile"), text(l, "새 이름", "New name"), text(l, "취소", "Cancel"),
          text(l, "저장", "Save"),
          text(l, "위젯과 펼친 메뉴에 표시될 계정 별칭을 입력해 주세요.",
               "Enter the account name to show in the widgets and the menu.")};
}

// Calling an empty std::function throws, hence the check here and in the actions below. The model
// itself does not change; isInUse() gives the new answer once a model is built from fresh input.
void ProviderPageModel::setEnabled(bool enabled, const ProviderPageActions& actions) const {
  if (actions.setProviderEnabled) actions.setProviderEnabled(provider_, enabled);
}

void ProviderPageModel::allowAgain(const ProviderPageActions& actions) const {
  if (actions.clearCLISafetyLatch) actions.clearCLISafetyLatch(provider_);
}

// Takes no provider because the message is shared, so dismissing it on one page removes it for the
// others too.
void ProviderPageModel::dismissStatusBanner(const ProviderPageActions& actions) const {
  if (actions.clearStatusBannerMessage) actions.clearStatusBannerMessage();
}

void ProviderPageState::runToolbarRefresh(const ProviderPageModel& model, const ProviderPageActions& actions) {
  // The button's disabled state is not enough, since the provider may be turned off between the
  // press and this later run. The scope holds this provider alone, so other AIs are not read.
  if (!model.isInUse() || !actions.refresh) return;
  actions.refresh({model.provider()}, true, RefreshTrigger::manual);
}

void ProviderPageState::cancelAddAccount() {
  // beginAddAccount() only raises the flag, so the field has to be emptied here or the next alert
  // would open with the abandoned text.
  newAccountAlias_.clear();
  showingAddAccount_ = false;
}

void ProviderPageState::confirmAddAccount(const ProviderPageModel& model, const ProviderPageActions& actions) {
  // The alias goes as typed: the store trims it and numbers an empty one.
  if (actions.addAccount) actions.addAccount(model.provider(), newAccountAlias_);
  // The callback takes its alias by value, so clearing the field does not affect what it received.
  // The alert closes even when no callback is set.
  newAccountAlias_.clear();
  showingAddAccount_ = false;
}

void ProviderPageState::beginRenameAccount(const ProviderPageModel& model) {
  // The field is overwritten at each opening, so this alert does not depend on an earlier clear as
  // the add alert does.
  renameAccountAlias_ = model.activeProfile().displayAlias(model.language());
  showingRenameAccount_ = true;
}

void ProviderPageState::cancelRenameAccount() {
  renameAccountAlias_.clear();
  showingRenameAccount_ = false;
}

void ProviderPageState::confirmRenameAccount(const ProviderPageModel& model, const ProviderPageActions& actions) {
  // The profile renamed is the active one of the model passed in here; beginRenameAccount() keeps
  // no key.
  if (actions.renameAccount) actions.renameAccount(model.activeProfile().accountKey, renameAccountAlias_);
  renameAccountAlias_.clear();
  showingRenameAccount_ = false;
}

}  // namespace brelt
