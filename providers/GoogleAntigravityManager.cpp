/*
 * Finds the agy command and the desktop application, reports the sign-in state, and prepares or
 * starts what the person needs to sign in. inspectAuthState reads the settings file that
 * clearGeminiApiKeyMode rewrites, so clearing the mode lets the next inspection go on to the
 * executable and session checks. For the desktop application, one function finds the folder,
 * another turns it into a command and launchDesktopApp starts that command. Programs are checked
 * for trust before a command or launcher is built from them. No state is kept between calls.
 */
#include "providers/GoogleAntigravityManager.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/ChildProcess.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "providers/ToolLaunchSupport.h"

namespace brelt::GoogleAntigravityManager {
namespace {

std::string launcherScript(std::string_view agyPath, ResolvedAppLanguage language) {
  return terminalLauncherScript(
      text(language, "Antigravity CLI (agy) Google OAuth 연결 안내",
           "Connecting Antigravity CLI (agy) with Google OAuth"),
      {text(language, "1. 저장된 인증이 없으면 브라우저가 열리며 Google 계정 OAuth 로그인을 진행합니다.",
            "1. Without a saved sign-in, your browser opens for the Google account OAuth sign-in."),
       text(language, "2. 이미 Antigravity 앱에 로그인되어 있으면 앱에 저장된 인증을 자동으로 이어받습니다.",
            "2. If the Antigravity app is already signed in, its saved sign-in is reused."),
       text(language, "3. 로그인 후 이 터미널을 닫아도 Brelt이 설정한 주기로 코딩 한도를 조회합니다.",
            "3. After signing in you can close this terminal; Brelt keeps reading the coding limits on schedule."),
       text(language, "4. 확인을 마치면 Ctrl+D를 두 번 눌러 종료하세요.",
            "4. When you are done, press Ctrl+D twice to quit.")},
      agyPath);
}

// Any failure means false: a file that is missing, unreadable or not JSON, a top level that is not
// an object, a value that is not a string. The caller then goes on with its other checks.
bool isGeminiApiKeyMode(const Path& settingsURL) {
  auto bytes = AtomicFileIO::readBoundedData(settingsURL, settingsFileLimit, true);
  if (!bytes) return false;
  auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return false;
  auto it = document->find("modelProvider");
  // is_string must come before get, which throws on another type. The comparison is exact, so
  // "Gemini" does not count.
  return it != document->end() && it->is_string() && it->get<std::string>() == "gemini";
}

}  // namespace

// The order is the priority: a copy in the person's own ~/.local/bin is tried before those in the
// system folders.
std::vector<std::string> agySearchList(const std::string& homePath) {
  return {homePath + "/.local/bin/agy", "/opt/homebrew/bin/agy", "/usr/local/bin/agy", homePath + "/.agy/bin/agy",
          "/usr/bin/agy"};
}

std::optional<std::string> discoverAgyExecutable(const std::optional<std::string>& customPath,
                                                 const FileManager& fileManager) {
  return discoverAgyExecutable(customPath, agySearchList(fileManager.homeDirectoryForCurrentUser().string()),
                               fileManager);
}

std::optional<std::string> discoverAgyExecutable(const std::optional<std::string>& customPath,
                                                 const std::vector<std::string>& searchList,
                                                 const FileManager& fileManager) {
  return lookUpExecutable(customPath, searchList, fileManager);
}

std::vector<Path> desktopAppLocations(const Path& homeDirectory) {
  return {"/usr/share/antigravity", "/opt/antigravity", homeDirectory / ".local" / "share" / "antigravity"};
}

std::optional<Path> desktopAppURL(const FileManager& fileManager) {
  return desktopAppURL(desktopAppLocations(fileManager.homeDirectoryForCurrentUser()), fileManager);
}

// Only existence is tested here; whether something in the folder may be started is decided in
// desktopAppLaunch.
std::optional<Path> desktopAppURL(const std::vector<Path>& locations, const FileManager& fileManager) {
  for (const auto& location : locations) {
    if (fileManager.fileExists(location)) return location;
  }
  return std::nullopt;
}

std::vector<Path> applicationDirectories(const Environment& environment, const Path& homeDirectory) {
  std::vector<Path> folders;
  auto dataHome = environment.find("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the home folder's default is used instead.
  if (dataHome != environment.end() && !dataHome->second.empty() && dataHome->second.front() == '/') {
    folders.push_back(Path(dataHome->second) / "applications");
  } else {
    folders.push_back(homeDirectory / ".local" / "share" / "applications");
  }
  std::string dataDirs = "/usr/local/share:/usr/share";
  // The default is replaced as soon as the variable is not empty, so a list of relative entries
  // only adds no folder at all.
  if (auto it = environment.find("XDG_DATA_DIRS"); it != environment.end() && !it->second.empty())
    dataDirs = it->second;
  // "/a::b:/c" gives "/a/applications" and "/c/applications": the empty entry and the relative "b"
  // are skipped. After the last entry start is size + 1, which ends the loop.
  for (std::size_t start = 0; start <= dataDirs.size();) {
    const auto end = std::min(dataDirs.find(':', start), dataDirs.size());
    const std::string entry = dataDirs.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') folders.push_back(Path(entry) / "applications");
    start = end + 1;
  }
  return folders;
}

std::optional<DesktopAppLaunch> desktopAppLaunch(const Path& appFolder, const std::vector<Path>& applicationDirectories,
                                                 const std::vector<std::string>& entryLaunchers,
                                                 const FileManager& fileManager) {
  for (const auto& folder : applicationDirectories) {
    const Path entry = folder / "antigravity.desktop";
    if (!fileManager.fileExists(entry)) continue;
    for (const auto& launcher : entryLaunchers) {
      if (ProcessSecurity::isTrustedExecutable(launcher, fileManager)) {
        return DesktopAppLaunch{launcher, {"launch", entry.string()}};
      }
    }
    // Only the first entry found is considered. When no launcher is trusted, later folders are not
    // searched and the program in the application's own folder is tried.
    break;
  }
  for (const Path& program : {appFolder / "antigravity", appFolder / "bin" / "antigravity"}) {
    if (ProcessSecurity::isTrustedExecutable(program.string(), fileManager))
      return DesktopAppLaunch{program.string(), {}};
  }
  return std::nullopt;
}

bool launchDesktopApp(const Path& appFolder, const FileManager& fileManager) {
  const Environment environment = ProcessSecurity::processEnvironment();
  const Path home = fileManager.homeDirectoryForCurrentUser();
  // The same environment chooses the entry folders and, sanitised, is given to the child.
  auto launch = desktopAppLaunch(appFolder, applicationDirectories(environment, home), {"/usr/bin/gio"}, fileManager);
  if (!launch) return false;
  ChildProcessOptions options;
  options.executable = launch->executable;
  options.arguments = launch->arguments;
  options.environment =
      ProcessSecurity::sanitizedEnvironment(environment, {}, ProcessSecurity::defaultToolPaths(home.string()));
  // Signals sent to Brelt's process group, such as Ctrl+C in a terminal, do not reach the child.
  options.ownProcessGroup = true;
  // The person's application, with their unsaved work: it stays when Brelt quits.
  options.endsWithProgram = false;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return false;
  // The application may run for as long as the person likes: one waiting thread reaps it.
  std::thread([child = *spawned] {
    while (!child->waitAndReap(3600)) {
    }
  }).detach();
  // True means that the process was spawned, not that the application has opened.
  return true;
}

ProviderAuthState inspectAuthState(const Path& settingsURL, const std::optional<std::string>& customAgyPath,
                                   const std::optional<std::string>& boundPlanLabel, bool hasVerifiedSession,
                                   const FileManager& fileManager) {
  // API-key mode is reported even when agy is not installed, and a missing agy is reported even
  // when the account has a verified session.
  if (isGeminiApiKeyMode(settingsURL)) return ProviderAuthState::nonSubscription(std::string(geminiApiKeyMethod));
  if (!discoverAgyExecutable(customAgyPath, fileManager)) return ProviderAuthState::cliNotInstalled();
  if (hasVerifiedSession) return ProviderAuthState::connectedSubscription(boundPlanLabel);
  return ProviderAuthState::awaitingFirstSession();
}

// Unlike isGeminiApiKeyMode this reports read and parse errors, since rewriting a file that was
// not understood could lose settings. The key is removed whatever its value, not only for
// "gemini".
Result<Ok, AntigravitySettingsError> clearGeminiApiKeyMode(const Path& settingsURL) {
  auto bytes = AtomicFileIO::readBoundedData(settingsURL, settingsFileLimit, true);
  if (!bytes) {
    const auto& e = bytes.error();
    // Without a file there is no key to remove, so this is a success; other read errors, such as a
    // denied permission, go to the caller.
    if (e.kind == AtomicFileIOError::Case::posix && e.posixError == ENOENT) return Ok{};
    return AntigravitySettingsError(e);
  }
  auto document = json::parse(*bytes);
  if (!document) return AntigravitySettingsError(document.error());
  if (!document->is_object()) return AntigravitySettingsError(GoogleAntigravityError::invalidSettingsJSON());
  // Returning before the write leaves the file's bytes and layout as they were.
  if (document->empty() || !document->contains("modelProvider")) return Ok{};

  document->erase("modelProvider");
  std::string text;
  try {
    // The strict handler throws on a string that is not valid UTF-8 instead of replacing its
    // bytes. Serialising comes before the write, so the file is unchanged when it fails. The
    // result is indented by two spaces, whatever the layout was before.
    text = document->dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const json::Value::exception& e) {
    return AntigravitySettingsError(json::EncodingError{e.what()});
  }
  text.push_back('\n');
  auto written = AtomicFileIO::writeAtomically(text, settingsURL, 0600, 0700);
  if (!written) return AntigravitySettingsError(written.error());
  return Ok{};
}

Result<Path, AntigravityLauncherError> prepareTerminalOAuthLauncher(const std::string& agyExecutablePath,
                                                                    const Path& appSupportDirectory,
                                                                    ResolvedAppLanguage language) {
  // Checked before anything is written, so a refused path leaves no launcher behind.
  if (!ProcessSecurity::isTrustedExecutable(agyExecutablePath)) {
    return AntigravityLauncherError(ProcessSecurityError::untrustedExecutable(agyExecutablePath));
  }
  Path file = appSupportDirectory / std::string(terminalLauncherFileName);
  // The script needs its execute bit to be started, hence 0700 and not the 0600 of the settings
  // file. The name is fixed, so a new launcher takes the place of an earlier one.
  auto written = AtomicFileIO::writeAtomically(launcherScript(agyExecutablePath, language), file, 0700, 0700);
  if (!written) return AntigravityLauncherError(written.error());
  return file;
}

}  // namespace brelt::GoogleAntigravityManager
