// The Codex client against the scripted stand-in app server (a real child process speaking JSON
// lines): the session, request ids and time-outs, the child's exit, notifications, and the usage
// read's cache, back-off and joining.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodexClientHarness.h"
#include "FakeAppServer.h"
#include "base/BundleInfo.h"
#include "providers/CodexAppServerClient.h"

namespace brelt {
namespace codex_app_server_client_test {
namespace {

using nlohmann::json;
using testing::ClientHarness;
using testing::FakeAppServer;

// The plan type here is the plan label that the tests expect in a result.
const json kChatGPTAccount = {
    {"account", {{"type", "chatgpt"}, {"email", "test@example.invalid"}, {"planType", "plus"}}},
    {"requiresOpenaiAuth", true}};

// Windows are told apart by their length: 300 minutes is the five-hour window and 10080 minutes
// the seven-day one. Results hold what remains, so 42 used is expected as 58.
json limits(int usedPercent) {
  return {{"rateLimits",
           {{"limitId", "codex"},
            {"primary", {{"usedPercent", usedPercent}, {"windowDurationMins", 300}, {"resetsAt", 1'700'003'600}}},
            {"secondary", {{"usedPercent", 17}, {"windowDurationMins", 10080}, {"resetsAt", 1'700'086'400}}}}}};
}

/// The actions of each call of a method, in order; the last list repeats for later calls.
json calls(std::initializer_list<json> answers) {
  // The outer list goes by call and each inner list by step within that call: calls({reply(a),
  // reply(b)}) means two calls with one action each.
  json list = json::array();
  for (const auto& answer : answers) list.push_back(answer);
  return list;
}

/// The actions of one call: answer with `result`.
json reply(const json& result) { return json::array({{{"result", result}}}); }

/// Every call of a method answered with `result`.
json answer(const json& result) { return json::array({reply(result)}); }

// Two clocks are at work. Delays in a script pass in real time inside the child, while the
// client's time-outs, cache age and back-off follow the executor's clock, which the tests move
// with `advance`. A test can thus let a long time-out run out before a short real delay has
// passed.
class CodexAppServerClientTest : public ::testing::Test {
 protected:
  // Uses the real process transport, so pipes, exits and process ids are those of a true child.
  CodexAppServerClientTest() : harness(CodexAppServerClient::processTransportFactory()) {}

  // A child takes a moment to end after the stop. Waiting for it here keeps one test's app server
  // out of the process counts of the next.
  void TearDown() override {
    harness.client->stop();
    EXPECT_TRUE(testing::waitFor([] { return testing::childProcesses().empty(); }));
  }

  void script(const json& methods, const json& onStart = json::array()) {
    fake.setScript({{"methods", methods}, {"onStart", onStart}});
  }

  // Gives the read as a task. `harness.await` runs it to its end, while `harness.started` leaves
  // it under way, so that a test can move the clock or cancel in between.
  Task<CodexFetchResult> fetch(const std::string& accountKey = "openai-local-1", bool force = false,
                               std::stop_token stop = {}) {
    return harness.client->fetch(fake.path(), force, accountKey, false, std::nullopt, stop);
  }

  /// Runs one read to its end. Always holds a result: a read that did not end fails the test.
  std::optional<CodexFetchResult> read(const std::string& accountKey = "openai-local-1", bool force = false) {
    auto result = harness.await(fetch(accountKey, force));
    if (!result) {
      // ADD_FAILURE does not leave the function, so a result is made up below; callers can then
      // dereference it without a check.
      ADD_FAILURE() << "the read did not end; received: " << ::testing::PrintToString(fake.receivedLines());
      CodexFetchResult unfinished;
      unfinished.failureCode = "unfinished";
      result = unfinished;
    }
    return result;
  }

  /// The methods the children received, in order ("initialized" included).
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& line : fake.receivedLines()) {
      // With exceptions switched off, a line that does not parse gives a discarded value, which is
      // no object and is skipped.
      auto message = json::parse(line, nullptr, false);
      if (message.is_object() && message.contains("method")) out.push_back(message["method"].get<std::string>());
    }
    return out;
  }

  FakeAppServer fake;
  ClientHarness harness;
};

TEST_F(CodexAppServerClientTest, HandshakeLineAndContinuingIds) {
  script({{"account/read", answer(kChatGPTAccount)}, {"account/rateLimits/read", answer(limits(42))}});
  auto first = read();
  ASSERT_TRUE(first->succeeded()) << first->failureCode.value_or("");

  // The client reports the bundle's version when there is one, so the expected line is built by
  // the same rule and holds with or without a bundle.
  std::string version = "dev";
  if (auto v = BundleInfo::main().object(BundleInfo::shortVersionStringKey); v && v->is_string()) version = *v;
  // The lines are compared as text, so the order of the keys counts too. "initialized" is a
  // notification and uses up no id, which is why the account read has id 2.
  const std::vector<std::string> expected = {
      R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"OrvumWidget","title":"Brelt","version":")" +
          version + R"("}}})",
      R"({"method":"initialized"})",
      R"({"id":2,"method":"account/read","params":{"refreshToken":false}})",
      R"({"id":3,"method":"account/rateLimits/read"})",
  };
  EXPECT_EQ(fake.receivedLines(), expected);

  // A forced read reuses the session; after a stop the new session's ids go on.
  ASSERT_TRUE(read("openai-local-1", true)->succeeded());
  harness.client->stop();
  ASSERT_TRUE(read("openai-local-1", true)->succeeded());
  // The first read uses 1 to 3, the forced one 4 and 5 without a handshake, and the new session 6
  // to 8.
  std::vector<std::int64_t> ids;
  for (const auto& line : fake.receivedLines()) {
    auto message = json::parse(line);
    if (message.contains("id")) ids.push_back(message["id"].get<std::int64_t>());
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(fake.startedPids().size(), 2u);
  // The first session sent four lines with its handshake and read, then two for the forced read
  // (indexes 0 to 5), so index 6 opens the second session.
  EXPECT_EQ(methods()[6], "initialize");
}

TEST_F(CodexAppServerClientTest, FetchMapsTheLimitsOfASignedInAccount) {
  script({{"account/read", answer(kChatGPTAccount)}, {"account/rateLimits/read", answer(limits(42))}});
  auto result = read();
  ASSERT_TRUE(result && result->succeeded());
  EXPECT_EQ(result->requestAccountKey, "openai-local-1");
  EXPECT_EQ(result->authState, ProviderAuthState::connectedSubscription("plus"));
  EXPECT_EQ(result->planLabel, "plus");
  ASSERT_TRUE(result->accountFingerprint.has_value());
  // `rfind` with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(result->accountFingerprint->rfind("hmac-v1:", 0), 0u);
  EXPECT_EQ(result->accountSyncFingerprint->rfind("sync-v1:", 0), 0u);
  // The legacy form is expected as 64 characters, unlike the other two with their version
  // prefixes.
  EXPECT_EQ(result->legacyAccountFingerprint->size(), 64u);
  ASSERT_EQ(result->observations.size(), 2u);
  EXPECT_EQ(result->observations[0].windowKey, "five_hour");
  // 100 minus the 42 percent used.
  EXPECT_EQ(result->observations[0].remaining->value, 58);
  EXPECT_EQ(result->observations[1].windowKey, "seven_day");
  EXPECT_EQ(result->observedAt, harness.executor.now());
}

TEST_F(CodexAppServerClientTest, ChatGPTAccountWithoutAddressIsStillRead) {
  // The app server sends null for an address it does not know; that is no connection failure.
  json account = kChatGPTAccount;
  account["account"]["email"] = nullptr;
  script({{"account/read", answer(account)}, {"account/rateLimits/read", answer(limits(42))}});
  auto result = read();
  ASSERT_TRUE(result && result->succeeded()) << result->failureCode.value_or("");
  EXPECT_EQ(result->authState, ProviderAuthState::connectedSubscription("plus"));
  EXPECT_EQ(result->planLabel, "plus");
  // Without an address there is nothing to make a fingerprint from, but the plan and the limits
  // still come through.
  EXPECT_EQ(result->accountFingerprint, std::nullopt);
  EXPECT_EQ(result->legacyAccountFingerprint, std::nullopt);
  EXPECT_EQ(result->accountSyncFingerprint, std::nullopt);
  EXPECT_EQ(result->observations.size(), 2u);
  // A single start shows that the null did not cost the session.
  EXPECT_EQ(fake.startedPids().size(), 1u);
}

TEST_F(CodexAppServerClientTest, AccountKindsDecideTheResult) {
  struct Case {
    const char* name;
    json accountAnswer;  // the actions of account/read
    const char* failureCode;
    ProviderAuthState state;
    // Whether the transport survives the read. An error answer is a proper reply and keeps it,
    // while an answer that cannot be decoded drops it.
    bool sessionKept;
  };
  // The row that does not decode lacks the plan type of a ChatGPT account. For an error answer the
  // number becomes part of both codes: -32600 gives "codex_rpc_-32600" in the failure and
  // "rpc_-32600" in the state.
  const Case cases[] = {
      {"nobody signed in", reply({{"account", nullptr}, {"requiresOpenaiAuth", true}}), "codex_logged_out",
       ProviderAuthState::loggedOut(), true},
      {"API key", reply({{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}), "codex_non_subscription",
       ProviderAuthState::nonSubscription("apiKey"), true},
      {"Bedrock", reply({{"account", {{"type", "amazonBedrock"}}}, {"requiresOpenaiAuth", true}}),
       "codex_non_subscription", ProviderAuthState::nonSubscription("amazonBedrock"), true},
      {"a type of the future", reply({{"account", {{"type", "gcp"}}}, {"requiresOpenaiAuth", true}}),
       "codex_non_subscription", ProviderAuthState::nonSubscription("gcp"), true},
      {"an answer that does not decode",
       reply({{"account", {{"type", "chatgpt"}, {"email", "a@b.c"}}}, {"requiresOpenaiAuth", true}}),
       "codex_connection_failed", ProviderAuthState::error("connection_failed"), false},
      {"an error answer",
       json::array({{{"error", {{"code", -32600}, {"message", "chatgpt authentication required"}}}}}),
       "codex_rpc_-32600", ProviderAuthState::error("rpc_-32600"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the session that the case before may have kept, so every case starts exactly one child
    // and reads its own script.
    harness.client->stop();
    script({{"account/read", calls({c.accountAnswer})}});
    const auto startsBefore = fake.startedPids().size();
    auto result = read("openai-local-1", true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->failureCode, c.failureCode);
    EXPECT_EQ(result->authState, c.state);
    EXPECT_TRUE(result->observations.empty());
    EXPECT_EQ(harness.client->hasTransport(), c.sessionKept);
    // The limits are never asked for.
    auto sent = methods();
    // The log covers the children of all cases so far, so zero holds for each of them.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "account/rateLimits/read"), 0);
    EXPECT_EQ(fake.startedPids().size(), startsBefore + 1);
  }
}

TEST_F(CodexAppServerClientTest, TimeOutStopsTheSession) {
  // The limits arrive 300 ms late (real time); the client's 10 s run out first on its clock.
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read", json::array({json::array({{{"delayMs", 300}}, {{"result", limits(42)}}})})}});
  auto pending = harness.started(fetch());
  // Request 3 is the limits.
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->nextRequestId() == 4; }));
  // The clock moves only once request 3 is out. Moved earlier, it would let the handshake or the
  // account read run out of time instead.
  harness.executor.advance(CodexAppServerClient::kRateLimitsReadTimeout);
  ASSERT_TRUE(harness.runUntil([&] { return pending->has_value(); }));
  EXPECT_EQ((*pending)->failureCode, "codex_timeout");
  EXPECT_EQ((*pending)->authState, ProviderAuthState::error("timeout"));
  // A read that times out gives up the whole session, not just the one request.
  EXPECT_FALSE(harness.client->hasTransport());
  EXPECT_TRUE(testing::waitFor([] { return testing::childProcesses().empty(); }));

  // The next read starts a new app server with the handshake again.
  auto next = read();
  // The script still delays the limits by 300 ms, but the test does not move the clock this time,
  // so the answer is in time.
  ASSERT_TRUE(next && next->succeeded());
  EXPECT_EQ(fake.startedPids().size(), 2u);
  EXPECT_EQ(next->observations[0].remaining->value, 58);
}

TEST_F(CodexAppServerClientTest, AnswerAfterItsTimeOutIsIgnored) {
  // The answer comes 300 ms late (real time), then a sign-in notice that marks the end of it.
  const json marker = {{"method", "account/login/completed"}, {"params", {{"success", true}}}};
  script(
      {{"slow", json::array({json::array({{{"delayMs", 300}}, {{"result", {{"late", true}}}}, {{"send", marker}}})})},
       {"next", answer({{"next", true}})}});
  int markers = 0;
  harness.client->setOnLoginCompleted([&](const auto&) { ++markers; });
  ASSERT_TRUE(harness.await(harness.client->ensureSession(fake.path(), {}))->ok());
  auto slow = harness.started(harness.client->sendRequest("slow", std::nullopt, 5, {}));
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->pendingRequestCount() == 1; }));
  // Moving the clock also runs what has become due, so the result is there without a further wait.
  harness.executor.advance(5);
  ASSERT_TRUE(slow->has_value());
  EXPECT_TRUE(isClientError((*slow)->error(), CodexClientError::Case::timeout));
  // The handshake took id 1, so 2 is the slow request. Its id is held here while its answer is
  // still on the way.
  EXPECT_EQ(harness.client->completedRequestIds(), (std::set<std::int64_t>{2}));

  ASSERT_TRUE(harness.runUntil([&] { return markers == 1; }));  // the late answer came and went
  EXPECT_EQ(harness.client->pendingRequestCount(), 0u);
  // The same session still answers: a time-out of a single request sent this way does not end it,
  // unlike the time-out of a whole read. This request takes id 3, which leaves 4 as the next.
  auto next = harness.await(harness.client->sendRequest("next", std::nullopt, 5, {}));
  ASSERT_TRUE(next->ok());
  EXPECT_EQ(**next, json({{"next", true}}));
  EXPECT_EQ(harness.client->nextRequestId(), 4);
}

TEST_F(CodexAppServerClientTest, ChildExitFailsEveryPendingRequest) {
  // An empty list of actions means no answer at all, so "first" is still waiting when "second"
  // makes the child exit 50 ms later.
  script({{"first", json::array({json::array()})},
          {"second", json::array({json::array({{{"delayMs", 50}}, {{"exit", 1}}})})}});
  ASSERT_TRUE(harness.await(harness.client->ensureSession(fake.path(), {}))->ok());
  auto first = harness.started(harness.client->sendRequest("first", std::nullopt, 10, {}));
  auto second = harness.started(harness.client->sendRequest("second", std::nullopt, 10, {}));
  ASSERT_TRUE(harness.runUntil([&] { return first->has_value() && second->has_value(); }));
  for (const auto* slot : {&first, &second}) {
    ASSERT_FALSE((**slot)->ok());
    // The clock has not moved, so the exit and not a time-out has to be what ended both requests.
    EXPECT_TRUE(isClientError((**slot)->error(), CodexClientError::Case::transportClosed));
  }
  EXPECT_FALSE(harness.client->isInitialized());
  EXPECT_FALSE(harness.client->hasTransport());

  // A fetch whose child ends mid-read is a connection failure; the next read starts anew.
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read", json::array({json::array({{{"exit", 0}}})})}});
  EXPECT_EQ(read()->failureCode, "codex_connection_failed");
  // One child for the session above and one for this read: a read whose child ends is not tried
  // again with a third.
  EXPECT_EQ(fake.startedPids().size(), 2u);
}

TEST_F(CodexAppServerClientTest, TerminateTransportFailsTheWaitingRequestOnceTheExitIsReported) {
  script({{"slow", json::array({json::array()})}});
  ASSERT_TRUE(harness.await(harness.client->ensureSession(fake.path(), {}))->ok());
  auto waiting = harness.started(harness.client->sendRequest("slow", std::nullopt, 10, {}));
  // Lets the request go out first, so that there is one waiting when the transport is terminated.
  harness.executor.runUntilIdle();
  harness.client->terminateTransport();
  // The request does not fail within the call to terminate but when the end of the child is
  // reported, hence the wait.
  ASSERT_TRUE(harness.runUntil([&] { return waiting->has_value(); }));
  EXPECT_TRUE(isClientError((*waiting)->error(), CodexClientError::Case::transportClosed));
  EXPECT_FALSE(harness.client->isInitialized());
}

TEST_F(CodexAppServerClientTest, UnrelatedNotificationsAndGarbageAreIgnored) {
  // The last two lines look like answers. No request has id 999, and "2" is text while the account
  // read waits under the number 2; taking it for a match would complete that read with an empty
  // result.
  const json noise = json::array({
      {{"send", {{"method", "configWarning"}, {"params", {{"summary", "bubblewrap"}}}}}},
      {{"send", {{"method", "remoteControl/status/changed"}, {"params", {{"status", "disabled"}}}}}},
      {{"send", {{"method", "account/updated"}, {"params", {{"authMode", "chatgpt"}}}}}},
      {{"send", {{"method", "account/rateLimits/updated"}}}},                               // no params
      {{"send", {{"method", "account/login/completed"}, {"params", {{"loginId", "x"}}}}}},  // no success
      {{"raw", "not json at all"}},
      {{"raw", "[1,2,3]"}},
      {{"raw", R"({"id":999,"result":{}})"}},
      {{"raw", R"({"id":"2","result":{}})"}},
  });
  json accountActions = noise;
  // The real answer comes after the noise on the same stream, so the read succeeds only if the
  // client has got past all of it.
  accountActions.push_back({{"result", kChatGPTAccount}});
  script({{"account/read", json::array({accountActions})}, {"account/rateLimits/read", answer(limits(42))}}, noise);
  int callbacks = 0;
  // Both callbacks share one counter. The rate limit notice without params and the sign-in notice
  // without a success flag must not reach them in a half-filled state.
  harness.client->setOnAsyncRateLimitUpdate([&](const auto&, Date) { ++callbacks; });
  harness.client->setOnLoginCompleted([&](const auto&) { ++callbacks; });
  auto result = read();
  ASSERT_TRUE(result && result->succeeded()) << result->failureCode.value_or("");
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(fake.startedPids().size(), 1u);
}

TEST_F(CodexAppServerClientTest, RateLimitPushReachesTheCallbackAndRenewsTheCache) {
  // The push carries only the used percentage of one window, less than a full answer holds. The
  // complete limits come from the read that follows it.
  const json push = {{"method", "account/rateLimits/updated"},
                     {"params", {{"rateLimits", {{"limitId", "codex"}, {"primary", {{"usedPercent", 90}}}}}}}};
  // The first call answers 42 percent and pushes 90 about 50 ms later; later calls answer 90.
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read",
           calls({json::array({{{"result", limits(42)}}, {{"delayMs", 50}}, {{"send", push}}}), reply(limits(90))})}});
  std::vector<CodexRateLimitsUpdatedNotification> pushes;
  std::vector<Date> pushTimes;
  harness.client->setOnAsyncRateLimitUpdate([&](const CodexRateLimitsUpdatedNotification& n, Date at) {
    pushes.push_back(n);
    pushTimes.push_back(at);
  });

