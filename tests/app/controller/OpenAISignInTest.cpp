/*
 * Takes the OpenAI sign-in from its start through the browser and the completion notice to cancel
 * and sign-out, against a fake Codex server that records requests and answers through a
 * replaceable respond function. The checks follow what has to change together: the pending login
 * id, the active provider, the banner and the opened addresses. An answer of nullopt leaves a
 * request open, so a test can put a cancel or a second start in between and deliver the reply by
 * hand. The table tests build a new harness for each row, while the others use the one in the
 * fixture.
 */
#include <gtest/gtest.h>

#include "ActionsHarness.h"

namespace brelt::testing {
namespace open_ai_sign_in_test {
namespace {

using nlohmann::json;

class OpenAISignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The banners are compared as English text, so the language is fixed before anything is shown.
    h.useEnglish();
    // The script only has to exist and be executable. The answers the tests rely on come from the
    // fake server, not from this process.
    codexPath = h.writeTool("codex", "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(h.store().status().setExecutablePath(codexPath.string(), AIProvider::openai));
  }

  /// The cancel requests sent so far, in order.
  std::vector<json> cancelRequests() const {
    std::vector<json> out;
    for (const auto& request : h.codex.requests) {
      // value() gives an empty string for a message without a method, where indexing a const
      // object by a missing key would not be allowed.
      if (request.value("method", "") == "account/login/cancel") out.push_back(request);
    }
    return out;
  }

  /// Answers the sign-in start with this address and login id.
  void answerStart(std::optional<json> answer) {
    // The answer is captured by value because respond is called long after this function has
    // returned. With nullopt the start gets no reply until a test sends one itself.
    h.codex.respond = [answer](const std::string& method, const json&) -> std::optional<json> {
      if (method == "account/login/start") return answer;
      // The account read that follows a cancel or a failed start: nobody is signed in yet.
      if (method == "account/read") return json{{"account", nullptr}, {"requiresOpenaiAuth", true}};
      // Every other request gets an empty object, so no unrelated call is left open and holds up a
      // task.
      return json::object();
    };
  }

  [[nodiscard]] bool diagnosticsContain(const std::string& code) const {
    for (const auto& entry : h.store().state().diagnosticLogs) {
      if (entry.code == code) return true;
    }
    return false;
  }

