// How soon a reading made on one machine shows on another: two real controllers (each with its own
// home, store and folders, on the program's own Qt main-thread executor and wall clock, as Brelt
// runs) synced through a PostgreSQL server. A status-line reading is dropped into A's inbox, as the
// bridge drops it, and the time until B's store holds it is measured, 30 times. Also the bytes the
// sync records carry per pass (the records fetched and saved, counted at the database), and, as
// the floor of the same run, the time of one save on A's connection until the record is read on
// B's. Targets: median at most 3 s, worst at most 10 s.
//
// Both controllers live in one program (two programs would each need a desktop session); each runs
// with its own HOME and XDG folders in place while it is driven, as the tests do.
//
//   bench/sync-live.sh [readings]    or    build-rel/bench/live_sync_bench "<libpq connection string>" [readings]

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "base/BundleInfo.h"
#include "base/FileUserDefaults.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "platform/qt/QtMainExecutor.h"
#include "support/MachineHome.h"
#include "support/platform/RecordingNotificationCenter.h"
#include "support/platform/RecordingWidgetCenter.h"

namespace brelt {
namespace live_sync_benchmark {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t fieldBytes(const CloudRecord& record) {
  std::size_t bytes = 0;
  for (const auto& [key, value] : record.fields) {
    bytes += key.size();
    if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
    if (const auto* data = std::get_if<CloudBytes>(&value)) bytes += data->data.size();
    if (std::holds_alternative<Date>(value) || std::holds_alternative<std::int64_t>(value)) bytes += 8;
  }
  return bytes;
}

/// The server's database, counting the bytes of the records that go to and come from it.
class CountingDatabase final : public CloudDatabase {
 public:
  explicit CountingDatabase(std::shared_ptr<CloudDatabase> inner) : inner_(std::move(inner)) {}
  std::size_t bytes = 0;

  Task<Result<CloudAccountStatus, CloudDatabaseError>> accountStatus() override { return inner_->accountStatus(); }
  Task<Result<Ok, CloudDatabaseError>> saveZone(std::string zoneName) override {
    return inner_->saveZone(std::move(zoneName));
  }
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecord(std::string zoneName, std::string recordName) override {
    auto found = co_await inner_->fetchRecord(std::move(zoneName), std::move(recordName));
    if (found) bytes += fieldBytes(found.value());
    co_return found;
  }
  Task<Result<SaveResults, CloudDatabaseError>> saveAndDeleteRecords(std::string zoneName,
                                                                     std::vector<CloudRecord> records,
                                                                     std::vector<std::string> recordNamesToDelete,
                                                                     CloudSavePolicy policy) override {
    for (const auto& record : records) bytes += fieldBytes(record);
    co_return co_await inner_->saveAndDeleteRecords(std::move(zoneName), std::move(records),
                                                    std::move(recordNamesToDelete), policy);
  }
  Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>> queryRecords(
      std::string zoneName, std::string recordType, std::string dateField, Date since, std::int64_t limit) override {
    auto found =
        co_await inner_->queryRecords(std::move(zoneName), std::move(recordType), std::move(dateField), since, limit);
    if (found) {
      for (const auto& record : found.value()) {
        if (record) bytes += fieldBytes(record.value());
      }
    }
    co_return found;
  }
  Task<Result<Ok, CloudDatabaseError>> saveSubscriptions(std::vector<CloudSubscription> subscriptions) override {
    return inner_->saveSubscriptions(std::move(subscriptions));
  }
  void setChangeHandler(ChangeHandler handler) override { inner_->setChangeHandler(std::move(handler)); }
  void setRemoteChangeHandler(RemoteChangeHandler handler) override {
    inner_->setRemoteChangeHandler(std::move(handler));
  }

 private:
  std::shared_ptr<CloudDatabase> inner_;
};

/// Runs the Qt loop until `done` holds or `seconds` pass; whether it holds.
bool runUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class Machine {
 public:
  Machine(const fs::path& root, QtMainExecutor& executor, WorkerPool& pool, const std::string& server)
      : home_(root),
        executor_(executor),
        pool_(pool),
        bundle_(json::Value::object({{std::string(BundleInfo::cloudKitEnabledKey), true}})) {
    // Signed in to one Claude account on both, as the person is: readings of a profile without
    // a signed-in account stay on their machine.
    home_.signInToClaude("person@example.com");
    defaults_.emplace(home_.defaultsFile());
    (void)defaults_->setString(PostgresCloudDatabase::configurationKey, server);
    activate();
    AppStateServices services;
    services.executor = &executor_;
    services.workerPool = &pool_;
    services.clock = &executor_;
    services.notificationCenter = &notifications_;
    services.widgetCenter = &widgets_;
    services.userDefaults = &*defaults_;
    services.bundle = &bundle_;
    services.cloudDatabaseFactory = [this, server, &executor,
                                     &pool]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      auto opened = PostgresCloudDatabase::open(server, executor, pool, [&executor] { return executor.now(); });
      if (!opened) return opened.error().description;
      database = std::make_shared<CountingDatabase>(std::shared_ptr<CloudDatabase>(std::move(opened).value()));
      return std::shared_ptr<CloudDatabase>(database);
    };
    state = AppState::make(std::move(services));
    state->setICloudSyncEnabled(true);
    passes_ = state->isSyncingCloud.subscribe([this] {
      if (!state->isSyncingCloud.get()) ++passes;  // about to become true
    });
  }

