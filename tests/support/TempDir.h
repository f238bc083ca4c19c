#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelt::testing {

/// A private folder (0700) made with mkdtemp under TMPDIR or /tmp, removed with its content, also
/// when the program dies first (ProgramEndWatcher).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR into a temporary folder
/// for the life of the object, and restores them afterwards.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  [[nodiscard]] const std::filesystem::path& home() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// Reads a whole file (test helper; no limits).
std::string readFile(const std::filesystem::path& path);
/// Writes a whole file, replacing it (test helper).
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace brelt::testing
