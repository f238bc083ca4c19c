/*
 * Builds the numbered connection steps of a provider page and runs what their buttons ask for.
 * connectionSection() picks a builder by provider; the builder reads the page model's input,
 * sign-in state and saved readings and returns plain values, with each button carrying a
 * ConnectionAction. performConnectionAction() maps that action back to a page callback. Choosing
 * an executable takes another path: the view runs its chooser and the result goes to
 * applyChosenExecutable(). Nothing is remembered between calls, so progress shows up by building
 * the section again.
 */
#include "app/windows/ProviderPageConnection.h"

#include "base/NumberFormat.h"

namespace brelt {

namespace {

// Being signed in some other way, such as the nonSubscription kind, does not count as connected
// for the sign-in steps.
bool isConnectedSubscription(const ProviderAuthState& state) {
  return state.kind() == ProviderAuthState::Case::connectedSubscription;
}

// The defaults give a standard, enabled, non-destructive button, so callers spell out just what
// differs.
ConnectionButton button(ConnectionAction action, std::string title,
                        ConnectionButton::Style style = ConnectionButton::Style::standard, bool enabled = true,
                        bool destructive = false) {
  // The initializer follows the member order, where destructive comes before enabled, while the
  // parameters have them the other way round. Both are bool, so a mix-up would compile without
  // complaint.
  return {action, std::move(title), style, destructive, enabled};
}

ConnectionButton chooseButton(ResolvedAppLanguage l) {
  return button(ConnectionAction::chooseExecutable, text(l, "실행 파일 선택", "Choose Executable"));
}

/// Step 2 of ChatGPT / Codex and Claude: Cancel alone while a sign-in runs; otherwise the sign-in
/// button (prominent until connected, needing the CLI) and, once connected, Sign Out.
std::vector<ConnectionButton> signInButtons(bool underWay, bool connected, bool cliFound, ResolvedAppLanguage l,
                                            ConnectionAction start, ConnectionAction cancel, ConnectionAction signOut,
                                            std::string_view signInKo, std::string_view signInEn) {
  // Checked before connected: while a connected user signs in with another account, Cancel must
  // replace the other buttons. It does not depend on the CLI being found.
  if (underWay) return {button(cancel, text(l, "취소", "Cancel"))};
  std::vector<ConnectionButton> buttons;
  if (connected) {
    // Once connected, signing in is a secondary choice, so the button drops to the standard style
    // and uses a fixed title in place of signInKo and signInEn.
    buttons.push_back(button(start, text(l, "다른 계정으로 OAuth 로그인", "Sign In with Another Account"),
                             ConnectionButton::Style::standard, cliFound));
    // Unlike the sign-in button, Sign Out stays enabled when the CLI was not found.
    buttons.push_back(button(signOut, text(l, "로그아웃", "Sign Out")));
  } else {
    buttons.push_back(button(start, text(l, signInKo, signInEn), ConnectionButton::Style::prominent, cliFound));
  }
  return buttons;
}

// True as soon as one reading comes from one of the given sources; no readings at all gives false.
bool hasSource(const std::vector<UsageObservation>& readings, std::initializer_list<ObservationSource> sources) {
  for (const UsageObservation& reading : readings) {
    for (ObservationSource source : sources) {
      if (reading.source == source) return true;
    }
  }
  return false;
}

}  // namespace

// Step 2 shows "2.circle.fill" until it is done, then the check mark takes the place of the
// number.
std::string ConnectionStep::symbol() const {
  return isDone ? "checkmark.circle.fill" : formatInteger(number) + ".circle.fill";
}

ConnectionSection connectionSection(const ProviderPageModel& model) {
  switch (model.provider()) {
    case AIProvider::openai:
      return openAIConnectionSection(model);
    case AIProvider::anthropic:
      return claudeConnectionSection(model);
    case AIProvider::google:
      return antigravityConnectionSection(model);
  }
  // Reached only by a value outside the enumerators; the result is a section without steps.
  return {};
}

// Three steps: CLI, sign-in, limits. Each takes isDone from its own signal (detected path, sign-in
// state, saved readings), so they need not be completed in order: a saved reading can mark step 3
// done while step 2 is open.
ConnectionSection openAIConnectionSection(const ProviderPageModel& model) {
  const ResolvedAppLanguage l = model.language();
  const ProviderPageInput& in = model.input();
  const bool cliFound = in.detectedCodexPath.has_value();
  const bool underWay = in.activeOAuthProvider == AIProvider::openai;
  const bool connected = isConnectedSubscription(model.authState());
  const std::vector<UsageObservation> readings = model.savedReadings();

  ConnectionSection section;
  // The initializer is positional, so its values must stay in the member order of ConnectionStep.
  // The path is dereferenced only when cliFound says it is there.
  ConnectionStep cli{1,
                     cliFound,
                     text(l, "Codex CLI 준비", "Codex CLI"),
                     cliFound ? *in.detectedCodexPath
                              : text(l, "codex 실행 파일을 찾지 못했습니다.", "The codex executable was not found."),
                     {chooseButton(l)},
                     false};
  section.steps.push_back(cli);

  ConnectionStep signIn;
  signIn.number = 2;
  signIn.isDone = connected;
  signIn.title = text(l, "OpenAI 구독 계정 OAuth 로그인", "OpenAI subscription OAuth sign-in");
  // Tests underWay before connected, the same order as signInButtons(), so the text and the
  // buttons describe the same state.
  if (underWay) {
    signIn.detail =
        text(l, "브라우저에서 로그인 완료를 기다리는 중입니다.", "Waiting for the sign-in to finish in the browser.");
  } else if (connected) {
    signIn.detail = text(l, "ChatGPT 구독 세션이 연결되어 있습니다.", "A ChatGPT subscription session is connected.");
  } else {
    signIn.detail =
        text(l, "브라우저로 OpenAI OAuth 로그인을 시작합니다.", "Starts the OpenAI OAuth sign-in in the browser.");
  }
  signIn.buttons = signInButtons(underWay, connected, cliFound, l, ConnectionAction::startOpenAIOAuth,
                                 ConnectionAction::cancelOpenAIOAuth, ConnectionAction::logoutOpenAI,
                                 "브라우저로 OpenAI 로그인", "Sign In to OpenAI in Browser");
  section.steps.push_back(signIn);

  // Only a reading from the app server marks the step done. Codex readings from other sources do
  // not count as a live connection.
  const bool live = hasSource(readings, {ObservationSource::codexAppServer});
  // The button depends on the CLI alone, not on the sign-in, so the limits can be requested while
  // step 2 is still open.
  ConnectionStep limits{
      3,
      live,
      text(l, "Codex 코딩 한도 자동 조회", "Automatic Codex coding limits"),
      live ? text(l, "실시간 앱 서버에서 한도를 수신했습니다.", "Limits received from the live app server.")
           : text(l, "로그인 후 한도를 즉시 읽어옵니다.", "Reads the limits right after you sign in."),
      {button(ConnectionAction::readCodexLimits, text(l, "지금 한도 조회", "Read Limits Now"),
              ConnectionButton::Style::standard, cliFound)},
      false};
  section.steps.push_back(limits);

  // The caption needs a five-hour reading from the app server that carries no remaining figure. If
  // there is no such reading at all, nothing is said. One match is enough, hence the break.
  for (const UsageObservation& reading : readings) {
    if (reading.source == ObservationSource::codexAppServer && reading.windowKey == "five_hour" && !reading.remaining) {
      section.caption =
          text(l, "최근 Codex 응답에는 5시간 잔여율이 없습니다. 해당 기간의 수치를 받으면 여기에 표시합니다.",
               "The latest Codex response has no 5-hour figure. It appears here once one arrives.");
      break;
    }
  }
  return section;
}

// Follows the same three-step pattern as the OpenAI section, but the last step also connects or
// disconnects the status line, and no caption is set.
ConnectionSection claudeConnectionSection(const ProviderPageModel& model) {
  const ResolvedAppLanguage l = model.language();
  const ProviderPageInput& in = model.input();
  const bool cliFound = in.detectedClaudePath.has_value();
  const bool underWay = in.activeOAuthProvider == AIProvider::anthropic;
  const bool connected = isConnectedSubscription(model.authState());
  // The web subscription service whose sign-in Claude Code opens.
  const std::string service = "Claude.ai";

  ConnectionSection section;
  section.steps.push_back({1,
                           cliFound,
                           text(l, "Claude Code CLI 준비", "Claude Code CLI"),
                           cliFound
                               ? *in.detectedClaudePath
                               : text(l, "claude 실행 파일을 찾지 못했습니다.", "The claude executable was not found."),
                           {chooseButton(l)},
                           false});

  ConnectionStep signIn;
  signIn.number = 2;
  signIn.isDone = connected;
  signIn.title = text(l, "Claude 구독 계정 OAuth 로그인", "Claude subscription OAuth sign-in");
  if (underWay) {
    // The service name is joined into the sentence, so the language is chosen here rather than by
    // passing two fixed strings to text().
    signIn.detail = l == ResolvedAppLanguage::en ? "The " + service + " OAuth sign-in is in progress in the browser."
                                                 : "브라우저에서 " + service + " OAuth 로그인을 진행 중입니다.";
  } else if (connected) {
    signIn.detail = l == ResolvedAppLanguage::en ? "A " + service + " subscription session is connected."
                                                 : service + " 구독 세션이 연결되어 있습니다.";
  } else {
    signIn.detail = text(l, "브라우저로 Claude 구독 OAuth 로그인을 시작합니다.",
                         "Starts the Claude subscription OAuth sign-in in the browser.");
  }
  signIn.buttons = signInButtons(underWay, connected, cliFound, l, ConnectionAction::startClaudeOAuth,
                                 ConnectionAction::cancelClaudeOAuth, ConnectionAction::logoutClaude,
                                 "브라우저로 Claude 로그인", "Sign In to Claude in Browser");
  section.steps.push_back(signIn);

  ConnectionStep limits;
  limits.number = 3;
  // Any saved reading completes this step, whatever its source, because limits can arrive both
  // from scheduled reads and from the status line.
  limits.isDone = !model.savedReadings().empty();
  limits.title = text(l, "5시간·주간 공유 한도", "Shared 5h · weekly limits");
  limits.detail =
      text(l, "로그인한 Claude Code에서 설정한 주기로 조회합니다. 상태 표시줄을 연결하면 대화 중에도 한도를 받습니다.",
           "Read from the signed-in Claude Code on your schedule. Connect the status line to get the limits "
           "during conversations too.");
  // Running in a terminal needs the CLI, so this button is disabled without it. The status line
  // buttons below stay enabled either way.
  limits.buttons.push_back(button(ConnectionAction::launchClaudeInTerminal,
                                  text(l, "터미널에서 실행", "Run in a Terminal"), ConnectionButton::Style::standard,
                                  cliFound));
  if (in.isClaudeStatusLineConnected) {
    // The trailing arguments are enabled, then destructive: disconnecting can be pressed and is
    // marked as destructive.
    limits.buttons.push_back(button(ConnectionAction::disconnectClaudeStatusLine,
                                    text(l, "상태 표시줄 해제", "Disconnect Status Line"),
                                    ConnectionButton::Style::standard, true, true));
  } else {
    limits.buttons.push_back(
        button(ConnectionAction::connectClaudeStatusLine, text(l, "상태 표시줄 연결", "Connect Status Line")));
  }
  section.steps.push_back(limits);
  return section;
}

// Differs from the other two sections: the optional status line comes second, and sign-in and
// receiving limits share step 3. The Gemini API key mode cuts across steps 2 and 3, changing the
// first and disabling the sign-in in the second.
ConnectionSection antigravityConnectionSection(const ProviderPageModel& model) {
  const ResolvedAppLanguage l = model.language();
  const ProviderPageInput& in = model.input();
  const bool installed = in.detectedAgyPath.has_value();
  const ProviderAuthState auth = model.authState();
  // The method is looked at only for the nonSubscription kind; a connected subscription never
  // counts as API key mode.
  const bool apiKeyMode = auth.kind() == ProviderAuthState::Case::nonSubscription && auth.method() == "gemini-api-key";
  // The input is const, so the map is searched with find(), and a missing entry means no known
  // accounts. One account gives false, two give true. The result changes only the wording of step
  // 3.
  const auto accounts = in.accountsByProvider.find(AIProvider::google);
  const bool severalProfiles = accounts != in.accountsByProvider.end() && accounts->second.size() >= 2;
  // Either source is enough, so step 3 can be completed without connecting the status line.
  const bool readingsArrive = hasSource(
      model.savedReadings(), {ObservationSource::antigravityStatusLine, ObservationSource::antigravityUsageCommand});

  ConnectionSection section;

  ConnectionStep cli;
  cli.number = 1;
  cli.isDone = installed;
  cli.title = text(l, "Antigravity CLI (agy) 설치", "Install Antigravity CLI (agy)");
  // The order sets the priority: running work comes first, so its text shows even if a path is
  // already detected. Next comes the detected path, then the case where just the desktop app was
  // found.
  if (in.isFetchingAgyInstaller) {
    cli.detail = text(l, "공식 설치 스크립트를 내려받아 검증 중입니다...",
                      "Downloading and checking the official install script...");
  } else if (in.isInstallingAgyCLI) {
    cli.detail =
        text(l, "검증된 공식 설치 스크립트를 실행 중입니다...", "Running the checked official install script...");
  } else if (installed) {
    cli.detail = *in.detectedAgyPath;
  } else if (in.antigravityAppURL) {
    cli.detail = text(l, "이 컴퓨터에 agy CLI가 설치되어 있지 않습니다 (Antigravity 앱만 설치됨).",
                      "The agy CLI is not installed on this computer (only the Antigravity app is).");
  } else {
    cli.detail =
        text(l, "이 컴퓨터에 agy CLI가 설치되어 있지 않습니다.", "The agy CLI is not installed on this computer.");
  }
  // While the script is being fetched or run, the step shows progress and gets no buttons, so a
  // second install cannot be started from here.
  if (in.isFetchingAgyInstaller || in.isInstallingAgyCLI) {
    cli.showsProgress = true;
  } else {
    // Installing is offered only while no CLI is detected. Picking an executable by hand stays
    // available in both cases, for instance to switch to another copy.
    if (!installed) {
      cli.buttons.push_back(
          button(ConnectionAction::installAgyCLI,
                 text(l, "공식 CLI 설치 (~/.local/bin/agy)", "Install Official CLI (~/.local/bin/agy)"),
                 ConnectionButton::Style::prominent));
    }
    cli.buttons.push_back(button(ConnectionAction::chooseExecutable, text(l, "직접 선택", "Choose...")));
  }
  section.steps.push_back(cli);

  ConnectionStep statusLine;
  statusLine.number = 2;
  // API key mode outranks the connection: with the status line connected and key mode on, the step
  // is not done and offers the switch to OAuth in place of the disconnect button.
  statusLine.isDone = in.isAntigravityStatusLineConnected && !apiKeyMode;
  statusLine.title = text(l, "상태 표시줄 연동 (선택)", "Status line (optional)");
  if (apiKeyMode) {
    statusLine.detail = text(l, "현재 Gemini API 키 모드로 설정되어 있습니다. 개인 구독 OAuth로 전환해 주세요.",
                             "Gemini API key mode is on. Switch to your personal subscription's OAuth.");
    statusLine.buttons.push_back(button(ConnectionAction::revertGoogleApiKeyMode,
                                        text(l, "Google OAuth 모드로 전환", "Switch to Google OAuth"),
                                        ConnectionButton::Style::prominent));
  } else if (in.isAntigravityStatusLineConnected) {
    statusLine.detail = text(l, "연결됨 · 사용 중인 CLI에서도 모델별 한도를 전달합니다.",
                             "Connected · the CLI in use also sends limits per model.");
    statusLine.buttons.push_back(button(ConnectionAction::disconnectAntigravityStatusLine,
                                        text(l, "상태 표시줄 해제", "Disconnect Status Line"),
                                        ConnectionButton::Style::standard, true, true));
  } else {
    statusLine.detail = text(l, "연결하면 사용 중인 CLI에서도 모델별 한도를 받습니다.",
                             "Connect it to also get limits per model from the CLI in use.");
    statusLine.buttons.push_back(
        button(ConnectionAction::connectAntigravityStatusLine, text(l, "상태 표시줄 연결", "Connect Status Line")));
  }
  section.steps.push_back(statusLine);

  ConnectionStep signIn;
  signIn.number = 3;
  // Judged by readings that arrived, not by the sign-in state: a completed sign-in leaves the step
  // open until the first limits are saved.
  signIn.isDone = readingsArrive;
  signIn.title = text(l, "Google 계정 OAuth 로그인 및 한도 수신", "Google account OAuth sign-in and limits");
  signIn.detail =
      severalProfiles
          ? text(l, "Google 프로필이 여러 개면 상태 표시줄을 연결하세요. 이 입력에는 계정 정보가 포함됩니다.",
                 "With several Google profiles, connect the status line. Its input includes account "
                 "information.")
          : text(l, "Google 계정으로 한 번 로그인하면 터미널을 닫아도 설정한 주기로 코딩 한도를 조회합니다.",
                 "Sign in once with your Google account and Brelt reads the coding limits on schedule, even "
                 "with the terminal closed.");
  // The first sign-in is prominent; once readings arrive the button becomes a plain "Sign In
  // Again". In API key mode it is visible but disabled even with the CLI installed, so the switch
  // in step 2 has to come first.
  signIn.buttons.push_back(
      button(ConnectionAction::startGoogleOAuth,
             readingsArrive ? text(l, "다시 로그인", "Sign In Again")
                            : text(l, "Google OAuth 로그인", "Sign In with Google OAuth"),
             readingsArrive ? ConnectionButton::Style::standard : ConnectionButton::Style::prominent,
             installed && !apiKeyMode));
  // Depends on the desktop app alone, so the button can appear even when the CLI is not installed.
  if (in.antigravityAppURL) {
    signIn.buttons.push_back(
        button(ConnectionAction::openAntigravityApp, text(l, "Antigravity 앱 열기", "Open Antigravity")));
  }
  section.steps.push_back(signIn);

  // Set regardless of state, unlike the OpenAI caption, because it explains what the figures mean
  // rather than reporting a missing one.
  section.caption =
      text(l,
           "여기에 표시되는 Gemini 모델·Claude·GPT 모델 수치는 Antigravity의 코딩 한도입니다. Gemini 채팅의 "
           "잔량은 Gemini 앱에서 확인하세요.",
           "The Gemini and Claude·GPT model figures here are Antigravity's coding limits. Check Gemini "
           "chat's remaining usage in the Gemini app.");
  return section;
}

// English puts the tool name inside the sentence and Korean puts it first, so each language has
// its own concatenation.
std::string chooseExecutableMessage(AIProvider provider, ResolvedAppLanguage language) {
  const std::string name = codingToolDisplayName(provider);
  return language == ResolvedAppLanguage::en ? "Choose the " + name + " executable" : name + " 실행 파일을 선택하세요";
}

// Receives the result of the view's chooser. An absent path means nothing was chosen, and the
// current setting is left alone.
void applyChosenExecutable(AIProvider provider, const std::optional<std::string>& path,
                           const ProviderPageActions& actions) {
  if (!path) return;
  // The path is handed over before the Google sign-in status is refreshed, so the refresh is
  // requested with the new choice already passed on. For the other providers nothing further is
  // called here.
  if (actions.setExecutablePath) actions.setExecutablePath(*path, provider);
  if (provider == AIProvider::google && actions.refreshGoogleAuthStatus) actions.refreshGoogleAuthStatus();
}

// Runs the callback behind a pressed button. The switch has no default, so a new ConnectionAction
// needs its own case here; without one its button would do nothing.
void performConnectionAction(ConnectionAction action, const ProviderPageActions& actions) {
  // Calling an empty std::function throws std::bad_function_call. The check turns an action the
  // page did not supply into a no-op.
  const auto call = [](const std::function<void()>& fn) {
    if (fn) fn();
  };
  // Claude and Antigravity share the status line callbacks, so the CLI is passed along to tell
  // them apart.
  const auto callCLI = [](const std::function<void(BridgeProvider)>& fn, BridgeProvider cli) {
    if (fn) fn(cli);
  };
  switch (action) {
    case ConnectionAction::chooseExecutable:
      return;  // the view's chooser
    case ConnectionAction::startOpenAIOAuth:
      return call(actions.startOpenAIOAuth);
    case ConnectionAction::cancelOpenAIOAuth:
      return call(actions.cancelOpenAIOAuth);
    case ConnectionAction::logoutOpenAI:
      return call(actions.logoutOpenAI);
    case ConnectionAction::readCodexLimits:
      return call(actions.refreshCodex);
    case ConnectionAction::startClaudeOAuth:
      return call(actions.startClaudeOAuth);
    case ConnectionAction::cancelClaudeOAuth:
      return call(actions.cancelClaudeOAuth);
    case ConnectionAction::logoutClaude:
      return call(actions.logoutClaude);
    case ConnectionAction::launchClaudeInTerminal:
      return call(actions.launchClaudeInTerminal);
    case ConnectionAction::connectClaudeStatusLine:
      // Connecting goes through a callback that prepares a preview, while disconnecting calls its
      // action directly. Antigravity below follows the same split, and the CLI install also starts
      // with a preview.
      return callCLI(actions.prepareStatusLineConnectPreview, BridgeProvider::claude);
    case ConnectionAction::disconnectClaudeStatusLine:
      return callCLI(actions.disconnectStatusLine, BridgeProvider::claude);
    case ConnectionAction::installAgyCLI:
      return call(actions.prepareAgyCLIInstallPreview);
    case ConnectionAction::revertGoogleApiKeyMode:
      return call(actions.revertGoogleApiKeyMode);
    case ConnectionAction::connectAntigravityStatusLine:
      return callCLI(actions.prepareStatusLineConnectPreview, BridgeProvider::antigravity);
    case ConnectionAction::disconnectAntigravityStatusLine:
      return callCLI(actions.disconnectStatusLine, BridgeProvider::antigravity);
    case ConnectionAction::startGoogleOAuth:
      return call(actions.startGoogleOAuthAndSync);
    case ConnectionAction::openAntigravityApp:
      return call(actions.openAntigravityDesktopApp);
  }
}

}  // namespace brelt
