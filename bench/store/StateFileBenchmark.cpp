// Times the state store's start-up load and one commit (state write and snapshot publish) on a
// state file with a full history, beside a Python JSON round trip of the same file measured in the
// same run. Run by hand (from a build without sanitizers):
//
//   build-rel/bench/store_bench [repetitions [python]]
//
// The baseline is `python3 -c 'import json,sys; json.dump(json.load(open(sys.argv[1])),
// open(sys.argv[2],"w"))' state-v1.json copy.json`, interpreter start-up included, as a person would
// run it; the same round trip timed inside one interpreter is printed too, as a stricter bar. The
// interpreter is /usr/bin/python3 when it exists (a version-manager shim on PATH can add
// a second of its own), else python3 from PATH, unless one is given.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "base/Text.h"
#include "core/store/UsageStore.h"
#include "support/FullHistoryState.h"

extern char** environ;

namespace brelt {
namespace {

using SteadyClock = std::chrono::steady_clock;

using bench::fullHistory;
using bench::kNow;

class FixedClock final : public brelt::Clock {
 public:
  [[nodiscard]] Date now() const override { return kNow; }
};

std::string readWholeFile(const std::filesystem::path& file) {
  std::string text;
  if (std::FILE* f = std::fopen(file.c_str(), "rbe")) {
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double millisecondsOf(F&& run) {
  const auto start = SteadyClock::now();
  run();
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

int spawnAndWait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args.front().c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The baseline command itself, interpreter start-up included.
int runPython(const std::string& python, const std::filesystem::path& in, const std::filesystem::path& out) {
  const char* script = "import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2],\"w\"))";
  return spawnAndWait({python, "-c", script, in.string(), out.string()});
}

/// The same round trip timed inside one interpreter (no start-up): the median of `repetitions`
/// runs in milliseconds, or a negative number when it failed.
double pythonInProcessMilliseconds(const std::string& python, const std::filesystem::path& in,
                                   const std::filesystem::path& out, int repetitions) {
  const char* script =
      "import json,sys,time\n"
      "src,dst,n,report=sys.argv[1],sys.argv[2],int(sys.argv[3]),sys.argv[4]\n"
      "ts=[]\n"
      "for _ in range(n):\n"
      "  t=time.perf_counter()\n"
      "  with open(src) as f, open(dst,'w') as g: json.dump(json.load(f), g)\n"
      "  ts.append(time.perf_counter()-t)\n"
      "ts.sort()\n"
      "open(report,'w').write(repr(ts[len(ts)//2]*1000))\n";
  const auto report = out.parent_path() / "python-in-process.txt";
  if (spawnAndWait({python, "-c", script, in.string(), out.string(), formatInteger(repetitions), report.string()}) !=
      0) {
    return -1;
  }
  const std::string text = readWholeFile(report);
  double value = -1;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return -1;
  return value;
}

int run(int repetitions, const std::string& pythonPath) {
  char pattern[] = "/tmp/brelt-store-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root(pattern);
  const auto support = root / "support";
  const auto group = root / "group";
  FixedClock clock;

  const auto stateFile = support / "state-v1.json";
  if (!AtomicFileIO::writeAtomically(json::encode(fullHistory()).value(), stateFile)) return 1;
  const auto bytes = std::filesystem::file_size(stateFile);

  std::vector<double> loads, commits, pythons;
  for (int i = 0; i < repetitions; ++i) {
    std::unique_ptr<UsageStore> store;
    loads.push_back(millisecondsOf([&] {
      store = std::make_unique<UsageStore>(support, group, std::nullopt, FileManager::defaultManager(), kNow, clock);
    }));
    if (store->state().completedCyclesOrEmpty().size() != 500 || store->state().diagnosticLogs.size() != 200) {
      std::fprintf(stderr, "the state file did not load\n");
      return 1;
    }
    bool ok = true;
    commits.push_back(millisecondsOf([&] { ok = static_cast<bool>(store->commit(kNow)); }));
    if (!ok) {
      std::fprintf(stderr, "the commit failed\n");
      return 1;
    }
    pythons.push_back(millisecondsOf([&] { ok = runPython(pythonPath, stateFile, root / "python-copy.json") == 0; }));
    if (!ok) {
      std::fprintf(stderr, "%s failed\n", pythonPath.c_str());
      return 1;
    }
  }
  const double inProcess = pythonInProcessMilliseconds(pythonPath, stateFile, root / "python-copy.json", repetitions);
  std::filesystem::remove_all(root);
  if (inProcess <= 0) {
    std::fprintf(stderr, "%s failed to time its own round trip\n", pythonPath.c_str());
    return 1;
  }

  const std::string& interpreter = pythonPath;
  const double load = median(loads), commit = median(commits), python = median(pythons);
  std::string report = "state file: " + formatInteger(static_cast<std::int64_t>(bytes)) + " bytes, " +
                       formatInteger(repetitions) + " repetitions (medians)\n";
  report += "python json round trip (the command):         " + formatFixed(python, 2) + " ms (" + interpreter + ")\n";
  report += "python json round trip (in-process, no start): " + formatFixed(inProcess, 2) + " ms\n";
  report += "store start-up load: " + formatFixed(load, 2) + " ms, ratio to the command " +
            formatFixed(load / python, 3) + ", to in-process " + formatFixed(load / inProcess, 3) + "\n";
  report += "store commit:        " + formatFixed(commit, 2) + " ms, ratio to the command " +
            formatFixed(commit / python, 3) + ", to in-process " + formatFixed(commit / inProcess, 3) + "\n";
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace brelt

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (argc > 2) python = argv[2];
  return brelt::run(repetitions, python);
}
