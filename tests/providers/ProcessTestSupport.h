#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/FileManager.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace brelt::testing {

/// A file manager whose home folder is the given one (a temporary folder in tests).
class HomeAt final : public FileManager {
 public:
  explicit HomeAt(Path home) : home_(std::move(home)) {}
  [[nodiscard]] Path homeDirectoryForCurrentUser() const override { return home_; }

 private:
  Path home_;
};

/// A tool lookup's world: a temporary home, executables made in it, and numbered places that
/// stand for a search list.
class ExecutableLookupFixture {
 public:
  /// An executable file of the current user below the home, mode 0755 unless told otherwise.
  std::string executable(const std::string& relative, std::filesystem::perms mode = std::filesystem::perms(0755));
  /// `count` places "placeN/<tool>" in the home, none of them made.
  [[nodiscard]] std::vector<std::string> places(int count, const std::string& tool) const;

  TempDir dir;
  HomeAt fileManager{dir.path()};
};

/// Stand-in executables: shell scripts in a private (0700) folder, mode 0700 each, so that they
/// pass the trusted-executable test. A second private folder holds what the scripts record.
class StandInFolder {
 public:
  /// Writes `name` with "#!/bin/sh" and `body`; returns its path.
  std::string script(const std::string& name, const std::string& body,
                     std::filesystem::perms mode = std::filesystem::perms::owner_all);
  /// A folder for the scripts' records (files they write).
  [[nodiscard]] const std::filesystem::path& records() const { return records_.path(); }
  [[nodiscard]] std::filesystem::path record(const std::string& name) const { return records_.path() / name; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scripts_.path(); }

 private:
  TempDir scripts_;
  TempDir records_;
};

/// Polls `condition` every 10 ms for up to `seconds`; true as soon as it holds.
bool waitUntil(const std::function<bool()>& condition, double seconds);

/// Processes of the group that are not zombies (read from /proc).
std::vector<pid_t> liveProcessesInGroup(pid_t group);
/// Children of this process, split into live ones and zombies.
std::vector<pid_t> liveChildren();
std::vector<pid_t> zombieChildren();

/// The process id a script wrote into a record file, once the file holds a whole line.
std::optional<pid_t> readPid(const std::filesystem::path& file);

}  // namespace brelt::testing
