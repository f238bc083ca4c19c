/*
 * Supplies the texts of the sheet that shows an install script before it runs, and passes its two
 * buttons on to callbacks. The model holds its own copy of the script, so the details shown and
 * the script handed over for installing are the same object. Both buttons close the sheet, but at
 * different points in their sequence, because closing may destroy the model.
 */
#include "app/windows/InstallScriptSheetModel.h"

#include <cmath>

#include "base/NumberFormat.h"

namespace brelt {

std::string InstallScriptSheetModel::title() const {
  return text(language_, "Antigravity CLI (agy) 공식 자동 설치 확인",
              "Confirm the official Antigravity CLI (agy) install");
}

std::string InstallScriptSheetModel::explanation() const {
  return text(
      language_,
      "공식 Google 호스트에서 TLS 1.2+로 내려받은 설치 스크립트를 검증했습니다. 아래 출처와 SHA-256 지문, 스크립트 "
      "내용을 확인한 뒤 자동 설치를 진행하세요.",
      "Brelt downloaded the install script from the official Google host over TLS 1.2+ and checked it. Review "
      "its source, SHA-256 fingerprint and contents below, then continue the install.");
}

// The rows come from the stored script except the last, which is fixed text and is not derived
// from the script. The size counts the bytes held in memory.
std::vector<InstallScriptSheetModel::DetailRow> InstallScriptSheetModel::detailRows() const {
  return {
      {text(language_, "요청 URL", "Request URL"), script_.sourceURL},
      {text(language_, "최종 URL", "Final URL"), script_.finalURL},
      {text(language_, "크기", "Size"), fileSizeText(script_.data.size(), language_)},
      {"SHA-256", script_.sha256Hex},
      {text(language_, "실행 방식", "Runs as"),
       text(language_, "/bin/bash --noprofile --norc (격리 임시 디렉터리 · 시스템 우선 PATH)",
            "/bin/bash --noprofile --norc (isolated temporary folder · system-first PATH)")},
  };
}

// Clears the preview while the sheet is still open and dismisses last, so nothing is touched after
// the sheet may be gone.
void InstallScriptSheetModel::cancel(const InstallScriptSheetActions& actions) const {
  if (actions.clearActiveAgyInstallPreview) actions.clearActiveAgyInstallPreview();
  if (actions.dismiss) actions.dismiss();
}

void InstallScriptSheetModel::install(const InstallScriptSheetActions& actions) const {
  // Copied first: closing the sheet may destroy this model.
  const VerifiedInstallScript script = script_;
  // The callback is copied for the same reason as the script: the actions object may not outlive
  // the dismissal either.
  const std::function<void(VerifiedInstallScript)> confirm = actions.confirmAgyCLIInstall;
  if (actions.dismiss) actions.dismiss();
  if (confirm) confirm(script);
}

// Picks the unit by the rounded value, not the raw one, so that a text such as "1000 KB" never
// appears. Units are steps of 1000, and GB is the largest.
std::string fileSizeText(std::uint64_t bytes, ResolvedAppLanguage language) {
  const bool en = language == ResolvedAppLanguage::en;
  const std::string space = en ? " " : "";
  if (bytes == 0) return en ? "Zero KB" : "0KB";
  if (bytes < 1000) {
    const std::string n = formatInteger(static_cast<std::int64_t>(bytes));
    if (!en) return n + "바이트";
    return n + (bytes == 1 ? " byte" : " bytes");
  }
  const double kilobytes = static_cast<double>(bytes) / 1000.0;
  // 1500 bytes is 1.5, which rounds to "2 KB". 999,499 bytes still gives "999 KB", but 999,500
  // rounds to 1000 and moves on to megabytes as "1.0 MB".
  if (std::round(kilobytes) < 1000) return formatFixed(std::round(kilobytes), 0) + space + "KB";
  const double megabytes = kilobytes / 1000.0;
  // Rounds to one decimal for the test, as the text does. 999,960,000 bytes is 999.96 MB, which
  // would print as 1000.0, so it becomes "1.00 GB".
  if (std::round(megabytes * 10) / 10 < 1000) return formatFixed(megabytes, 1) + space + "MB";
  return formatFixed(megabytes / 1000.0, 2) + space + "GB";
}

}  // namespace brelt
