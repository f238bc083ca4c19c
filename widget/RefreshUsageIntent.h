#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/AppLanguage.h"

namespace brelt {

/// The widget's one action: ask Brelt to refresh every provider in use now. It leaves a one-time
/// token in the App Group folder, then wakes Brelt: by the refresh-request signal when Brelt runs,
/// else by opening "brelt://refresh" (with the token's nonce when one was written). The token is
/// always written before Brelt is woken, so that Brelt finds it when it reacts.
struct RefreshUsageIntent {
  /// Everything the intent touches, so that each step can be replaced in tests.
  struct Environment {
    /// The App Group folder; absent when none is configured or available.
    std::function<std::optional<std::filesystem::path>()> appGroupFolder;
    /// Writes a token into the folder and gives its nonce; absent when writing fails.
    std::function<std::optional<std::string>(const std::filesystem::path& folder)> issueToken;
    /// The widget's own bundle identifier (the application's followed by ".widget").
    std::optional<std::string> bundleIdentifier;
    /// Whether an application with this bundle identifier is running.
    std::function<bool(const std::string& applicationIdentifier)> isApplicationRunning;
    std::function<void()> postSignal;
    /// Opens a link; whether that succeeds is not examined.
    std::function<void(const std::string& url)> openURL;
  };

  static constexpr std::string_view extensionSuffix = ".widget";

  /// The real environment: the configured App Group folder, the token store, the refresh-request
  /// signal, and `xdg-open` for links.
  [[nodiscard]] static Environment defaultEnvironment();

  /// True when the bundle identifier ends in ".widget" and the application named by the rest runs.
  [[nodiscard]] static bool isHostAppRunning(const Environment& environment);
  /// "brelt://refresh", with "?nonce=<nonce>" when a token was written.
  [[nodiscard]] static std::string refreshURL(const std::optional<std::string>& nonce);
  /// Issues the token, then posts the signal (Brelt runs) or opens the link (it does not). Never
  /// fails; nothing is reported to the person.
  static void perform(const Environment& environment);
};

/// "Refresh All" / "전체 새로고침": the button's accessibility label and the intent's title.
[[nodiscard]] std::string refreshButtonLabel(ResolvedAppLanguage language);
/// "Reads every AI in use now" / "사용 중인 AI를 모두 지금 조회합니다": the button's tooltip.
[[nodiscard]] std::string refreshButtonHelp(ResolvedAppLanguage language);

/// Whether some process observes the refresh-request signal in this session: the running Brelt
/// binds its socket, so a successful connect means it runs.
[[nodiscard]] bool refreshSignalHasObserver();

/// Starts `xdg-open <url>` as an argument list (no shell) and reaps it in the background.
void openURLWithDesktop(const std::string& url);

}  // namespace brelt
