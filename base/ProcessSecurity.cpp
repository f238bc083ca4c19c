/*
 * Decides which paths may be run or trusted, builds the environments of child processes and checks
 * sign-in addresses. The path checks first refuse anything that is not plainly absolute, then
 * judge owner and permission bits; the file check ends by applying the folder check to the file's
 * parent. The environment builders copy a base map past a block list, and the stricter one then
 * rebuilds PATH and lays the overrides on top. Nothing is remembered between calls, so an answer
 * holds only for the moment it was given.
 */
#include "base/ProcessSecurity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "base/Text.h"

extern char** environ;

namespace brelt {

std::string ProcessSecurityError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::untrustedExecutable:
      return text(language, "보안 검증을 통과하지 못한 실행 파일 경로입니다(소유권 또는 쓰기 권한 확인 필요): ",
                  "This executable path failed the security check (check its owner and write permissions): ") +
             path;
    case Case::untrustedFile:
      return text(language, "보안 검증을 통과하지 못한 파일입니다: ", "This file failed the security check: ") + path;
  }
  return {};
}

namespace ProcessSecurity {

namespace {

// Shell, interpreter and tool start-up variables that make a child run code of the environment's
// choosing.
constexpr std::array<std::string_view, 18> kBlockedNames = {
    "BASH_ENV",      "ENV",        "CDPATH",    "GLOBIGNORE", "PROMPT_COMMAND", "PS4",
    "ZDOTDIR",       "IFS",        "SHELLOPTS", "BASHOPTS",   "NODE_OPTIONS",   "NODE_REPL_EXTERNAL_MODULE",
    "PYTHONSTARTUP", "PYTHONPATH", "RUBYOPT",   "PERL5OPT",   "PERL5LIB",       "CURL_HOME"};
// Names such as PYTHONPATH and NODE_OPTIONS are only on the longer list, so they still reach a
// passthrough child.
constexpr std::array<std::string_view, 5> kPassthroughBlockedNames = {"BASH_ENV", "ENV", "IFS", "SHELLOPTS",
                                                                      "BASHOPTS"};
constexpr std::array<std::string_view, 2> kBlockedPrefixes = {"DYLD_", "LD_"};

bool hasBlockedPrefix(std::string_view name) {
  return std::any_of(kBlockedPrefixes.begin(), kBlockedPrefixes.end(),
                     [&](std::string_view prefix) { return startsWith(name, prefix); });
}

template <std::size_t N>
bool isListed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isPlainAbsolutePath(std::string_view path) {
  // An embedded NUL would end the path early in c_str(), and the system calls would then examine a
  // different path from the one the string holds.
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

// The path without its last component ("/" for a file in the root).
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // "/usr/bin/git" gives "/usr/bin"; in "/git" the only slash is at index 0, and cutting there
  // would leave an empty string.
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool isOwnerTrusted(uid_t owner) { return owner == ::getuid() || owner == 0; }

// Uses stat, so a link to a folder is judged by its target. Group write is accepted here, unlike
// in isSafeOwnedFolder, and a folder that cannot be examined counts as failing. The sticky bit
// makes no difference: a folder with mode 1777 is refused.
bool isFolderNotWorldWritable(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) == 0;
}

std::optional<std::string> resolvedPath(const std::string& path) {
  // realpath allocates the result with malloc when given no buffer, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

bool isTrustedExecutable(std::string_view atPath, const FileManager& /*fileManager*/) {
  if (!isPlainAbsolutePath(atPath)) return false;
  const std::string path(atPath);
  struct stat st {};
  // lstat describes the entry itself, so a link is judged by its own owner and folder before it is
  // followed. Its permission bits are not tested, as Linux reports 0777 for links.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    if (!isOwnerTrusted(st.st_uid) || !isFolderNotWorldWritable(folderOf(path))) return false;
  }
  auto resolved = resolvedPath(path);
  if (!resolved) return false;
  // From here st describes the resolved target, no longer the link; a target in another folder
  // gets its own folder check below.
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !isOwnerTrusted(st.st_uid) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  if (!isFolderNotWorldWritable(folderOf(*resolved))) return false;
  // access answers for the real user, the same one getuid names in the owner check. The mode bits
  // alone would not tell whether this user may execute the file.
  return ::access(resolved->c_str(), X_OK) == 0;
}

bool isSafeOwnedRegularFile(std::string_view atPath, bool requireStrictUserOnly) {
  if (!isPlainAbsolutePath(atPath)) return false;
  const std::string path(atPath);
  struct stat st {};
  // Root is not accepted as owner here, unlike for executables.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
  // With mode 0640 a file passes the ordinary mask, as nobody else can write it, but fails the
  // strict one because the group can read it; 0600 passes both.
  const mode_t forbidden = requireStrictUserOnly ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
  if ((st.st_mode & forbidden) != 0) return false;
  return isSafeOwnedFolder(folderOf(path));
}

bool isSafeOwnedFolder(std::string_view atPath) {
  if (!isPlainAbsolutePath(atPath)) return false;
  struct stat st {};
  return ::lstat(std::string(atPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> defaultToolPaths(std::string_view homeDirectory) {
  const std::string home(homeDirectory);
  return {"/opt/homebrew/bin", "/usr/local/bin", home + "/.local/bin", home + "/.cargo/bin", home + "/.npm-global/bin"};
}

Environment sanitizedEnvironment(const Environment& base, const Environment& overrides,
                                 const std::vector<std::string>& additionalPaths) {
  Environment out;
  for (const auto& [name, value] : base) {
    if (!hasBlockedPrefix(name) && !isListed(kBlockedNames, name)) out.emplace(name, value);
  }

  std::vector<std::string> retained;
  // The set only spots repeats while the vector keeps the search order, so the first mention wins.
  // With no additional folders, a base PATH of "/opt/x:/usr/bin" becomes
  // "/usr/bin:/bin:/usr/sbin:/sbin:/opt/x".
  std::set<std::string> seen;
  auto consider = [&](std::string_view entry) {
    std::string trimmed = trimmingWhitespaceAndNewlines(entry);
    // A ":" inside one folder (a home folder that holds one) would split into extra entries.
    if (!isPlainAbsolutePath(trimmed) || trimmed.find(':') != std::string::npos) return;
    if (seen.insert(trimmed).second) retained.push_back(std::move(trimmed));
  };
  for (auto folder : systemPaths) consider(folder);
  for (const auto& folder : additionalPaths) consider(folder);
  if (auto it = base.find("PATH"); it != base.end()) {
    std::string_view rest = it->second;
    // Empty entries, as in "/a::/b", and relative ones are dropped by the absolute path test in
    // consider; many programs read an empty entry as the current folder.
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      consider(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string path;
  for (const auto& folder : retained) {
    if (!path.empty()) path += ':';
    path += folder;
  }
  // Assigned rather than emplaced, because the base's own PATH was already copied above and
  // emplace would keep it.
  out["PATH"] = std::move(path);

  // Comes last, so an override named PATH replaces the rebuilt list as a whole.
  for (const auto& [name, value] : overrides) out[name] = value;
  return out;
}

Environment sanitizedPassthroughEnvironment(const Environment& base) {
  Environment out;
  for (const auto& [name, value] : base) {
    if (!hasBlockedPrefix(name) && !isListed(kPassthroughBlockedNames, name)) out.emplace(name, value);
  }
  return out;
}

Environment processEnvironment() {
  Environment out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    const auto equals = text.find('=');
    // Splits at the first "=": "A=b=c" gives the name A and the value "b=c". Entries with no "="
    // or an empty name are skipped, and emplace keeps the first of two equal names.
    if (equals == std::string_view::npos || equals == 0) continue;
    out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return out;
}

bool isAllowedOpenAIOAuthURL(std::string_view url) {
  // Characters that URL parsers disagree about (white space, controls, backslashes) make the
  // address ambiguous; refuse them rather than guess which host a browser would pick.
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
      })) {
    return false;
  }
  if (asciiLowercased(scheme) != "https") return false;

  std::string_view rest = url.substr(colon + 1);
  if (!startsWith(rest, "//")) return false;  // no authority, no host
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;  // a user or a password

  std::string_view host = authority;
  if (const auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
    if (authority.find('[') != std::string_view::npos) return false;  // IP literals are never allowed hosts
    host = authority.substr(0, portColon);
    const std::string_view port = authority.substr(portColon + 1);
    int number = 0;
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "443x" parses as 443 but is refused. An empty port, as in "openai.com:", is refused as well.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number != 443) return false;
  }
  if (host.empty()) return false;
  const std::string lowered = asciiLowercased(host);
  // The whole host has to match, so "openai.com." with a trailing dot is refused, and so is a host
  // with non-ASCII bytes, which the first loop lets through.
  return std::find(allowedOpenAIOAuthHosts.begin(), allowedOpenAIOAuthHosts.end(), lowered) !=
         allowedOpenAIOAuthHosts.end();
}

}  // namespace ProcessSecurity
}  // namespace brelt
