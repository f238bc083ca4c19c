// Times a conditional save and a fetch of the sync envelope record at its largest (a payload of
// 2 MiB, the limit a full history fills) on a PostgreSQL server against the same on the embedded
// SQLite file, both through the worker pool as the application runs them, and prints the ratio.
// Run by hand (from a build without sanitizers), or through bench/sync-cloud-database.sh, which
// starts a server of its own:
//
//   build-rel/bench/sync_bench <connection string> [repetitions [payload bytes]]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "support/TestExecutor.h"

namespace brelt {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr Date kNow{1'767'236'400};

template <class T>
Task<void> store(Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

template <class T>
T complete(TestExecutor& executor, Task<T> task) {
  std::optional<T> out;
  auto runner = store(std::move(task), &out);
  runner.start();
  if (!executor.runUntil([&] { return out.has_value(); }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "a request did not finish\n");
    std::exit(1);
  }
  return std::move(*out);
}

/// Bytes that compress no better than a JSON history does.
std::string payload(std::size_t size) {
  std::string bytes(size, ' ');
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (auto& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(' ' + state % 94);
  }
  return bytes;
}

struct Timing {
  double saveMedian = 0;
  double fetchMedian = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// Saves the record `repetitions` times, each time over the version it read, and fetches it.
Timing measure(const char* label, CloudDatabase& db, TestExecutor& executor, int repetitions, std::size_t size) {
  const std::string zone(CloudSyncSchema::zoneName);
  if (auto made = complete(executor, db.saveZone(zone)); !made) {
    std::fprintf(stderr, "%s: %s\n", label, made.error().description.c_str());
    std::exit(1);
  }
  CloudRecord record;
  record.recordType = CloudSyncSchema::envelopeRecordType;
  record.recordName = CloudSyncSchema::envelopeRecordName;
  record.fields["schemaVersion"] = std::int64_t{1};
  record.fields["updatedAt"] = kNow;
  record.fields["sourceDeviceID"] = std::string("bench-device");
  record.fields["syncKeyID"] = std::string("0123abcd");
  record.fields["payload"] = CloudBytes{payload(size)};
  if (auto stored = complete(executor, db.fetchRecord(zone, record.recordName)))
    record.changeTag = stored.value().changeTag;

  std::vector<double> saves, fetches;
  for (int i = 0; i <= repetitions; ++i) {  // the first round warms up and is not counted
    const auto start = SteadyClock::now();
    auto saved = complete(executor, db.saveRecords(zone, {record}, CloudSavePolicy::ifServerRecordUnchanged));
    const auto savedAt = SteadyClock::now();
    if (!saved || !saved.value().at(0).second) {
      std::fprintf(stderr, "%s: the save failed\n", label);
      std::exit(1);
    }
    record.changeTag = saved.value().at(0).second.value().changeTag;
    auto fetched = complete(executor, db.fetchRecord(zone, record.recordName));
    const auto fetchedAt = SteadyClock::now();
    if (!fetched || fetched.value().field<CloudBytes>("payload")->data.size() != size) {
      std::fprintf(stderr, "%s: the fetch failed\n", label);
      std::exit(1);
    }
    if (i == 0) continue;
    saves.push_back(std::chrono::duration<double, std::milli>(savedAt - start).count());
    fetches.push_back(std::chrono::duration<double, std::milli>(fetchedAt - savedAt).count());
  }
  Timing t{median(saves), median(fetches)};
  std::printf("%-10s save %8.2f ms   fetch %8.2f ms   (medians of %d)\n", label, t.saveMedian, t.fetchMedian,
              repetitions);
  return t;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <connection string> [repetitions [payload bytes]]\n", argv[0]);
    return 2;
  }
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const std::size_t size = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : CloudSyncSchema::maxPayloadBytes;
  TestExecutor executor;
  WorkerPool pool(1);

  const auto folder = std::filesystem::temp_directory_path() / ("brelt-sync-bench-" + std::to_string(::getpid()));
  auto sqlite = SQLiteCloudDatabase::open(folder / "cloud.sqlite3", executor, pool, [] { return kNow; });
  if (!sqlite) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite.error().description.c_str());
    return 1;
  }
  auto postgres = PostgresCloudDatabase::open(argv[1], executor, pool, [] { return kNow; });
  if (!postgres) {
    std::fprintf(stderr, "postgres: %s\n", postgres.error().description.c_str());
    return 1;
  }
  std::printf("record with a payload of %zu bytes\n", size);
  const Timing file = measure("sqlite", *sqlite.value(), executor, repetitions, size);
  const Timing server = measure("postgres", *postgres.value(), executor, repetitions, size);
  std::printf("postgres / sqlite: save %.2fx   fetch %.2fx\n", server.saveMedian / file.saveMedian,
              server.fetchMedian / file.fetchMedian);
  sqlite.value().reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}

}  // namespace
}  // namespace brelt

int main(int argc, char** argv) { return brelt::run(argc, argv); }