  auto first = read();
  ASSERT_TRUE(first && first->succeeded());
  // Still 100 minus 42: the push does not change a result already handed out.
  EXPECT_EQ(first->observations[0].remaining->value, 58);
  ASSERT_TRUE(harness.runUntil([&] { return pushes.size() == 1; }));
  EXPECT_EQ(pushes[0].rateLimits.primary->usedPercent, 90);
  EXPECT_EQ(pushTimes[0], harness.executor.now());

  // The follow-up read that the push asks for (not forced, well within the time-to-live) gets the
  // new limits, and they are what the cache holds from then on.
  harness.executor.advance(1);
  // Without the push this read, one second after the first, would be answered from the cache with
  // 58.
  auto renewed = read();
  ASSERT_TRUE(renewed && renewed->succeeded());
  EXPECT_EQ(renewed->observations[0].remaining->value, 10);
  harness.executor.advance(1);
  auto cached = read();
  // The clock has moved by a second since, so a fresh read would have another observation time;
  // equality proves that the cache answered.
  EXPECT_EQ(cached, renewed);
}

TEST_F(CodexAppServerClientTest, CacheIsPerKeyAndYoungerThanItsTimeToLive) {
  // Each answer has another percentage, so results of different reads cannot be mistaken for one
  // another.
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read",
           calls({reply(limits(1)), reply(limits(2)), reply(limits(3)), reply(limits(4)), reply(limits(5))})}});
  auto readsOfLimits = [&] {
    auto sent = methods();
    return std::count(sent.begin(), sent.end(), "account/rateLimits/read");
  };
  auto first = read("A");
  ASSERT_TRUE(first && first->succeeded());

  // Just below the time-to-live of 30 seconds.
  harness.executor.advance(29.9);
  EXPECT_EQ(read("A"), first);  // the same result, its old time included
  EXPECT_EQ(readsOfLimits(), 1);

  // Forcing goes past the cache although the entry is still young enough.
  auto forced = read("A", true);
  EXPECT_EQ(readsOfLimits(), 2);
  EXPECT_EQ(forced->observedAt, harness.executor.now());

  auto other = read("B");
  EXPECT_EQ(readsOfLimits(), 3);
  EXPECT_EQ(other->requestAccountKey, "B");

  // B's success replaced A's: A reads again.
  read("A");
  EXPECT_EQ(readsOfLimits(), 4);

  harness.executor.advance(30.0);  // exactly the time-to-live: no longer handed out
  // The entry in the cache is from the read of A just before the clock moved, so its age is
  // exactly 30 seconds.
  read("A");
  EXPECT_EQ(readsOfLimits(), 5);
}

