#pragma once

#include <QWidget>
#include <optional>

#include "app/windows/GeneralSettingsAppearance.h"
#include "app/windows/GeneralSettingsPage.h"
#include "app/windows/NotificationSettingsSection.h"
#include "app/windows/SyncSettingsSection.h"
#include "app/windows/qt/GeneralSettingsAppearanceWidget.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

class SyncSettingsWidget;
class NotificationSettingsWidget;

/// What the general settings page reads. The page keeps its own current time and permission
/// status, so the `now` and `notificationStatus` fields given here are ignored.
struct GeneralSettingsPageInput {
  GeneralSettingsPage::Input page;
  GeneralSettingsAppearance::Input appearance;
  SyncSettingsSection::Input sync;
  NotificationSettingsSection::Input notifications;
};

struct GeneralSettingsPageActions {
  GeneralSettingsPage::Actions page;
  SyncSettingsSection::Actions sync;
  /// (restrictToAllowedHours, start, end)
  std::function<void(bool, std::int64_t, std::int64_t)> setNotificationHours;
  /// Plain writes of the user-defaults flags "notifyManualRefresh" and "notifySyncFailure"; the
  /// page adds the permission request.
  std::function<void(bool)> writeNotifiesManualRefresh;
  std::function<void(bool)> writeNotifiesSyncFailure;
  NotificationPermissionActions permission;
  std::function<void()> openNotificationSettings;
  /// The current time (for renewing the page's `now`).
  std::function<Date()> currentTime;
};

/// The AIs in use and their order (section 1).
class GeneralSettingsProviderListWidget : public QWidget {
 public:
  explicit GeneralSettingsProviderListWidget(GeneralSettingsPage::Actions actions, QWidget* parent = nullptr);
  void setInput(GeneralSettingsPage::Input input);

 private:
  void rebuild();
  GeneralSettingsPage::Actions actions_;
  GeneralSettingsPage::Input input_;
  GeneralSettingsSectionBox* box_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<GeneralSettingsPage::ProviderList> shown_;
};

/// The general settings page: five sections in a scrolling form. The toolbar's refresh item is
/// the window's: it shows `toolbar()` and calls `refreshAll()`.
class GeneralSettingsPageWidget : public QWidget {
 public:
  GeneralSettingsPageWidget(GeneralSettingsPageActions actions, const GeneralSettingsPickers& pickers,
                            QWidget* parent = nullptr);
  void setInput(GeneralSettingsPageInput input);

  [[nodiscard]] std::string title() const;
  [[nodiscard]] GeneralSettingsPage::Toolbar toolbar() const;
  void refreshAll();
  /// The page's state, for the window and for tests.
  [[nodiscard]] Date now() const { return now_.now; }
  [[nodiscard]] std::optional<NotificationAuthorizationStatus> notificationStatus() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderNotifications();
  [[nodiscard]] GeneralSettingsPage::PermissionRequestingSwitch permissionSwitch(
      std::function<void(bool)> write, bool NotificationSettingsSection::Input::*flag);

  GeneralSettingsPageActions actions_;
  GeneralSettingsPageInput input_;
  GeneralSettingsPage::NowTracker now_;
  std::optional<NotificationAuthorizationStatus> status_;
  GeneralSettingsProviderListWidget* list_;
  GeneralSettingsAppearanceWidget* appearance_;
  SyncSettingsWidget* sync_;
  NotificationSettingsWidget* notifications_;
  /// Outlives the page's own tasks: a late answer after the page is gone does nothing.
  std::shared_ptr<GeneralSettingsPageWidget*> self_;
};

}  // namespace brelt
