/*
 * Signs the Claude CLI in and out and opens it in a terminal. A sign-in marks itself as active,
 * runs the CLI on a worker, clears the mark and only then reads the resulting auth state, because
 * checks made under the mark are not stored. Cancelling ends the process through the handle the
 * sign-in posted to the executor and starts a check of its own. After a successful sign-in with a
 * subscription, a refresh of the enabled providers follows.
 */
#include <variant>

#include "app/controller/AppState.h"

namespace brelt {

namespace {

std::string claudeLauncherErrorMessage(const ClaudeLauncherError& error, ResolvedAppLanguage language) {
  return std::visit([language](const auto& e) { return localizedMessage(e, language); }, error);
}

}  // namespace

Task<void> AppState::startClaudeOAuth() {
  auto self = shared_from_this();
  // While this is set, refreshClaudeAuthStatus stores nothing and CLI usage results are turned
  // away, so a background check cannot replace the in-progress state stored next.
  activeOAuthProvider.set(AIProvider::anthropic);
  (void)store_->setAuthState(ProviderAuthState::oauthInProgress(), AIProvider::anthropic, currentDate());
  statusBannerMessage.set(text(language(), "브라우저에서 Claude 구독 계정으로 로그인하세요...",
                               "Sign in with your Claude subscription account in the browser..."));
  reloadPublishedState();

  // The handle reaches the controller through the executor, ahead of the sign-in's own end (both
  // are posted there in that order).
  auto onProcessCreated = [weak = weak_from_this(), executor = services_.executor](std::shared_ptr<ChildProcess> child) {
    executor->post([weak, child = std::move(child)]() mutable {
      if (auto strong = weak.lock()) strong->claudeOAuthProcess_ = std::move(child);
    });
  };
  // Jobs and arguments of a co_await are named locals: g++ 12 destroys a temporary of a co_await
  // expression twice.
  auto signInJob = [configured = store_->state().claudeExecutablePath, onProcessCreated] {
    return ClaudeAuthChecker::signIn(configured, std::nullopt, onProcessCreated);
  };
  auto signedIn = co_await offload(*services_.workerPool, *services_.executor, std::stop_token{}, std::move(signInJob));
  // Both levels must hold: the job delivered a result, and that result reports a completed
  // sign-in.
  const bool succeeded = signedIn && *signedIn;
  claudeOAuthProcess_.reset();
  // Has to be cleared before the check below, whose result would otherwise be discarded and leave
  // the state at "in progress".
  activeOAuthProvider.set(std::nullopt);

  (void)co_await refreshClaudeAuthStatus(true, true, true);

  // Looked at only after the check, so an abandoned sign-in also has its in-progress state
  // replaced by what the CLI reports.
  if (!succeeded) {
    statusBannerMessage.set(text(language(), "Claude OAuth 로그인이 취소되었거나 완료되지 않았습니다.",
                                 "The Claude OAuth sign-in was canceled or did not finish."));
    reloadPublishedState();
    co_return;
  }
  const auto found = store_->authStates().find(AIProvider::anthropic);
  // A completed sign-in may still belong to an account without a subscription, so the stored state
  // decides whether limits are read.
  const bool subscribed = found != store_->authStates().end() &&
                          found->second.kind() == ProviderAuthState::Case::connectedSubscription;
  if (subscribed) {
    statusBannerMessage.set(text(language(), "Claude 계정을 연결했습니다. 공유 한도를 조회합니다.",
                                 "Connected your Claude account. Reading its shared limits."));
    auto scope = normalizedEnabledProviders(store_->state().enabledProviderIDs);
    co_await refresh(std::move(scope), true, RefreshTrigger::automatic);
  }
  reloadPublishedState();
}

void AppState::cancelClaudeOAuth() {
  if (claudeOAuthProcess_) (void)claudeOAuthProcess_->terminate();
  claudeOAuthProcess_.reset();
  // Cleared before the check is spawned, for the same reason as in startClaudeOAuth.
  activeOAuthProvider.set(std::nullopt);
  // The controller is passed as a parameter, which is kept in the coroutine frame; a lambda
  // capture would be gone once this statement ends.
  spawn(*services_.executor, [](std::shared_ptr<AppState> self) -> Task<void> {
    (void)co_await self->refreshClaudeAuthStatus(false, true, true);
  }(shared_from_this()));
  statusBannerMessage.set(text(language(), "Claude OAuth 로그인을 취소했습니다.", "Canceled the Claude OAuth sign-in."));
  reloadPublishedState();
}

Task<void> AppState::logoutClaude() {
  auto self = shared_from_this();
  // Whether the CLI managed to sign out shows in the state read next.
  auto signOutJob = [configured = store_->state().claudeExecutablePath] {
    return ClaudeAuthChecker::signOut(configured, std::nullopt);
  };
  (void)co_await offload(*services_.workerPool, *services_.executor, std::stop_token{}, std::move(signOutJob));
  (void)co_await refreshClaudeAuthStatus(false, true, true);
  statusBannerMessage.set(text(language(), "Claude CLI 인증을 로그아웃했습니다.", "Signed the Claude CLI out."));
}

void AppState::launchClaudeInTerminal() {
  const auto lang = language();
  const auto executable = ClaudeAuthChecker::findExecutable(store_->state().claudeExecutablePath);
  if (!executable) {
    statusBannerMessage.set(text(lang, "Claude Code CLI를 찾지 못했습니다.", "Claude Code CLI was not found."));
    return;
  }
  auto launcher = ClaudeAuthChecker::writeTerminalLauncher(*executable, store_->appSupportDirectory(), lang);
  if (!launcher) {
    statusBannerMessage.set(text(lang, "터미널 실행 실패: ", "Could not open a terminal: ") +
                            claudeLauncherErrorMessage(launcher.error(), lang));
    return;
  }
  if (!openTerminalLauncher(*launcher)) return;
  statusBannerMessage.set(text(lang, "터미널에서 Claude Code를 열었습니다.", "Opened Claude Code in a terminal."));
}

}  // namespace brelt
