/*
 * Runs the sign-in, cancel and sign-out of the OpenAI account through codexClient_. A sign-in has
 * two halves: startOpenAIOAuth gets an address and opens the browser, and the client's later
 * notification finishes the work in finishOpenAILoginCompleted. activeOAuthProvider and
 * pendingOpenAILoginId link the halves and tell a late or foreign answer from the awaited one.
 * Because a cancel can run while a coroutine is suspended, these two are set before waiting and
 * tested again after it. The paths that end an attempt show their result in the banner and then
 * reload the published state.
 */
#include "app/controller/AppState.h"
#include "base/ProcessSecurity.h"

namespace brelt {

namespace {

constexpr std::string_view kUntrustedOAuthURLCode = "codex_untrusted_oauth_url";

}  // namespace

Task<void> AppState::startOpenAIOAuth() {
  auto self = shared_from_this();
  // Set before the first suspension: a cancel during startLogin clears it, and the test after the
  // answer relies on seeing that change.
  activeOAuthProvider.set(AIProvider::openai);
  (void)store_->setAuthState(ProviderAuthState::oauthInProgress(), AIProvider::openai, currentDate());
  statusBannerMessage.set(text(language(), "브라우저에서 OpenAI 구독 계정에 로그인하세요...",
                               "Sign in to your OpenAI subscription account in the browser..."));
  reloadPublishedState();

  auto started = co_await codexClient_->startLogin(store_->state().codexExecutablePath);
  std::optional<CodexError> failure;
  if (started) {
    // The address is checked before anything else is done with it, so a refused one reaches
    // neither the browser nor pendingOpenAILoginId.
    if (ProcessSecurity::isAllowedOpenAIOAuthURL(started->authURL)) {
      if (activeOAuthProvider.get() != AIProvider::openai) {
        // Cancelled (or finished) while the app server answered: the person no longer wants this
        // sign-in, so it is abandoned there too instead of opening a browser for it.
        std::string abandoned = started->loginId;
        co_await codexClient_->cancelLogin(std::move(abandoned));
        co_return;
      }
      // Recorded before the browser opens, so that a completion can be matched to this attempt.
      // Returning here leaves both markers set, because the sign-in is still running.
      pendingOpenAILoginId.set(started->loginId);
      openURLWithDesktop(started->authURL);
      co_return;
    }
    failure = CodexError(CodexClientError::untrustedAuthURL());
  } else {
    failure = started.error();
  }

  activeOAuthProvider.set(std::nullopt);
  pendingOpenAILoginId.set(std::nullopt);
  // Both ways of getting here have filled failure, one with the refused address and one with the
  // client's error, so it holds a value.
  if (isClientError(*failure, CodexClientError::Case::untrustedAuthURL)) {
    // Only the code is kept: the refused address itself is never stored or shown.
    (void)store_->recordDiagnostic(AIProvider::openai, std::string(kUntrustedOAuthURLCode), currentDate());
    co_await refreshCodex(true, false, true, true);
    statusBannerMessage.set(text(language(), "허용되지 않은 OpenAI OAuth URL이 감지되어 브라우저 실행을 차단했습니다.",
                                 "Blocked the browser: the OpenAI OAuth URL is not allowed."));
  } else if (isClientError(*failure, CodexClientError::Case::executableNotFound)) {
    (void)store_->setAuthState(ProviderAuthState::cliNotInstalled(), AIProvider::openai, currentDate());
    statusBannerMessage.set(text(language(), "Codex CLI를 찾지 못했습니다.", "Codex CLI was not found."));
  } else {
    // The banner is set after the refresh, so the failure is the last text this path writes.
    co_await refreshCodex(true, false, true, true);
    statusBannerMessage.set(
        text(language(), "OpenAI OAuth 시작에 실패했습니다.", "Could not start the OpenAI OAuth sign-in."));
  }
  reloadPublishedState();
}

void AppState::handleOpenAILoginCompleted(CodexLoginCompletedNotification notification) {
  // Called on the executor (the client hands its notifications over there); the work runs as a
  // task of its own, so that the client's line handling is not re-entered.
  spawn(*services_.executor,
        [](std::weak_ptr<AppState> weak, CodexLoginCompletedNotification completed) -> Task<void> {
          // The lambda captures nothing and gets its values as arguments: a coroutine frame keeps
          // its parameters, while captures would die with the temporary closure.
          Task<void> finishing;
          {
            const auto self = weak.lock();
            if (!self) co_return;
            finishing = self->finishOpenAILoginCompleted(std::move(completed));
          }
          co_await finishing;
        }(weak_from_this(), std::move(notification)));
}

Task<void> AppState::finishOpenAILoginCompleted(CodexLoginCompletedNotification notification) {
  auto self = shared_from_this();
  const auto& pendingId = pendingOpenAILoginId.get();
  // After a cancel both markers are empty, so a late completion ends here and cannot overwrite the
  // cancel's banner.
  if (activeOAuthProvider.get() != AIProvider::openai && !pendingId) co_return;
  // Ids are compared only when both exist: pending "a" against "b" is dropped, while a
  // notification without an id is accepted for the running attempt.
  if (pendingId && notification.loginId && *pendingId != *notification.loginId) co_return;

  activeOAuthProvider.set(std::nullopt);
  pendingOpenAILoginId.set(std::nullopt);
  if (notification.success) {
    statusBannerMessage.set(text(language(), "OpenAI 계정이 OAuth로 연결되었습니다. 한도를 조회합니다...",
                                 "Your OpenAI account is connected with OAuth. Reading its limits..."));
    co_await refreshCodex(true, true, true, true);
  } else {
    co_await refreshCodex(true, false, true, true);
    if (notification.error) {
      statusBannerMessage.set(text(language(), "OpenAI 로그인 실패: ", "OpenAI sign-in failed: ") + *notification.error);
    } else {
      statusBannerMessage.set(
          text(language(), "OpenAI 로그인이 완료되지 않았습니다.", "The OpenAI sign-in did not finish."));
    }
  }
  reloadPublishedState();
}

Task<void> AppState::cancelOpenAIOAuth() {
  auto self = shared_from_this();
  // Copied before the marker is cleared, since cancelLogin still needs the id. Without an id,
  // startLogin has not answered yet, and startOpenAIOAuth abandons the login itself when it does.
  const auto loginId = pendingOpenAILoginId.get();
  activeOAuthProvider.set(std::nullopt);
  pendingOpenAILoginId.set(std::nullopt);
  if (loginId) co_await codexClient_->cancelLogin(*loginId);
  co_await refreshCodex(false, false, true, true);
  statusBannerMessage.set(text(language(), "OpenAI OAuth 로그인을 취소했습니다.", "Canceled the OpenAI OAuth sign-in."));
  reloadPublishedState();
}

Task<void> AppState::logoutOpenAI() {
  auto self = shared_from_this();
  auto result = co_await codexClient_->logout(store_->state().codexExecutablePath);
  const auto failedText = text(language(), "Codex 로그아웃 실패", "Could not sign out of Codex");
  // The stored state changes to signed out only once the client's sign-out has succeeded. A
  // failure of either step shows the same text.
  if (!result) {
    statusBannerMessage.set(failedText);
  } else if (!store_->setAuthState(ProviderAuthState::loggedOut(), AIProvider::openai, currentDate())) {
    statusBannerMessage.set(failedText);
  } else {
    statusBannerMessage.set(text(language(), "Codex 연결을 로그아웃했습니다.", "Signed out of Codex."));
  }
  reloadPublishedState();
}

}  // namespace brelt