TEST_F(CodexAppServerClientTest, FailureNeverReplacesTheCachedSuccess) {
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read",
           calls({reply(limits(42)), json::array({{{"error", {{"code", -32603}, {"message", "500"}}}}})})}});
  auto success = read();
  // Forced, because the cache would otherwise answer and the error would never be met.
  auto failed = read("openai-local-1", true);
  EXPECT_EQ(failed->failureCode, "codex_rpc_-32603");
  EXPECT_TRUE(harness.client->hasTransport());  // an error answer keeps the session
  harness.executor.advance(5);
  // A plain read within the time-to-live gives the earlier success, its old observation time
  // included.
  EXPECT_EQ(read(), success);
}

TEST_F(CodexAppServerClientTest, BackOffAnswersEveryCallUntilItsTime) {
  // The waiting time is taken from the text of the message: 120 seconds from the moment of the
  // error.
  const json limited = {{"error", {{"code", 429}, {"message", "Too Many Requests: retry in 120 seconds"}}}};
  script({{"account/read", answer(kChatGPTAccount)},
          {"account/rateLimits/read", calls({reply(limits(42)), json::array({limited}), reply(limits(50))})}});
  auto success = read("A");
  ASSERT_TRUE(success && success->succeeded());
  const Date limitedAt = harness.executor.now();
  auto limitedResult = read("A", true);
  EXPECT_EQ(limitedResult->failureCode, "codex_rate_limited");
  EXPECT_EQ(limitedResult->retryAfter, limitedAt.addingTimeInterval(120));
  EXPECT_EQ(limitedResult->authState, success->authState);
  // The read that met the limit still carries the sync fingerprint. The answers given during the
  // back-off below leave it out.
  EXPECT_EQ(limitedResult->accountSyncFingerprint, success->accountSyncFingerprint);
  EXPECT_TRUE(harness.client->hasTransport());

  const auto linesBefore = fake.receivedLines().size();
  struct Call {
    const char* name;
    const char* key;
    bool force;
  };
  // Neither forcing nor another key gets past the back-off; it holds for the client as a whole.
  const Call during[] = {{"same key", "A", false}, {"forced", "A", true}, {"another key", "B", true}};
  harness.executor.advance(60);
  for (const auto& call : during) {
    SCOPED_TRACE(call.name);
    auto result = read(call.key, call.force);
    EXPECT_EQ(result->failureCode, "codex_rate_limited");
    // The time to retry stays where the limit set it. Calls made in between do not push it further
    // out, though each has its own observation time.
    EXPECT_EQ(result->retryAfter, limitedAt.addingTimeInterval(120));
    EXPECT_EQ(result->observedAt, harness.executor.now());
    // State, plan and fingerprint come from the last success, which was read for A, even when B
    // asks.
    EXPECT_EQ(result->authState, ProviderAuthState::connectedSubscription("plus"));
    EXPECT_EQ(result->planLabel, "plus");
    EXPECT_EQ(result->accountFingerprint, success->accountFingerprint);
    EXPECT_EQ(result->accountSyncFingerprint, std::nullopt);
    EXPECT_EQ(result->requestAccountKey, call.key);
    EXPECT_TRUE(result->observations.empty());
  }
  EXPECT_EQ(fake.receivedLines().size(), linesBefore);  // nothing was sent

  // 60 and 60 seconds make exactly 120, so at the very moment of the retry time calls go out
  // again.
  harness.executor.advance(60);  // the back-off has passed
  auto after = read("A", true);
  EXPECT_TRUE(after->succeeded());
}