  ActionsHarness h;
  Path codexPath;
};

TEST_F(OpenAISignInTest, StartOpensOnlyAllowedAddresses) {
  struct Case {
    const char* name;
    std::optional<json> answer;
    // True leaves the executable path unset, so the sign-in ends before any request and the row
    // needs no answer.
    bool removeCodex;
    bool opened;
    std::optional<std::string> banner;
    std::optional<ProviderAuthState::Case> authState;  // absent: left to the Codex read
    bool untrustedLogged;
  };
  const std::string waiting = "Sign in to your OpenAI subscription account in the browser...";
  const std::string refused = "Blocked the browser: the OpenAI OAuth URL is not allowed.";
  // The three refused rows each change one part of an address: the host, a user name in front of
  // it, or the port behind it. The right host alone is therefore not enough. The server error row
  // ends without a browser too, but must not be logged as an untrusted address.
  const std::vector<Case> cases = {
      {"allowed address",
       json{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/oauth?x=1"}, {"loginId", "L1"}}, false, true,
       waiting, ProviderAuthState::Case::oauthInProgress, false},
      {"other host", json{{"type", "chatgpt"}, {"authUrl", "https://evil.example/oauth"}, {"loginId", "L1"}}, false,
       false, refused, std::nullopt, true},
      {"user name", json{{"type", "chatgpt"}, {"authUrl", "https://me@auth.openai.com/oauth"}, {"loginId", "L1"}},
       false, false, refused, std::nullopt, true},
      {"port 8443", json{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com:8443/oauth"}, {"loginId", "L1"}},
       false, false, refused, std::nullopt, true},
      {"server error", json{{"error", {{"code", -32000}, {"message", "nope"}}}}, false, false,
       "Could not start the OpenAI OAuth sign-in.", std::nullopt, false},
      {"no codex", std::nullopt, true, false, "Codex CLI was not found.", ProviderAuthState::Case::cliNotInstalled,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The harness of the fixture cannot serve here: SetUp has already stored a Codex path in it,
    // which the "no codex" row must not have.
    ActionsHarness fresh;
    fresh.useEnglish();
    if (!c.removeCodex) {
      ASSERT_TRUE(fresh.store().status().setExecutablePath(fresh.writeTool("codex", "#!/bin/sh\n").string(),
                                                           AIProvider::openai));
    }
    fresh.codex.respond = [answer = c.answer](const std::string& method, const json&) -> std::optional<json> {
      if (method == "account/login/start") return answer;
      return json::object();
    };
    ASSERT_TRUE(fresh.run(fresh.app->startOpenAIOAuth()));

    EXPECT_EQ(fresh.banner(), c.banner);
    EXPECT_EQ(fresh.desktop.openedURLs.size(), c.opened ? 1U : 0U);
    // A refused address leaves neither a login id nor an active provider behind, although the
    // server did send "L1".
    EXPECT_EQ(fresh.app->pendingOpenAILoginId.get(), c.opened ? std::optional<std::string>("L1") : std::nullopt);
    EXPECT_EQ(fresh.app->activeOAuthProvider.get(),
              c.opened ? std::optional<AIProvider>(AIProvider::openai) : std::nullopt);
    if (c.authState) {
      EXPECT_EQ(fresh.store().status().authStates().at(AIProvider::openai).kind(), *c.authState);
    }
    bool logged = false;
    for (const auto& entry : fresh.store().state().diagnosticLogs) {
      logged = logged || entry.code == "codex_untrusted_oauth_url";
      // The refused address itself is never kept.
      EXPECT_EQ(entry.code.find("evil"), std::string::npos);
    }
    EXPECT_EQ(logged, c.untrustedLogged);
  }
}

TEST_F(OpenAISignInTest, CompletionNoticesEndOnlyTheirOwnSignIn) {
  struct Case {
    const char* name;
    bool started;  // a sign-in with the login id "L1" waits for the browser
    // The values are, in order, the login id, whether the sign-in succeeded, and the error text.
    CodexLoginCompletedNotification notice;
    std::optional<std::string> banner;  // absent: nothing changed
  };
  const std::string waiting = "Sign in to your OpenAI subscription account in the browser...";
  // A notice with another id, "L0" while "L1" waits, is ignored, but one without any id counts for
  // the sign-in under way. A failure ends the sign-in just as a success does; only the banner
  // differs.
  const std::vector<Case> cases = {
      {"no sign-in under way", false, {"L1", true, std::nullopt}, std::nullopt},
      {"older login id", true, {"L0", true, std::nullopt}, waiting},
      {"matching success",
       true,
       {"L1", true, std::nullopt},
       "Your OpenAI account is connected with OAuth. Reading its limits..."},
      {"no login id",
       true,
       {std::nullopt, true, std::nullopt},
       "Your OpenAI account is connected with OAuth. Reading its limits..."},
      {"failure with error", true, {"L1", false, "access denied"}, "OpenAI sign-in failed: access denied"},
      {"failure without error", true, {"L1", false, std::nullopt}, "The OpenAI sign-in did not finish."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness fresh;
    fresh.useEnglish();
    ASSERT_TRUE(
        fresh.store().status().setExecutablePath(fresh.writeTool("codex", "#!/bin/sh\n").string(), AIProvider::openai));
    fresh.codex.respond = [](const std::string& method, const json&) -> std::optional<json> {
      if (method == "account/login/start") {
        return json{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/x"}, {"loginId", "L1"}};
      }
      return json::object();
    };
    if (c.started) {
      ASSERT_TRUE(fresh.run(fresh.app->startOpenAIOAuth()));
    }

    fresh.app->handleOpenAILoginCompleted(c.notice);
    // The wait stops as soon as the text appears. A success goes on to read the limits, and
    // running until idle could let that work replace the banner before it is checked.
    if (c.started && c.banner != waiting) {
      ASSERT_TRUE(fresh.executor.runUntil([&] { return fresh.banner() == c.banner; }));
    } else {
      // An ignored notice has no text to wait for, so everything runs to the end and a late effect
      // would still be seen.
      fresh.executor.runUntilIdle();
    }

    const bool ignored = !c.started || c.banner == waiting;
    EXPECT_EQ(fresh.banner(), c.started ? c.banner : std::nullopt);
    // With "L0" the row is ignored and "L1" stays pending; with a matching notice, or without a
    // sign-in, nothing may be pending.
    EXPECT_EQ(fresh.app->pendingOpenAILoginId.get(),
              ignored && c.started ? std::optional<std::string>("L1") : std::nullopt);
    EXPECT_EQ(fresh.app->activeOAuthProvider.get().has_value(), ignored && c.started);
  }
}

TEST_F(OpenAISignInTest, CancelSendsTheCancelRequestOnlyWithALoginId) {
  answerStart(json{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/x"}, {"loginId", "L7"}});
  ASSERT_TRUE(h.run(h.app->startOpenAIOAuth()));
  ASSERT_TRUE(h.run(h.app->cancelOpenAIOAuth()));
  EXPECT_EQ(h.banner(), "Canceled the OpenAI OAuth sign-in.");
  EXPECT_FALSE(h.app->pendingOpenAILoginId.get());
  EXPECT_FALSE(h.app->activeOAuthProvider.get());
  // The cancel goes out with the login id; the account is read again after it.
  const auto cancels = cancelRequests();
  // Ends the test if no cancel was sent, since the next line reads the first one.
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["params"]["loginId"], "L7");

  // A second cancel has no id left: no request, the same text.
  ASSERT_TRUE(h.run(h.app->cancelOpenAIOAuth()));
  EXPECT_EQ(cancelRequests().size(), 1u);
  EXPECT_EQ(h.banner(), "Canceled the OpenAI OAuth sign-in.");
}

TEST_F(OpenAISignInTest, CancelBeforeTheServerAnsweredOpensNoBrowser) {
  answerStart(std::nullopt);  // the start stays unanswered until delivered below
  // start() sets the task going without waiting for its end, unlike run(), which could not finish
  // while the server stays silent.
  auto start = h.start(h.app->startOpenAIOAuth());
  // The cancel has to come after the request has gone out; otherwise the test would cover a
  // sign-in that never reached the server.
  ASSERT_TRUE(
      h.executor.runUntil([&] { return !h.codex.methods.empty() && h.codex.methods.back() == "account/login/start"; }));
  // Kept as a copy because the requests list can grow later, and the id is needed for the late
  // reply.
  const json startRequest = h.codex.requests.back();

  ASSERT_TRUE(h.run(h.app->cancelOpenAIOAuth()));
  EXPECT_EQ(h.banner(), "Canceled the OpenAI OAuth sign-in.");
  // Without an answer there is no login id yet, so the cancel has nothing to name and sends no
  // request.
  EXPECT_EQ(std::count(h.codex.methods.begin(), h.codex.methods.end(), "account/login/cancel"), 0);

  h.codex.reply(startRequest["id"],
                json{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/x"}, {"loginId", "L9"}});
  ASSERT_TRUE(h.executor.runUntil([&] { return start->isDone(); }));
  EXPECT_TRUE(h.desktop.openedURLs.empty());
  EXPECT_FALSE(h.app->pendingOpenAILoginId.get());
  const auto cancels = cancelRequests();
  // The late reply brings the id, and only now can the cancelled sign-in be ended at the server as
  // well, with "L9".
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["params"]["loginId"], "L9");
}

TEST_F(OpenAISignInTest, StartCancelStartKeepsTheLastSignInAndOpensOneBrowser) {
  // Both starts wait for the server; then the answers come, in either order.
  for (const bool newerFirst : {false, true}) {
    SCOPED_TRACE(newerFirst ? "newer answer first" : "older answer first");
    // Both rounds share one harness, so the records of the first have to go before starts and
    // cancels are counted from one again.
    h.desktop.openedURLs.clear();
    h.codex.requests.clear();
    h.codex.methods.clear();
    answerStart(std::nullopt);
    // The n-th sign-in start the server received.
    auto startRequest = [&](std::size_t n) {
      std::vector<json> starts;
      // A lambda that returns a value cannot use ASSERT, so a timeout is only noted here.
      EXPECT_TRUE(h.executor.runUntil([&] {
        // The condition is tested many times; without this, each pass would count the same
        // requests again.
        starts.clear();
        for (const auto& request : h.codex.requests) {
          if (request.value("method", "") == "account/login/start") starts.push_back(request);
        }
        return starts.size() >= n;
      }));
      // With too few starts this gives a null value instead of reading past the end of the list.
      return starts.size() >= n ? starts[n - 1] : json();
    };
    auto first = h.start(h.app->startOpenAIOAuth());
    // Waiting here before the cancel makes sure that request 1 belongs to the first start and
    // request 2 to the second.
    const json older = startRequest(1);
    ASSERT_TRUE(h.run(h.app->cancelOpenAIOAuth()));
    auto second = h.start(h.app->startOpenAIOAuth());
    const json newer = startRequest(2);

    const json olderAnswer{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/older"}, {"loginId", "L-old"}};
    const json newerAnswer{{"type", "chatgpt"}, {"authUrl", "https://auth.openai.com/newer"}, {"loginId", "L-new"}};
    if (newerFirst) {
      h.codex.reply(newer["id"], newerAnswer);
      // The second start is finished before the older answer arrives, so that answer meets a
      // complete sign-in whose id and browser page it must not replace.
      ASSERT_TRUE(h.executor.runUntil([&] { return second->isDone(); }));
      h.codex.reply(older["id"], olderAnswer);
    } else {
      // Both replies are handed over without running the executor in between, the older one first.
      h.codex.reply(older["id"], olderAnswer);
      h.codex.reply(newer["id"], newerAnswer);
    }
    ASSERT_TRUE(h.executor.runUntil([&] { return first->isDone() && second->isDone(); }));
    EXPECT_EQ(h.desktop.openedURLs, std::vector<std::string>{"https://auth.openai.com/newer"});
    EXPECT_EQ(h.app->pendingOpenAILoginId.get(), "L-new");
    EXPECT_EQ(h.app->activeOAuthProvider.get(), AIProvider::openai);
    // The older sign-in is abandoned at the server too.
    const auto cancels = cancelRequests();
    // The cancel made before the answers had no id to send, so this single request comes from the
    // older answer arriving late. The newer sign-in must not be cancelled.
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0]["params"]["loginId"], "L-old");
    // Ends the sign-in still waiting, so the next round begins with nothing pending. It comes
    // after the count above because it sends a cancel of its own.
    ASSERT_TRUE(h.run(h.app->cancelOpenAIOAuth()));
  }
}

TEST_F(OpenAISignInTest, SignOutReportsItsOutcome) {
  // No answer is set up for this call, so the fake server's default reply has to count as a
  // successful sign-out.
  ASSERT_TRUE(h.run(h.app->logoutOpenAI()));
  EXPECT_EQ(h.banner(), "Signed out of Codex.");
  EXPECT_EQ(h.store().status().authStates().at(AIProvider::openai), ProviderAuthState::loggedOut());

  h.codex.respond = [](const std::string& method, const json&) -> std::optional<json> {
    if (method == "account/logout") return json{{"error", {{"code", -32000}, {"message", "no"}}}};
    return json::object();
  };
  // The language changes on a running controller, so the failure text has to be picked when it is
  // shown, not when the controller is built.
  h.useKorean();
  // run() tells that the task came to its end, not that the sign-out worked; the refusal shows
  // only in the banner.
  ASSERT_TRUE(h.run(h.app->logoutOpenAI()));
  EXPECT_EQ(h.banner(), "Codex 로그아웃 실패");
}

}  // namespace
}  // namespace open_ai_sign_in_test
}  // namespace brelt::testing
