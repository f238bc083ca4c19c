#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "providers/VerifiedInstallScript.h"

namespace brelt {

/// What the install-script sheet's buttons call. `dismiss` closes the sheet; the detail window then
/// clears the controller's `activeAgyInstallPreview`.
struct InstallScriptSheetActions {
  /// Sets the controller's `activeAgyInstallPreview` to none.
  std::function<void()> clearActiveAgyInstallPreview;
  /// Asynchronous: the caller starts it as a task on the main thread.
  std::function<void(VerifiedInstallScript script)> confirmAgyCLIInstall;
  std::function<void()> dismiss;
};

/// The review of a downloaded, verified Antigravity CLI install script before it runs. Runs
/// nothing itself: the install starts through the controller after the sheet has closed.
class InstallScriptSheetModel {
 public:
  static constexpr double kWidth = 680;
  static constexpr double kPreviewHeight = 200;
  static constexpr double kLabelWidth = 92;

  InstallScriptSheetModel(VerifiedInstallScript script, ResolvedAppLanguage language)
      : script_(std::move(script)), language_(language) {}

  [[nodiscard]] const VerifiedInstallScript& script() const { return script_; }
  [[nodiscard]] ResolvedAppLanguage language() const { return language_; }

  [[nodiscard]] std::string title() const;
  [[nodiscard]] std::string explanation() const;
  [[nodiscard]] std::string verificationTitle() const { return text(language_, "검증 정보", "Verification"); }
  [[nodiscard]] std::string previewTitle() const {
    return text(language_, "설치 스크립트 미리보기", "Install script preview");
  }

  struct DetailRow {
    std::string label;
    std::string value;
    friend bool operator==(const DetailRow&, const DetailRow&) = default;
  };
  /// Request URL, Final URL, Size, SHA-256, Runs as.
  [[nodiscard]] std::vector<DetailRow> detailRows() const;

  [[nodiscard]] std::string cancelTitle() const { return text(language_, "취소", "Cancel"); }
  [[nodiscard]] std::string installTitle() const {
    return text(language_, "검증 후 자동 설치", "Install after checking");
  }

  /// Clears the controller's preview, then closes the sheet; nothing runs.
  void cancel(const InstallScriptSheetActions& actions) const;
  /// Closes the sheet first, then asks the controller to install this script.
  void install(const InstallScriptSheetActions& actions) const;

 private:
  VerifiedInstallScript script_;
  ResolvedAppLanguage language_;
};

/// A byte count in the style of a file size (decimal units): "1 byte", "512 bytes", "12 KB",
/// "1.5 MB"; Korean "512바이트", "12KB", "1.5MB". Zero is "Zero KB" / "0KB".
[[nodiscard]] std::string fileSizeText(std::uint64_t bytes, ResolvedAppLanguage language);

}  // namespace brelt
