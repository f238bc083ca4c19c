// The settings the person changes, and the language of the controller's texts.

#include "app/controller/SettingsOperations.h"

#include <algorithm>
#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "app/controller/StatePublisher.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/store/UsageStore.h"
#include "snapshot/AIProvider.h"

namespace brelt {

namespace {

// Keys of the copies that two settings keep in the user defaults. The setters compare new values
// with the store, not with these copies.
constexpr std::string_view kMenuBarAntigravityGroupsKey = "menuBarAntigravityGroups";
constexpr std::string_view kMenuBarValueBasisKey = "menuBarValueBasis";

}  // namespace

// Only references to the context, its published state and the publisher are kept, so all three
// must outlive this object.
SettingsOperations::SettingsOperations(ControllerContext& context, StatePublisher& publisher, Links links)
    : context_(context), published_(context.published()), publisher_(publisher), links_(std::move(links)) {}

ResolvedAppLanguage SettingsOperations::language() const {
  const AppLanguage chosen = published_.appLanguage.get();
  // An explicit choice resolves without a preference list, so neither the override nor the
  // system's languages are consulted for it.
  if (chosen != AppLanguage::system) return resolved(chosen, {});
  // The application's own override first (set while a language is chosen), then the person's.
  return resolvedAppLanguage(languageOverride_.empty() ? systemPreferredLanguages() : languageOverride_);
}

// A missing value becomes an empty list, which `language` takes as "no override" and answers with
// the system's preferred languages.
void SettingsOperations::loadLanguageOverride() {
  languageOverride_ =
      context_.userDefaults().stringArray(UserDefaults::appleLanguagesKey).value_or(std::vector<std::string>{});
}

// The text is picked when the failure happens, so it follows whatever language is in force at that
// moment. Returning void lets a setter report and leave in one `return` statement.
void SettingsOperations::reportSettingFailure(std::string_view ko, std::string_view en) {
  context_.setStatusBanner(text(language(), ko, en));
}

// Passes on the store's error but drops its success value, since the setters only ask whether the
// snapshot was published.
Result<Ok, UsageStoreError> SettingsOperations::publishSnapshot(Date now) {
  auto published = context_.store().publishSnapshot(now);
  if (!published.ok()) return published.error();
  return Ok{};
}

// Each setting holds the publisher while it runs: the setting's own write and the snapshot written
// after it are published in one round, as one account operation is.

void SettingsOperations::setRefreshInterval(UsageRefreshInterval interval) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  // An unchanged value ends here, so choosing the same interval again neither writes to the store
  // nor resets the timer.
  if (context_.isShuttingDown() || interval == store.state().refreshInterval()) return;
  constexpr std::string_view ko = "조회 주기 저장 실패";
  constexpr std::string_view en = "Could not save the check interval";
  if (!store.settings().setRefreshInterval(interval).ok()) return reportSettingFailure(ko, en);
  // Re-arming has to follow the save, because the plan is made from the stored settings; done
  // earlier, it would still use the old interval. It also comes before the snapshot, so the new
  // interval takes effect even if publishing fails.
  links_.rearmRefresh(context_.currentDate());
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setAdaptiveIntervalEnabled(bool enabled) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  // A setting that was never stored counts as off, so turning it off for the first time writes
  // nothing.
  if (context_.isShuttingDown() || enabled == store.state().adaptiveRefreshBackoffEnabled.value_or(false)) return;
  if (!store.settings().setAdaptiveRefreshBackoffEnabled(enabled).ok()) {
    return reportSettingFailure("적응형 주기 설정 저장 실패", "Could not save the adaptive interval setting");
  }
  links_.rearmRefresh(context_.currentDate());
  // No snapshot is published for this setting, so the change is announced directly.
  published_.announceWillChange();
}

