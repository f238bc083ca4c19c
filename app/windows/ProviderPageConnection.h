#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/windows/ProviderPageModel.h"

namespace brelt {

/// What a button of a connection step does; `performConnectionAction` carries it out.
enum class ConnectionAction {
  chooseExecutable,
  startOpenAIOAuth,
  cancelOpenAIOAuth,
  logoutOpenAI,
  readCodexLimits,
  startClaudeOAuth,
  cancelClaudeOAuth,
  logoutClaude,
  launchClaudeInTerminal,
  connectClaudeStatusLine,
  disconnectClaudeStatusLine,
  installAgyCLI,
  revertGoogleApiKeyMode,
  connectAntigravityStatusLine,
  disconnectAntigravityStatusLine,
  startGoogleOAuth,
  openAntigravityApp,
};

struct ConnectionButton {
  enum class Style { standard, prominent };
  ConnectionAction action = ConnectionAction::chooseExecutable;
  std::string title;
  Style style = Style::standard;
  bool isDestructive = false;
  bool isEnabled = true;
  friend bool operator==(const ConnectionButton&, const ConnectionButton&) = default;
};

/// One step row: a green "checkmark.circle.fill" when done, else the orange "<number>.circle.fill";
/// a title, a detail of at most two lines and the step's buttons (or a progress indicator alone).
struct ConnectionStep {
  int number = 1;
  bool isDone = false;
  std::string title;
  std::string detail;
  std::vector<ConnectionButton> buttons;
  bool showsProgress = false;

  [[nodiscard]] std::string symbol() const;
  [[nodiscard]] PageTint symbolTint() const { return isDone ? PageTint::green : PageTint::orange; }
  friend bool operator==(const ConnectionStep&, const ConnectionStep&) = default;
};

struct ConnectionSection {
  std::vector<ConnectionStep> steps;
  /// Shown under the steps in the caption font and the secondary colour.
  std::optional<std::string> caption;
  friend bool operator==(const ConnectionSection&, const ConnectionSection&) = default;
};

/// The provider's connection section (ChatGPT / Codex, Claude or Gemini / Antigravity).
[[nodiscard]] ConnectionSection connectionSection(const ProviderPageModel& model);

[[nodiscard]] ConnectionSection openAIConnectionSection(const ProviderPageModel& model);
[[nodiscard]] ConnectionSection claudeConnectionSection(const ProviderPageModel& model);
[[nodiscard]] ConnectionSection antigravityConnectionSection(const ProviderPageModel& model);

/// The message of the executable chooser: "Choose the <CLI> executable" / "<CLI> 실행 파일을 선택하세요".
[[nodiscard]] std::string chooseExecutableMessage(AIProvider provider, ResolvedAppLanguage language);
/// The chooser's outcome: a chosen path is handed to the controller (for Gemini / Antigravity the
/// authentication mode is then read again); a cancelled chooser (none) changes nothing.
void applyChosenExecutable(AIProvider provider, const std::optional<std::string>& path,
                           const ProviderPageActions& actions);

/// Runs a button's controller operation. `chooseExecutable` is not handled here: the view runs its
/// file chooser and then `applyChosenExecutable`.
void performConnectionAction(ConnectionAction action, const ProviderPageActions& actions);

}  // namespace brelt