  ~Machine() {
    activate();
    state->shutdown();
    runUntil([this] { return state.use_count() == 1; }, 10);
    state.reset();
  }

  void activate() const { home_.activate(); }

  /// A Claude status-line reading in the inbox, as the bridge writes it; the inbox watch takes it in.
  void drop(double remaining) {
    activate();
    const Date at = executor_.now();
    const fs::path& folder = state->store().appSupportDirectory();
    testing::dropIntoInbox(
        testing::claudeStatusLineReading("person@example.com", folder, remaining, at, at.addingTimeInterval(3600)),
        folder);
  }

  [[nodiscard]] bool holds(double remaining) const {
    for (const auto& o : state->store().state().observations) {
      if (o.provider == AIProvider::anthropic && o.remaining && o.remaining->value == remaining) return true;
    }
    return false;
  }

  std::shared_ptr<AppState> state;
  std::shared_ptr<CountingDatabase> database;
  int passes = 0;

 private:
  testing::MachineHome home_;
  QtMainExecutor& executor_;
  WorkerPool& pool_;
  std::optional<FileUserDefaults> defaults_;
  RecordingNotificationCenter notifications_;
  RecordingWidgetCenter widgets_;
  BundleInfo bundle_;
  std::optional<ChangeHandlers::Subscription> passes_;
};

/// Saves the floor's probe record on one machine's connection.
Task<void> saveProbe(CloudDatabase& db, CloudRecord record, bool& done) {
  std::vector<CloudRecord> records;
  records.push_back(std::move(record));
  (void)co_await db.saveRecords(std::string(CloudSyncSchema::zoneName), std::move(records),
                                CloudSavePolicy::changedKeys);
  done = true;
}

/// Reads the probe record back on the other machine's connection.
Task<void> fetchProbe(CloudDatabase& db, bool& done) {
  (void)co_await db.fetchRecord(std::string(CloudSyncSchema::zoneName), "bench-probe");
  done = true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: live_sync_bench <libpq connection string> [readings]\n");
    return 2;
  }
  const std::string server = argv[1];
  const int readings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  QCoreApplication app(argc, argv);
  QObject context;
  QtMainExecutor executor(context);
  WorkerPool pool(4);
  const fs::path root = fs::temp_directory_path() / ("brelt-live-sync-" + makeUUIDString());
  fs::create_directories(root);

  double floorSeconds = 0;
  std::vector<double> latencies;
  std::size_t bytes = 0;
  int passes = 0;
  {
    Machine a(root / "a", executor, pool, server);
    Machine b(root / "b", executor, pool, server);
    // Both start, switch sync on and agree on the key; then the counts start.
    runUntil([] { return false; }, 5);
    if (!a.database || !b.database) {
      std::fprintf(stderr, "live_sync_bench: sync never reached the server\n");
      return 1;
    }
    a.database->bytes = b.database->bytes = 0;
    a.passes = b.passes = 0;

    for (int i = 0; i < readings; ++i) {
      const double remaining = 90 - i;
      const auto start = Clock::now();
      a.drop(remaining);
      const bool shown = runUntil([&] { return b.holds(remaining); }, 60);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      latencies.push_back(shown ? seconds : 600);
      std::printf("reading %2d: %6.3f s%s\n", i + 1, seconds, shown ? "" : " (never shown)");
      std::fflush(stdout);
      runUntil([] { return false; }, 0.5);
    }
    runUntil([] { return false; }, 3);
    bytes = a.database->bytes + b.database->bytes;
    passes = a.passes + b.passes;

    // The floor: one envelope-sized save on A's connection until B's connection reads it.
    std::optional<std::string> tag;
    CloudRecord record;
    record.recordType = "BreltBenchProbe";
    record.recordName = "bench-probe";
    record.fields["payload"] = CloudBytes{std::string(bytes / std::max(passes, 1), 'x')};
    const auto start = Clock::now();
    bool saved = false;
    spawn(executor, saveProbe(*a.database, std::move(record), saved));
    runUntil([&] { return saved; }, 20);
    bool fetched = false;
    spawn(executor, fetchProbe(*b.database, fetched));
    runUntil([&] { return fetched; }, 20);
    floorSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::error_code ec;
  fs::remove_all(root, ec);

  const double worst = *std::max_element(latencies.begin(), latencies.end());
  std::printf("\nreading on A until B shows it, %d readings: median %.3f s, worst %.3f s (targets 3 s, 10 s)\n",
              readings, median(latencies), worst);
  std::printf("floor of the same run (one save on A read on B): %.3f s; median / floor: %.0f\n", floorSeconds,
              median(latencies) / std::max(floorSeconds, 1e-6));
  std::printf("sync passes on both machines: %d; record bytes per pass: %.0f\n", passes,
              static_cast<double>(bytes) / std::max(passes, 1));
  return median(latencies) <= 3 && worst <= 10 ? 0 : 1;
}

}  // namespace
}  // namespace live_sync_benchmark
}  // namespace brelt

int main(int argc, char** argv) { return brelt::live_sync_benchmark::run(argc, argv); }
