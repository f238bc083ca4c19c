/*
 * Checks the connection section of each provider page: three numbered steps, their detail texts,
 * symbols and buttons, and what the buttons do. A test fills a ProviderPageInput, wraps it in a
 * ProviderPageModel and passes that to the section function of one provider. The expected steps
 * show that each is judged by its own evidence, so a later step can be done while an earlier one
 * is not. The last two tests feed actions and chosen paths to recorded callbacks and compare the
 * list of calls.
 */
#include <gtest/gtest.h>

#include "ProviderPageTestSupport.h"
#include "app/windows/ProviderPageConnection.h"

namespace brelt {
namespace provider_page_connection_test {
namespace {

using namespace brelt::testing;
using A = ConnectionAction;
using Style = ConnectionButton::Style;

// The language must be set here because an input left as it is gives Korean texts, as the symbol
// test below relies on.
ProviderPageInput english() {
  ProviderPageInput in;
  in.language = ResolvedAppLanguage::en;
  return in;
}

/// Each button as "title" with "*" for prominent, "!" for destructive and "-" for disabled.
std::vector<std::string> buttons(const ConnectionStep& step) {
  // A prominent but disabled button reads "Title*-", a plain destructive one "Title!". One string
  // thus checks title, style and state, and the vector also checks the order and number of
  // buttons.
  std::vector<std::string> out;
  for (const ConnectionButton& b : step.buttons) {
    // The marks are added in a fixed order, which the expected strings must follow: prominent,
    // destructive, disabled.
    out.push_back(b.title + (b.style == Style::prominent ? "*" : "") + (b.isDestructive ? "!" : "") +
                  (b.isEnabled ? "" : "-"));
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(OpenAIConnectionTest, StepsFollowTheCLISignInAndReadings) {
  struct Case {
    const char* name;
    bool cli;
    std::optional<AIProvider> oauth;
    ProviderAuthState auth;
    std::vector<UsageObservation> readings;
    std::array<bool, 3> done;
    std::string signInDetail;
    Strings signInButtons;
    std::string limitsDetail;
    bool caption;
  };
  // An API key or another provider's sign-in leaves the second step open. A sign-in under way
  // changes text and buttons but doesn't undo a connected state. The third step needs a reading
  // from the codexAppServer source: a manualCheck reading doesn't finish it, while one without a
  // value does.
  const Case cases[] = {
      {"nothing found",
       false,
       std::nullopt,
       ProviderAuthState::unknown(),
       {},
       {false, false, false},
       "Starts the OpenAI OAuth sign-in in the browser.",
       {"Sign In to OpenAI in Browser*-"},
       "Reads the limits right after you sign in.",
       false},
      {"api key counts as not connected",
       true,
       std::nullopt,
       ProviderAuthState::nonSubscription("apikey"),
       {reading(ObservationSource::manualCheck)},
       {true, false, false},
       "Starts the OpenAI OAuth sign-in in the browser.",
       {"Sign In to OpenAI in Browser*"},
       "Reads the limits right after you sign in.",
       false},
      {"connected",
       true,
       std::nullopt,
       ProviderAuthState::connectedSubscription("Plus"),
       {reading(ObservationSource::codexAppServer)},
       {true, true, true},
       "A ChatGPT subscription session is connected.",
       {"Sign In with Another Account", "Sign Out"},
       "Limits received from the live app server.",
       false},
      {"sign-in under way while connected",
       true,
       AIProvider::openai,
       ProviderAuthState::connectedSubscription(),
       {},
       {true, true, false},
       "Waiting for the sign-in to finish in the browser.",
       {"Cancel"},
       "Reads the limits right after you sign in.",
       false},
      {"another provider's sign-in",
       true,
       AIProvider::anthropic,
       ProviderAuthState::oauthInProgress(),
       {},
       {true, false, false},
       "Starts the OpenAI OAuth sign-in in the browser.",
       {"Sign In to OpenAI in Browser*"},
       "Reads the limits right after you sign in.",
       false},
      {"status-only five-hour reading",
       true,
       std::nullopt,
       ProviderAuthState::loggedOut(),
       {reading(ObservationSource::codexAppServer, "five_hour", std::nullopt)},
       {true, false, true},
       "Starts the OpenAI OAuth sign-in in the browser.",
       {"Sign In to OpenAI in Browser*"},
       "Limits received from the live app server.",
       true},
      {"other windows without values",
       true,
       std::nullopt,
       ProviderAuthState::loggedOut(),
       {reading(ObservationSource::codexAppServer, "seven_day", std::nullopt),
        reading(ObservationSource::manualCheck, "five_hour", std::nullopt)},
       {true, false, true},
       "Starts the OpenAI OAuth sign-in in the browser.",
       {"Sign In to OpenAI in Browser*"},
       "Limits received from the live app server.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderPageInput in = english();
    // The path is set only when the case has a CLI; leaving it unset is how the input says that
    // nothing was found.
    if (c.cli) in.detectedCodexPath = "/usr/local/bin/codex";
    in.activeOAuthProvider = c.oauth;
    in.authStates[AIProvider::openai] = c.auth;
    in.observationsByProvider[AIProvider::openai] = c.readings;
    const ConnectionSection s = openAIConnectionSection(ProviderPageModel(AIProvider::openai, in));
    // The loop below indexes three steps, so a shorter list must end the test here.
    ASSERT_EQ(s.steps.size(), 3u);
    // The addition binds tighter than the stream operator, so a failure prints step 1 to 3 and not
    // the index.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.steps[i].isDone, c.done[i]) << "step " << i + 1;
    EXPECT_EQ(s.steps[0].detail, c.cli ? "/usr/local/bin/codex" : "The codex executable was not found.");
    EXPECT_EQ(buttons(s.steps[0]), Strings{"Choose Executable"});
    EXPECT_EQ(s.steps[1].detail, c.signInDetail);
    EXPECT_EQ(buttons(s.steps[1]), c.signInButtons);
    EXPECT_EQ(s.steps[2].detail, c.limitsDetail);
    // Without the CLI the button stays visible but disabled, as the dash shows; it isn't removed.
    EXPECT_EQ(buttons(s.steps[2]), Strings{c.cli ? "Read Limits Now" : "Read Limits Now-"});
    // The caption needs all three at once: a codexAppServer source, the five-hour window and no
    // value. The last case has each of these, but spread over two readings, and so gets none.
    EXPECT_EQ(s.caption.has_value(), c.caption);
  }
}

TEST(OpenAIConnectionTest, StepSymbolsAndKoreanTexts) {
  ProviderPageInput in;
  in.authStates[AIProvider::openai] = ProviderAuthState::connectedSubscription();
  // A sign-in under way on top of a connected state, without a CLI path. The first step is open
  // while the second is done, which lets one section show both kinds of symbol.
  in.activeOAuthProvider = AIProvider::openai;
  const ConnectionSection s = openAIConnectionSection(ProviderPageModel(AIProvider::openai, in));
  // An open step shows its own number in orange, a finished one a green check mark whatever its
  // number, so the third step goes back to a number.
  EXPECT_EQ(s.steps[0].symbol(), "1.circle.fill");
  EXPECT_EQ(s.steps[0].symbolTint(), PageTint::orange);
  EXPECT_EQ(s.steps[1].symbol(), "checkmark.circle.fill");
  EXPECT_EQ(s.steps[1].symbolTint(), PageTint::green);
  EXPECT_EQ(s.steps[2].symbol(), "3.circle.fill");
  EXPECT_EQ(s.steps[0].title, "Codex CLI 준비");
  EXPECT_EQ(s.steps[0].detail, "codex 실행 파일을 찾지 못했습니다.");
  EXPECT_EQ(buttons(s.steps[1]), Strings{"취소"});
}

TEST(ClaudeConnectionTest, StepsFollowTheCLISignInReadingsAndStatusLine) {
  struct Case {
    const char* name;
    bool cli;
    std::optional<AIProvider> oauth;
    ProviderAuthState auth;
    bool readings;
    bool statusLine;
    std::array<bool, 3> done;
    Strings signInButtons;
    Strings limitButtons;
  };
  // Readings finish the third step even when the sign-in is by API key, so the second and third
  // steps can differ. Only the terminal and sign-in buttons depend on the CLI; the status line can
  // be connected without it. Disconnecting is marked destructive, connecting is not.
  const Case cases[] = {
      {"nothing",
       false,
       std::nullopt,
       ProviderAuthState::cliNotInstalled(),
       false,
       false,
       {false, false, false},
       {"Sign In to Claude in Browser*-"},
       {"Run in a Terminal-", "Connect Status Line"}},
      {"api key sign-in is not connected",
       true,
       std::nullopt,
       ProviderAuthState::nonSubscription("api_key"),
       true,
       false,
       {true, false, true},
       {"Sign In to Claude in Browser*"},
       {"Run in a Terminal", "Connect Status Line"}},
      {"connected with status line",
       true,
       std::nullopt,
       ProviderAuthState::connectedSubscription("max"),
       true,
       true,
       {true, true, true},
       {"Sign In with Another Account", "Sign Out"},
       {"Run in a Terminal", "Disconnect Status Line!"}},
      {"sign-in under way",
       true,
       AIProvider::anthropic,
       ProviderAuthState::connectedSubscription(),
       false,
       false,
       {true, true, false},
       {"Cancel"},
       {"Run in a Terminal", "Connect Status Line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderPageInput in = english();
    if (c.cli) in.detectedClaudePath = "/home/me/.local/bin/claude";
    in.activeOAuthProvider = c.oauth;
    in.authStates[AIProvider::anthropic] = c.auth;
    // One reading of this source is enough to finish the third step. Without it the map has no
    // entry for the provider at all, which the model must accept.
    if (c.readings) in.observationsByProvider[AIProvider::anthropic] = {reading(ObservationSource::claudeUsageCommand)};
    in.isClaudeStatusLineConnected = c.statusLine;
    const ConnectionSection s = claudeConnectionSection(ProviderPageModel(AIProvider::anthropic, in));
    ASSERT_EQ(s.steps.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.steps[i].isDone, c.done[i]) << "step " << i + 1;
    EXPECT_EQ(s.steps[0].detail, c.cli ? "/home/me/.local/bin/claude" : "The claude executable was not found.");
    EXPECT_EQ(buttons(s.steps[1]), c.signInButtons);
    EXPECT_EQ(buttons(s.steps[2]), c.limitButtons);
    EXPECT_FALSE(s.caption.has_value());
  }
}

TEST(AntigravityConnectionTest, InstallStepFollowsDownloadAndInstall) {
  struct Case {
    const char* name;
    bool installed, fetching, installing;
    bool done;
    std::string detail;
    bool progress;
    Strings buttons;
    // Defaults to false so that only the row about the desktop app has to name it.
    bool app = false;
  };
  // While a download or install runs, progress replaces the buttons and the detail tells of the
  // work, even if a path is known. Whether the step is done still follows the path alone: the
  // download row is done, the install row is not. The desktop app without the CLI changes only the
  // wording.
  const Case cases[] = {
      {"missing beside the app",
       false,
       false,
       false,
       false,
       "The agy CLI is not installed on this computer (only the Antigravity app is).",
       false,
       {"Install Official CLI (~/.local/bin/agy)*", "Choose..."},
       true},
      {"missing, and no app either",
       false,
       false,
       false,
       false,
       "The agy CLI is not installed on this computer.",
       false,
       {"Install Official CLI (~/.local/bin/agy)*", "Choose..."}},
      {"downloading while a path is known",
       true,
       true,
       false,
       true,
       "Downloading and checking the official install script...",
       true,
       {}},
      {"installing", false, false, true, false, "Running the checked official install script...", true, {}},
      {"installed", true, false, false, true, "/home/me/.local/bin/agy", false, {"Choose..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderPageInput in = english();
    if (c.installed) in.detectedAgyPath = "/home/me/.local/bin/agy";
    in.isFetchingAgyInstaller = c.fetching;
    in.isInstallingAgyCLI = c.installing;
    if (c.app) in.antigravityAppURL = "/usr/share/antigravity";
    // Copies the step, because the section is a temporary that ends with this line; a reference to
    // its first step would dangle.
    const ConnectionStep step = antigravityConnectionSection(ProviderPageModel(AIProvider::google, in)).steps[0];
    EXPECT_EQ(step.isDone, c.done);
    EXPECT_EQ(step.detail, c.detail);
    EXPECT_EQ(step.showsProgress, c.progress);
    EXPECT_EQ(buttons(step), c.buttons);
  }
}

TEST(AntigravityConnectionTest, StatusLineAndSignInSteps) {
  struct Case {
    const char* name;
    bool installed, apiKey, connected, severalProfiles, readings, app;
    bool statusLineDone;
    std::string statusLineDetail;
    Strings statusLineButtons;
    bool signInDone;
    std::string signInDetailStart;
    Strings signInButtons;
  };
  // API key mode overrides a connected status line: the step is open and offers only the switch to
  // OAuth. Without the CLI the sign-in button is disabled. Readings turn it into "Sign In Again",
  // and several profiles change the start of the detail text. The connected row also has the
  // desktop app, which adds the button to open it.
  const Case cases[] = {
      {"api key mode wins over a connected status line",
       false,
       true,
       true,
       false,
       false,
       false,
       false,
       "Gemini API key mode is on. Switch to your personal subscription's OAuth.",
       {"Switch to Google OAuth*"},
       false,
       "Sign in once",
       {"Sign In with Google OAuth*-"}},
      {"connected",
       true,
       false,
       true,
       false,
       false,
       true,
       true,
       "Connected · the CLI in use also sends limits per model.",
       {"Disconnect Status Line!"},
       false,
       "Sign in once",
       {"Sign In with Google OAuth*", "Open Antigravity"}},
      {"several profiles and readings",
       true,
       false,
       false,
       true,
       true,
       false,
       false,
       "Connect it to also get limits per model from the CLI in use.",
       {"Connect Status Line"},
       true,
       "With several Google profiles",
       {"Sign In Again"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderPageInput in = english();
    if (c.installed) in.detectedAgyPath = "/opt/agy";
    if (c.apiKey) in.authStates[AIProvider::google] = ProviderAuthState::nonSubscription("gemini-api-key");
    in.isAntigravityStatusLineConnected = c.connected;
    // Indexing the map creates the entry, and only the number of accounts matters here, so they
    // stay default built. Two stand for several profiles.
    in.accountsByProvider[AIProvider::google].resize(c.severalProfiles ? 2 : 1);
    // Present in all the cases to show that a manualCheck reading does not finish the sign-in
    // step; only the reading added below from antigravityUsageCommand does.
    in.observationsByProvider[AIProvider::google] = {reading(ObservationSource::manualCheck)};
    if (c.readings)
      in.observationsByProvider[AIProvider::google].push_back(reading(ObservationSource::antigravityUsageCommand));
    if (c.app) in.antigravityAppURL = "/usr/share/antigravity";
    const ConnectionSection s = antigravityConnectionSection(ProviderPageModel(AIProvider::google, in));
    ASSERT_EQ(s.steps.size(), 3u);
    EXPECT_EQ(s.steps[1].isDone, c.statusLineDone);
    EXPECT_EQ(s.steps[1].detail, c.statusLineDetail);
    EXPECT_EQ(buttons(s.steps[1]), c.statusLineButtons);
    EXPECT_EQ(s.steps[2].isDone, c.signInDone);
    // Only the start is compared, since that is where the wording for one and for several profiles
    // differs. The full text is printed on failure.
    EXPECT_TRUE(s.steps[2].detail.starts_with(c.signInDetailStart)) << s.steps[2].detail;
    EXPECT_EQ(buttons(s.steps[2]), c.signInButtons);
    EXPECT_TRUE(s.caption.has_value());
  }
  // Another sign-in method than the API key is not API-key mode.
  ProviderPageInput other = english();
  other.detectedAgyPath = "/opt/agy";
  // Same kind of state as API key mode but with another method name, so a check on the kind alone
  // would wrongly offer the switch to OAuth.
  other.authStates[AIProvider::google] = ProviderAuthState::nonSubscription("vertex");
  EXPECT_EQ(buttons(antigravityConnectionSection(ProviderPageModel(AIProvider::google, other)).steps[1]),
            Strings{"Connect Status Line"});
}

TEST(ConnectionActionTest, EachButtonCallsItsControllerOperation) {
  struct Case {
    ConnectionAction action;
    std::string call;
  };
  // Several actions share one operation and differ only in its argument: connecting a status line
  // goes to the same preview call with claude or antigravity. The names of action and operation
  // need not match, as with readCodexLimits and refreshCodex, so the table spells out each pair.
  const Case cases[] = {
      {A::startOpenAIOAuth, "startOpenAIOAuth"},
      {A::cancelOpenAIOAuth, "cancelOpenAIOAuth"},
      {A::logoutOpenAI, "logoutOpenAI"},
      {A::readCodexLimits, "refreshCodex"},
      {A::startClaudeOAuth, "startClaudeOAuth"},
      {A::cancelClaudeOAuth, "cancelClaudeOAuth"},
      {A::logoutClaude, "logoutClaude"},
      {A::launchClaudeInTerminal, "launchClaudeInTerminal"},
      {A::connectClaudeStatusLine, "prepareStatusLineConnectPreview(claude)"},
      {A::disconnectClaudeStatusLine, "disconnectStatusLine(claude)"},
      {A::installAgyCLI, "prepareAgyCLIInstallPreview"},
      {A::revertGoogleApiKeyMode, "revertGoogleApiKeyMode"},
      {A::connectAntigravityStatusLine, "prepareStatusLineConnectPreview(antigravity)"},
      {A::disconnectAntigravityStatusLine, "disconnectStatusLine(antigravity)"},
      {A::startGoogleOAuth, "startGoogleOAuthAndSync"},
      {A::openAntigravityApp, "openAntigravityDesktopApp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A new recorder for each case, so the comparison also proves that the action made exactly one
    // call.
    RecordingPageActions rec;
    performConnectionAction(c.action, rec.actions);
    EXPECT_EQ(rec.calls, Strings{c.call});
  }
  RecordingPageActions rec;
  // This action has no controller operation of its own: the chosen path arrives separately through
  // applyChosenExecutable, tested below. It must not fall through to another action's call.
  performConnectionAction(A::chooseExecutable, rec.actions);
  EXPECT_TRUE(rec.calls.empty());
  performConnectionAction(A::logoutClaude, ProviderPageActions{});  // unwired: nothing happens
}

TEST(ConnectionActionTest, ChosenExecutableGoesToTheController) {
  RecordingPageActions rec;
  applyChosenExecutable(AIProvider::openai, std::nullopt, rec.actions);
  EXPECT_TRUE(rec.calls.empty()) << "a cancelled chooser changes nothing";
  applyChosenExecutable(AIProvider::anthropic, "/opt/claude", rec.actions);
  applyChosenExecutable(AIProvider::google, "/opt/agy", rec.actions);
  // Google needs a second step: once its path is set, the sign-in status is read again. The path
  // has to be set first, and the order in this list holds that fixed. The anthropic choice makes a
  // single call.
  EXPECT_EQ(rec.calls, (Strings{"setExecutablePath(/opt/claude,anthropic)", "setExecutablePath(/opt/agy,google)",
                                "refreshGoogleAuthStatus"}));
  // The message names the CLI of the provider and not the provider itself, in the language asked
  // for.
  EXPECT_EQ(chooseExecutableMessage(AIProvider::google, ResolvedAppLanguage::en),
            "Choose the Antigravity CLI executable");
  EXPECT_EQ(chooseExecutableMessage(AIProvider::anthropic, ResolvedAppLanguage::ko),
            "Claude Code 실행 파일을 선택하세요");
}

}  // namespace
}  // namespace provider_page_connection_test
}  // namespace brelt
