// Bytes written while nothing changes: the real controller and store, headless, on a virtual clock,
// over a state file with a full history, with no CLI installed (every refresh fails the same way).
// Runs the start-up and then several planned refreshes, and prints the bytes each wrote to files
// under its private home, beside the baseline measured in the same run: one full rewrite of the
// state file and both snapshot copies, which is what each such refresh once cost. Target: 0 bytes
// per refresh, and at most one write of each file at start-up.
//
//   bench/idle-writes.sh [refreshes]     or   build-release/bench/idle_writes_bench [refreshes]

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "base/AtomicFileIO.h"
#include "base/FileUserDefaults.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "support/FullHistoryState.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingNotificationCenter.h"
#include "support/platform/RecordingWidgetCenter.h"

namespace brelt {
namespace idle_writes_benchmark {
namespace {

namespace fs = std::filesystem;

struct FileVersion {
  ino_t inode = 0;
  std::int64_t size = 0;
  timespec modified{};
};

using Tree = std::map<std::string, FileVersion>;

/// Every regular file under `root`, by path relative to it.
Tree scan(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    tree[fs::relative(it->path(), root).string()] = FileVersion{st.st_ino, st.st_size, st.st_mtim};
  }
  return tree;
}

/// The bytes of the files that are new or were written since `before`, and their names.
std::int64_t writtenSince(const Tree& before, const Tree& after, std::string& names) {
  std::int64_t bytes = 0;
  names.clear();
  for (const auto& [name, version] : after) {
    const auto old = before.find(name);
    const bool same = old != before.end() && old->second.inode == version.inode && old->second.size == version.size &&
                      old->second.modified.tv_sec == version.modified.tv_sec &&
                      old->second.modified.tv_nsec == version.modified.tv_nsec;
    if (same) continue;
    bytes += version.size;
    names += (names.empty() ? "" : ", ") + name;
  }
  return bytes;
}

/// How often each file in the watched folders was written (renamed into place or closed after
/// writing), between two calls of `take`.
class WriteCounter {
 public:
  explicit WriteCounter(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) {
      fs::create_directories(folder);
      const int watch = ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
      if (watch >= 0) names_[watch] = folder.filename().string();
    }
  }
  ~WriteCounter() { ::close(fd_); }
  WriteCounter(const WriteCounter&) = delete;
  WriteCounter& operator=(const WriteCounter&) = delete;

  /// "folder/file x N" for each file written since the last call.
  std::string take() {
    std::map<std::string, int> counts;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || event->name[0] == '.') continue;  // the writers' temporary files
        ++counts[names_[event->wd] + "/" + event->name];
      }
    }
    std::string out;
    for (const auto& [name, count] : counts) {
      out += (out.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    }
    return out.empty() ? "nothing" : out;
  }

 private:
  int fd_;
  std::map<int, std::string> names_;
};

/// Lets work on the pool (the CLI look-ups) finish and everything it posts run.
void settle(TestExecutor& executor) {
  for (int i = 0; i < 10; ++i) {
    executor.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  executor.runUntilIdle();
}

int run(int refreshes) {
  char pattern[] = "/tmp/brelt-idle-writes-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  const fs::path home = pattern;
  const fs::path support = home / "support";
  const fs::path group = home / "group";
  fs::create_directories(home / "bin");
  fs::create_directories(home / "runtime");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  ::setenv("PATH", (home / "bin").c_str(), 1);  // no Codex, Claude Code or Antigravity CLI
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);

  if (!AtomicFileIO::writeAtomically(json::encode(bench::fullHistory()).value(), support / "state-v1.json")) return 2;
  const Tree initial = scan(home);
  WriteCounter writes({support, group, home / ".config" / "Brelt"});

  TestExecutor executor(bench::kNow.addingTimeInterval(60));
  auto pool = std::make_unique<WorkerPool>(2);
  RecordingNotificationCenter notifications;
  RecordingWidgetCenter widgets;
  AppStateServices services;
  services.executor = &executor;
  services.workerPool = pool.get();
  services.clock = &executor;
  services.notificationCenter = &notifications;
  services.widgetCenter = &widgets;
  services.appSupportDirectory = support;
  services.appGroupDirectory = group;
  std::shared_ptr<AppState> state = AppState::make(std::move(services));
  (void)executor.runUntil([&] { return state->nextRefreshPlan.get() && state->refreshingProviders.get().empty(); },
                          std::chrono::seconds(30));
  settle(executor);

  std::string names;
  Tree before = scan(home);
  const std::int64_t startBytes = writtenSince(initial, before, names);
  std::printf("start-up: %lld bytes written (%s); writes: %s\n", static_cast<long long>(startBytes), names.c_str(),
              writes.take().c_str());

  const auto size = [&](const fs::path& file) {
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? std::int64_t{0} : static_cast<std::int64_t>(n);
  };
  const std::int64_t rewrite =
      size(support / "state-v1.json") + size(support / "snapshot-v1.json") + size(group / "snapshot-v1.json");

  std::int64_t total = 0;
  int done = 0;
  for (int i = 0; i < refreshes; ++i) {
    const auto plan = state->nextRefreshPlan.get();
    if (!plan) break;
    executor.advanceTo(plan->fireDate.addingTimeInterval(1));
    (void)executor.runUntil(
        [&] {
          const auto next = state->nextRefreshPlan.get();
          return next && next->fireDate > plan->fireDate && state->refreshingProviders.get().empty();
        },
        std::chrono::seconds(30));
    settle(executor);
    const Tree after = scan(home);
    const std::int64_t bytes = writtenSince(before, after, names);
    std::printf("refresh %d (after %.0f s): %lld bytes written; writes: %s\n", i + 1, plan->delay,
                static_cast<long long>(bytes), writes.take().c_str());
    total += bytes;
    ++done;
    before = after;
  }

  const auto& logs = state->store().state().diagnosticLogs;
  if (!logs.empty()) {
    std::printf("newest diagnostic: %s, met %lld times\n", logs.back().code.c_str(),
                static_cast<long long>(logs.back().occurrences()));
  }
  state->shutdown();
  executor.runUntilIdle();
  pool.reset();
  executor.runUntilIdle();
  (void)executor.runUntil([&] { return state.use_count() == 1; }, std::chrono::seconds(10));
  state.reset();
  executor.runUntilIdle();
  const std::int64_t shutdownBytes = writtenSince(before, scan(home), names);
  std::printf("shut-down: %lld bytes written; writes: %s\n", static_cast<long long>(shutdownBytes),
              writes.take().c_str());

  const double perRefresh = done > 0 ? static_cast<double>(total) / done : 0;
  std::printf("\nbaseline, one rewrite of state-v1.json and both snapshot copies: %lld bytes\n",
              static_cast<long long>(rewrite));
  std::printf("bytes written per idle refresh: %.0f over %d refreshes = %.4f of the baseline (target 0)\n", perRefresh,
              done, rewrite > 0 ? perRefresh / static_cast<double>(rewrite) : 0.0);
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}

}  // namespace
}  // namespace idle_writes_benchmark
}  // namespace brelt

int main(int argc, char** argv) {
  const int refreshes = argc > 1 ? std::atoi(argv[1]) : 6;
  return brelt::idle_writes_benchmark::run(refreshes > 0 ? refreshes : 6);
}
