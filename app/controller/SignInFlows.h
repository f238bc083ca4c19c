#pragma once

// The sign-in flows the person starts: OpenAI through the Codex app server, Claude through the
// Claude Code CLI, and the Antigravity CLI install and Google sign-in. The controller's part that
// owns the child processes of those flows.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "app/controller/ControllerTypes.h"
#include "base/FileManager.h"
#include "base/Task.h"
#include "providers/TerminalLauncherOpener.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class PublishedControllerState;
class ChildProcess;
class CodexAppServerClient;
class InstallScriptSession;
class Workspace;
struct ClaudeAuthCheckResult;
enum class RefreshTrigger;
class UsageStore;
struct CodexLoginCompletedNotification;
struct VerifiedInstallScript;

class SignInFlows {
 public:
  /// What the sign-in flows use of the reads, the refreshes and the detection.
  struct Links {
    /// The client of the Codex app server (sign-in, cancel and sign-out go through it).
    std::shared_ptr<CodexAppServerClient> codexClient;
    /// One Codex reading, its snapshot written at once.
    std::function<Task<void>(CodexCache, AccountBinding)> readCodex;
    /// Asks `claude auth status` and stores the result, its snapshot written at once.
    std::function<Task<ClaudeAuthCheckResult>(AccountBinding)> checkClaudeSignIn;
    /// Stores the Antigravity sign-in state, its snapshot written at once.
    std::function<void()> checkGoogleSignIn;
    /// A refresh request of the providers given.
    std::function<Task<void>(std::set<AIProvider>, bool force, RefreshTrigger)> refresh;
    /// Starts a background detection of the tools.
    std::function<void()> detectEnvironment;
  };

  /// What the sign-in flows are built from.
  struct Services {
    /// Opens the sign-in pages in the browser. None: nothing is opened.
    Workspace* workspace = nullptr;
    /// Shows a Terminal launcher to the person; empty: the default terminal emulators.
    TerminalLauncherOpener::Opener terminalLauncherOpener{};
    /// Starts the Antigravity application installed in a folder; empty: its desktop entry or
    /// program (`GoogleAntigravityManager::launchDesktopApp`).
    std::function<bool(const Path& appFolder)> desktopAppLauncher{};
    /// Makes the session of one install-script download; empty: a libcurl session.
    std::function<std::unique_ptr<InstallScriptSession>()> installScriptSessionFactory{};
  };

  SignInFlows(ControllerContext& context, Services services, Links links);
  SignInFlows(const SignInFlows&) = delete;
  SignInFlows& operator=(const SignInFlows&) = delete;
  ~SignInFlows();

  // OpenAI sign-in through the Codex app server.
  [[nodiscard]] Task<void> startOpenAIOAuth();
  [[nodiscard]] Task<void> cancelOpenAIOAuth();
  [[nodiscard]] Task<void> logoutOpenAI();
  /// Returns at once; the work runs in a task of its own that holds the controller weakly.
  void handleOpenAILoginCompleted(CodexLoginCompletedNotification notification);

  // Claude sign-in through the Claude Code CLI.
  [[nodiscard]] Task<void> startClaudeOAuth();
  void cancelClaudeOAuth();
  [[nodiscard]] Task<void> logoutClaude();
  void launchClaudeInTerminal();

  // Antigravity CLI install and Google sign-in.
  [[nodiscard]] Task<void> prepareAgyCLIInstallPreview();
  [[nodiscard]] Task<void> confirmAgyCLIInstall(VerifiedInstallScript script);
  /// Only prepares the preview; the install itself always waits for the confirmation.
  [[nodiscard]] Task<void> installAgyCLI();
  void revertGoogleApiKeyMode();
  void startGoogleOAuthAndSync();
  void openAntigravityDesktopApp();

  /// Opens a link with the desktop.
  void openURLWithDesktop(const std::string& url);

  /// Asks the sign-in and install processes to end and removes the Terminal launchers.
  void stop();

 private:
  friend class AppStateTestPeer;

  /// Shows a Terminal launcher; when no terminal could be started, says so in the banner.
  bool openTerminalLauncher(const Path& launcher);
  [[nodiscard]] Task<void> finishOpenAILoginCompleted(CodexLoginCompletedNotification notification);
  [[nodiscard]] UsageStore& store() const;

  ControllerContext& context_;
  PublishedControllerState& published_;
  Services services_;
  Links links_;
  std::shared_ptr<ChildProcess> claudeOAuthProcess_;
  /// Stops the running Claude sign-in, also before its process handle has arrived.
  std::stop_source claudeSignInStop_;
  /// Counts the Claude sign-in starts: only the latest start's end touches the shared state.
  std::uint64_t claudeStarts_ = 0;
  /// Counts the OpenAI sign-in starts: only the latest start's answer opens a browser.
  std::uint64_t openAIStarts_ = 0;
  std::shared_ptr<ChildProcess> agyInstallProcess_;
};

}  // namespace brelt
