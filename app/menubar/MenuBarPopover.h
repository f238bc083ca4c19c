#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/menubar/PopoverDisplayMenu.h"
#include "app/menubar/PopoverRowCard.h"
#include "app/menubar/SharedPickers.h"
#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "core/engine/RefreshOutcome.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ProviderColors.h"
#include "snapshot/UsageRefreshScheduler.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// A page of the detail window the popover can open.
struct MenuBarDetailPage {
  enum class Case { dashboard, settings, provider };
  Case kind = Case::dashboard;
  AIProvider provider = AIProvider::openai;  ///< only for `provider`

  [[nodiscard]] static MenuBarDetailPage dashboard() { return {Case::dashboard, AIProvider::openai}; }
  [[nodiscard]] static MenuBarDetailPage settings() { return {Case::settings, AIProvider::openai}; }
  [[nodiscard]] static MenuBarDetailPage forProvider(AIProvider p) { return {Case::provider, p}; }
  friend bool operator==(const MenuBarDetailPage& a, const MenuBarDetailPage& b) {
    return a.kind == b.kind && (a.kind != Case::provider || a.provider == b.provider);
  }
};

/// What the popover reads of the controller, its store and the user defaults, afresh each time it
/// is evaluated.
struct MenuBarPopoverInput {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  WidgetSnapshotV1 snapshot;
  std::optional<std::string> statusBannerMessage;
  std::set<AIProvider> refreshingProviders;
  bool isRefreshingCodex = false;
  std::optional<UsageRefreshPlan> nextRefreshPlan;
  AppAppearance appAppearance = AppAppearance::system;
  // The store's state.
  std::optional<std::int64_t> refreshIntervalMinutes;
  std::optional<std::vector<std::string>> enabledProviderIDs;
  std::optional<std::string> usageValueBasisID;
  std::optional<std::string> antigravityDisplayGroupsID;
  // The user defaults.
  MenuBarDisplayModeSettings displayMode;
};

/// What the popover asks of the controller. Every action runs on the main thread.
struct MenuBarPopoverActions {
  /// Applies the status-line readings waiting in the inbox (no tool runs).
  std::function<void()> ingestInbox;
  /// Starts a refresh on the main thread's executor without waiting for it; the controller joins a
  /// running refresh that covers the scope.
  std::function<void(std::set<AIProvider> scope, bool force, RefreshTrigger trigger)> refresh;
  /// Selects the page (and the scope to bring forward), then opens or raises the detail window.
  std::function<void(MenuBarDetailPage selection, std::optional<UsageScope> scopeHint)> openDetailWindow;
  /// Ends the controller's work: timers, watchers, child processes.
  std::function<void()> shutdown;
  /// Asks the application to quit.
  std::function<void()> terminate;
  std::function<void(UsageRefreshInterval)> setRefreshInterval;
  std::function<void(UsageValueBasis)> setValueBasis;
  std::function<void(AppAppearance)> setAppearance;
  std::function<void(MenuBarAntigravityGroups)> setAntigravityGroups;
  /// Writes the user defaults (see `writeMenuBarDisplayMode`).
  std::function<void(MenuBarDisplayMode)> setMenuBarDisplayMode;
};

/// One provider section of the popover list.
struct PopoverProviderSection {
  enum class Content {
    rows,            ///< one card per row
    emptyGroupCard,  ///< Google rows exist, but none of the chosen model group
    headerOnly,      ///< nothing to list
  };
  struct Row {
    DisplayRowSnapshot row;
    PopoverRowCard card;
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::string id;  ///< the provider's raw value
  AIProvider provider = AIProvider::openai;
  AccentColor dotColor{};
  std::string title;
  std::string accountAlias;
  std::optional<std::string> planLabel;
  /// "Delayed", only for a section that failed after it was last read and was read at least once.
  std::optional<std::string> delayedText;
  std::optional<std::string> authNotice;
  /// Outline or tint, corner radius 12; the painter fills in its colour scheme.
  ProviderSectionBackground background;
  Content content = Content::headerOnly;
  std::vector<Row> rows;
  /// The text of the empty-group card.
  std::optional<std::string> emptyText;
  friend bool operator==(const PopoverProviderSection&, const PopoverProviderSection&) = default;
};

/// Everything the popover shows, laid out for one moment.
struct MenuBarPopoverContent {
  struct Header {
    std::string title;     ///< "Brelt"
    std::string listTime;  ///< "List updated 14:05", on the clock of the rows' times
    bool showsProgress = false;
    std::string refreshHelp;
  };
  struct Footer {
    std::string dashboard, settings, quit;
    PickerModel<UsageRefreshInterval> refreshInterval;
  };

  Header header;
  PopoverDisplayMenu displayMenu;
  std::optional<std::string> statusLine;  ///< orange, at most two lines
  std::vector<PopoverProviderSection> sections;
  Footer footer;
};

/// The popover under the menu-bar label. Holds the one moment all rows are evaluated for: it is
/// stamped when the popover is created, shown, when the snapshot is rebuilt and when the refresh
/// button is pressed, and stands still in between.
class MenuBarPopover {
 public:
  static constexpr double kWidth = 425;  ///< the padding included
  static constexpr double kPadding = 14;
  static constexpr double kSpacing = 10;
  static constexpr double kSectionPadding = 8;
  static constexpr double kSectionSpacing = 6;
  static constexpr double kDefaultListHeight = 460;

  explicit MenuBarPopover(Date created) : now_(created) {}

  [[nodiscard]] Date now() const { return now_; }

  /// The popover opened: stamp the moment, then pull in the status-line readings waiting in the
  /// inbox, with follow-ups and publishing.
  void appeared(Date current, const MenuBarPopoverActions& actions);
  /// Called with every new input: a snapshot built at another time stamps the moment. The first
  /// input only remembers its build time.
  void inputChanged(const MenuBarPopoverInput& input, Date current);
  /// The refresh button: stamp the moment, then a forced manual refresh of every enabled provider.
  void refreshNow(Date current, const MenuBarPopoverInput& input, const MenuBarPopoverActions& actions);
  /// The Dashboard and Settings buttons.
  static void openDetail(MenuBarDetailPage selection, const MenuBarPopoverActions& actions);
  /// A row card opens its provider's page with the row's scope brought forward.
  static void openRow(const DisplayRowSnapshot& row, const MenuBarPopoverActions& actions);
  /// The empty-group card opens the Google page.
  static void openEmptyGroupCard(const MenuBarPopoverActions& actions);
  /// Quit: end the controller's work first, then the application.
  static void quit(const MenuBarPopoverActions& actions);

  [[nodiscard]] MenuBarPopoverContent content(const MenuBarPopoverInput& input, const TimeZone& timeZone) const;

  /// The height of the scrolling list: the measured content (460 before it is measured), at most the
  /// main screen's visible height minus 190 but never less than 240; 610 without a screen.
  [[nodiscard]] static double listHeight(std::optional<double> contentHeight,
                                         std::optional<double> visibleScreenHeight);

 private:
  Date now_;
  std::optional<Date> seenGeneratedAt_;
};

/// The refresh button's tooltip: the base interval, then the next run (on the clock of the rows,
/// seen from `now`) and why it moved.
[[nodiscard]] std::string popoverRefreshHelp(ResolvedAppLanguage language,
                                             std::optional<std::int64_t> refreshIntervalMinutes,
                                             const std::optional<UsageRefreshPlan>& nextRefreshPlan, Date now,
                                             const TimeZone& timeZone);

}  // namespace brelt
