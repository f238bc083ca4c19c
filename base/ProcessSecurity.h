#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/FileManager.h"

namespace brelt {

/// A child process's environment: name to value.
using Environment = std::map<std::string, std::string>;

/// What callers report when an executable or a file fails the checks below.
class ProcessSecurityError final : public LocalizedAppError {
 public:
  enum class Case { untrustedExecutable, untrustedFile };

  static ProcessSecurityError untrustedExecutable(std::string path) {
    return {Case::untrustedExecutable, std::move(path)};
  }
  static ProcessSecurityError untrustedFile(std::string path) { return {Case::untrustedFile, std::move(path)}; }

  Case kind;
  std::string path;

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const ProcessSecurityError& a, const ProcessSecurityError& b) {
    return a.kind == b.kind && a.path == b.path;
  }

 private:
  ProcessSecurityError(Case k, std::string p) : kind(k), path(std::move(p)) {}
};

/// Whether an executable may be started, a file trusted, which environment a child gets and which
/// sign-in address may be opened. Plain checks of the file system at the moment of the call; none
/// opens, locks or changes a file. Any thread.
namespace ProcessSecurity {

inline constexpr std::array<std::string_view, 4> systemPaths = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

/// The sign-in and account hosts of OpenAI and ChatGPT, lower case.
inline constexpr std::array<std::string_view, 6> allowedOpenAIOAuthHosts = {
    "auth.openai.com", "auth0.openai.com", "openai.com", "platform.openai.com", "chatgpt.com", "chat.openai.com"};

/// True when `atPath` is an absolute path to a regular file that the current user may execute,
/// owned by the user or root and writable by neither group nor others, in a folder others cannot
/// write; a symbolic link on the way must belong to the user or root and lie in such a folder.
/// `fileManager` is not consulted.
[[nodiscard]] bool isTrustedExecutable(std::string_view atPath,
                                       const FileManager& fileManager = FileManager::defaultManager());

/// True when `atPath` is an absolute path to a regular file (not a link) of the current user,
/// writable by neither group nor others (with `requireStrictUserOnly`: no group or other bits at
/// all), in a real folder of the user that neither group nor others can write.
[[nodiscard]] bool isSafeOwnedRegularFile(std::string_view atPath, bool requireStrictUserOnly);

/// True when `atPath` is an absolute path to a real folder (not a link) of the current user that
/// neither group nor others can write.
[[nodiscard]] bool isSafeOwnedFolder(std::string_view atPath);

/// "/opt/homebrew/bin", "/usr/local/bin", then home + "/.local/bin", "/.cargo/bin", "/.npm-global/bin".
[[nodiscard]] std::vector<std::string> defaultToolPaths(std::string_view homeDirectory);

/// `base` without loader variables ("DYLD_…", "LD_…") and the shell, interpreter and tool start-up
/// variables that would let an environment change what a child runs; "PATH" rebuilt from the
/// system folders, `additionalPaths` and the absolute entries of `base`'s PATH, each once; then
/// `overrides` applied unchanged.
[[nodiscard]] Environment sanitizedEnvironment(const Environment& base, const Environment& overrides,
                                               const std::vector<std::string>& additionalPaths);

/// `base` for the person's own status-line command: only the loader variables and the five shell
/// start-up variables are dropped; everything else, PATH included, passes unchanged.
[[nodiscard]] Environment sanitizedPassthroughEnvironment(const Environment& base);

/// This process's own environment.
[[nodiscard]] Environment processEnvironment();

/// True when `url` is an https address (port absent or 443, no user or password) on one of
/// `allowedOpenAIOAuthHosts`, compared in lower case without sub-domains.
[[nodiscard]] bool isAllowedOpenAIOAuthURL(std::string_view url);

}  // namespace ProcessSecurity
}  // namespace brelt
