/*
 * Runs the transport against a scripted fake server that is a real child process, and checks how
 * output is cut into lines, how messages are written and how a child's end is reported. A test
 * sets the fake's script, starts the transport with two callbacks and then polls, because lines
 * and exit statuses arrive on another thread. A Recorder collects both under its mutex. The script
 * has to be set before the start, and a recorder has to outlive the termination report of the
 * child it was given to.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeAppServer.h"
#include "providers/ProcessCodexTransport.h"

namespace brelt {
namespace process_codex_transport_test {
namespace {

using nlohmann::json;
using testing::FakeAppServer;
using testing::waitFor;

/// What one child's callbacks received, filled from the watcher thread.
struct Recorder {
  // Guards both vectors, since the watcher thread appends while the test thread polls. Mutable so
  // that the const snapshot methods can lock it.
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<int> statuses;

  // The handler captures this, so the Recorder must stay alive and in place until its child's
  // termination has been reported.
  CodexTransport::LineHandler lineHandler() {
    return [this](std::string line) {
      std::lock_guard guard(mutex);
      lines.push_back(std::move(line));
    };
  }
  CodexTransport::TerminationHandler terminationHandler() {
    return [this](std::int32_t status) {
      std::lock_guard guard(mutex);
      statuses.push_back(status);
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while further lines arrive.
  std::vector<std::string> linesNow() const {
    std::lock_guard guard(mutex);
    return lines;
  }
  std::vector<int> statusesNow() const {
    std::lock_guard guard(mutex);
    return statuses;
  }
  bool terminated() const { return !statusesNow().empty(); }
};

/// Long lines cut to their first 40 bytes and their length, so that a failure stays readable.
std::vector<std::string> abbreviated(std::vector<std::string> lines) {
  // A 50-byte line becomes its first 40 bytes and "...(50 bytes)"; one of exactly 40 bytes stays
  // whole.
  for (auto& line : lines) {
    if (line.size() > 40) line = line.substr(0, 40) + "...(" + std::to_string(line.size()) + " bytes)";
  }
  return lines;
}

class ProcessCodexTransportTest : public ::testing::Test {
 protected:
  // Releasing the transport ends a child the test left running, which the wait below depends on.
  // The recorder is a fixture member and still exists here, so a late callback finds it.
  void TearDown() override {
    transport.reset();
    // Every child of a test is gone before the next one starts.
    EXPECT_TRUE(waitFor([] { return testing::childProcesses().empty(); }));
  }

  // A failed assertion returns from this helper only: the test is marked as failed, but its body
  // goes on.
  void start(const json& script) {
    fake.setScript(script);
    auto started = transport->start(fake.path(), recorder.lineHandler(), recorder.terminationHandler());
    ASSERT_TRUE(started.ok());
  }

  FakeAppServer fake;
  Recorder recorder;
  std::shared_ptr<ProcessCodexTransport> transport = ProcessCodexTransport::make();
};

TEST_F(ProcessCodexTransportTest, CutsOutputIntoLines) {
  struct Case {
    const char* name;
    json onStart;
    std::vector<std::string> expected;
  };
  // A raw step adds a newline of its own and rawNoNewline does not, so the first case yields two
  // complete lines from one write. In the oversized case 5,242,880 bytes go out against a bound of
  // 4,194,304, and the newline that opens the next step is what ends the long line.
  const Case cases[] = {
      {"two objects in one write", json::array({{{"raw", "{\"a\":1}\n{\"b\":2}"}}}), {"{\"a\":1}", "{\"b\":2}"}},
      {"one object over three writes",
       json::array({{{"rawNoNewline", "{\"a\""}},
                    {{"delayMs", 30}},
                    {{"rawNoNewline", ":1"}},
                    {{"delayMs", 30}},
                    {{"raw", "}"}}}),
       {"{\"a\":1}"}},
      {"empty lines give nothing", json::array({{{"raw", "\n\n{}\n"}}}), {"{}"}},
      {"a carriage return stays part of the line", json::array({{{"raw", "{}\r"}}}), {"{}\r"}},
      {"a line over 4 MiB is dropped whole, the next one arrives",
       json::array({{{"repeat", "x"}, {"count", 5 * 1024 * 1024}}, {{"raw", "\n{\"after\":true}"}}}),
       {"{\"after\":true}"}},
      {"an unfinished last line is never delivered",
       json::array({{{"raw", "{}"}}, {{"rawNoNewline", "{\"cut\""}}, {{"exit", 0}}}),
       {"{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own recorder on the one shared transport. The wait for termination at the
    // end of the loop body keeps it alive for the watcher's last call.
    Recorder local;
    fake.setScript({{"onStart", c.onStart}});
    ASSERT_TRUE(transport->start(fake.path(), local.lineHandler(), local.terminationHandler()).ok());
    // End of standard input ends the fake once it has written everything due.
    if (c.onStart.back().contains("exit")) {
      // Waits for the exit status, not the line count, so the comparison also covers a piece that
      // might be delivered when the output ends.
      ASSERT_TRUE(waitFor([&] { return local.terminated(); }));
    } else {
      // Surplus lines satisfy this test too, and then show up in the comparison instead of as a
      // timeout.
      ASSERT_TRUE(waitFor([&] { return local.linesNow().size() >= c.expected.size(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more arrives
    }
    EXPECT_EQ(abbreviated(local.linesNow()), c.expected);
    transport->stop();
    ASSERT_TRUE(waitFor([&] { return local.terminated(); }));
  }
}

TEST_F(ProcessCodexTransportTest, SendsOneLinePerMessage) {
  start(json::object());
  ASSERT_TRUE(transport->send(R"({"id":1})").ok());
  ASSERT_TRUE(transport->send("{\"id\":2}\n").ok());
  ASSERT_TRUE(transport->send("").ok());
  ASSERT_TRUE(transport->send(R"({"id":3})").ok());
  // Four sends make four lines: a newline is added unless the message already ends in one, as id 2
  // does, and an empty message still goes out as an empty line.
  ASSERT_TRUE(waitFor([&] { return fake.receivedLines().size() == 4; }));
  EXPECT_EQ(fake.receivedLines(), (std::vector<std::string>{R"({"id":1})", R"({"id":2})", "", R"({"id":3})"}));
}

TEST_F(ProcessCodexTransportTest, AWriteThatGivesUpEndsTheChild) {
  // The server stops reading: a message larger than the pipe holds goes in only in part, and the
  // rest of its line would run into the next message.
  start({{"onStart", json::array({{{"stopReading", true}}})}});
  // 1,048,576 bytes of x and 20 bytes of JSON, about sixteen times the 64 KiB a Linux pipe holds
  // by default.
  const std::string message = R"({"id":1,"params":")" + std::string(1'048'576, 'x') + R"("})";
  const auto began = std::chrono::steady_clock::now();
  auto sent = transport->send(message);
  ASSERT_FALSE(sent.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  // This must hold as soon as send has returned, whereas the termination report comes from the
  // watcher thread and has to be polled for.
  EXPECT_FALSE(transport->isRunning());
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  auto next = transport->send(R"({"id":2})");
  ASSERT_FALSE(next.ok());
  EXPECT_TRUE(isClientError(next.error(), CodexClientError::Case::transportClosed));

  // A new child reads whole lines again.
  Recorder second;
  fake.setScript(json::object());
  ASSERT_TRUE(transport->start(fake.path(), second.lineHandler(), second.terminationHandler()).ok());
  ASSERT_TRUE(transport->send(R"({"id":3})").ok());
  // Compares the last line alone, so whatever the first child recorded does not matter. The
  // emptiness test comes first because back() needs an element.
  ASSERT_TRUE(waitFor([&] { return !fake.receivedLines().empty() && fake.receivedLines().back() == R"({"id":3})"; }));
  // The watcher reports the second child's end to `second`, which must outlive that report.
  transport->stop();
  ASSERT_TRUE(waitFor([&] { return second.terminated(); }));
}

TEST_F(ProcessCodexTransportTest, ChildExitIsReportedAndClosesTheTransport) {
  start({{"onStart", json::array({{{"exit", 3}}})}});
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  // The plain exit code is reported, not the raw wait status, which would be 768 for exit code 3.
  EXPECT_EQ(recorder.statusesNow(), std::vector<int>{3});
  EXPECT_FALSE(transport->isRunning());
  auto sent = transport->send("{}");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(isClientError(sent.error(), CodexClientError::Case::transportClosed));
}

TEST_F(ProcessCodexTransportTest, SendWithoutChildIsTransportClosed) {
  auto sent = transport->send("{}");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(isClientError(sent.error(), CodexClientError::Case::transportClosed));
  transport->stop();  // nothing attached: nothing happens
  EXPECT_FALSE(transport->isRunning());
}

TEST_F(ProcessCodexTransportTest, StopTerminatesTheChild) {
  start(json::object());
  ASSERT_TRUE(transport->isRunning());
  transport->stop();
  EXPECT_FALSE(transport->isRunning());
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  // The fake ends at the end of its input or at SIGTERM, whichever reaches it first.
  const int status = recorder.statusesNow().front();
  // A child ended by a signal is reported as the bare signal number, 15 here, without the 128 a
  // shell would add.
  EXPECT_TRUE(status == 0 || status == SIGTERM) << status;
  auto sent = transport->send("{}");
  EXPECT_TRUE(!sent.ok() && isClientError(sent.error(), CodexClientError::Case::transportClosed));
}

TEST_F(ProcessCodexTransportTest, ChildThatIgnoresTermIsKilledHalfASecondLater) {
  // The raw line comes last, so its arrival shows that both settings are in force.
  // stayAfterEndOfInput is needed because the fake would otherwise end when its input closes,
  // before any SIGKILL.
  start({{"onStart", json::array({{{"ignoreSigterm", true}}, {{"stayAfterEndOfInput", true}}, {{"raw", "{}"}}})}});
  ASSERT_TRUE(waitFor([&] { return recorder.linesNow().size() == 1; }));  // SIGTERM is ignored by now
  const auto stoppedAt = std::chrono::steady_clock::now();
  transport->stop();
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  const auto took = std::chrono::steady_clock::now() - stoppedAt;
  EXPECT_EQ(recorder.statusesNow(), std::vector<int>{SIGKILL});
  // The lower bound sits just under the half second and shows that SIGKILL was not sent at once.
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST_F(ProcessCodexTransportTest, StartStopsThePreviousChild) {
  start(json::object());
  // The first child must have noted its pid before it is replaced; otherwise it might end
  // unrecorded and the count of 2 below would not be reached.
  ASSERT_TRUE(waitFor([&] { return fake.startedPids().size() == 1; }));
  Recorder second;
  ASSERT_TRUE(transport->start(fake.path(), second.lineHandler(), second.terminationHandler()).ok());
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  EXPECT_TRUE(transport->isRunning());
  EXPECT_FALSE(second.terminated());
  ASSERT_TRUE(waitFor([&] { return fake.startedPids().size() == 2; }));
  transport->stop();
  ASSERT_TRUE(waitFor([&] { return second.terminated(); }));
  // Each child's end is reported once, and to the recorder it was started with.
  EXPECT_EQ(recorder.statusesNow().size(), 1u);
  EXPECT_EQ(second.statusesNow().size(), 1u);
}

TEST_F(ProcessCodexTransportTest, UntrustedExecutableIsNotStarted) {
  testing::TempDir open;
  const auto copy = open / "codex";
  // The same executable starts in the other tests, so the first case turns on the mode of the
  // folder.
  std::filesystem::copy_file(fake.path(), copy);
  ::chmod(open.path().c_str(), 0777);  // others may replace what is in this folder
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"folder writable by others", copy.string()},
                        {"relative path", "codex"},
                        {"missing file", (open / "absent").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = transport->start(c.path, recorder.lineHandler(), recorder.terminationHandler());
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(isClientError(started.error(), CodexClientError::Case::launchFailed));
    EXPECT_FALSE(transport->isRunning());
  }
  // No child exists and the fake noted no pid, so the refusal came before a launch and not after
  // one.
  EXPECT_TRUE(testing::childProcesses().empty());
  EXPECT_TRUE(fake.startedPids().empty());
}

TEST_F(ProcessCodexTransportTest, ReleasingTheTransportEndsTheChildAndLeaksNoDescriptor) {
  const auto before = testing::openDescriptorCount();
  start({{"onStart", json::array({{{"raw", "{}"}}})}});
  ASSERT_TRUE(waitFor([&] { return recorder.linesNow().size() == 1; }));
  transport.reset();
  ASSERT_TRUE(waitFor([&] { return recorder.terminated(); }));
  // The count must return to exactly its earlier value, so one descriptor left open makes this
  // wait time out.
  EXPECT_TRUE(waitFor([&] { return testing::openDescriptorCount() == before; }));
  EXPECT_TRUE(waitFor([] { return testing::childProcesses().empty(); }));
}

}  // namespace
}  // namespace process_codex_transport_test
}  // namespace brelt
