#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/FileManager.h"
#include "base/Result.h"
#include "widget/WidgetFamilyLayout.h"

namespace brelt {

/// What Omblet remembers between starts: the family last chosen from its menu and where its window
/// was left. Kept in its own settings file, written whole (atomically) on each change.
struct OmbletSettings {
  std::optional<WidgetFamily> family;
  /// The window's top-left corner on the virtual desktop.
  std::optional<std::pair<int, int>> position;

  /// "$XDG_DATA_HOME/Omblet/settings.json" (~/.local/share by default); absent without a home.
  [[nodiscard]] static std::optional<Path> defaultFile(const FileManager& fileManager = FileManager::defaultManager());
  /// The settings in `file`; a missing, unreadable or malformed file (or field) reads as unset.
  [[nodiscard]] static OmbletSettings load(const Path& file);
  /// Writes the settings to `file` (0600, its folder 0700), replacing the old file in one step.
  [[nodiscard]] Result<Ok, AtomicFileIOError> save(const Path& file) const;

  friend bool operator==(const OmbletSettings&, const OmbletSettings&) = default;
};

/// "small", "medium", "large" or "extra-large": the names the command line and the file use.
[[nodiscard]] std::string widgetFamilyName(WidgetFamily family);

/// One entry of Omblet's context menu.
struct OmbletMenuItem {
  enum class Kind { family, close };
  Kind kind = Kind::family;
  /// The family the entry switches to (family entries only).
  std::optional<WidgetFamily> family;
  std::string title;
  /// The family shown now.
  bool checked = false;

  friend bool operator==(const OmbletMenuItem&, const OmbletMenuItem&) = default;
};

/// The context menu: one checkable entry per family in size order, the one shown checked, then
/// the entry that closes the widget.
[[nodiscard]] std::vector<OmbletMenuItem> ombletMenu(WidgetFamily current, ResolvedAppLanguage language);

}  // namespace brelt
