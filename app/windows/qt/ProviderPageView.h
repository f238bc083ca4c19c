#pragma once

#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/windows/ProviderPageConnection.h"
#include "app/windows/ProviderPageModel.h"
#include "app/windows/qt/SettingsFormSupport.h"
#include "base/Date.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace brelt {

class RefreshToolbarWidget;
class ScopeBadgeWidget;

/// The sections of the page that other views build; the page puts each in its place (the first,
/// third, fourth and fifth inside titled group boxes, the pending events bare). Any may be null.
struct ProviderPageSections {
  QWidget* profiles = nullptr;
  QWidget* pendingEvents = nullptr;
  QWidget* display = nullptr;
  QWidget* limitAlerts = nullptr;
  QWidget* savedReadings = nullptr;
};

/// The page of one AI in the detail window: header with the in-use switch and the refresh button,
/// banners, the connection group with its steps, and the sections supplied by the caller. Only
/// draws: every text and rule comes from `ProviderPageModel` and `connectionSection`.
class ProviderPageView : public QScrollArea {
 public:
  /// Picks an executable; none when cancelled. Gets the provider and the chooser's message.
  using ExecutableChooser = std::function<std::optional<std::string>(AIProvider, const std::string& message)>;

  ProviderPageView(AIProvider provider, ProviderPageActions actions, ProviderPageSections sections, const Clock& clock,
                   QWidget* parent = nullptr);

  /// Redraws from the controller's current state.
  void setInput(ProviderPageInput input);

  [[nodiscard]] AIProvider provider() const { return provider_; }
  /// The page's current time, for the sections that show ages and countdowns.
  [[nodiscard]] Date now() const { return state_.now(); }
  /// Called whenever `now` is renewed.
  void setOnNowChanged(std::function<void(Date)> callback) { onNowChanged_ = std::move(callback); }
  /// Replaces the file dialog (tests, or another chooser).
  void setExecutableChooser(ExecutableChooser chooser) { chooser_ = std::move(chooser); }

  /// The profile section's "add" and "rename" commands open these alerts.
  void showAddAccountAlert();
  void showRenameAccountAlert();
  [[nodiscard]] QDialog* openAlert() const { return alert_; }

  /// The toolbar refresh button: renews `now` at once and asks for the refresh on the next turn of
  /// the event loop, if the provider is still in use then.
  void pressRefresh();

 private:
  void rebuild();
  void rebuildHeader(const ProviderPageModel& model);
  void rebuildBanners(const ProviderPageModel& model);
  void rebuildConnection(const ProviderPageModel& model);
  QWidget* makeStepRow(const ConnectionStep& step);
  void runConnectionAction(ConnectionAction action);
  QDialog* makeAliasAlert(const ProviderPageModel::AliasAlert& texts, const std::string& initialText, bool isRename);
  void setNow(Date now);

  AIProvider provider_;
  ProviderPageActions actions_;
  const Clock& clock_;
  ProviderPageInput input_;
  ProviderPageState state_;
  std::function<void(Date)> onNowChanged_;
  ExecutableChooser chooser_;

  QWidget* content_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* guide_ = nullptr;
  QLabel* link_ = nullptr;
  QHBoxLayout* badgeSlot_ = nullptr;
  ScopeBadgeWidget* scopeBadge_ = nullptr;
  QCheckBox* enabledSwitch_ = nullptr;
  RefreshToolbarWidget* refreshToolbar_ = nullptr;
  QVBoxLayout* banners_ = nullptr;
  QGroupBox* connectionGroup_ = nullptr;
  QVBoxLayout* connectionBody_ = nullptr;
  QGroupBox* profilesGroup_ = nullptr;
  QGroupBox* displayGroup_ = nullptr;
  QGroupBox* limitAlertsGroup_ = nullptr;
  QGroupBox* savedReadingsGroup_ = nullptr;
  QPointer<QDialog> alert_;
  /// What the rebuilt parts last showed: an update that changes neither keeps their buttons.
  SettingsFormSupport::LastShown<std::vector<ProviderPageModel::Banner>> shownBanners_;
  SettingsFormSupport::LastShown<std::pair<ProviderPageModel::StatusLine, ConnectionSection>> shownConnection_;
};

}  // namespace brelt
