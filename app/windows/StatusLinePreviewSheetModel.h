#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "providers/CLIStatusLineManager.h"

namespace brelt {

/// What the status-line preview sheet's buttons call. `dismiss` closes the sheet; the detail window
/// then clears the controller's `activeStatusLinePreview`.
struct StatusLinePreviewSheetActions {
  std::function<void(StatusLineChangePreview preview)> confirmStatusLineConnect;
  std::function<void()> dismiss;
};

/// The confirmation shown before Tessgate becomes a CLI's status-line command: the file, what is
/// there now and what will be there, and Cancel or "Apply and Connect". Changes nothing itself.
class StatusLinePreviewSheetModel {
 public:
  static constexpr double kWidth = 640;
  static constexpr double kSnippetHeight = 150;

  StatusLinePreviewSheetModel(StatusLineChangePreview preview, ResolvedAppLanguage language)
      : preview_(std::move(preview)), language_(language) {}

  [[nodiscard]] const StatusLineChangePreview& preview() const { return preview_; }
  [[nodiscard]] ResolvedAppLanguage language() const { return language_; }

  [[nodiscard]] std::string title() const;
  /// "File to change: " and the settings path, as one text.
  [[nodiscard]] std::string fileLine() const;
  /// The note about an existing status line (backed up and chained) or about adding only Brelt's.
  [[nodiscard]] std::string note() const;
  /// The existing command, trimmed, when the file has a status line whose command is not blank;
  /// the warning box shows only then.
  [[nodiscard]] std::optional<std::string> chainedCommand() const;
  [[nodiscard]] std::string chainedCommandTitle() const;
  [[nodiscard]] std::string beforeTitle() const { return text(language_, "변경 전", "Before"); }
  [[nodiscard]] std::string afterTitle() const { return text(language_, "변경 후", "After"); }
  [[nodiscard]] std::string cancelTitle() const { return text(language_, "취소", "Cancel"); }
  [[nodiscard]] std::string applyTitle() const { return text(language_, "적용하고 연결", "Apply and Connect"); }

  /// Cancel: closes the sheet and nothing else.
  void cancel(const StatusLinePreviewSheetActions& actions) const;
  /// Hands the whole preview to the controller (synchronously), then closes the sheet whatever the
  /// outcome; the controller reports it in its status banner.
  void applyAndConnect(const StatusLinePreviewSheetActions& actions) const;

 private:
  StatusLineChangePreview preview_;
  ResolvedAppLanguage language_;
};

}  // namespace brelt
