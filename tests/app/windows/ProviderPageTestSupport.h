/*
 * Lets tests observe page actions as plain text and build usage readings in one call.
 * RecordingPageActions fills its action callbacks with functions that append one line per call, in
 * call order, to a shared list. A test passes the actions to the code under test and then compares
 * the list.
 */
#pragma once

// A recording set of page actions, so that a test sees which controller operation a control asks
// for and with what.

#include <string>
#include <vector>

#include "app/windows/ProviderPageModel.h"
#include "base/NumberFormat.h"

namespace brelt::testing {

// The callbacks keep a pointer to this object, so use it where it was built: the callbacks of a
// copy would still write to the calls of the original.
struct RecordingPageActions {
  std::vector<std::string> calls;
  ProviderPageActions actions;

  RecordingPageActions() {
    // The callbacks below copy this helper, and with it the pointer to the recorder, so they stay
    // usable after the constructor returns.
    auto rec = [this](std::string s) { calls.push_back(std::move(s)); };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    actions.refresh = [=](std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
      std::string s = "refresh(";
      // Each id is followed by a semicolon and the set gives them in its own sorted order. A scope
      // of anthropic alone, forced and manual, becomes "refresh(anthropic;,true,manual)".
      for (AIProvider p : scope) s += id(p) + ";";
      rec(s + "," + flag(force) + "," + std::string(rawValue(trigger)) + ")");
    };
    actions.setProviderEnabled = [=](AIProvider p, bool on) {
      rec("setProviderEnabled(" + id(p) + "," + flag(on) + ")");
    };
    actions.clearCLISafetyLatch = [=](AIProvider p) { rec("clearCLISafetyLatch(" + id(p) + ")"); };
    actions.addAccount = [=](AIProvider p, std::string alias) { rec("addAccount(" + id(p) + "," + alias + ")"); };
    actions.renameAccount = [=](std::string key, std::string alias) {
      rec("renameAccount(" + key + "," + alias + ")");
    };
    actions.clearStatusBannerMessage = [=] { rec("clearStatusBannerMessage"); };
    actions.setExecutablePath = [=](std::optional<std::string> path, AIProvider p) {
      rec("setExecutablePath(" + path.value_or("<none>") + "," + id(p) + ")");
    };
    // Actions without arguments record their bare name, with no parentheses.
    actions.refreshGoogleAuthStatus = [=] { rec("refreshGoogleAuthStatus"); };
    actions.startOpenAIOAuth = [=] { rec("startOpenAIOAuth"); };
    actions.cancelOpenAIOAuth = [=] { rec("cancelOpenAIOAuth"); };
    actions.logoutOpenAI = [=] { rec("logoutOpenAI"); };
    actions.refreshCodex = [=] { rec("refreshCodex"); };
    actions.startClaudeOAuth = [=] { rec("startClaudeOAuth"); };
    actions.cancelClaudeOAuth = [=] { rec("cancelClaudeOAuth"); };
    actions.logoutClaude = [=] { rec("logoutClaude"); };
    actions.launchClaudeInTerminal = [=] { rec("launchClaudeInTerminal"); };
    actions.prepareStatusLineConnectPreview = [=](BridgeProvider cli) {
      rec("prepareStatusLineConnectPreview(" + std::string(rawValue(cli)) + ")");
    };
    actions.disconnectStatusLine = [=](BridgeProvider cli) {
      rec("disconnectStatusLine(" + std::string(rawValue(cli)) + ")");
    };
    actions.prepareAgyCLIInstallPreview = [=] { rec("prepareAgyCLIInstallPreview"); };
    actions.revertGoogleApiKeyMode = [=] { rec("revertGoogleApiKeyMode"); };
    actions.startGoogleOAuthAndSync = [=] { rec("startGoogleOAuthAndSync"); };
    actions.openAntigravityDesktopApp = [=] { rec("openAntigravityDesktopApp"); };
  }
};

// Builds a reading with 50 percent remaining unless told otherwise. Passing nullopt leaves the
// remaining value unset, which differs from passing 0.
inline UsageObservation reading(ObservationSource source, std::string windowKey = "five_hour",
                                std::optional<double> remaining = 50.0) {
  UsageObservation o;
  o.source = source;
  o.windowKey = std::move(windowKey);
  if (remaining) o.remaining = RemainingValue{RemainingKind::percent, *remaining, std::nullopt};
  return o;
}

}  // namespace brelt::testing
