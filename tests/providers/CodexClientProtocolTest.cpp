// The Codex client's request layer and sign-in operations over an in-memory transport: answer
// shapes, the retry-time rule, request bookkeeping, notifications, sign-in, cancel and sign-out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodexClientHarness.h"
#include "FakeAppServer.h"
#include "providers/CodexAppServerClient.h"

namespace brelt {
namespace codex_client_protocol_test {
namespace {

using nlohmann::json;
using testing::ClientHarness;
using testing::ScriptedCodexTransport;

/// Answers every request by method from `answers` ({"result": ...} or {"error": ...}); a method
/// that is not listed gets no answer. "initialize" is answered with {} unless listed.
class CodexClientProtocolTest : public ::testing::Test {
 protected:
  // The factory runs each time the client opens a session, so a test that restarts the session
  // gets a second transport. It captures this, which is sound because the harness is the last
  // member: it is built after the answers and transports it uses and destroyed before them, while
  // its destructor still stops the client and runs tasks.
  CodexClientProtocolTest()
      : harness([this] {
          // The lookup happens per message, so a test can change `answers` on a live session and
          // the next request sees the change.
          auto transport =
              std::make_shared<ScriptedCodexTransport>([this](const json& message) { return respond(message); });
          // Transports are kept in the order they were made, so back() is the current session. The
          // shared ownership lets tests read what an earlier session sent after it has ended.
          transports.push_back(transport);
          return std::shared_ptr<CodexTransport>(transport);
        }) {}

  // Builds the answer by copying the listed body and adding the request's own id. With `fail`
  // listed as an error, a request {"id":2,"method":"fail"} gets {"error":{...},"id":2}. The listed
  // entry stays unchanged and serves later requests too.
  std::vector<std::string> respond(const json& message) {
    // Notifications such as "initialized" carry no id and get no answer. Returning here also keeps
    // the read of message["id"] below valid, since a const json object must hold the key it is
    // indexed with.
    if (!message.contains("id")) return {};
    const std::string method = message.value("method", "");
    json reply;
    if (auto it = answers.find(method); it != answers.end()) {
      reply = it->second;
    } else if (method == "initialize") {
      reply = {{"result", json::object()}};
    } else {
      // With no line to deliver the request stays pending, which the time-out and cancellation
      // tests depend on.
      return {};
    }
    reply["id"] = message["id"];
    return {reply.dump()};
  }

  /// A ready session over a fresh in-memory transport.
  void openSession() {
    // Can be called again after a session has ended or its handshake was refused, and then opens a
    // new transport. The handshake sends two lines, "initialize" and "initialized", and uses one
    // request id, so on a new client the first request after it has id 2 and is the third line in
    // `sent`.
    auto opened = harness.await(harness.client->ensureSession("/codex", {}));
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(opened && opened->ok());
  }

  /// The methods sent on every transport so far.
  std::vector<std::string> sentMethods() const {
    // Lines are listed transport by transport, each in sending order. A line without a method
    // appears as an empty string, and one that is not JSON throws and fails the test.
    std::vector<std::string> out;
    for (const auto& transport : transports) {
      for (const auto& line : transport->sent) out.push_back(json::parse(line).value("method", ""));
    }
    return out;
  }

