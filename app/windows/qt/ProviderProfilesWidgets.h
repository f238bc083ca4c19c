#pragma once

#include <QWidget>

#include "app/windows/ProviderProfilesSection.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The row inside the group "Switch & Manage Local Profiles": profile picker, "Rename",
/// "New Profile" and, with two or more profiles, "Delete".
class ProviderProfilesRowWidget : public QWidget {
 public:
  explicit ProviderProfilesRowWidget(ProviderProfilesSection::Actions actions, QWidget* parent = nullptr);
  void setInput(ProviderProfilesSection::Input input);

 private:
  void rebuild();
  /// Asks once whether to delete the active profile; deletes it only on the destructive answer.
  void confirmDelete();
  ProviderProfilesSection::Actions actions_;
  ProviderProfilesSection::Input input_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<ProviderProfilesSection::ProfileRow> shown_;
};

/// The provider's pending status-line events: a titled group with one row per event; nothing at
/// all (hidden) without events.
class PendingEventsWidget : public QWidget {
 public:
  explicit PendingEventsWidget(ProviderProfilesSection::Actions actions, QWidget* parent = nullptr);
  void setInput(ProviderProfilesSection::Input input);

 private:
  void rebuild();
  ProviderProfilesSection::Actions actions_;
  ProviderProfilesSection::Input input_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<ProviderProfilesSection::PendingEvents> shown_;
};

/// The content of the group "Display". The Antigravity groups picker is the caller's (built without
/// its own label); it is shown on the Gemini / Antigravity page only.
class ProviderDisplayGroupWidget : public QWidget {
 public:
  ProviderDisplayGroupWidget(ProviderProfilesSection::Actions actions, QWidget* antigravityGroupsPicker,
                             QWidget* parent = nullptr);
  void setInput(ProviderProfilesSection::Input input);

 private:
  void rebuild();
  ProviderProfilesSection::Actions actions_;
  ProviderProfilesSection::Input input_;
  QWidget* picker_ = nullptr;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<ProviderProfilesSection::DisplayGroup> shown_;
};

}  // namespace brelt
