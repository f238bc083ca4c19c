#include "base/BridgePathPolicy.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt::BridgePathPolicy {

namespace {

// "." and ".." removed lexically, no trailing separator.
Path standardized(const Path& path) {
  Path p = path.lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool existsFollowingLinks(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// True when the path exists and no component of it, the last included, is a symbolic link: one
// openat2 walks it with links refused, where resolving it otherwise takes a look-up per component.
// False also when the kernel has no openat2 (ENOSYS) or a filter refuses it: the caller then
// resolves the path the long way, which gives the same answer.
bool existsWithoutLinks(const Path& path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
#else
  (void)path;
  return false;
#endif
}

std::optional<Path> resolvedExistingPath(const Path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return Path(resolved.get());
}

// A path option is checked for a link both as given and in its standardised form, so that
// "link/." cannot pass as the folder the link points to.
bool namesSymlink(const Path& given) {
  Path trimmed = given;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  const Path standard = standardized(given);
  return isSymlink(trimmed) || (standard != trimmed && isSymlink(standard));
}

// The canonical form of `given` (standardised) when it names an entry directly inside `folder`,
// whose canonical form is `canonicalFolder`: resolving the folder again would give the same. Only
// for an entry that is not a symbolic link (the caller has refused those).
std::optional<Path> canonicalInside(const Path& given, const Path& folder, const Path& canonicalFolder) {
  const Path standard = standardized(given);
  const Path name = standard.filename();
  if (name.empty() || name == "." || name == ".." || standard.parent_path() != standardized(folder)) {
    return std::nullopt;
  }
  return canonicalFolder / name;
}

}  // namespace

std::optional<Path> ownDataDirectory(const Path& stateFileURL) {
  if (!stateFileURL.is_absolute() || stateFileURL.filename() != ContainerLocator::cliIntegrationsFileName)
    return std::nullopt;
  const Path folder = stateFileURL.parent_path();
  if (folder.filename() != ContainerLocator::appSupportDirectoryName) return std::nullopt;
  if (!ProcessSecurity::isSafeOwnedFolder(folder.native())) return std::nullopt;
  return folder;
}

Path canonicalPath(const Path& path) {
  std::error_code ec;
  Path current = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) current = path;
  current = standardized(current);
  // Nearly always Brelt's folders are plain folders: then the path is its own canonical form.
  if (current.is_absolute() && existsWithoutLinks(current)) return current;

  std::vector<Path> missing;  // last component first
  while (!existsFollowingLinks(current)) {
    Path parent = current.parent_path();
    if (parent == current || parent.empty()) break;
    missing.push_back(current.filename());
    current = std::move(parent);
  }
  if (auto resolved = resolvedExistingPath(current)) current = standardized(*resolved);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) current /= *it;
  return standardized(current);
}

bool isPath(const Path& path, const Path& insideDirectory) {
  const std::string candidate = canonicalPath(path).native();
  std::string folder = canonicalPath(insideDirectory).native();
  if (candidate == folder) return true;
  if (!endsWith(folder, "/")) folder += '/';
  return startsWith(candidate, folder);
}

bool isSymlink(const Path& at) {
  struct stat st {};
  return ::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<ResolvedPaths> resolveValidatedPaths(const std::optional<Path>& inboxDirectory,
                                                   const std::optional<Path>& stateFileURL,
                                                   const std::optional<Path>& bridgeStateDirectory,
                                                   const Path& appSupportDirectory, const Path& temporaryDirectory,
                                                   bool allowTemporaryDirectory) {
  const Path appSupport = canonicalPath(appSupportDirectory);

  auto accept = [&](const std::optional<Path>& given, std::string_view defaultName) -> std::optional<Path> {
    const Path fallback = appSupport / std::string(defaultName);
    if (!given) {
      if (isSymlink(fallback)) return std::nullopt;
      return fallback;
    }
    // A relative value would depend on the folder the CLI happened to start Tessgate in.
    if (given->empty() || !given->is_absolute() || namesSymlink(*given)) return std::nullopt;
    Path canonical = canonicalInside(*given, appSupportDirectory, appSupport).value_or(Path());
    if (canonical.empty()) canonical = canonicalPath(*given);
    if (canonical.native() == fallback.native()) return canonical;
    if (allowTemporaryDirectory && isPath(canonical, temporaryDirectory)) return canonical;
    return std::nullopt;
  };

  auto inbox = accept(inboxDirectory, ContainerLocator::inboxDirectoryName);
  if (!inbox) return std::nullopt;
  auto stateFile = accept(stateFileURL, ContainerLocator::cliIntegrationsFileName);
  if (!stateFile) return std::nullopt;
  auto bridgeState = accept(bridgeStateDirectory, ContainerLocator::bridgeStateDirectoryName);
  if (!bridgeState) return std::nullopt;
  return ResolvedPaths{std::move(*inbox), std::move(*stateFile), std::move(*bridgeState)};
}

bool isSafePassthroughCommand(std::string_view command, const std::optional<std::string>& bridgeExecutablePath) {
  const std::string trimmed = trimmingWhitespaceAndNewlines(command);
  if (trimmed.empty()) return false;
  if (trimmed.size() > maxPassthroughCommandBytes) return false;
  if (trimmed.find('\0') != std::string::npos) return false;
  // A command that runs Tessgate again would loop on every status-line update.
  if (trimmed.find("Tessgate") != std::string::npos) return false;
  if (bridgeExecutablePath && !bridgeExecutablePath->empty() &&
      trimmed.find(*bridgeExecutablePath) != std::string::npos) {
    return false;
  }
  return true;
}

}  // namespace brelt::BridgePathPolicy