  std::map<std::string, json> answers;
  std::vector<std::shared_ptr<ScriptedCodexTransport>> transports;
  testing::FakeAppServer trusted;  // a trusted executable path for the operations that look one up
  // Must stay the last member, so that the client is stopped before the containers its transport
  // callbacks refer to are destroyed.
  ClientHarness harness;
};

TEST_F(CodexClientProtocolTest, AnswerShapes) {
  // One reading serves for every expected date: nothing in this test advances the virtual clock,
  // so the retry times can be compared exactly.
  const Date now = harness.executor.now();
  struct Case {
    const char* name;
    std::string line;  // "$id" is the pending request's id
    std::optional<json> result;
    std::optional<CodexClientError> error;
  };
  // Each case sets either a result or an error. For rate limits the usable hints in `data` come
  // first: 7 s wins over 1 ms, 1500 ms gives 1.5 s, and a zero retryAfterSeconds gives way to
  // retryAt. Without hints the message is read, where "12 minutes or 45 sec" gives 45, and a
  // missing or zero figure gives 60. Words about rate limits in a failed limits read do not count
  // by themselves, but a 429 status in it does.
  const Case cases[] = {
      {"empty object", R"({"id":$id,"result":{}})", json::object(), std::nullopt},
      {"empty array", R"({"id":$id,"result":[]})", json::array(), std::nullopt},
      {"id as a whole float", R"({"id":$id.0,"result":{"a":1}})", json{{"a", 1}}, std::nullopt},
      {"null result", R"({"id":$id,"result":null})", std::nullopt, CodexClientError::invalidResponse()},
      {"number result", R"({"id":$id,"result":5})", std::nullopt, CodexClientError::invalidResponse()},
      {"only the id", R"({"id":$id})", std::nullopt, CodexClientError::invalidResponse()},
      {"a request from the server", R"({"id":$id,"method":"item/tool/call","params":{}})", std::nullopt,
       CodexClientError::invalidResponse()},
      {"error as a text beside a result", R"({"id":$id,"error":"oops","result":{}})", json::object(), std::nullopt},
      {"empty error object", R"({"id":$id,"error":{}})", std::nullopt, CodexClientError::rpcError(-1, "rpc_error")},
      {"error code not an integer", R"({"id":$id,"error":{"code":1.5,"message":"x"}})", std::nullopt,
       CodexClientError::rpcError(-1, "x")},
      {"plain error", R"({"id":$id,"error":{"code":500,"message":"Internal error"}})", std::nullopt,
       CodexClientError::rpcError(500, "Internal error")},
      {"429 naming seconds", R"({"id":$id,"error":{"code":429,"message":"Too many requests; retry in 30 seconds"}})",
       std::nullopt, CodexClientError::rateLimited(now.addingTimeInterval(30))},
      {"-32029 without a figure", R"({"id":$id,"error":{"code":-32029,"message":"slow down"}})", std::nullopt,
       CodexClientError::rateLimited(now.addingTimeInterval(60))},
      {"a rate limit of 0 s", R"({"id":$id,"error":{"code":-32000,"message":"Rate limit reached, wait 0s"}})",
       std::nullopt, CodexClientError::rateLimited(now.addingTimeInterval(60))},
      {"the first figure followed by s counts",
       R"({"id":$id,"error":{"code":-32000,"message":"rate limit: 12 minutes or 45 sec"}})", std::nullopt,
       CodexClientError::rateLimited(now.addingTimeInterval(45))},
      {"digits of another script do not read as a number",
       R"({"id":$id,"error":{"code":-32000,"message":"rate limit \u0661\u0662s"}})", std::nullopt,
       CodexClientError::rateLimited(now.addingTimeInterval(60))},
      {"the app server's failed limits read is no rate limit",
       R"({"id":$id,"error":{"code":-32603,"message":"failed to fetch codex rate limits: GET https://127.0.0.1:4/backend-api/wham/usage failed: 500 Internal Server Error; body=retry in 5s"}})",
       std::nullopt,
       CodexClientError::rpcError(-32603,
                                  "failed to fetch codex rate limits: GET https://127.0.0.1:4/backend-api/wham/usage "
                                  "failed: 500 Internal Server Error; body=retry in 5s")},
      {"nor is a missing sign-in",
       R"({"id":$id,"error":{"code":-32600,"message":"codex account authentication required to read rate limits"}})",
       std::nullopt, CodexClientError::rpcError(-32600, "codex account authentication required to read rate limits")},
      {"but the backend's 429 behind it is",
       R"({"id":$id,"error":{"code":-32603,"message":"failed to fetch codex rate limits: GET https://127.0.0.1:4/backend-api/wham/usage failed: 429 Too Many Requests; body={}"}})",
       std::nullopt, CodexClientError::rateLimited(now.addingTimeInterval(60))},
      {"retryAfterMs makes any error a rate limit",
       R"({"id":$id,"error":{"code":-32000,"message":"boom","data":{"retryAfterMs":1500}}})", std::nullopt,
       CodexClientError::rateLimited(now.addingTimeInterval(1.5))},
      {"retryAt is an absolute time",
       R"({"id":$id,"error":{"code":1,"message":"x","data":{"retryAfterSeconds":0,"retryAt":1800000000}}})",
       std::nullopt, CodexClientError::rateLimited(Date(1'800'000'000))},
      {"retryAfterSeconds first",
       R"({"id":$id,"error":{"code":1,"message":"x","data":{"retryAfterSeconds":7,"retryAfterMs":1}}})", std::nullopt,
       CodexClientError::rateLimited(now.addingTimeInterval(7))},
      {"hints of the wrong type are passed over",
       R"({"id":$id,"error":{"code":1,"message":"x","data":{"retryAfterSeconds":"5","retryAfterMs":true,"retryAt":-3}}})",
       std::nullopt, CodexClientError::rpcError(1, "x")},
  };
  // One session serves all cases, so the request ids climb by one per case, starting at 2 after
  // the handshake.
  openSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before sending, because the request takes this id and the counter then moves on.
    const auto id = harness.client->nextRequestId();
    // `probe` is not listed in `answers`, so only the lines delivered below can end it. Its limit
    // of 5 is measured on the virtual clock, which stands still here, so it cannot time out.
    auto pending = harness.started(harness.client->sendRequest("probe", std::nullopt, 5, {}));
    harness.executor.runUntilIdle();
    std::string line = c.line;
    // Replaces the three characters of the placeholder, which occurs once per line. With id 2,
    // "$id.0" becomes "2.0", the whole-float form that must still match the pending request.
    line.replace(line.find("$id"), 3, std::to_string(id));
    // An answer for an id nobody waits for changes nothing.
    transports.back()->deliver(R"({"id":)" + std::to_string(id + 100) + R"(,"result":{}})");
    // Lets the client handle the stray answer before the check, which proves that answers are
    // matched by id and not by order of arrival.
    harness.executor.runUntilIdle();
    ASSERT_FALSE(pending->has_value());
    transports.back()->deliver(line);
    // Must be fatal, since the outcome is dereferenced next and an empty slot would make that
    // undefined.
    ASSERT_TRUE(harness.runUntil([&] { return pending->has_value(); }));
    const auto& outcome = **pending;
    if (c.result) {
      ASSERT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.value(), *c.result);
    } else {
      ASSERT_FALSE(outcome.ok());
      // The pointer is null when the error is of some other kind, so it is checked before the
      // comparison.
      const auto* error = clientError(outcome.error());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(*error, *c.error);
    }
  }
}

TEST_F(CodexClientProtocolTest, RequestBookkeeping) {
  // Cancelled before it is built: no id used.
  std::stop_source cancelled;
  // The stop is requested before the token is handed over, so the request is already cancelled
  // when it starts.
  cancelled.request_stop();
  auto early = harness.await(harness.client->sendRequest("x", std::nullopt, 5, cancelled.get_token()));
  EXPECT_TRUE(std::holds_alternative<CodexCancelled>(early->error()));
  auto closed = harness.await(harness.client->sendRequest("x", std::nullopt, 5, {}));
  EXPECT_TRUE(isClientError(closed->error(), CodexClientError::Case::transportClosed));
  // Neither the cancelled request nor the one without a transport has used up an id, so the
  // counter still stands at its first value.
  EXPECT_EQ(harness.client->nextRequestId(), 1);

  // A send that fails ends the request with its error and leaves nothing pending.
  openSession();
  transports.back()->sendFailure = CodexError(CodexWriteError{EPIPE});
  auto unsent = harness.await(harness.client->sendRequest("x", std::nullopt, 5, {}));
  // std::get throws if the error holds another alternative, so this line checks the kind of error
  // as well as its code.
  EXPECT_EQ(std::get<CodexWriteError>(unsent->error()).posixError, EPIPE);
  EXPECT_EQ(harness.client->pendingRequestCount(), 0u);
  transports.back()->sendFailure.reset();

  // The child exits: the session is gone and the next request finds no transport.
  transports.back()->exit(0);
  // Gives the client the chance to handle the exit before its state is checked.
  harness.executor.runUntilIdle();
  EXPECT_FALSE(harness.client->isInitialized());
  auto afterExit = harness.await(harness.client->sendRequest("x", std::nullopt, 5, {}));
  EXPECT_TRUE(isClientError(afterExit->error(), CodexClientError::Case::transportClosed));
  openSession();

  // Cancelled while waiting: the request fails with the cancellation and its id is remembered.
  std::stop_source cancel;
  // Taken before the request starts, so that the same id can be looked up among the completed ones
  // at the end.
  const auto id = harness.client->nextRequestId();
  auto waiting = harness.started(harness.client->sendRequest("slow", std::nullopt, 5, cancel.get_token()));
  // The request must be pending before the stop is requested. Otherwise it would take the early
  // path tested above, which uses no id and so leaves nothing to remember.
  harness.executor.runUntilIdle();
  EXPECT_EQ(harness.client->pendingRequestCount(), 1u);
  cancel.request_stop();
  ASSERT_TRUE(harness.runUntil([&] { return waiting->has_value(); }));
  EXPECT_TRUE(std::holds_alternative<CodexCancelled>((*waiting)->error()));
  EXPECT_EQ(harness.client->pendingRequestCount(), 0u);
  EXPECT_TRUE(harness.client->completedRequestIds().contains(id));
}

// A request that ends with an error answer leaves its id in the set. The answered handshake does
// not, which is why the size is exactly 1 after the first failure.
TEST_F(CodexClientProtocolTest, CompletedIdsAreForgottenPastTheirLimit) {
  answers["fail"] = {{"error", {{"code", 1}, {"message", "no"}}}};
  openSession();
  for (std::size_t i = 1; i <= CodexAppServerClient::kMaxCompletedRequestIds + 1; ++i) {
    auto failed = harness.await(harness.client->sendRequest("fail", std::nullopt, 5, {}));
    ASSERT_FALSE(failed->ok());
    // Going past the limit empties the whole set instead of dropping the oldest id. With a limit
    // of N the size is N after N failures and 0 after the next one.
    EXPECT_EQ(harness.client->completedRequestIds().size(),
              i <= CodexAppServerClient::kMaxCompletedRequestIds ? i : 0u);
  }
}

TEST_F(CodexClientProtocolTest, StartFailureAndFailedHandshake) {
  // The transport cannot start: no session.
  auto failing = CodexAppServerClient::make(
      harness.executor, harness.pool,
      [] {
        // Only start matters here: its error is what ensureSession hands back. The other overrides
        // describe a transport that never ran.
        struct Refusing final : CodexTransport {
          Result<Ok, CodexError> start(const std::string&, LineHandler, TerminationHandler) override {
            return CodexError(CodexClientError::launchFailed());
          }
          Result<Ok, CodexError> send(std::string_view) override {
            return CodexError(CodexClientError::transportClosed());
          }
          void stop() override {}
          bool isRunning() const override { return false; }
        };
        return std::shared_ptr<CodexTransport>(std::make_shared<Refusing>());
      },
      [this] { return harness.executor.now(); }, 30);
  // This is a second client that borrows the executor and pool of the harness. The harness's own
  // client has not started yet and is used for the handshake part below.
  auto refused = harness.await(failing->ensureSession("/codex", {}));
  EXPECT_TRUE(isClientError(refused->error(), CodexClientError::Case::launchFailed));
  // A transport that failed to start is not kept, unlike one whose handshake was refused, as the
  // checks below show.
  EXPECT_FALSE(failing->hasTransport());

  // "initialize" answered with an error: the session stays starting and is started over.
  answers["initialize"] = {{"error", {{"code", -32600}, {"message", "Not initialized"}}}};
  auto first = harness.await(harness.client->ensureSession("/codex", {}));
  EXPECT_EQ(*clientError(first->error()), CodexClientError::rpcError(-32600, "Not initialized"));
  EXPECT_TRUE(harness.client->hasTransport());
  EXPECT_FALSE(harness.client->isInitialized());
  // Without the entry, respond falls back to its empty result for "initialize" and the next
  // handshake succeeds.
  answers.erase("initialize");
  openSession();
  // The new attempt does not reuse the half-open transport: it stops the first one and makes
  // another.
  EXPECT_EQ(transports.size(), 2u);
  EXPECT_FALSE(transports[0]->isRunning());
  // The refused session sent only its first handshake line. "initialized" follows only after a
  // successful answer, so it appears once, from the second transport.
  EXPECT_EQ(sentMethods(), (std::vector<std::string>{"initialize", "initialize", "initialized"}));
}

TEST_F(CodexClientProtocolTest, NotificationsReachTheirCallbacks) {
  openSession();
  std::vector<CodexLoginCompletedNotification> completions;
  int pushes = 0;
  auto& transport = *transports.back();

  // Without callbacks nothing happens.
  transport.deliver(R"({"method":"account/login/completed","params":{"success":true}})");
  transport.deliver(R"({"method":"account/rateLimits/updated","params":{"rateLimits":{}}})");
  harness.executor.runUntilIdle();

  // Set after the executor has gone idle, so the two earlier lines cannot be counted. The
  // callbacks refer to locals of this test, so no notification may arrive once the test body has
  // returned.
  harness.client->setOnLoginCompleted([&](const CodexLoginCompletedNotification& n) { completions.push_back(n); });
  harness.client->setOnAsyncRateLimitUpdate([&](const auto&, Date) { ++pushes; });
  // Three of the seven lines count: the first two, which both have a success flag, and the last,
  // which has rateLimits. The others lack params or the one field their callback needs, and are
  // dropped without a call.
  const char* lines[] = {
      R"({"method":"account/login/completed","params":{"success":true}})",
      R"({"method":"account/login/completed","params":{"loginId":"L","success":false,"error":"denied"}})",
      R"({"method":"account/login/completed","params":{"loginId":"L"}})",
      R"({"method":"account/login/completed"})",
      R"({"method":"account/rateLimits/updated"})",
      R"({"method":"account/rateLimits/updated","params":{"other":1}})",
      R"({"method":"account/rateLimits/updated","params":{"rateLimits":{"primary":{"usedPercent":3}}}})",
  };
  for (const char* line : lines) transport.deliver(line);
  harness.executor.runUntilIdle();
  // The login id and the error text are optional, and absent ones arrive as nullopt. The order of
  // the callbacks follows the order of delivery.
  EXPECT_EQ(completions,
            (std::vector<CodexLoginCompletedNotification>{{std::nullopt, true, std::nullopt}, {"L", false, "denied"}}));
  EXPECT_EQ(pushes, 1);
}

TEST_F(CodexClientProtocolTest, StartLoginChecksTheAnswerAndTheAddress) {
  struct Case {
    const char* name;
    json result;
    std::optional<CodexLoginStart> expected;
    std::optional<CodexClientError::Case> error;
  };
  const std::string allowed = "https://auth.openai.com/oauth/authorize?client_id=app&state=s";
  // A missing or empty field, or an address that does not parse, makes the answer invalid. An
  // address that parses but breaks a rule is untrusted: it needs https, the exact host in either
  // letter case, port 443 or none, and no user name. The longer host in the last case shows that a
  // matching beginning is not enough. An accepted address is returned as it was written, capitals
  // and port included.
  const Case cases[] = {
      {"allowed",
       {{"type", "chatgpt"}, {"authUrl", allowed}, {"loginId", "L-1"}},
       CodexLoginStart{allowed, "L-1"},
       std::nullopt},
      {"upper-case scheme and host, port 443",
       {{"type", "chatgpt"}, {"authUrl", "HTTPS://Auth.OpenAI.com:443/x"}, {"loginId", "L"}},
       CodexLoginStart{"HTTPS://Auth.OpenAI.com:443/x", "L"},
       std::nullopt},
      {"empty login id",
       {{"type", "chatgpt"}, {"authUrl", allowed}, {"loginId", ""}},
       std::nullopt,
       CodexClientError::Case::invalidResponse},
      {"no login id",
       {{"type", "chatgpt"}, {"authUrl", allowed}},
       std::nullopt,
       CodexClientError::Case::invalidResponse},
      {"no address", {{"type", "chatgpt"}, {"loginId", "L"}}, std::nullopt, CodexClientError::Case::invalidResponse},
      {"an address that does not parse",
       {{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/a b"}, {"loginId", "L"}},
       std::nullopt,
       CodexClientError::Case::invalidResponse},
      {"http",
       {{"type", "chatgpt"}, {"authUrl", "http://auth.openai.com/x"}, {"loginId", "L"}},
       std::nullopt,
       CodexClientError::Case::untrustedAuthURL},
      {"port 8443",
       {{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com:8443/x"}, {"loginId", "L"}},
       std::nullopt,
       CodexClientError::Case::untrustedAuthURL},
      {"user name",
       {{"type", "chatgpt"}, {"authUrl", "https://me@auth.openai.com/x"}, {"loginId", "L"}},
       std::nullopt,
       CodexClientError::Case::untrustedAuthURL},
      {"another host",
       {{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com.example/x"}, {"loginId", "L"}},
       std::nullopt,
       CodexClientError::Case::untrustedAuthURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous case's answer before the next request is sent.
    answers["account/login/start"] = {{"result", c.result}};
    auto started = harness.await(harness.client->startLogin(trusted.path(), {}));
    // The outer optional tells whether the task ended within the harness's time limit, and the
    // inner result tells how the login start went. The two are checked apart, so a hang is not
    // mistaken for a refusal.
    ASSERT_TRUE(started.has_value());
    if (c.expected) {
      ASSERT_TRUE(started->ok());
      EXPECT_EQ(started->value(), *c.expected);
    } else {
      ASSERT_FALSE(started->ok());
      EXPECT_TRUE(isClientError(started->error(), *c.error));
    }
  }
  EXPECT_EQ(transports.size(), 1u);  // one session for all of them
  // Index 2 is the first line after the two of the handshake. Comparing parsed JSON makes the
  // order of the keys irrelevant.
  EXPECT_EQ(json::parse(transports[0]->sent[2]),
            json::parse(R"({"id":2,"method":"account/login/start","params":{"type":"chatgpt"}})"));

  // An answer without its type does not decode.
  answers["account/login/start"] = {{"result", {{"authUrl", allowed}, {"loginId", "L"}}}};
  auto undecodable = harness.await(harness.client->startLogin(trusted.path(), {}));
  // A missing type fails earlier than a missing login id or address: it ends as a decoding error,
  // not as the client's own invalidResponse.
  EXPECT_TRUE(std::holds_alternative<brelt::json::DecodingError>(undecodable->error()));

  // A time-out keeps the session; a rate limit sets no back-off.
  answers.erase("account/login/start");
  const auto next = harness.client->nextRequestId();
  auto slow = harness.started(harness.client->startLogin(trusted.path(), {}));
  // The counter moves when the request takes its id. Advancing the clock before that could pass
  // the deadline by before it is set, and the request would then never time out.
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->nextRequestId() == next + 1; }));
  harness.executor.advance(CodexAppServerClient::kLoginStartTimeout);
  // Nothing runs the executor in between, so advance itself must carry out the tasks that come
  // due.
  ASSERT_TRUE(slow->has_value());
  EXPECT_TRUE(isClientError((*slow)->error(), CodexClientError::Case::timeout));
  EXPECT_TRUE(harness.client->isInitialized());
}

TEST_F(CodexClientProtocolTest, MissingExecutableStartsNothing) {
  // An installed executable would be discovered in place of the missing one, and the errors
  // expected below would not occur.
  if (CodexAppServerClient::discoverExecutable(std::nullopt)) GTEST_SKIP() << "a codex is installed on this machine";
  auto login = harness.await(harness.client->startLogin(std::string("/nonexistent/codex"), {}));
  EXPECT_TRUE(isClientError(login->error(), CodexClientError::Case::executableNotFound));
  auto logout = harness.await(harness.client->logout(std::nullopt, {}));
  EXPECT_TRUE(isClientError(logout->error(), CodexClientError::Case::executableNotFound));
  auto fetched = harness.await(harness.client->fetch(std::nullopt, false, "openai-local-1", false, std::nullopt));
  // Unlike the two sign-in operations, fetch does not return an error here but a result that
  // carries the failure code and the sign-in state.
  EXPECT_EQ(fetched->failureCode, "codex_not_installed");
  EXPECT_EQ(fetched->authState, ProviderAuthState::cliNotInstalled());
  // The factory was never called, so the lookup of the executable comes before any session is
  // opened.
  EXPECT_TRUE(transports.empty());
}

TEST_F(CodexClientProtocolTest, CancelLoginSendsOnlyOnAReadySession) {
  // No session: nothing is started.
  harness.await(harness.client->cancelLogin("L", {}));
  EXPECT_TRUE(transports.empty());

  openSession();
  // An empty login id sends nothing, even on a ready session.
  harness.await(harness.client->cancelLogin("", {}));
  EXPECT_EQ(transports.back()->sent.size(), 2u);  // the handshake only

  // An error answer is dropped.
  answers["account/login/cancel"] = {{"error", {{"code", -32600}, {"message", "unknown login"}}}};
  // True here says only that the task ended. The operation has no result, so the error answer
  // cannot reach the caller.
  EXPECT_TRUE(harness.await(harness.client->cancelLogin("L-1", {})));
  // The id is 2 because the handshake used 1 and the call with the empty login id used none.
  EXPECT_EQ(json::parse(transports.back()->sent.back()),
            json::parse(R"({"id":2,"method":"account/login/cancel","params":{"loginId":"L-1"}})"));
}

TEST_F(CodexClientProtocolTest, LogoutForgetsTheCacheAndTheBackOff) {
  answers["account/read"] = {
      {"result",
       {{"account", {{"type", "chatgpt"}, {"email", "a@b.c"}, {"planType", "pro"}}}, {"requiresOpenaiAuth", true}}}};
  answers["account/rateLimits/read"] = {{"result", {{"rateLimits", {{"primary", {{"usedPercent", 5}}}}}}}};
  // Counts the limit reads over all transports, which tells a result served from the cache from
  // one fetched again.
  auto readLimits = [&] {
    auto sent = sentMethods();
    return std::count(sent.begin(), sent.end(), "account/rateLimits/read");
  };
  // The `false` after the path lets fetch answer from its cache. The rate-limit step below passes
  // `true` there to get past it.
  auto read = [&] { return harness.await(harness.client->fetch(trusted.path(), false, "K", false, std::nullopt)); };
  // The first read fills the cache and the second is served from it, so the server sees one limits
  // read for the two.
  ASSERT_TRUE(read()->succeeded());
  ASSERT_TRUE(read()->succeeded());
  EXPECT_EQ(readLimits(), 1);

  // A sign-out that times out keeps the cache.
  const auto next = harness.client->nextRequestId();
  // "account/logout" is not listed yet, so this request stays unanswered until the clock reaches
  // its limit.
  auto slow = harness.started(harness.client->logout(trusted.path(), {}));
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->nextRequestId() == next + 1; }));
  harness.executor.advance(CodexAppServerClient::kLogoutTimeout);
  ASSERT_TRUE(slow->has_value());
  EXPECT_TRUE(isClientError((*slow)->error(), CodexClientError::Case::timeout));
  // The clock has moved on by the time-out since the first read, so an observation that much older
  // than now is the cached one. This needs the time-out to be shorter than the cache lifetime of
  // the harness, 30 by default.
  EXPECT_EQ(read()->observedAt, Date(harness.executor.now().secondsSince1970 - CodexAppServerClient::kLogoutTimeout));
  EXPECT_EQ(readLimits(), 1);

  // A rate limit, then a successful sign-out lifts it and the cache.
  answers["account/rateLimits/read"] = {{"error", {{"code", 429}, {"message", "too many requests"}}}};
  // Goes to the server although the cache still holds a good result, and the 429 answer starts the
  // back-off.
  EXPECT_EQ(harness.await(harness.client->fetch(trusted.path(), true, "K", false, std::nullopt))->failureCode,
            "codex_rate_limited");
  // An ordinary read now fails with the same code and sends nothing, as the final count confirms.
  // The clock stands still from here on, so the back-off cannot simply run out and only the
  // sign-out can lift it.
  EXPECT_EQ(read()->failureCode, "codex_rate_limited");
  answers["account/logout"] = {{"result", json::object()}};
  ASSERT_TRUE(harness.await(harness.client->logout(trusted.path(), {}))->ok());
  answers["account/rateLimits/read"] = {{"result", {{"rateLimits", {{"primary", {{"usedPercent", 6}}}}}}}};
  auto after = read();
  EXPECT_TRUE(after->succeeded());
  // The three reads are the first one, the one that met the 429 and the one after the sign-out. A
  // cache that survived the sign-out, or a back-off still in force, would leave the count at 2.
  EXPECT_EQ(readLimits(), 3);
}

}  // namespace
}  // namespace codex_client_protocol_test
}  // namespace brelt
