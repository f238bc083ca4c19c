#pragma once

// Shared by the store tests: a fixture with its own folders, a manual clock, reading builders and
// a way to tell whether a file was written since a point in time (the readings come from
// support/UsageReadings.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "core/store/UsageStore.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/UsageReadings.h"

namespace brelt::testing {

/// 2026-01-01T03:00:00Z, a Thursday.
inline constexpr Date kT0{1'767'236'400};

class ManualClock final : public Clock {
 public:
  [[nodiscard]] Date now() const override { return now_; }
  void set(Date d) { now_ = d; }

 private:
  Date now_ = kT0;
};

/// A store over its own application-support and App Group folders (HOME and XDG_* point into the
/// temporary folder too). `sentinel` marks a file so that a later write is seen: the store reads its
/// state file only at start-up, so a file still holding the sentinel was not written since.
class StoreTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kSentinel = "sentinel";

  [[nodiscard]] std::filesystem::path support() const { return home_.home() / "support"; }
  [[nodiscard]] std::filesystem::path group() const { return home_.home() / "group"; }
  [[nodiscard]] std::filesystem::path stateFile() const { return support() / "state-v1.json"; }
  [[nodiscard]] std::filesystem::path supportSnapshot() const { return support() / "snapshot-v1.json"; }
  [[nodiscard]] std::filesystem::path groupSnapshot() const { return group() / "snapshot-v1.json"; }

  UsageStore& open(Date now = kT0) {
    store_.reset();
    store_ = std::make_unique<UsageStore>(support(), group(), std::nullopt, FileManager::defaultManager(), now, clock_);
    return *store_;
  }

  void writeState(const std::string& bytes) {
    std::filesystem::create_directories(support());
    writeFile(stateFile(), bytes);
  }

  void writeState(const AppPrivateState& state) { writeState(json::encode(state).value()); }

  void markWithSentinel(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, std::string(kSentinel));
  }

  [[nodiscard]] bool writtenSinceMark(const std::filesystem::path& file) const {
    return !std::filesystem::exists(file) || readFile(file) != kSentinel;
  }

  [[nodiscard]] AppPrivateState stateOnDisk() const {
    return json::decode<AppPrivateState>(readFile(stateFile())).value();
  }

  [[nodiscard]] WidgetSnapshotV1 snapshotOnDisk(const std::filesystem::path& file) const {
    return json::decode<WidgetSnapshotV1>(readFile(file)).value();
  }

  /// The names of the recovery copies in the application-support folder, sorted.
  [[nodiscard]] std::vector<std::string> recoveryCopies() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(support(), ec)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("state-recovery-")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  ScopedHome home_;
  ScopedEnvironmentVariable timeZone_{"TZ", "UTC"};
  ScopedEnvironmentVariable language_{"LANGUAGE", "en"};
  ManualClock clock_;
  std::unique_ptr<UsageStore> store_;
};

}  // namespace brelt::testing
