// The settings the person changes, and the language of the controller's texts.

#include <algorithm>

#include "app/controller/AppState.h"
#include "snapshot/AIProvider.h"

namespace brelt {

namespace {

// These keys hold a second copy of two settings that the store also keeps. Renaming one would
// leave the value already written under the old key behind.
constexpr std::string_view kMenuBarAntigravityGroupsKey = "menuBarAntigravityGroups";
constexpr std::string_view kMenuBarValueBasisKey = "menuBarValueBasis";

}  // namespace

// An explicit choice needs no list of preferences, hence the empty one. The published value is
// read, not the store, so a text made right after appLanguage is set already uses the new
// language.
ResolvedAppLanguage AppState::language() const {
  if (appLanguage.get() != AppLanguage::system) return resolved(appLanguage.get(), {});
  // The application's own override first (set while a language is chosen), then the person's.
  return resolvedAppLanguage(languageOverride_.empty() ? systemPreferredLanguages() : languageOverride_);
}

// A missing key becomes an empty list, which language() takes as "no override". Keeping the list
// in memory spares a read of the defaults for each text.
void AppState::loadLanguageOverride() {
  languageOverride_ = userDefaults().stringArray(UserDefaults::appleLanguagesKey).value_or(std::vector<std::string>{});
}

// Takes both wordings and picks one when the failure is shown. The reload then aligns the
// published values with the store, so a change that was not saved does not stay visible.
void AppState::reportSettingFailure(std::string_view ko, std::string_view en) {
  statusBannerMessage.set(text(language(), ko, en));
  reloadPublishedState();
}

// The scheduler is reset first because rescheduleRefresh asks it for the next plan; in the other
// order the timer would be armed from the old back-off.
void AppState::rearmRefresh(Date now) {
  refreshScheduler_->resetActivity(now);
  rescheduleRefresh(now);
}

// The widget is reloaded only after the snapshot was published, and only when its content differs.
// An error goes back to the caller, and the setting saved before it stays saved.
Result<Ok, UsageStoreError> AppState::publishSnapshotAndReloadWidget(Date now) {
  auto published = store_->publishSnapshot(now);
  if (!published.ok()) return published.error();
  reloadWidgetIfNeeded(false);
  return Ok{};
}

void AppState::setRefreshInterval(UsageRefreshInterval interval) {
  // Choosing the current interval again ends here, so it does not restart the countdown to the
  // next refresh.
  if (isShuttingDown_ || interval == store_->state().refreshInterval()) return;
  constexpr std::string_view ko = "동기화 주기 저장 실패";
  constexpr std::string_view en = "Could not save the sync interval";
  if (!store_->setRefreshInterval(interval).ok()) return reportSettingFailure(ko, en);
  rearmRefresh(currentDate());
  // The interval is saved and the timer re-armed by now; a failure here is reported but undoes
  // neither.
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setAdaptiveIntervalEnabled(bool enabled) {
  // A setting never saved counts as off, so turning it off then writes nothing.
  if (isShuttingDown_ || enabled == store_->state().adaptiveRefreshBackoffEnabled.value_or(false)) return;
  if (!store_->setAdaptiveRefreshBackoffEnabled(enabled).ok()) {
    return reportSettingFailure("적응형 주기 설정 저장 실패", "Could not save the adaptive interval setting");
  }
  rearmRefresh(currentDate());
  // reloadPublishedState carries no value for this setting, so the change is announced by hand.
  // The alert and notification-hour settings below do the same.
  announceWillChange();
  reloadPublishedState();
}

void AppState::setProviderColorStyle(ProviderColorStyle style) {
  if (isShuttingDown_ || style == store_->state().providerColorStyle()) return;
  constexpr std::string_view ko = "서비스 색 표시 저장 실패";
  constexpr std::string_view en = "Could not save the service color style";
  if (!store_->setProviderColorStyle(style).ok()) return reportSettingFailure(ko, en);
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setAppearance(AppAppearance appearance) {
  if (isShuttingDown_ || appearance == appAppearance.get()) return;
  constexpr std::string_view ko = "테마 설정 저장 실패";
  constexpr std::string_view en = "Could not save the theme";
  if (!store_->setAppAppearance(appearance).ok()) return reportSettingFailure(ko, en);
  // Published as soon as it is saved, so the theme changes even if writing the snapshot fails
  // afterwards.
  appAppearance.set(appearance);
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setLanguage(AppLanguage newLanguage) {
  if (isShuttingDown_ || newLanguage == appLanguage.get()) return;
  constexpr std::string_view ko = "언어 설정 저장 실패";
  constexpr std::string_view en = "Could not save the language";
  if (!store_->setAppLanguage(newLanguage).ok()) return reportSettingFailure(ko, en);
  // Set before the snapshot is written, so a failure reported below is already worded in the new
  // language.
  appLanguage.set(newLanguage);
  // The override only steers this application's texts; a failed write leaves the choice saved in
  // the store, which is what the next start reads.
  UserDefaults& defaults = userDefaults();
  if (newLanguage == AppLanguage::system) {
    // The list in memory follows the defaults only when the write succeeds, so the two keep
    // agreeing. Once it is empty, language() falls back to the person's system languages.
    if (defaults.removeObject(UserDefaults::appleLanguagesKey).ok()) languageOverride_.clear();
  } else {
    // The override is a list with one entry, the code of the chosen language, in the same form
    // loadLanguageOverride reads back at start.
    std::vector<std::string> override{appleLanguageCode(resolved(newLanguage, {}))};
    if (defaults.setStringArray(UserDefaults::appleLanguagesKey, override).ok()) languageOverride_ = std::move(override);
  }
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setProviderOrder(std::vector<AIProvider> order) {
  if (isShuttingDown_) return;
  auto normalized = normalizedOrder(order);
  // Both sides are normalized before the comparison, so an order that differs only in what
  // normalizing evens out causes no write.
  if (normalized == normalizedOrder(store_->state().providerOrderIDs)) return;
  constexpr std::string_view ko = "AI 표시 순서 저장 실패";
  constexpr std::string_view en = "Could not save the AI order";
  if (!store_->setProviderOrder(normalized).ok()) return reportSettingFailure(ko, en);
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

// Swaps two places and does not shift those between: with A, B, C, moving C by -2 gives C, B, A.
// Moving C by 1 would reach index 3 of 3 and is ignored. The shutdown test and the saving are left
// to setProviderOrder.
void AppState::moveProvider(AIProvider provider, int by) {
  auto order = normalizedOrder(store_->state().providerOrderIDs);
  const auto it = std::find(order.begin(), order.end(), provider);
  if (it == order.end()) return;
  const auto index = static_cast<std::ptrdiff_t>(it - order.begin());
  // Signed arithmetic, so a step past the front gives a negative number that the next test
  // catches; an unsigned index would wrap round.
  const auto target = index + by;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(order.size())) return;
  std::swap(order[static_cast<std::size_t>(index)], order[static_cast<std::size_t>(target)]);
  setProviderOrder(std::move(order));
}

void AppState::setProviderEnabled(AIProvider provider, bool enabled) {
  if (isShuttingDown_) return;
  const auto current = normalizedEnabledProviders(store_->state().enabledProviderIDs);
  // The change is made on a copy, so it can be compared with the current set and dropped before
  // anything is saved.
  auto next = current;
  if (enabled) {
    next.insert(provider);
  } else {
    next.erase(provider);
  }
  // The last enabled provider cannot be turned off.
  if (next.empty() || next == current) return;
  constexpr std::string_view ko = "사용할 AI 설정 저장 실패";
  constexpr std::string_view en = "Could not save which AIs to use";
  if (!store_->setEnabledProviders(next).ok()) return reportSettingFailure(ko, en);
  const Date now = currentDate();
  if (!publishSnapshotAndReloadWidget(now).ok()) return reportSettingFailure(ko, en);
  // The plan is made anew whether the provider was turned on or off, with the same time as the
  // snapshot.
  rescheduleRefresh(now);
  if (enabled) {
    // Published before the reading starts, so the provider appears at once and its figures follow
    // when the read ends.
    reloadPublishedState();
    spawn(*services_.executor, [](std::weak_ptr<AppState> weak, AIProvider enabledProvider) -> Task<void> {
      Task<void> reading;
      {
        const auto self = weak.lock();
        if (!self) co_return;
        // Only the provider just turned on is read, as an automatic refresh, so the others are not
        // read again on its account.
        reading = self->refresh({enabledProvider}, false, RefreshTrigger::automatic);
      }
      co_await reading;
    }(weak_from_this(), provider));
    return;
  }
  // Turning OpenAI off ends its app server at once, without waiting for the client.
  if (provider == AIProvider::openai) codexClient_->terminateTransport();
  reloadPublishedState();
}

void AppState::setAntigravityGroups(MenuBarAntigravityGroups groups) {
  if (isShuttingDown_ || groups == store_->state().antigravityDisplayGroups()) return;
  constexpr std::string_view ko = "Gemini 표시 그룹 저장 실패";
  constexpr std::string_view en = "Could not save the Gemini group";
  // The store decides whether the change counts. The copy written to the user defaults next is
  // secondary, and its failure is ignored.
  if (!store_->setAntigravityDisplayGroups(groups).ok()) return reportSettingFailure(ko, en);
  (void)userDefaults().setString(kMenuBarAntigravityGroupsKey, rawValue(groups));
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setValueBasis(UsageValueBasis basis) {
  if (isShuttingDown_ || basis == store_->state().usageValueBasis()) return;
  constexpr std::string_view ko = "수치 기준 저장 실패";
  constexpr std::string_view en = "Could not save the value basis";
  if (!store_->setUsageValueBasis(basis).ok()) return reportSettingFailure(ko, en);
  (void)userDefaults().setString(kMenuBarValueBasisKey, rawValue(basis));
  if (!publishSnapshotAndReloadWidget(currentDate()).ok()) return reportSettingFailure(ko, en);
  reloadPublishedState();
}

void AppState::setUnderuseAlertSettings(UnderuseAlertSettings settings) {
  // Absent settings are compared as the defaults, so saving the defaults over nothing is no
  // change.
  if (isShuttingDown_ || settings == store_->state().underuseAlertSettings.value_or(UnderuseAlertSettings{})) return;
  if (!store_->setUnderuseAlertSettings(settings).ok()) {
    return reportSettingFailure("미사용 임박 알림 설정 저장 실패", "Could not save the underuse alert settings");
  }
  announceWillChange();
  // Evaluated right after the save, so the new settings take effect now and not only at the next
  // evaluation.
  evaluateUsageAlerts(currentDate());
  reloadPublishedState();
}

void AppState::setOveruseAlertSettings(OveruseAlertSettings settings) {
  if (isShuttingDown_ || settings == store_->state().overuseAlertSettings.value_or(OveruseAlertSettings{})) return;
  if (!store_->setOveruseAlertSettings(settings).ok()) {
    return reportSettingFailure("과다 사용 알림 설정 저장 실패", "Could not save the overuse alert settings");
  }
  announceWillChange();
  evaluateUsageAlerts(currentDate());
  reloadPublishedState();
}

void AppState::setNotificationHours(bool restricted, std::int64_t start, std::int64_t end) {
  if (isShuttingDown_) return;
  // The three values are combined into one settings object first, so a change in any of them
  // counts as a change.
  if (NotificationScheduleSettings(restricted, start, end) == notificationSchedule()) return;
  if (!store_->setNotificationSchedule(restricted, start, end).ok()) {
    return reportSettingFailure("알림 허용 시간 저장 실패", "Could not save the notification hours");
  }
  announceWillChange();
  reloadPublishedState();
}

void AppState::clearCompletedCycleHistory() {
  if (isShuttingDown_) return;
  if (store_->clearCompletedCycles(std::nullopt).ok()) {
    statusBannerMessage.set(text(language(), "완료된 주기 기록을 초기화했습니다.", "Cleared the completed cycle history."));
  } else {
    statusBannerMessage.set(text(language(), "완료된 주기 기록 초기화 실패", "Could not clear the completed cycle history"));
  }
  // Runs after success and failure alike. The emptied history reaches the views here, because the
  // reload copies the cycles once the store's revision has moved.
  reloadPublishedState();
}

}  // namespace brelt
