/*
 * Installs the Antigravity CLI in two steps, connects it to a Google account and opens the desktop
 * application. The first step downloads and verifies the install script and publishes it as a
 * preview; the second takes a verified script and runs it. Both do their slow work on the worker
 * pool and resume on the executor, where the controller's flags, banner and process handle are
 * changed. The sign-in runs in a terminal and is not waited for, so its outcome only shows at a
 * later refresh.
 */
#include <variant>

#include "app/controller/AppState.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/CurlInstallScriptSession.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

namespace {

/// The text shown where no language is chosen: the system's own errors in Korean, the others as
/// they describe themselves.
std::string platformDescription(const AntigravityInstallError& error) {
  return localizedMessage(error, ResolvedAppLanguage::ko);
}

std::string platformDescription(const AntigravitySettingsError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // The branch is chosen at compile time for each alternative, so a type needs only what its
        // own branch uses: a description member here, a localizedMessage overload in the other.
        if constexpr (std::is_same_v<E, json::DecodingError> || std::is_same_v<E, json::EncodingError>) {
          return e.description;
        } else {
          return localizedMessage(e, ResolvedAppLanguage::ko);
        }
      },
      error);
}

std::string antigravityLauncherErrorMessage(const AntigravityLauncherError& error, ResolvedAppLanguage language) {
  return std::visit([language](const auto& e) { return localizedMessage(e, language); }, error);
}

}  // namespace

// Runs nothing of what it downloads: a verified script waits in activeAgyInstallPreview until
// confirmAgyCLIInstall is called with one.
Task<void> AppState::prepareAgyCLIInstallPreview() {
  // Holding a strong reference in the coroutine frame keeps the controller alive across the wait,
  // so members can be used afterwards without a check.
  auto self = shared_from_this();
  // Nothing suspends between this test and setting the flag, so a second call made during the
  // download finds the flag set and returns.
  if (isFetchingAgyInstaller.get() || isInstallingAgyCLI.get()) co_return;
  isFetchingAgyInstaller.set(true);
  statusBannerMessage.set(text(language(), "공식 Antigravity CLI 설치 스크립트를 내려받아 검증하고 있습니다...",
                               "Downloading and checking the official Antigravity CLI install script..."));
  reloadPublishedState();

  // Jobs of a co_await are named locals: g++ 12 destroys a temporary of a co_await expression twice.
  auto download = [factory = services_.installScriptSessionFactory](std::stop_token stop) {
    // The session is created inside the job and owned by it, so it lives exactly as long as the
    // fetch that borrows it.
    std::unique_ptr<InstallScriptSession> session = factory ? factory() : std::make_unique<CurlInstallScriptSession>();
    return GoogleAntigravityManager::fetchAndVerifyInstallScript(GoogleAntigravityManager::officialInstallScriptURL(),
                                                                 GoogleAntigravityManager::maxInstallScriptBytes,
                                                                 *session, stop);
  };
  auto fetched = co_await offload(*services_.workerPool, *services_.executor, std::stop_token{}, std::move(download));
  // Cleared before the result is looked at, so a failed download does not block the next attempt.
  isFetchingAgyInstaller.set(false);
  // The job always runs (nothing stops it), so only the download's own result is looked at.
  if (fetched && *fetched) {
    activeAgyInstallPreview.set(fetched->value());
    statusBannerMessage.set(std::nullopt);
  } else if (fetched) {
    statusBannerMessage.set(platformDescription(fetched->error()));
  }
  reloadPublishedState();
}