void SettingsOperations::setProviderColorStyle(ProviderColorStyle style) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  if (context_.isShuttingDown() || style == store.state().providerColorStyle()) return;
  constexpr std::string_view ko = "서비스 색 표시 저장 실패";
  constexpr std::string_view en = "Could not save the service color style";
  if (!store.settings().setProviderColorStyle(style).ok()) return reportSettingFailure(ko, en);
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setAppearance(AppAppearance appearance) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  if (context_.isShuttingDown() || appearance == published_.appAppearance.get()) return;
  constexpr std::string_view ko = "테마 설정 저장 실패";
  constexpr std::string_view en = "Could not save the theme";
  if (!context_.store().settings().setAppAppearance(appearance).ok()) return reportSettingFailure(ko, en);
  // Set only after the store accepted the value: a failed save leaves the shown theme as it was,
  // and choosing the same theme again is then not mistaken for "unchanged" by the check above.
  published_.appAppearance.set(appearance);
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setLanguage(AppLanguage newLanguage) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  if (context_.isShuttingDown() || newLanguage == published_.appLanguage.get()) return;
  constexpr std::string_view ko = "언어 설정 저장 실패";
  constexpr std::string_view en = "Could not save the language";
  if (!context_.store().settings().setAppLanguage(newLanguage).ok()) return reportSettingFailure(ko, en);
  // From here `language` answers with the new choice. A failed save above is therefore reported in
  // the old language, a failed snapshot below in the new one.
  published_.appLanguage.set(newLanguage);
  // The override only steers this application's texts; a failed write leaves the choice saved in
  // the store, which is what the next start reads.
  UserDefaults& defaults = context_.userDefaults();
  // Following the system means having no override at all, so the key is removed rather than set to
  // some value. In both branches the member changes only after the defaults did, which keeps it
  // equal to what `loadLanguageOverride` would read.
  if (newLanguage == AppLanguage::system) {
    if (defaults.removeObject(UserDefaults::appleLanguagesKey).ok()) languageOverride_.clear();
  } else {
    std::vector<std::string> override{appleLanguageCode(resolved(newLanguage, {}))};
    if (defaults.setStringArray(UserDefaults::appleLanguagesKey, override).ok())
      languageOverride_ = std::move(override);
  }
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setProviderOrder(std::vector<AIProvider> order) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  if (context_.isShuttingDown()) return;
  UsageStore& store = context_.store();
  auto normalized = normalizedOrder(order);
  // Both sides are normalised before they are compared, so two lists that differ only in what
  // normalising evens out cause no write.
  if (normalized == normalizedOrder(store.state().providerOrderIDs)) return;
  constexpr std::string_view ko = "AI 표시 순서 저장 실패";
  constexpr std::string_view en = "Could not save the AI order";
  if (!store.settings().setProviderOrder(normalized).ok()) return reportSettingFailure(ko, en);
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

// Exchanges two places instead of shifting the ones between: with the order a, b, c, moving a by 2
// gives c, b, a. The hold, the shutdown check and the save are left to `setProviderOrder`, which
// also drops a move by 0 as unchanged.
void SettingsOperations::moveProvider(AIProvider provider, int by) {
  auto order = normalizedOrder(context_.store().state().providerOrderIDs);
  const auto it = std::find(order.begin(), order.end(), provider);
  if (it == order.end()) return;
  // Signed arithmetic is needed here: index 0 moved by -1 must give -1 and fail the range check,
  // where an unsigned index would wrap around.
  const auto index = static_cast<std::ptrdiff_t>(it - order.begin());
  const auto target = index + by;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(order.size())) return;
  std::swap(order[static_cast<std::size_t>(index)], order[static_cast<std::size_t>(target)]);
  setProviderOrder(std::move(order));
}

void SettingsOperations::setProviderEnabled(AIProvider provider, bool enabled) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  if (context_.isShuttingDown()) return;
  UsageStore& store = context_.store();
  const auto current = normalizedEnabledProviders(store.state().enabledProviderIDs);
  // The change is made on a copy. Enabling a provider that is already in the set, or disabling one
  // that is not, leaves the copy equal to `current` and ends below without a write.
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
  if (!store.settings().setEnabledProviders(next).ok()) return reportSettingFailure(ko, en);
  // One date serves both the snapshot and the plan, so the two agree on what "now" is.
  const Date now = context_.currentDate();
  if (!publishSnapshot(now).ok()) return reportSettingFailure(ko, en);
  // Plans anew for the changed set of providers without resetting the scheduler's activity, which
  // `rearmRefresh` would do.
  links_.rescheduleRefresh(now);
  if (enabled) {
    // The lambda captures nothing and takes everything as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the temporary lambda object and be gone
    // once the coroutine resumes after it.
    spawn(context_.executor(),
          [](std::weak_ptr<ControllerContext> weak, SettingsOperations* settings,
             AIProvider enabledProvider) -> Task<void> {
            Task<void> reading;
            {
              // `settings` is a raw pointer, used only while this lock keeps the controller alive.
              // The inner block releases the lock before the wait, so this task does not prolong
              // the controller's life during a long reading.
              const auto self = weak.lock();
              if (!self) co_return;
              reading = settings->links_.refreshProvider(enabledProvider);
            }
            co_await reading;
          }(context_.weakContext(), this, provider));
    return;
  }
  // Turning OpenAI off ends its app server at once, without waiting for the client.
  if (provider == AIProvider::openai) links_.terminateCodexTransport();
}

