// The sign-in flows the person starts: OpenAI through the Codex app server, Claude through the
// Claude Code CLI, and the Antigravity CLI install and Google sign-in.

#include "app/controller/SignInFlows.h"

#include <csignal>
#include <variant>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "base/ChildProcess.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/UsageStore.h"
#include "platform/Workspace.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/CodexAppServerClient.h"
#include "providers/CurlInstallScriptSession.h"
#include "providers/GoogleAntigravityManager.h"
#include "providers/InstallScriptSession.h"
#include "providers/TerminalLauncherOpener.h"

namespace brelt {

namespace {

constexpr std::string_view kUntrustedOAuthURLCode = "codex_untrusted_oauth_url";

// The generic lambda is compiled for every alternative of the variant, so a new launcher error
// needs a localizedMessage overload before this builds.
std::string claudeLauncherErrorMessage(const ClaudeLauncherError& error, ResolvedAppLanguage language) {
  return std::visit([language](const auto& e) { return localizedMessage(e, language); }, error);
}

/// The error in the person's language; a JSON library's own text stays as it is.
std::string failureText(const AntigravityInstallError& error, ResolvedAppLanguage language) {
  return localizedMessage(error, language);
}

std::string failureText(const AntigravitySettingsError& error, ResolvedAppLanguage language) {
  return std::visit(
      [language](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // This must stay `if constexpr`: the branch not taken is discarded for each type, so the
        // two JSON errors need no localizedMessage overload and the other errors need no
        // description member.
        if constexpr (std::is_same_v<E, json::DecodingError> || std::is_same_v<E, json::EncodingError>) {
          return e.description;
        } else {
          return localizedMessage(e, language);
        }
      },
      error);
}

std::string antigravityLauncherErrorMessage(const AntigravityLauncherError& error, ResolvedAppLanguage language) {
  return std::visit([language](const auto& e) { return localizedMessage(e, language); }, error);
}

}  // namespace

SignInFlows::SignInFlows(ControllerContext& context, Services services, Links links)
    : context_(context), published_(context.published()), services_(std::move(services)), links_(std::move(links)) {}

SignInFlows::~SignInFlows() = default;

UsageStore& SignInFlows::store() const { return context_.store(); }

void SignInFlows::stop() {
  // They end with every other child at shutdown (ChildProcess::stopAll).
  claudeOAuthProcess_.reset();
  agyInstallProcess_.reset();

  // A launcher that is missing or cannot be removed is left alone.
  const Path& appSupport = store().appSupportDirectory();
  (void)FileManager::defaultManager().removeItem(appSupport / ClaudeAuthChecker::terminalLauncherFileName);
  (void)FileManager::defaultManager().removeItem(appSupport / GoogleAntigravityManager::terminalLauncherFileName);
}

void SignInFlows::openURLWithDesktop(const std::string& url) {
  // Whether the desktop managed to open it is not looked at: nothing would be done differently.
  if (services_.workspace != nullptr) (void)services_.workspace->openURL(url);
}

// Returns false only after it has put its own message in the banner, so callers just return and
// must not report the failure again.
bool SignInFlows::openTerminalLauncher(const Path& launcher) {
  const auto& opener = services_.terminalLauncherOpener;
  // A configured opener replaces the terminal emulators entirely: when it returns false, the
  // default is not tried as well.
  if (opener ? opener(launcher) : TerminalLauncherOpener::openInTerminalEmulator(launcher)) return true;
  const auto lang = context_.language();
  context_.setStatusBanner(
      text(lang, "터미널 실행 실패: ", "Could not open a terminal: ") +
      text(lang, "터미널 에뮬레이터를 시작하지 못했습니다.", "no terminal emulator could be started."));
  return false;
}

// Starts the login at the app server and opens its page. On success the coroutine ends with the
// sign-in still open; finishOpenAILoginCompleted or cancelOpenAIOAuth closes it later.
Task<void> SignInFlows::startOpenAIOAuth() {
  // Holds the controller context for the whole coroutine, because the members are used again after
  // each suspension.
  auto self = context_.retain();
  // Each start remembers its own number. If the first start holds 1 and a second raises the
  // counter to 2, the first finds 1 != 2 after its wait and knows it was replaced.
  const std::uint64_t start = ++openAIStarts_;
  published_.activeOAuthProvider.set(AIProvider::openai);
  (void)store().status().setAuthState(ProviderAuthState::oauthInProgress(), AIProvider::openai, context_.currentDate());
  context_.setStatusBanner(text(context_.language(), "브라우저에서 OpenAI 구독 계정에 로그인하세요...",
                                "Sign in to your OpenAI subscription account in the browser..."));

  // The executor can run other work during this wait, including a cancel or another start, so the
  // published state must be read again afterwards.
  auto started = co_await links_.codexClient->startLogin(store().state().codexExecutablePath);
  // A newer start (after a cancel, or on its own) owns the flow now; this one only cleans up.
  const bool superseded = start != openAIStarts_;
  std::optional<CodexError> failure;
  if (started) {
    // The address comes from another process and is checked before it reaches the desktop; a
    // refused one joins the failure path below.
    if (ProcessSecurity::isAllowedOpenAIOAuthURL(started->authURL)) {
      // Both tests are needed: a new start changes the counter, while a cancel leaves the counter
      // alone and only clears activeOAuthProvider.
      if (superseded || published_.activeOAuthProvider.get() != AIProvider::openai) {
        // Cancelled, finished or started again while the app server answered: the person no longer
        // wants this sign-in, so it is abandoned there too instead of opening a browser for it.
        std::string abandoned = started->loginId;
        co_await links_.codexClient->cancelLogin(std::move(abandoned));
        co_return;
      }
      // Stored before the browser opens, so that the completion notification can be matched to
      // this login and a cancel knows which one to end.
      published_.pendingOpenAILoginId.set(started->loginId);
      openURLWithDesktop(started->authURL);
      co_return;
    }
    failure = CodexError(CodexClientError::untrustedAuthURL());
  } else {
    // Both kinds of failure meet in one variable, so the cleanup below is written once. failure is
    // set whenever execution gets past this block, which makes the later dereferences valid.
    failure = started.error();
  }
  // A replaced start that failed must stop here: the lines below would clear the provider and
  // login id that now belong to the newer start.
  if (superseded) co_return;

  published_.activeOAuthProvider.set(std::nullopt);
  published_.pendingOpenAILoginId.set(std::nullopt);
  if (isClientError(*failure, CodexClientError::Case::untrustedAuthURL)) {
    // Only the code is kept: the refused address itself is never stored or shown.
    (void)store().status().recordDiagnostic(AIProvider::openai, std::string(kUntrustedOAuthURLCode),
                                            context_.currentDate());
    co_await links_.readCodex(CodexCache::bypassed, AccountBinding::keepProfiles);
    context_.setStatusBanner(text(context_.language(),
                                  "허용되지 않은 OpenAI OAuth URL이 감지되어 브라우저 실행을 차단했습니다.",
                                  "Blocked the browser: the OpenAI OAuth URL is not allowed."));
  } else if (isClientError(*failure, CodexClientError::Case::executableNotFound)) {
    (void)store().status().setAuthState(ProviderAuthState::cliNotInstalled(), AIProvider::openai,
                                        context_.currentDate());
    // Here the state is stored directly and no Codex reading follows, unlike the other two
    // failures, which read again past the cache.
    context_.setStatusBanner(text(context_.language(), "Codex CLI를 찾지 못했습니다.", "Codex CLI was not found."));
  } else {
    co_await links_.readCodex(CodexCache::bypassed, AccountBinding::keepProfiles);
    context_.setStatusBanner(
        text(context_.language(), "OpenAI OAuth 시작에 실패했습니다.", "Could not start the OpenAI OAuth sign-in."));
  }
}

void SignInFlows::handleOpenAILoginCompleted(CodexLoginCompletedNotification notification) {
  // Called on the executor (the client hands its notifications over there); the work runs as a
  // task of its own, so that the client's line handling is not re-entered.
  spawn(context_.executor(),
        [](std::weak_ptr<ControllerContext> weak, SignInFlows* flows,
           CodexLoginCompletedNotification completed) -> Task<void> {
          Task<void> finishing;
          {
            // The raw flows pointer is used only after this lock has succeeded; when the
            // controller is already gone, the notification is dropped.
            const auto self = weak.lock();
            if (!self) co_return;
            finishing = flows->finishOpenAILoginCompleted(std::move(completed));
          }
          co_await finishing;
        }(context_.weakContext(), this, std::move(notification)));
}

// Ends an OpenAI sign-in that startOpenAIOAuth left open. Notifications that do not belong to it
// are ignored without touching any state.
Task<void> SignInFlows::finishOpenAILoginCompleted(CodexLoginCompletedNotification notification) {
  auto self = context_.retain();
  const auto& pendingId = published_.pendingOpenAILoginId.get();
  // Nothing is waiting for a login, for example because a cancel has already cleared both values.
  if (published_.activeOAuthProvider.get() != AIProvider::openai && !pendingId) co_return;
  // Ids are compared only when both are known. Pending "a" with a notification for "b" is ignored;
  // a notification without an id, or one that comes before the id was stored, is accepted.
  if (pendingId && notification.loginId && *pendingId != *notification.loginId) co_return;

  published_.activeOAuthProvider.set(std::nullopt);
  published_.pendingOpenAILoginId.set(std::nullopt);
  if (notification.success) {
    context_.setStatusBanner(text(context_.language(), "OpenAI 계정이 OAuth로 연결되었습니다. 한도를 조회합니다...",
                                  "Your OpenAI account is connected with OAuth. Reading its limits..."));
    // Only a successful login may bind the signed-in account to a profile; the failure branch
    // reads with keepProfiles.
    co_await links_.readCodex(CodexCache::bypassed, AccountBinding::bindSignedIn);
  } else {
    co_await links_.readCodex(CodexCache::bypassed, AccountBinding::keepProfiles);
    if (notification.error) {
      context_.setStatusBanner(text(context_.language(), "OpenAI 로그인 실패: ", "OpenAI sign-in failed: ") +
                               *notification.error);
    } else {
      context_.setStatusBanner(
          text(context_.language(), "OpenAI 로그인이 완료되지 않았습니다.", "The OpenAI sign-in did not finish."));
    }
  }
}

Task<void> SignInFlows::cancelOpenAIOAuth() {
  auto self = context_.retain();
  // Copied first, because the published value is cleared two lines below and cancelLogin still
  // needs the id.
  const auto loginId = published_.pendingOpenAILoginId.get();
  published_.activeOAuthProvider.set(std::nullopt);
  published_.pendingOpenAILoginId.set(std::nullopt);
  // Without an id, startLogin may still be waiting for its answer. That start then finds
  // activeOAuthProvider cleared and cancels the login itself.
  if (loginId) co_await links_.codexClient->cancelLogin(*loginId);
  co_await links_.readCodex(CodexCache::allowed, AccountBinding::keepProfiles);
  context_.setStatusBanner(
      text(context_.language(), "OpenAI OAuth 로그인을 취소했습니다.", "Canceled the OpenAI OAuth sign-in."));
}

// Signing out counts as done only when both the app server and the store accept it; a failure of
// either shows the same banner.
Task<void> SignInFlows::logoutOpenAI() {
  auto self = context_.retain();
  auto result = co_await links_.codexClient->logout(store().state().codexExecutablePath);
  const auto failedText = text(context_.language(), "Codex 로그아웃 실패", "Could not sign out of Codex");
  if (!result) {
    context_.setStatusBanner(failedText);
  } else if (!store().status().setAuthState(ProviderAuthState::loggedOut(), AIProvider::openai,
                                            context_.currentDate())) {
    context_.setStatusBanner(failedText);
  } else {
    context_.setStatusBanner(text(context_.language(), "Codex 연결을 로그아웃했습니다.", "Signed out of Codex."));
  }
}

// Runs the CLI's sign-in on the worker pool, then checks the sign-in state and, for a connected
// subscription, refreshes. cancelClaudeOAuth can step in at any wait.
Task<void> SignInFlows::startClaudeOAuth() {
  auto self = context_.retain();
  // Numbers this start as openAIStarts_ does for OpenAI, so that an older sign-in ending late can
  // tell that it was replaced.
  const std::uint64_t start = ++claudeStarts_;
  published_.activeOAuthProvider.set(AIProvider::anthropic);
  (void)store().status().setAuthState(ProviderAuthState::oauthInProgress(), AIProvider::anthropic,
                                      context_.currentDate());
  context_.setStatusBanner(text(context_.language(), "브라우저에서 Claude 구독 계정으로 로그인하세요...",
                                "Sign in with your Claude subscription account in the browser..."));

  // The handle reaches the controller through the executor, ahead of the sign-in's own end (both
  // are posted there in that order).
  // A cancel reaches the sign-in through this, whether or not its handle has arrived yet.
  claudeSignInStop_ = std::stop_source();
  // A stop_source that was stopped stays stopped, so each start gets a fresh one. An earlier
  // sign-in keeps its own token and still sees its own cancel.
  const std::stop_token stopToken = claudeSignInStop_.get_token();
  auto onProcessCreated = [weak = context_.weakContext(), this, executor = &context_.executor(),
                           stopToken](std::shared_ptr<ChildProcess> child) {
    // claudeOAuthProcess_ is touched only on the executor, so the callback posts the handle
    // instead of storing it where it is called.
    executor->post([weak, this, stopToken, child = std::move(child)]() mutable {
      // The handle is dropped when the controller is gone or the sign-in was cancelled meanwhile;
      // otherwise a late handle would replace the one that a cancel has just cleared.
      if (auto strong = weak.lock(); strong && !stopToken.stop_requested()) claudeOAuthProcess_ = std::move(child);
    });
  };
  // Jobs and arguments of a co_await are named locals: g++ 12 destroys a temporary of a co_await
  // expression twice.
  auto signInJob = [configured = store().state().claudeExecutablePath, onProcessCreated, stopToken] {
    // Works on copies captured beforehand, so the worker does not read the store.
    return ClaudeAuthChecker::signIn(configured, std::nullopt, onProcessCreated, stopToken);
  };
  // The empty token means that offload itself is never told to stop. A cancel goes through
  // stopToken, which signIn receives directly.
  auto signedIn = co_await offload(context_.workerPool(), context_.executor(), std::stop_token{}, std::move(signInJob));
  // A newer start (after a cancel) owns the shared state now: its process, the in-progress state
  // and the banner are left to it, and the cancel has already checked the CLI's state.
  if (start != claudeStarts_) co_return;
  // A cancelled sign-in attaches no account, even when the CLI finished it just before the stop.
  const bool cancelled = stopToken.stop_requested();
  // Two layers are tested: signedIn tells whether a result came back at all, and *signedIn is the
  // CLI's own answer.
  const bool succeeded = signedIn && *signedIn && !cancelled;
  claudeOAuthProcess_.reset();
  published_.activeOAuthProvider.set(std::nullopt);

  (void)co_await links_.checkClaudeSignIn(cancelled ? AccountBinding::keepProfiles : AccountBinding::bindSignedIn);

  if (!succeeded) {
    context_.setStatusBanner(text(context_.language(), "Claude OAuth 로그인이 취소되었거나 완료되지 않았습니다.",
                                  "The Claude OAuth sign-in was canceled or did not finish."));
    co_return;
  }
  const auto found = store().status().authStates().find(AIProvider::anthropic);
  // The CLI can be signed in without a subscription. In that case no refresh is requested and no
  // banner is set here.
  const bool subscribed = found != store().status().authStates().end() &&
                          found->second.kind() == ProviderAuthState::Case::connectedSubscription;
  if (subscribed) {
    context_.setStatusBanner(text(context_.language(), "Claude 계정을 연결했습니다. 공유 한도를 조회합니다.",
                                  "Connected your Claude account. Reading its shared limits."));
    // The refresh covers the enabled providers, not just Claude, and is forced.
    auto scope = normalizedEnabledProviders(store().state().enabledProviderIDs);
    co_await links_.refresh(std::move(scope), true, RefreshTrigger::automatic);
  }
}

// Stops the sign-in without waiting for it. The coroutine in startClaudeOAuth still ends by itself
// later, and its counter keeps it away from a newer start.
void SignInFlows::cancelClaudeOAuth() {
  // Requested before the handle is looked at: a handle still queued on the executor then fails its
  // stop check and is not stored.
  claudeSignInStop_.request_stop();
  if (claudeOAuthProcess_) (void)claudeOAuthProcess_->terminate();
  claudeOAuthProcess_.reset();
  published_.activeOAuthProvider.set(std::nullopt);
  // The lambda captures nothing and takes its values as parameters, because a coroutine copies
  // parameters into its frame, while captures would vanish with the temporary lambda. The strong
  // self keeps the controller alive during the check.
  spawn(context_.executor(), [](std::shared_ptr<ControllerContext> self, SignInFlows* flows) -> Task<void> {
    if (!self) co_return;
    (void)co_await flows->links_.checkClaudeSignIn(AccountBinding::keepProfiles);
  }(context_.retain(), this));
  context_.setStatusBanner(
      text(context_.language(), "Claude OAuth 로그인을 취소했습니다.", "Canceled the Claude OAuth sign-in."));
}

Task<void> SignInFlows::logoutClaude() {
  auto self = context_.retain();
  // Whether the CLI managed to sign out shows in the state read next.
  auto signOutJob = [configured = store().state().claudeExecutablePath] {
    return ClaudeAuthChecker::signOut(configured, std::nullopt);
  };
  (void)co_await offload(context_.workerPool(), context_.executor(), std::stop_token{}, std::move(signOutJob));
  (void)co_await links_.checkClaudeSignIn(AccountBinding::keepProfiles);
  context_.setStatusBanner(
      text(context_.language(), "Claude CLI 인증을 로그아웃했습니다.", "Signed the Claude CLI out."));
}

// Writes a launcher script for the CLI and shows it in a terminal. Each failure sets its own
// banner and ends the method; stop() removes the file later.
void SignInFlows::launchClaudeInTerminal() {
  const auto lang = context_.language();
  const auto executable = ClaudeAuthChecker::findExecutable(store().state().claudeExecutablePath);
  if (!executable) {
    context_.setStatusBanner(text(lang, "Claude Code CLI를 찾지 못했습니다.", "Claude Code CLI was not found."));
    return;
  }
  auto launcher = ClaudeAuthChecker::writeTerminalLauncher(*executable, store().appSupportDirectory(), lang);
  if (!launcher) {
    context_.setStatusBanner(text(lang, "터미널 실행 실패: ", "Could not open a terminal: ") +
                             claudeLauncherErrorMessage(launcher.error(), lang));
    return;
  }
  if (!openTerminalLauncher(*launcher)) return;
  context_.setStatusBanner(text(lang, "터미널에서 Claude Code를 열었습니다.", "Opened Claude Code in a terminal."));
}

// First half of the install: downloads and verifies the script, then publishes it as a preview.
// Nothing is executed until confirmAgyCLIInstall is called with a script.
Task<void> SignInFlows::prepareAgyCLIInstallPreview() {
  auto self = context_.retain();
  // Checked and set without a wait in between, so a second request on the executor finds the flag
  // set and returns. A running install also blocks a new download.
  if (published_.isFetchingAgyInstaller.get() || published_.isInstallingAgyCLI.get()) co_return;
  published_.isFetchingAgyInstaller.set(true);
  context_.setStatusBanner(text(context_.language(),
                                "공식 Antigravity CLI 설치 스크립트를 내려받아 검증하고 있습니다...",
                                "Downloading and checking the official Antigravity CLI install script..."));

  // Jobs of a co_await are named locals: g++ 12 destroys a temporary of a co_await expression twice.
  auto download = [factory = services_.installScriptSessionFactory](std::stop_token stop) {
    // The session is created inside the job and owned by it, so it lives exactly as long as the
    // download that uses it.
    std::unique_ptr<InstallScriptSession> session = factory ? factory() : std::make_unique<CurlInstallScriptSession>();
    return GoogleAntigravityManager::fetchAndVerifyInstallScript(GoogleAntigravityManager::officialInstallScriptURL(),
                                                                 GoogleAntigravityManager::maxInstallScriptBytes,
                                                                 *session, stop);
  };
  auto fetched = co_await offload(context_.workerPool(), context_.executor(), std::stop_token{}, std::move(download));
  // Cleared before the result is looked at, so a failed download does not block the next attempt.
  published_.isFetchingAgyInstaller.set(false);
  // The job always runs (nothing stops it), so only the download's own result is looked at.
  if (fetched && *fetched) {
    published_.activeAgyInstallPreview.set(fetched->value());
    // Takes away the download message; the published preview now shows the result.
    context_.setStatusBanner(std::nullopt);
  } else if (fetched) {
    context_.setStatusBanner(failureText(fetched->error(), context_.language()));
  }
}

// Second half of the install: runs the confirmed script on the worker pool, stores the path of the
// installed program and has the tools detected again.
Task<void> SignInFlows::confirmAgyCLIInstall(VerifiedInstallScript script) {
  auto self = context_.retain();
  if (published_.isInstallingAgyCLI.get()) co_return;
  // The script was passed by value, so clearing the published preview does not take away what is
  // about to be installed.
  published_.activeAgyInstallPreview.set(std::nullopt);
  published_.isInstallingAgyCLI.set(true);
  context_.setStatusBanner(text(context_.language(), "검증된 공식 Antigravity CLI(agy)를 설치하고 있습니다...",
                                "Installing the checked official Antigravity CLI (agy)..."));

  auto onProcessCreated = [weak = context_.weakContext(), this,
                           executor = &context_.executor()](std::shared_ptr<ChildProcess> child) {
    executor->post([weak, this, child = std::move(child)]() mutable {
      // Stored on the executor like the Claude handle, but with no stop check, since this flow has
      // no cancel of its own.
      if (auto strong = weak.lock()) agyInstallProcess_ = std::move(child);
    });
  };
  auto run = [script, onProcessCreated](std::stop_token stop) {
    return GoogleAntigravityManager::executeVerifiedInstallScript(
        script, GoogleAntigravityManager::installTimeoutSeconds, true, onProcessCreated, stop);
  };
  auto installed = co_await offload(context_.workerPool(), context_.executor(), std::stop_token{}, std::move(run));
  // The install has ended, so its handle is let go on every outcome, along with the flag that
  // blocks further installs.
  agyInstallProcess_.reset();
  published_.isInstallingAgyCLI.set(false);

  if (installed && *installed) {
    const std::string path = installed->value();
    // A failed write is of no consequence: the detection finds `agy` in its usual place anyway.
    (void)store().status().setExecutablePath(path, AIProvider::google);
    links_.checkGoogleSignIn();
    context_.setStatusBanner(
        text(context_.language(), "Antigravity CLI 설치 완료 (", "Antigravity CLI installed (") + path +
        text(context_.language(), "). 이제 Google OAuth 연결을 진행하세요.", "). Now connect it with Google OAuth."));
  } else {
    // The Google sign-in state is checked after a failure too, and the detection below runs either
    // way.
    links_.checkGoogleSignIn();
    if (installed) context_.setStatusBanner(failureText(installed->error(), context_.language()));
  }
  links_.detectEnvironment();
}

Task<void> SignInFlows::installAgyCLI() {
  auto self = context_.retain();
  co_await prepareAgyCLIInstallPreview();
}

// Changes the Antigravity settings in the user's home folder. When that fails, the error is shown
// and neither the sign-in check nor the detection runs.
void SignInFlows::revertGoogleApiKeyMode() {
  const auto settings =
      CLIStatusLineManager::antigravitySettingsURL(FileManager::defaultManager().homeDirectoryForCurrentUser());
  auto cleared = GoogleAntigravityManager::clearGeminiApiKeyMode(settings);
  if (!cleared) {
    context_.setStatusBanner(failureText(cleared.error(), context_.language()));
    return;
  }
  links_.checkGoogleSignIn();
  links_.detectEnvironment();
  context_.setStatusBanner(text(context_.language(),
                                "Gemini API 키 모드를 해제하고 Google 계정 OAuth 모드로 전환했습니다.",
                                "Turned off Gemini API key mode and switched to Google account OAuth."));
}

// Only opens the sign-in in a terminal and does not wait for it. The method returns at once, and
// the result is left to the next refresh, as the banner says.
void SignInFlows::startGoogleOAuthAndSync() {
  const auto lang = context_.language();
  const auto agy = GoogleAntigravityManager::discoverAgyExecutable(store().state().antigravityExecutablePath);
  if (!agy) {
    context_.setStatusBanner(text(lang, "먼저 Antigravity CLI(agy)를 설치하거나 실행 파일을 선택해 주세요.",
                                  "First install the Antigravity CLI (agy) or choose its executable."));
    return;
  }
  // The launcher goes to the app support folder, where stop() deletes it by its fixed name.
  auto launcher = GoogleAntigravityManager::prepareTerminalOAuthLauncher(*agy, store().appSupportDirectory(), lang);
  if (!launcher) {
    context_.setStatusBanner(
        text(lang, "Google OAuth 런처 생성 실패: ", "Could not create the Google OAuth launcher: ") +
        antigravityLauncherErrorMessage(launcher.error(), lang));
    return;
  }
  if (!openTerminalLauncher(*launcher)) return;
  context_.setStatusBanner(text(lang, "Google OAuth 로그인을 완료하면 다음 갱신 때 코딩 한도를 조회합니다.",
                                "Once the Google OAuth sign-in finishes, the next refresh reads the coding limits."));
}

void SignInFlows::openAntigravityDesktopApp() {
  std::optional<Path> app;
  // The published location wins; the search runs only when none is published. If both give
  // nothing, the method returns silently.
  if (published_.antigravityAppURL.get()) {
    app = Path(*published_.antigravityAppURL.get());
  } else {
    app = GoogleAntigravityManager::desktopAppURL();
  }
  if (!app) return;
  // The application itself is started, not its folder shown; nothing is said when it cannot be.
  const auto& launcher = services_.desktopAppLauncher;
  (void)(launcher ? launcher(*app) : GoogleAntigravityManager::launchDesktopApp(*app));
}

}  // namespace brelt
