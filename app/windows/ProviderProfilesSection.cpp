/*
 * Builds the profile picker, the pending CLI events and the display settings of a provider's page,
 * and carries out the choices made there. The builders work from an Input snapshot, while the
 * handlers ask currentActiveProfile for the profile active at the moment of the click. Without
 * that callback, choose() and link() fall back to the snapshot's profile, but rename() and
 * deleteActive() do nothing. Events are addressed by index, so link() and discard() need the same
 * Input the rows were built from. Menu bar visibility takes another path: it is written straight
 * to the user defaults as a set of hidden providers.
 */
#include "app/windows/ProviderProfilesSection.h"

#include "base/NumberFormat.h"
#include "base/UsageTimeFormatter.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/MenuBarDisplayMode.h"

namespace brelt::ProviderProfilesSection {

namespace {

// Applies the same normalized test as ProviderPageModel::isInUse(), so this group and the page's
// switch agree on whether the AI is on.
bool isInUse(const Input& input) {
  return normalizedEnabledProviders(input.enabledProviderIDs).count(input.provider) > 0;
}

}  // namespace

// Appends the optional parts in a fixed order: alias "Work" with plan "Pro" and a fingerprint
// gives "Work (Pro) · connected", and without both just "Work". Only the presence of the
// fingerprint is shown, not its value.
std::string profileLabel(const AccountProfile& profile, ResolvedAppLanguage language) {
  std::string label = profile.displayAlias(language);  // the default name in the chosen language
  if (profile.planLabel) label += " (" + *profile.planLabel + ")";
  if (profile.externalFingerprint) label += text(language, " · 연결됨", " · connected");
  return label;
}

ProfileRow profileRow(const Input& input) {
  const auto language = input.language;
  ProfileRow row;
  row.pickerLabel = text(language, "활성 프로필", "Active profile");
  for (const auto& profile : input.accounts)
    row.options.push_back({profile.accountKey, profileLabel(profile, language)});
  row.selectedAccountKey = input.activeProfile.accountKey;
  row.renameTitle = text(language, "이름 변경", "Rename");
  row.newProfileTitle = text(language, "새 프로필", "New Profile");
  row.deleteTitle = text(language, "삭제", "Delete");
  // One profile gives false, two give true, so the row does not offer to delete the last one.
  // deleteActive() does not count profiles itself, which makes this the place where the rule is
  // kept.
  row.showsDelete = input.accounts.size() >= 2;
  return row;
}

void choose(const Input& input, const Actions& actions, const std::string& accountKey) {
  const std::string active =
      actions.currentActiveProfile ? actions.currentActiveProfile().accountKey : input.activeProfile.accountKey;
  // Picking the profile that is already active is a no-op. The comparison uses the live key where
  // available, because the snapshot may predate a switch made elsewhere.
  if (accountKey == active || !actions.switchActiveAccount) return;
  actions.switchActiveAccount(input.provider, accountKey);
}

void rename(const Actions& actions) {
  if (!actions.currentActiveProfile || !actions.showRenameAccount) return;
  // Passes the alias field itself, not the localized displayAlias() that the labels use.
  actions.showRenameAccount(actions.currentActiveProfile().alias);
}

DeleteConfirmation deleteConfirmation(const AccountProfile& profile, ResolvedAppLanguage language) {
  // Uses the same name as the picker but without plan or connection suffix, so the question quotes
  // the bare profile name.
  const std::string name = profile.displayAlias(language);
  return {text(language, "“" + name + "” 프로필을 삭제할까요?", "Delete the profile “" + name + "”?"),
          text(language,
               "이 프로필의 사용량 수치, 완료된 주기와 일별 기록이 함께 삭제됩니다. 다중 기기 동기화가 켜져 있으면 "
               "동기화된 모든 기기에서 삭제됩니다. 이 계정의 CLI가 로그인된 채로 있으면 다음 조회 때 빈 새 프로필로 "
               "다시 나타납니다.",
               "Its readings, completed cycles and daily records are deleted with it. With multi-device sync on, they "
               "are deleted on every synced machine. If the account's CLI stays signed in, the account comes back as a "
               "new, empty profile at its next reading."),
          text(language, "취소", "Cancel"), text(language, "삭제", "Delete")};
}

void deleteActive(const Actions& actions) {
  // Unlike choose(), there is no fallback to the snapshot: deletion goes ahead only with a key
  // read at this moment, never with an older one.
  if (!actions.currentActiveProfile || !actions.deleteAccount) return;
  actions.deleteAccount(actions.currentActiveProfile().accountKey);
}

std::string pendingEventsTitle(std::size_t count, ResolvedAppLanguage language) {
  const std::string n = formatInteger(static_cast<std::int64_t>(count));
  return language == ResolvedAppLanguage::en ? "Pending CLI status events (" + n + ")"
                                             : "연결 대기 중인 CLI 상태 이벤트 (" + n + "건)";
}

std::string pendingEventTimeLine(const PendingUnlinkedEvent& event, Date now, const TimeZone& timeZone,
                                 ResolvedAppLanguage language) {
  // This is the number of items inside the one event, not the number of events, which
  // pendingEventsTitle() shows.
  const std::string m = formatInteger(static_cast<std::int64_t>(event.envelope.items.size()));
  // Both languages print receivedAt but through different formatters, so a change to one time
  // format does not reach the other.
  if (language == ResolvedAppLanguage::en) {
    return "Observed " + UsageTimeFormatter::formatResetTime(event.receivedAt, now, timeZone) + " · " + m + " items";
  }
  return "관측: " + UsageTimeFormatter::formatObservedAt(event.receivedAt, now, timeZone, ResolvedAppLanguage::ko) +
         " · 항목 " + m + "개";
}

PendingEvents pendingEvents(const Input& input) {
  PendingEvents events;
  // The title is built even for an empty list, where it would read "(0)"; isShown is what tells
  // the view to leave the block out.
  events.isShown = !input.pendingEvents.empty();
  events.title = pendingEventsTitle(input.pendingEvents.size(), input.language);
  // Rows keep the order of the input, so a row's position is the index that link() and discard()
  // expect.
  for (const auto& event : input.pendingEvents) {
    events.rows.push_back({event.id, event.displayReason(input.language),
                           pendingEventTimeLine(event, input.now, input.timeZone, input.language)});
  }
  events.linkTitle = text(input.language, "현재 계정에 연결", "Link to Current Account");
  events.discardTitle = text(input.language, "버리기", "Discard");
  return events;
}

void link(const Input& input, const Actions& actions, std::size_t index) {
  // An index past the end is ignored rather than read out of bounds; being unsigned, it needs no
  // check below zero.
  if (index >= input.pendingEvents.size() || !actions.bindPendingEvent) return;
  const std::string key =
      actions.currentActiveProfile ? actions.currentActiveProfile().accountKey : input.activeProfile.accountKey;
  actions.bindPendingEvent(input.pendingEvents[index], key);
}

void discard(const Input& input, const Actions& actions, std::size_t index) {
  if (index >= input.pendingEvents.size() || !actions.discardPendingEvent) return;
  // Discarding needs only the event's id, whereas link() hands over the whole event together with
  // the account key it should belong to.
  actions.discardPendingEvent(input.pendingEvents[index].id);
}

DisplayGroup displayGroup(const Input& input) {
  const auto language = input.language;
  DisplayGroup group;
  group.menuBarToggleTitle =
      text(language, "트레이 툴팁·상태 막대에 수치 표시", "Show figures in the tray tooltip and strip");
  // The saved choice is decoded even while the AI is off, so the disabled toggle still shows what
  // will apply once it is turned on again.
  group.isShownInMenuBar = MenuBarContent::decodeHiddenProviders(input.savedHiddenProviders).count(input.provider) == 0;
  const bool inUse = isInUse(input);
  group.menuBarToggleEnabled = inUse;
  // The order sets which reason wins: an AI that is off comes before figures switched off for all,
  // and the general explanation appears only when neither applies. The display mode is resolved
  // from the saved value together with two legacy settings.
  if (!inUse) {
    group.note = text(language, "이 AI가 비활성 상태라 트레이 툴팁·상태 막대에 표시되지 않습니다.",
                      "This AI is off, so it does not appear in the tray tooltip or strip.");
  } else if (resolveMenuBarDisplayMode(input.savedDisplayMode, input.legacyWindowSelection, input.legacyShowsSummary) ==
             MenuBarDisplayMode::off) {
    group.note = text(language, "현재 통합 설정의 트레이 · 상태 막대 수치가 '끔 (아이콘만)'으로 설정되어 있습니다.",
                      "Tray and strip figures in General Settings are set to 'Off (icon only)'.");
  } else {
    group.note =
        text(language,
             "끄면 트레이 툴팁·상태 막대 수치에서만 숨기고, 데스크톱 위젯·펼친 메뉴·대시보드에는 그대로 표시합니다.",
             "Off hides it from the tray tooltip and strip figures only; the desktop widgets, menu and "
             "dashboard still show it.");
  }
  switch (input.provider) {
    case AIProvider::openai:
      group.extra = DisplayExtra::sharedLimit;
      group.sharedLimitTitle =
          text(language, "이 계정의 ChatGPT 채팅과 Codex가 같은 공유 한도를 사용함을 공식 화면에서 확인했습니다",
               "I confirmed on the official page that this account's ChatGPT chat and Codex share one limit");
      group.sharedLimitConfirmed = input.activeProfile.sharedChatCodexConfirmed;
      group.sharedLimitNote = text(
          language,
          "OpenAI는 12월부터 계정에 따라 통합 한도를 단계적으로 적용하며 Instant 채팅은 제외됩니다. 공식 화면에서 공유 "
          "한도임이 확인된 경우에만 켜세요.",
          "From December OpenAI rolls out a combined limit account by account, excluding Instant chat. Turn this on "
          "only "
          "if the official page shows a shared limit.");
      break;
    // No extra row is set here, so the group keeps the value that DisplayGroup starts with.
    case AIProvider::anthropic:
      break;
    case AIProvider::google:
      group.extra = DisplayExtra::antigravityGroups;
      group.groupRowLabel = text(language, "Gemini 그룹", "Gemini Group");
      group.groupNote = text(
          language,
          "Antigravity는 Gemini 모델과 Claude·GPT 모델의 코딩 한도를 따로 셉니다. 선택한 그룹만 트레이 툴팁·상태 막대, "
          "펼친 메뉴, 데스크톱 위젯, 대시보드와 한도 알림에 표시합니다. 상태 막대에서 Claude·GPT 모델은 속이 빈 파란 "
          "원으로 "
          "표시하며, "
          "숨긴 그룹의 기록도 보존되어 언제든 다시 켤 수 있습니다.",
          "Antigravity counts coding limits separately for Gemini models and Claude·GPT models. Only the chosen group "
          "appears in the tray tooltip and strip, menu, desktop widgets, dashboard and limit alerts. In the strip the "
          "Claude·GPT "
          "models get a hollow blue circle; a hidden group's history is kept, so you can turn it back on anytime.");
      break;
  }
  return group;
}

void setSharedLimit(const Actions& actions, bool confirmed) {
  // Sends the flag with a fixed bucket id and no account key, so which profile it is stored on is
  // up to the callback.
  if (actions.setOpenAISharedConfirmation) actions.setOpenAISharedConfirmation(confirmed, kSharedLimitBucketId);
}

// Changes one provider's entry and keeps the other decoded ones: with A hidden, hiding B gives A
// and B, and showing A then leaves B. Repeating a call changes nothing, since erasing an absent
// entry or inserting a present one has no effect.
std::string hiddenProvidersAfter(const std::optional<std::string>& stored, AIProvider provider, bool shown) {
  auto hidden = MenuBarContent::decodeHiddenProviders(stored);
  if (shown) {
    hidden.erase(provider);
  } else {
    hidden.insert(provider);
  }
  return MenuBarContent::encodeHiddenProviders(hidden);
}

Result<Ok, AtomicFileIOError> writeShownInMenuBar(UserDefaults& defaults, AIProvider provider, bool shown) {
  // Reads the stored value again right before writing instead of using Input's copy, which could
  // be older and would undo a choice made on another provider's page. A failed write is returned
  // to the caller.
  const auto stored = defaults.string(kMenuBarHiddenProvidersStorageKey);
  return defaults.setString(kMenuBarHiddenProvidersStorageKey, hiddenProvidersAfter(stored, provider, shown));
}

}  // namespace brelt::ProviderProfilesSection
