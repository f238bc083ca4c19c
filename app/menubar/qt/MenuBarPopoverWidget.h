#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/menubar/MenuBarPopover.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brelt {

class PopoverCardWidget;
class SettingPickerWidget;

/// The panel under the menu-bar label: header (title, list time, spinner, display menu, refresh),
/// the orange status line, the scrolling provider sections and the footer (Dashboard, Settings,
/// sync interval, Quit). It shows what `setInput` passes and hands every action to `actions`;
/// `clock` gives the current time whenever the panel stamps its moment.
class MenuBarPopoverWidget : public QWidget {
 public:
  MenuBarPopoverWidget(MenuBarPopoverInput input, MenuBarPopoverActions actions, std::function<Date()> clock,
                       QWidget* parent = nullptr);

  /// New published state (a rebuilt snapshot also renews the moment). A shown panel re-evaluates
  /// everything at once, a hidden one when it shows again; either way only the parts whose values
  /// changed are built anew, so an open menu or choice list stays under the pointer.
  void setInput(MenuBarPopoverInput input);
  [[nodiscard]] const MenuBarPopover& popover() const { return popover_; }
  [[nodiscard]] const MenuBarPopoverContent& content() const { return content_; }

  [[nodiscard]] QToolButton* refreshButton() const { return refreshButton_; }
  [[nodiscard]] QToolButton* displayMenuButton() const { return displayMenuButton_; }
  [[nodiscard]] QMenu* displayMenu() const { return displayMenu_; }
  [[nodiscard]] QLabel* statusLine() const { return statusLine_; }
  [[nodiscard]] QProgressBar* spinner() const { return spinner_; }
  [[nodiscard]] QPushButton* dashboardButton() const { return dashboardButton_; }
  [[nodiscard]] QPushButton* settingsButton() const { return settingsButton_; }
  [[nodiscard]] QToolButton* quitButton() const { return quitButton_; }
  [[nodiscard]] QScrollArea* list() const { return list_; }
  [[nodiscard]] SettingPickerWidget* refreshIntervalPicker() const { return intervalPicker_; }
  /// The row cards and empty-group cards, in list order.
  [[nodiscard]] const std::vector<PopoverCardWidget*>& cards() const { return cards_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  /// Evaluates the content for the current input and moment and brings the widgets up to date.
  void present();
  void rebuildDisplayMenu();
  void rebuildList();
  /// Brings the list from the sections `shown` to the current ones in place: a section whose rows
  /// alone changed gets new cards for those rows, any other changed section a new frame. False
  /// (nothing done) when the list holds other providers or none.
  bool updateList(const std::vector<PopoverProviderSection>& shown);
  /// Sizes the list for its content and the screen.
  void fitListHeight();
  PopoverCardWidget* rowCard(const PopoverProviderSection::Row& row, QWidget* parent);
  void rebuildIntervalPicker();
  /// A section's frame, its cards appended to `cards`.
  QWidget* sectionWidget(const PopoverProviderSection& section, QWidget* parent,
                         std::vector<PopoverCardWidget*>& cards);

  MenuBarPopoverInput input_;
  MenuBarPopoverActions actions_;
  std::function<Date()> clock_;
  MenuBarPopover popover_;
  /// What the widgets show.
  MenuBarPopoverContent content_;
  /// The language the widgets were built in; absent before the first build.
  std::optional<ResolvedAppLanguage> builtLanguage_;

  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* listTime_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QToolButton* displayMenuButton_ = nullptr;
  QMenu* displayMenu_ = nullptr;
  QToolButton* refreshButton_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QScrollArea* list_ = nullptr;
  QPushButton* dashboardButton_ = nullptr;
  QPushButton* settingsButton_ = nullptr;
  QToolButton* quitButton_ = nullptr;
  QWidget* footer_ = nullptr;
  SettingPickerWidget* intervalPicker_ = nullptr;
  std::vector<PopoverCardWidget*> cards_;
  /// The list's section frames and each one's cards, in list order.
  std::vector<QWidget*> sectionFrames_;
  std::vector<std::vector<PopoverCardWidget*>> sectionCards_;
};

}  // namespace brelt
