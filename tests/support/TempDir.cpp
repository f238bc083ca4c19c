/*
 * Creates temporary folders and points the home variables into one. TempDir lists its folder with
 * the program-end watcher on creation and drops the entry after removing it. ScopedHome restores
 * the environment in its destructor body, before its TempDir member deletes the folder.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/ProgramEndWatcher.h"

namespace brelt::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brelt-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  program_end_watcher::addFolder(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests change modes).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder gets its permissions back before the increment enters it. Links are skipped, as
    // permissions() follows them and would change a target outside.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  std::filesystem::remove_all(path_, ec);
  // After a failed removal the entry stays, and the watcher tries again at the program's end.
  if (!ec) program_end_watcher::dropFolder(path_);
}

ScopedHome::ScopedHome() {
  const std::pair<const char*, const char*> vars[] = {
      {"HOME", ""}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& [name, sub] : vars) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    auto value = std::string(sub).empty() ? dir_.path() : dir_.path() / sub;
    std::filesystem::create_directories(value);
    std::filesystem::permissions(value, std::filesystem::perms::owner_all);
    ::setenv(name, value.c_str(), 1);
  }
}

ScopedHome::~ScopedHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace brelt::testing
