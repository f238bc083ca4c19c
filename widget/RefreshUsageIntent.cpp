/*
 * Wakes Brelt for a refresh by one of two routes. perform first tries to leave a token in the
 * shared folder, then either posts a signal or hands a link to the desktop's opener. The steps are
 * replaceable functions held by the Environment, and an empty one is passed over, so a missing
 * folder or a failed token does not stop the rest.
 */
#include "widget/RefreshUsageIntent.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/BundleInfo.h"
#include "base/ChildProcess.h"
#include "base/ContainerLocator.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "snapshot/SharedFolders.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetRefreshTokenStore.h"

namespace brelt {

std::string refreshButtonLabel(ResolvedAppLanguage language) { return text(language, "전체 새로고침", "Refresh All"); }

std::string refreshButtonHelp(ResolvedAppLanguage language) {
  return text(language, "사용 중인 AI를 모두 지금 조회합니다", "Reads every AI in use now");
}

bool refreshSignalHasObserver() { return WidgetRefreshSignal::hasObserver(); }

namespace {

/// The first "xdg-open" on PATH (the default search list when PATH is unset), as `execvp` finds it.
std::optional<std::string> findDesktopOpener() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    auto colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // An empty PATH element means the current folder, so "/bin:" searches /bin and then "."; a
    // PATH that is set but empty searches only ".".
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) {
      if (candidate.front() == '/') return candidate;
      // A relative hit is turned into an absolute path. realpath allocates the buffer, so it is
      // copied and then freed; when it fails, the search moves on to the next element.
      if (char* absolute = ::realpath(candidate.c_str(), nullptr)) {
        std::string resolved = absolute;
        std::free(absolute);
        return resolved;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

void openURLWithDesktop(const std::string& url) {
  auto opener = findDesktopOpener();
  if (!opener) return;
  ChildProcessOptions options;
  options.executable = *opener;
  options.arguments = {url};
  options.environment = ProcessSecurity::processEnvironment();
  options.standardInput = ChildStdio::inherit();
  options.standardOutput = ChildStdio::inherit();
  options.standardError = ChildStdio::inherit();
  // What it opens belongs to the person.
  options.endsWithProgram = false;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return;
  // The lambda holds its own copy of the child handle, so the detached thread can outlast this
  // call. It waits again until the wait reports true, without holding up the caller.
  std::thread([child = *spawned] {
    while (!child->waitAndReap(3600)) {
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
  // isHostAppRunning strips this suffix again. Without an identifier the field stays absent, that
  // check answers false and perform takes the link route.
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
  // The length test must come first, because the subtraction would wrap around for a name shorter
  // than the suffix. "app.widget" has 10 characters against 7 and leaves "app".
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
  // Bytes are read as unsigned so that isalnum gets a valid argument and the shift stays inside
  // the table. In "a/b" the slash is 0x2F, which gives "a%2Fb".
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
  // The signal takes no nonce, so only the link route passes it on. The return keeps the two
  // routes exclusive.
  if (isHostAppRunning(environment)) {
    if (environment.postSignal) environment.postSignal();
    return;
  }
  if (environment.openURL) environment.openURL(refreshURL(nonce));
}

}  // namespace brelt
