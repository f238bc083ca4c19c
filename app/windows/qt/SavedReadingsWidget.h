#pragma once

#include <QWidget>
#include <functional>
#include <tuple>

#include "app/windows/SavedReadingsSection.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The menu-bar interface's badges, built by the caller for each row. Without one, a plain label
/// with the scope's badge text or the window's main value stands in.
struct SavedReadingsBadges {
  std::function<QWidget*(UsageScope, ResolvedAppLanguage, QWidget* parent)> scopeBadge;
  std::function<QWidget*(const DisplayWindowSnapshot&, Date now, ResolvedAppLanguage, QWidget* parent)>
      windowSummaryBadge;
};

/// The content of the group "Latest saved limit readings (N)"; the page gives the group its title
/// (`SavedReadingsSection::Model::groupTitle`).
class SavedReadingsWidget : public QWidget {
 public:
  SavedReadingsWidget(SavedReadingsSection::Actions actions, SavedReadingsBadges badges, QWidget* parent = nullptr);
  void setInput(SavedReadingsSection::Input input);

 private:
  void rebuild();
  SavedReadingsSection::Actions actions_;
  SavedReadingsBadges badges_;
  SavedReadingsSection::Input input_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<std::tuple<SavedReadingsSection::Model, ResolvedAppLanguage, Date>> shown_;
};

}  // namespace brelt
