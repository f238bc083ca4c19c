/*
 * Supplies the wording of a confirmation sheet from a stored preview and language, and forwards
 * its two buttons to callbacks. The texts are computed on request and no method alters the model,
 * so they stay consistent for as long as the sheet is open. The callbacks arrive with each press,
 * and an unset one is skipped.
 */
#include "app/windows/StatusLinePreviewSheetModel.h"

#include "base/Text.h"

namespace brelt {

std::string StatusLinePreviewSheetModel::title() const {
  switch (preview_.provider) {
    case BridgeProvider::claude:
      return text(language_, "Claude Code 상태 표시줄 연결 미리보기", "Preview: Connect the Claude Code Status Line");
    case BridgeProvider::antigravity:
      return text(language_, "Antigravity CLI 상태 표시줄 연결 미리보기",
                  "Preview: Connect the Antigravity CLI Status Line");
  }
  return {};
}

std::string StatusLinePreviewSheetModel::fileLine() const {
  return text(language_, "변경 대상 파일: ", "File to change: ") + preview_.settingsPath;
}

std::string StatusLinePreviewSheetModel::note() const {
  // Depends on the flag alone, so this note can appear while chainedCommand() returns nothing, as
  // when the existing command is blank.
  if (preview_.hadExistingStatusLine) {
    return text(language_,
                "기존 statusLine 명령이 있어 안전하게 백업하고 실행 시 원래 명령에도 동일한 표준입력을 전달해 출력을 "
                "보존합니다.",
                "An existing statusLine command is backed up and keeps getting the same standard input, so its output "
                "is preserved.");
  }
  return text(language_,
              "기존 statusLine 설정이 없으므로 새 연동 항목만 추가합니다. 연동 해제 시 앱이 추가한 항목만 제거합니다.",
              "There is no statusLine setting yet, so only Brelt's entry is added. Disconnecting removes only what "
              "Brelt added.");
}

std::optional<std::string> StatusLinePreviewSheetModel::chainedCommand() const {
  if (!preview_.hadExistingStatusLine || !preview_.existingCommand) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*preview_.existingCommand);
  // A command of only spaces and newlines counts as absent, while "  echo hi\n" comes back as
  // "echo hi".
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string StatusLinePreviewSheetModel::chainedCommandTitle() const {
  return text(language_, "체이닝 실행될 기존 명령 확인 (매 상태 표시줄 갱신마다 /bin/sh -c로 실행)",
              "Existing command that will be chained (runs with /bin/sh -c on every status line update)");
}

void StatusLinePreviewSheetModel::cancel(const StatusLinePreviewSheetActions& actions) const {
  if (actions.dismiss) actions.dismiss();
}

void StatusLinePreviewSheetModel::applyAndConnect(const StatusLinePreviewSheetActions& actions) const {
  // Confirming comes before dismissing because closing the sheet ends the preview's use; the
  // callback receives its own copy.
  if (actions.confirmStatusLineConnect) actions.confirmStatusLineConnect(preview_);
  if (actions.dismiss) actions.dismiss();
}

}  // namespace brelt