Task<void> AppState::confirmAgyCLIInstall(VerifiedInstallScript script) {
  auto self = shared_from_this();
  if (isInstallingAgyCLI.get()) co_return;
  // The preview is withdrawn before the installation starts, so it is no longer on offer while its
  // script runs.
  activeAgyInstallPreview.set(std::nullopt);
  isInstallingAgyCLI.set(true);
  statusBannerMessage.set(text(language(), "검증된 공식 Antigravity CLI(agy)를 설치하고 있습니다...",
                               "Installing the checked official Antigravity CLI (agy)..."));
  reloadPublishedState();

  // The callback does not touch the controller itself: it posts the handle to the executor, so
  // agyInstallProcess_ is written there and not from the job. The weak reference keeps a running
  // installation from prolonging the controller's life through this callback.
  auto onProcessCreated = [weak = weak_from_this(), executor = services_.executor](std::shared_ptr<ChildProcess> child) {
    executor->post([weak, child = std::move(child)]() mutable {
      if (auto strong = weak.lock()) strong->agyInstallProcess_ = std::move(child);
    });
  };
  auto run = [script, onProcessCreated](std::stop_token stop) {
    return GoogleAntigravityManager::executeVerifiedInstallScript(
        script, GoogleAntigravityManager::installTimeoutSeconds, true, onProcessCreated, stop);
  };
  auto installed = co_await offload(*services_.workerPool, *services_.executor, std::stop_token{}, std::move(run));
  agyInstallProcess_.reset();
  isInstallingAgyCLI.set(false);

  // Two results are nested here: the outer one says whether the job ran, the inner one whether the
  // script installed the CLI.
  if (installed && *installed) {
    const std::string path = installed->value();
    // A failed write is of no consequence: the detection finds `agy` in its usual place anyway.
    (void)store_->setExecutablePath(path, AIProvider::google);
    // Must follow the store write above, because the check reads the executable path from the
    // store.
    refreshGoogleAuthStatus(true, true);
    statusBannerMessage.set(text(language(), "Antigravity CLI 설치 완료 (", "Antigravity CLI installed (") + path +
                            text(language(), "). 이제 Google OAuth 연결을 진행하세요.",
                                 "). Now connect it with Google OAuth."));
  } else {
    refreshGoogleAuthStatus(true, true);
    if (installed) statusBannerMessage.set(platformDescription(installed->error()));
  }
  refreshEnvironmentStatus();
  reloadPublishedState();
}

Task<void> AppState::installAgyCLI() {
  auto self = shared_from_this();
  co_await prepareAgyCLIInstallPreview();
}

void AppState::revertGoogleApiKeyMode() {
  const auto settings =
      CLIStatusLineManager::antigravitySettingsURL(FileManager::defaultManager().homeDirectoryForCurrentUser());
  auto cleared = GoogleAntigravityManager::clearGeminiApiKeyMode(settings);
  if (!cleared) {
    statusBannerMessage.set(platformDescription(cleared.error()));
    return;
  }
  // The check inspects the Antigravity settings, so it has to run after the key mode was cleared
  // there; earlier it would store the old mode again.
  refreshGoogleAuthStatus(true, true);
  refreshEnvironmentStatus();
  statusBannerMessage.set(text(language(), "Gemini API 키 모드를 해제하고 Google 계정 OAuth 모드로 전환했습니다.",
                               "Turned off Gemini API key mode and switched to Google account OAuth."));
}

void AppState::startGoogleOAuthAndSync() {
  const auto lang = language();
  const auto agy = GoogleAntigravityManager::discoverAgyExecutable(store_->state().antigravityExecutablePath);
  if (!agy) {
    statusBannerMessage.set(text(lang, "먼저 Antigravity CLI(agy)를 설치하거나 실행 파일을 선택해 주세요.",
                                 "First install the Antigravity CLI (agy) or choose its executable."));
    return;
  }
  // This only prepares the launcher; opening it in a terminal is a separate step with its own
  // failure.
  auto launcher = GoogleAntigravityManager::prepareTerminalOAuthLauncher(*agy, store_->appSupportDirectory(), lang);
  if (!launcher) {
    statusBannerMessage.set(text(lang, "Google OAuth 런처 생성 실패: ", "Could not create the Google OAuth launcher: ") +
                            antigravityLauncherErrorMessage(launcher.error(), lang));
    return;
  }
  // openTerminalLauncher has already put its own failure text in the banner, which the text below
  // would overwrite.
  if (!openTerminalLauncher(*launcher)) return;
  statusBannerMessage.set(text(lang, "Google OAuth 로그인을 완료하면 다음 갱신 때 코딩 한도를 조회합니다.",
                               "Once the Google OAuth sign-in finishes, the next refresh reads the coding limits."));
}

void AppState::openAntigravityDesktopApp() {
  std::optional<Path> app;
  if (antigravityAppURL.get()) {
    // An application path that is already known wins; otherwise it is looked up now, and without
    // either the call does nothing.
    app = Path(*antigravityAppURL.get());
  } else {
    app = GoogleAntigravityManager::desktopAppURL();
  }
  if (!app) return;
  // The application itself is started, not its folder shown; nothing is said when it cannot be.
  const auto& launcher = services_.desktopAppLauncher;
  (void)(launcher ? launcher(*app) : GoogleAntigravityManager::launchDesktopApp(*app));
}

}  // namespace brelt