TEST_F(CodexAppServerClientTest, BackOffWithoutEarlierSuccessIsUnknown) {
  // This code counts as a rate limit too. The message names no time, so the back-off is 60
  // seconds, and with no earlier success there is no state or plan to repeat.
  script({{"account/read", calls({json::array({{{"error", {{"code", -32029}, {"message", "slow down"}}}}})})}});
  auto limited = read();
  EXPECT_EQ(limited->failureCode, "codex_rate_limited");
  EXPECT_EQ(limited->authState, ProviderAuthState::unknown());
  EXPECT_EQ(limited->planLabel, std::nullopt);
  EXPECT_EQ(limited->retryAfter, harness.executor.now().addingTimeInterval(60));
}

TEST_F(CodexAppServerClientTest, CallersOfOneKeyShareOneRead) {
  // The delay keeps the first read under way while the second caller arrives.
  script({{"account/read", json::array({json::array({{{"delayMs", 100}}, {{"result", kChatGPTAccount}}})})},
          {"account/rateLimits/read", answer(limits(42))}});
  auto first = harness.started(fetch("A"));
  auto second = harness.started(fetch("A"));
  ASSERT_TRUE(harness.runUntil([&] { return first->has_value() && second->has_value(); }));
  EXPECT_TRUE((*first)->succeeded());
  EXPECT_EQ(**first, **second);
  auto sent = methods();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "account/read"), 1);
}

