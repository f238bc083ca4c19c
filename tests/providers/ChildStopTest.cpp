// A child that ignores SIGTERM, what it starts and what leaves its group with setsid: all gone once
// the program's stop of its children returns, with a short grace.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTestSupport.h"
#include "base/ChildProcess.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/GoogleAntigravityManager.h"
#include "providers/ProcessCodexTransport.h"
#include "support/TempDir.h"

namespace brelt {
namespace child_stop_test {
namespace {

using namespace brelt::testing;

constexpr double kGrace = 0.2;

/// Shell lines that start the processes a stop has to reach and record their ids in `records`:
/// "leader" (the script itself, deaf to SIGTERM), "grandchild" (in its group, deaf to SIGTERM) and
/// "detached" (left the group and the session with setsid).
std::string stubbornBody(const std::filesystem::path& records, bool detach) {
  std::string body = "trap '' TERM\n";
  body += "sleep 1000 & echo $! > '" + (records / "grandchild").string() + "'\n";
  if (detach) body += "setsid sleep 1000 & echo $! > '" + (records / "detached").string() + "'\n";
  body += "echo $$ > '" + (records / "leader").string() + "'\n";
  body += "wait\n";
  return body;
}

/// The processes a stubborn script recorded, each held by a process descriptor from the start,
/// so that a look at them after the stop cannot be fooled by a reused id.
class Recorded {
 public:
  Recorded(const std::filesystem::path& records, std::vector<std::string> names) {
    for (const auto& name : names) {
      std::optional<pid_t> pid;
      EXPECT_TRUE(waitUntil([&] { return (pid = readPid(records / name)).has_value(); }, 10.0)) << name;
      if (!pid) continue;
      int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
      EXPECT_GE(pidfd, 0) << name;
      if (pidfd >= 0) pidfds_[name] = pidfd;
    }
  }
  ~Recorded() {
    for (auto& [name, fd] : pidfds_) {
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);  // nothing outlives a failed test
      ::close(fd);
    }
  }
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;

  /// The recorded processes that still run after at most `wait`: one that already has SIGKILL
  /// pending takes a moment to end. A zombie has ended.
  [[nodiscard]] std::vector<std::string> running(std::chrono::milliseconds wait = std::chrono::seconds(1)) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> names;
    for (const auto& [name, fd] : pidfds_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) == 0) names.push_back(name);
    }
    return names;
  }
  [[nodiscard]] std::size_t count() const { return pidfds_.size(); }

 private:
  std::map<std::string, int> pidfds_;
};

TEST(ChildStopTest, StopEndsTheChildWithWhatItStartedWhateverItDoesWithSigterm) {
  struct Case {
    const char* name;
    bool ownGroup;
    bool keepsDescendants;
    bool detach;
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"own group: the grandchild deaf to SIGTERM goes with it", true, false, false, {"leader", "grandchild"}},
      {"kept descendants: one that left with setsid goes too", true, true, true, {"leader", "grandchild", "detached"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInFolder folder;
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", stubbornBody(folder.records(), c.detach)};
    options.ownProcessGroup = c.ownGroup;
    options.keepsDescendants = c.keepsDescendants;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.ok());
    Recorded recorded(folder.records(), c.gone);
    ASSERT_EQ(recorded.count(), c.gone.size());

    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE((*child)->stop(kGrace));
    EXPECT_EQ(recorded.running(), std::vector<std::string>{});
    EXPECT_TRUE((*child)->isReaped());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST(ChildStopTest, StopAllEndsEveryChildButThoseHandedToThePerson) {
  StandInFolder kept;
  StandInFolder handedOver;
  auto start = [](const StandInFolder& folder, bool endsWithProgram) {
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", stubbornBody(folder.records(), true)};
    options.ownProcessGroup = true;
    options.keepsDescendants = true;
    options.endsWithProgram = endsWithProgram;
    return ChildProcess::spawn(options);
  };
  auto ours = start(kept, true);
  auto persons = start(handedOver, false);
  ASSERT_TRUE(ours.ok());
  ASSERT_TRUE(persons.ok());
  Recorded oursRecorded(kept.records(), {"leader", "grandchild", "detached"});
  Recorded personsRecorded(handedOver.records(), {"leader", "grandchild", "detached"});

  ChildProcess::stopAll(kGrace);
  EXPECT_EQ(oursRecorded.running(), std::vector<std::string>{});
  EXPECT_EQ(personsRecorded.running(std::chrono::milliseconds(0)),
            (std::vector<std::string>{"detached", "grandchild", "leader"}));
  EXPECT_TRUE((*persons)->stop(0.0));
}

TEST(ChildStopTest, AppServerThatIgnoresSigtermIsGoneWithEverythingItStartedAfterTheStop) {
  StandInFolder folder;
  auto server = folder.script("codex", stubbornBody(folder.records(), true));
  auto transport = ProcessCodexTransport::make();
  std::atomic<bool> terminated{false};
  ASSERT_TRUE(transport
                  ->start(
                      server, [](std::string) {}, [&](std::int32_t) { terminated = true; })
                  .ok());
  Recorded recorded(folder.records(), {"leader", "grandchild", "detached"});
  ASSERT_EQ(recorded.count(), 3u);

  // What the program's shutdown does: the transport is told to stop, then every child is ended on
  // the quitting thread.
  // The transport's own watcher would send SIGKILL only after its half second: the look comes
  // before that.
  transport->stop();
  ChildProcess::stopAll(kGrace);
  EXPECT_EQ(recorded.running(std::chrono::milliseconds(100)), std::vector<std::string>{});
  EXPECT_TRUE(waitUntil([&] { return terminated.load(); }, 5.0));
}

TEST(ChildStopTest, SignInAndInstallThatIgnoreSigtermAreGoneAfterTheStop) {
  struct Case {
    const char* name;
    bool detach;
    std::vector<std::string> gone;
    std::function<void(const std::string& body, const std::function<void(std::shared_ptr<ChildProcess>)>&)> run;
  };
  const Case cases[] = {
      // Its descendants are not kept (the browser it opens is the person's): setsid leaves it.
      {"Claude sign-in",
       false,
       {"leader", "grandchild"},
       [](const std::string& body, const auto& onCreated) {
         StandInFolder scripts;
         auto claude = scripts.script("claude", body);
         (void)ClaudeAuthChecker::signIn(claude, std::nullopt, onCreated);
       }},
      {"Antigravity install",
       true,
       {"leader", "grandchild", "detached"},
       [](const std::string& body, const auto& onCreated) {
         TempDir tmp;
         ScopedEnvironmentVariable tmpdir("TMPDIR", tmp.path().string());
         std::string script = "#!/bin/bash\n" + body;
         auto checked = GoogleAntigravityManager::validateInstallScript(
             script, GoogleAntigravityManager::officialInstallScriptURL(),
             GoogleAntigravityManager::officialInstallScriptURL(), GoogleAntigravityManager::maxInstallScriptBytes);
         ASSERT_TRUE(checked.ok());
         (void)GoogleAntigravityManager::executeVerifiedInstallScript(*checked, 600, false, onCreated);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir records;
    std::atomic<bool> created{false};
    std::thread running(
        [&] { c.run(stubbornBody(records.path(), c.detach), [&](std::shared_ptr<ChildProcess>) { created = true; }); });
    {
      Recorded recorded(records.path(), c.gone);
      EXPECT_TRUE(created.load());
      ChildProcess::stopAll(kGrace);
      EXPECT_EQ(recorded.running(), std::vector<std::string>{});
    }
    running.join();
  }
}

}  // namespace
}  // namespace child_stop_test
}  // namespace brelt
