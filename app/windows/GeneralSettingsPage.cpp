/*
 * Turns the stored provider settings, the sign-in states and the published snapshot into
 * ready-to-draw values for the general settings page, and passes button presses on to the caller's
 * callbacks. The provider list asks for one status line per row and works out which controls are
 * enabled from the row's position and the number of providers in use. Stored ids are normalised
 * again on each call, so the results follow the input given and nothing is cached. The permission
 * switch is the one asynchronous part: it writes first and may write again once the answer
 * arrives.
 */
#include "app/windows/GeneralSettingsPage.h"

#include "base/NumberFormat.h"
#include "base/UsageTimeFormatter.h"

namespace brelt::GeneralSettingsPage {

std::vector<std::string> sectionHeaders(ResolvedAppLanguage language) {
  return {text(language, "사용할 AI · 표시 순서", "AIs in Use · Order"),
          text(language, "트레이 · 상태 막대", "Tray and Strip"), text(language, "화면 · 테마", "Appearance"),
          text(language, "조회 · 동기화", "Checks and Sync"), text(language, "알림 (공통)", "Notifications (All AIs)")};
}

std::string title(ResolvedAppLanguage language) { return text(language, "통합 설정", "General Settings"); }

Toolbar toolbar(const Input& input) {
  Toolbar t;
  t.title = text(input.language, "전체 새로고침", "Refresh All");
  t.help = text(input.language,
                "사용 중인 AI를 모두 지금 조회합니다. 한 AI만 조회하려면 좌측 AI별 설정의 해당 페이지에서 누르세요.",
                "Reads every AI in use now. To read one AI only, press the button on its settings page on the left.");
  const auto inUse = normalizedEnabledProviders(input.enabledProviderIDs);
  // Starts false for an empty set, which would otherwise count as "all refreshing". With openai
  // and google in use and just openai refreshing, the result is false; the item shows as busy once
  // both are.
  bool all = !inUse.empty();
  for (auto provider : inUse) all = all && input.refreshingProviders.count(provider) > 0;
  t.isRefreshing = all;
  // Stays enabled during a refresh too; progress is told through isRefreshing alone.
  t.isDisabled = false;
  return t;
}

// Works out the providers in use from the input passed at the press, by the same normalisation as
// toolbar(), so the button refreshes the set whose progress the toolbar reports.
void refreshAll(const Input& input, const Actions& actions) {
  if (!actions.refresh) return;
  actions.refresh(normalizedEnabledProviders(input.enabledProviderIDs), true, RefreshTrigger::manual);
}

// Joins a connection text with the time of the last observation. The connection text is chosen in
// this order: a connected subscription's own description, the snapshot section's notice, the
// state's short notice, and last the state's detailed description.
std::string statusLine(const Input& input, AIProvider provider, bool inUse) {
  const auto language = input.language;
  // Returns before any lookup, so an old notice or check time never shows for a provider that is
  // off.
  if (!inUse)
    return text(language, "비활성 · 위젯·트레이·자동 조회 제외",
                "Off · left out of widgets, tray and automatic checks");
  // Looked up with find because a provider may be missing from the map; it then counts as unknown.
  const auto found = input.authStates.find(provider);
  const ProviderAuthState state = found == input.authStates.end() ? ProviderAuthState::unknown() : found->second;
  const ProviderSnapshotSection* section = nullptr;
  for (const auto& candidate : input.snapshot.providers) {
    if (candidate.provider == provider) {
      section = &candidate;
      break;
    }
  }
  std::string connection;
  // Comes before the section's notice on purpose: a notice still held in the snapshot does not
  // replace the text of a connected subscription.
  if (state.kind() == ProviderAuthState::Case::connectedSubscription) {
    connection = state.detailedDescription(language);
  } else if (section != nullptr && section->authNotice) {
    connection = *section->authNotice;  // told for the account shown, as the popover tells it
  } else {
    connection = state.shortNotice(language).value_or(state.detailedDescription(language));
  }
  std::optional<Date> latest;
  if (section != nullptr) latest = section->latestObservationDate();
  // Without a section or an observation there is no time to tell, so the connection text stands
  // alone, with no separator.
  if (!latest) return connection;
  if (language == ResolvedAppLanguage::en) {
    return connection + " · last checked " + UsageTimeFormatter::formatResetTime(*latest, input.now, input.timeZone);
  }
  return connection + " · 마지막 " +
         UsageTimeFormatter::formatObservedAt(*latest, input.now, input.timeZone, ResolvedAppLanguage::ko);
}

// Makes a row for each provider in the normalised order, also for those that are off, so that they
// can be turned on again and moved.
ProviderList providerList(const Input& input) {
  const auto language = input.language;
  const auto order = normalizedOrder(input.providerOrderIDs);
  const auto inUse = normalizedEnabledProviders(input.enabledProviderIDs);
  ProviderList list;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const AIProvider provider = order[i];
    const std::string shortN = shortName(provider);
    const std::string displayN = displayName(provider);
    ProviderRow row;
    row.provider = provider;
    row.position = i;
    row.isInUse = inUse.count(provider) > 0;
    // Locks the checkbox of the last provider in use. With two in use both can be turned off; once
    // one is off, the other is locked, while the boxes of unused providers stay enabled.
    const bool onlyOne = row.isInUse && inUse.size() < 2;
    row.checkboxEnabled = !onlyOne;
    if (onlyOne) {
      row.checkboxTooltip = text(language, "최소 1개 AI는 사용 중이어야 합니다.", "At least one AI must stay in use.");
    } else if (row.isInUse) {
      row.checkboxTooltip =
          language == ResolvedAppLanguage::en ? "Stop monitoring " + shortN : shortN + " 모니터링 끄기";
    } else {
      row.checkboxTooltip = language == ResolvedAppLanguage::en ? "Monitor " + shortN : shortN + " 모니터링 켜기";
    }
    row.displayName = displayN;
    row.dotOpacity = row.isInUse ? 1.0 : 0.35;
    row.statusLine = statusLine(input, provider, row.isInUse);
    row.upEnabled = i != 0;
    // Written as i + 1 rather than size() - 1 to keep clear of unsigned wrap-around. With three
    // rows, row 0 cannot move up and row 2 cannot move down.
    row.downEnabled = i + 1 != order.size();
    row.upTooltip = text(language, "위로 이동", "Move Up");
    row.downTooltip = text(language, "아래로 이동", "Move Down");
    row.upAccessibilityLabel = language == ResolvedAppLanguage::en ? "Move " + shortN + " up" : shortN + " 위로 이동";
    row.downAccessibilityLabel =
        language == ResolvedAppLanguage::en ? "Move " + shortN + " down" : shortN + " 아래로 이동";
    row.chevronTooltip =
        language == ResolvedAppLanguage::en ? "Open " + displayN + " settings" : displayN + " 상세 설정 열기";
    list.rows.push_back(std::move(row));
  }
  // Must stay the same list as in restoreDefaultOrder(); if the two differed, the restore button
  // would still show after it had been pressed.
  const std::vector<AIProvider> defaults{AIProvider::openai, AIProvider::anthropic, AIProvider::google};
  list.showsRestore = order != defaults;
  list.restoreTitle = text(language, "기본 순서로 되돌리기", "Restore Default Order");
  list.footer = text(
      language,
      "구독 중인 AI만 켜고 표시 순서를 정합니다. 끈 AI는 데스크톱 위젯, 트레이, 상태 막대, 펼친 메뉴, 대시보드와 자동 "
      "조회에서 제외되며 기존 기록과 프로필은 그대로 보존됩니다.",
      "Turn on only the AIs you subscribe to and set their order. An AI that is off is left out of the "
      "desktop widgets, tray, status strip, menu, dashboard and automatic checks; its history and profiles are kept.");
  return list;
}

void restoreDefaultOrder(const Actions& actions) {
  if (actions.setProviderOrder)
    actions.setProviderOrder({AIProvider::openai, AIProvider::anthropic, AIProvider::google});
}

// Stores the value before asking, so the switch reacts at once and a refusal takes it back later.
// Turning off, or having no way to ask, ends after the write.
void PermissionRequestingSwitch::set(bool value) const {
  if (write) write(value);
  if (!value || !permission.requestAuthorization) return;
  // The task writes only "off", whatever the person did with the switch meanwhile.
  permission.requestAuthorization([self = *this](bool granted) {
    if (!granted && self.write) self.write(false);
    // Reached after a grant and after a refusal alike, so the page's status is read again in both
    // cases.
    if (!self.permission.notificationSettings) return;
    self.permission.notificationSettings([self](NotificationAuthorizationStatus status) {
      if (self.setStatus) self.setStatus(status);
    });
  });
}

}  // namespace brelt::GeneralSettingsPage