TEST_F(CodexAppServerClientTest, CallersOfAnotherKeyWaitAndThenReadThemselves) {
  script({{"account/read", json::array({json::array({{{"delayMs", 100}}, {{"result", kChatGPTAccount}}})})},
          {"account/rateLimits/read", answer(limits(42))}});
  // A's read is still running when both B callers arrive, and its result is of no use to them
  // because of its key.
  auto a = harness.started(fetch("A"));
  auto b1 = harness.started(fetch("B"));
  auto b2 = harness.started(fetch("B"));
  ASSERT_TRUE(harness.runUntil([&] { return a->has_value() && b1->has_value() && b2->has_value(); }));
  EXPECT_EQ((*a)->requestAccountKey, "A");
  EXPECT_EQ((*b1)->requestAccountKey, "B");
  EXPECT_EQ((*b2)->requestAccountKey, "B");
  EXPECT_TRUE((*b1)->succeeded() && (*b2)->succeeded());
  // The two B callers do not join each other: three reads in all.
  auto sent = methods();
  // Three also shows that the second B caller does not take the success of the first from the
  // cache.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "account/read"), 3);
}

TEST_F(CodexAppServerClientTest, CancellingTheStarterCancelsTheSharedRead) {
  // The limits are never answered, so the read stays open until it is cancelled.
  script({{"account/read", answer(kChatGPTAccount)}, {"account/rateLimits/read", json::array({json::array()})}});
  std::stop_source cancel;
  // Only the starter has a stop token. The joiner has none of its own and still shares the fate of
  // the read.
  auto starter = harness.started(fetch("A", false, cancel.get_token()));
  auto joiner = harness.started(fetch("A"));
  // Waits until the limits request has its id (3), so the cancel meets a read that is waiting for
  // an answer.
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->nextRequestId() == 4; }));
  cancel.request_stop();
  ASSERT_TRUE(harness.runUntil([&] { return starter->has_value() && joiner->has_value(); }));
  EXPECT_EQ((*starter)->failureCode, "codex_cancelled");
  EXPECT_EQ((*joiner)->failureCode, "codex_cancelled");
  EXPECT_TRUE(harness.client->isInitialized());  // the session stays up
  // The cancelled request has been taken off the waiting list, although the child never answered
  // it.
  EXPECT_EQ(harness.client->pendingRequestCount(), 0u);
}