void SettingsOperations::setAntigravityGroups(MenuBarAntigravityGroups groups) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  if (context_.isShuttingDown() || groups == store.state().antigravityDisplayGroups()) return;
  constexpr std::string_view ko = "Gemini 표시 그룹 저장 실패";
  constexpr std::string_view en = "Could not save the Gemini group";
  // The store's save decides whether the setting changed. The copy in the defaults follows only
  // after it, and a failure to write that copy is deliberately ignored.
  if (!store.settings().setAntigravityDisplayGroups(groups).ok()) return reportSettingFailure(ko, en);
  (void)context_.userDefaults().setString(kMenuBarAntigravityGroupsKey, rawValue(groups));
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setValueBasis(UsageValueBasis basis) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  if (context_.isShuttingDown() || basis == store.state().usageValueBasis()) return;
  constexpr std::string_view ko = "수치 기준 저장 실패";
  constexpr std::string_view en = "Could not save the value basis";
  if (!store.settings().setUsageValueBasis(basis).ok()) return reportSettingFailure(ko, en);
  (void)context_.userDefaults().setString(kMenuBarValueBasisKey, rawValue(basis));
  if (!publishSnapshot(context_.currentDate()).ok()) return reportSettingFailure(ko, en);
}

void SettingsOperations::setUnderuseAlertSettings(UnderuseAlertSettings settings) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  // Settings that were never stored compare as the defaults, so confirming the defaults writes
  // nothing.
  if (context_.isShuttingDown() || settings == store.state().underuseAlertSettings.value_or(UnderuseAlertSettings{})) {
    return;
  }
  if (!store.settings().setUnderuseAlertSettings(settings).ok()) {
    return reportSettingFailure("미사용 임박 알림 설정 저장 실패", "Could not save the underuse alert settings");
  }
  published_.announceWillChange();
  // The alerts are evaluated at once because the new settings may let present readings qualify.
  // The call passes only a date, so the settings must already be stored.
  links_.evaluateUsageAlerts(context_.currentDate());
}

void SettingsOperations::setOveruseAlertSettings(OveruseAlertSettings settings) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  UsageStore& store = context_.store();
  if (context_.isShuttingDown() || settings == store.state().overuseAlertSettings.value_or(OveruseAlertSettings{})) {
    return;
  }
  if (!store.settings().setOveruseAlertSettings(settings).ok()) {
    return reportSettingFailure("과다 사용 알림 설정 저장 실패", "Could not save the overuse alert settings");
  }
  // As with the underuse settings, no snapshot is published, so observers learn of the change from
  // this announcement.
  published_.announceWillChange();
  links_.evaluateUsageAlerts(context_.currentDate());
}

void SettingsOperations::setNotificationHours(bool restricted, std::int64_t start, std::int64_t end) {
  const StatePublisher::Hold oneRound = publisher_.hold();
  if (context_.isShuttingDown()) return;
  const NotificationScheduleSettings stored =
      context_.store().state().notificationScheduleSettings.value_or(NotificationScheduleSettings{});
  // The arguments are compared in the form `NotificationScheduleSettings` gives them, while the
  // store receives them as they came.
  if (NotificationScheduleSettings(restricted, start, end) == stored) return;
  if (!context_.store().settings().setNotificationSchedule(restricted, start, end).ok()) {
    return reportSettingFailure("알림 허용 시간 저장 실패", "Could not save the notification hours");
  }
  published_.announceWillChange();
}

// Unlike the setters, which stay silent on success, this reports both outcomes, since clearing the
// history is an action whose result the person waits for.
void SettingsOperations::clearCompletedCycleHistory() {
  if (context_.isShuttingDown()) return;
  if (context_.store().history().clearCompletedCycles(std::nullopt).ok()) {
    context_.setStatusBanner(
        text(language(), "완료된 주기 기록을 초기화했습니다.", "Cleared the completed cycle history."));
  } else {
    context_.setStatusBanner(
        text(language(), "완료된 주기 기록 초기화 실패", "Could not clear the completed cycle history"));
  }
}

}  // namespace brelt
