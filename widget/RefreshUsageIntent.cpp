#include "widget/RefreshUsageIntent.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "snapshot/SharedFolders.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetRefreshTokenStore.h"

extern char** environ;

namespace brelt {

std::string refreshButtonLabel(ResolvedAppLanguage language) { return text(language, "전체 새로고침", "Refresh All"); }

std::string refreshButtonHelp(ResolvedAppLanguage language) {
  return text(language, "사용 중인 AI를 모두 지금 조회합니다", "Reads every AI in use now");
}

bool refreshSignalHasObserver() { return WidgetRefreshSignal::hasObserver(); }

void openURLWithDesktop(const std::string& url) {
  std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

RefreshUsageIntent::Environment RefreshUsageIntent::defaultEnvironment() {
  Environment environment;
  // The running Brelt's App Group folder, which it reads the token from: this process may have
  // another XDG_DATA_HOME.
  environment.appGroupFolder = []() -> std::optional<std::filesystem::path> {
    if (auto shared = SharedFolders::published(); shared && shared->appGroupDirectory) return shared->appGroupDirectory;
    return ContainerLocator::appGroupDirectoryURL(BundleInfo::main());
  };
  environment.issueToken = [](const std::filesystem::path& folder) -> std::optional<std::string> {
    auto token = WidgetRefreshTokenStore::issueToken(folder, SystemClock().now());
    if (!token) return std::nullopt;
    return token.value().nonce;
  };
  if (auto identifier = BundleInfo::main().bundleIdentifier()) {
    environment.bundleIdentifier = *identifier + std::string(extensionSuffix);
  }
  environment.isApplicationRunning = [](const std::string&) { return refreshSignalHasObserver(); };
  environment.postSignal = [] { WidgetRefreshSignal::post(); };
  environment.openURL = openURLWithDesktop;
  return environment;
}

bool RefreshUsageIntent::isHostAppRunning(const Environment& environment) {
  if (!environment.bundleIdentifier) return false;
  const std::string& identifier = *environment.bundleIdentifier;
  if (identifier.size() < extensionSuffix.size() ||
      identifier.compare(identifier.size() - extensionSuffix.size(), extensionSuffix.size(), extensionSuffix) != 0) {
    return false;
  }
  const std::string application = identifier.substr(0, identifier.size() - extensionSuffix.size());
  return environment.isApplicationRunning && environment.isApplicationRunning(application);
}

std::string RefreshUsageIntent::refreshURL(const std::optional<std::string>& nonce) {
  if (!nonce) return "brelt://refresh";
  // The store's nonce is hexadecimal; anything else is escaped so it stays one query value.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "brelt://refresh?nonce=";
  for (unsigned char c : *nonce) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0xF];
    }
  }
  return url;
}

void RefreshUsageIntent::perform(const Environment& environment) {
  std::optional<std::string> nonce;
  if (environment.appGroupFolder && environment.issueToken) {
    if (auto folder = environment.appGroupFolder()) nonce = environment.issueToken(*folder);
  }
  if (isHostAppRunning(environment)) {
    if (environment.postSignal) environment.postSignal();
    return;
  }
  if (environment.openURL) environment.openURL(refreshURL(nonce));
}

}  // namespace brelt