TEST_F(CodexAppServerClientTest, SessionIsKeptForOnePathAndRestartedForAnother) {
  testing::TempDir otherDir;  // a second copy of the stand-in, at another path
  const auto other = otherDir / "codex";
  std::filesystem::copy_file(fake.path(), other);
  script({});
  ASSERT_TRUE(harness.await(harness.client->ensureSession(fake.path(), {}))->ok());
  // The child may record the second line only after the client has finished its handshake, so the
  // log is given time to catch up.
  ASSERT_TRUE(testing::waitFor([&] { return fake.receivedLines().size() == 2; }));  // the handshake
  const auto nextId = harness.client->nextRequestId();
  ASSERT_TRUE(harness.await(harness.client->ensureSession(fake.path(), {}))->ok());
  // A second handshake would have used up an id.
  EXPECT_EQ(harness.client->nextRequestId(), nextId);  // nothing sent
  EXPECT_EQ(fake.startedPids().size(), 1u);

  ASSERT_TRUE(harness.await(harness.client->ensureSession(other.string(), {}))->ok());
  // The copy's start shows up in the same log, so the count covers both paths.
  EXPECT_EQ(fake.startedPids().size(), 2u);
  // The old child may take a moment to end, so the test waits until only the new one is left.
  EXPECT_TRUE(testing::waitFor([] { return testing::childProcesses().size() == 1; }));
  EXPECT_TRUE(harness.client->isInitialized());
}

}  // namespace
}  // namespace codex_app_server_client_test
}  // namespace brelt
