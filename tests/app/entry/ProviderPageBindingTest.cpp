/*
 * Checks the layer that joins the application state to the provider page, as plain input data, as
 * callbacks and as a live widget. The input functions are called on changed state and their
 * results compared, while AllActions gathers the callbacks, which are judged by the state, store,
 * banner and user defaults they change. The cases of a table share one started state and run from
 * top to bottom, so a later case can rest on what an earlier one left. Readings and events put
 * straight into the store are published with reloadPublishedState(), and the live widget follows
 * on the next pump(). Tests that count refresh runs settle the start-up refreshes first, as those
 * would be counted too.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/entry/ProviderPageBinding.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "app/windows/qt/ProviderPageView.h"
#include "snapshot/MenuBarContent.h"
#include "support/platform/RecordingNotificationCenter.h"

namespace brelt::testing {
namespace provider_page_binding_test {
namespace {

/// Every action of the page and its sections, as the factory builds them.
struct AllActions {
  ProviderPageActions page;
  ProviderProfilesSection::Actions profiles;
  ProviderAlertsSection::Actions alerts;
  SavedReadingsSection::Actions readings;
  // Counted by the two callbacks handed to providerProfilesActions(), which stand where the page
  // would open its rename and add dialogs.
  int renameAlerts = 0;
  int addAlerts = 0;
  std::vector<NotificationAuthorizationStatus> statuses;

  // The callbacks capture this, so the object has to stay where it was built: a copy's callbacks
  // would still count into the first object. The tests keep it as a local and pass it nowhere.
  AllActions(const AppWiring& wiring, AIProvider provider) {
    page = providerPageActions(wiring);
    profiles = providerProfilesActions(
        wiring, provider, [this](const std::string&) { ++renameAlerts; }, [this] { ++addAlerts; });
    alerts = providerAlertsActions(wiring, [this](NotificationAuthorizationStatus s) { statuses.push_back(s); });
    readings = savedReadingsActions(wiring, provider);
  }
};

// Builds an event that no account matched. One id serves the event and its envelope, and one
// moment serves as both observed and received time, so a test can find the event again by the id
// it chose.
PendingUnlinkedEvent pendingEvent(std::string id, BridgeProvider cli, Date at) {
  PendingUnlinkedEvent event;
  event.id = std::move(id);
  // Taken from event.id, because the parameter has just been moved from and no longer holds the
  // text.
  event.envelope.eventId = event.id;
  event.envelope.provider = cli;
  event.envelope.observedAt = at;
  event.receivedAt = at;
  event.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
  return event;
}

// Searches the whole tree below root and returns the first widget of type W whose text is exactly
// equal, or nullptr. The tests use the nullptr to prove that a button is not there. W has to be
// named by the caller and needs a text() method.
template <class W>
W* findByText(QWidget& root, const QString& text) {
  for (W* w : root.findChildren<W*>()) {
    if (w->text() == text) return w;
  }
  return nullptr;
}

class ProviderPageBindingTest : public EntryTest {
 protected:
  // Returns a copy, and an empty list for a provider without an entry. Because it is a copy, a key
  // taken from it stays valid for the whole call it is passed to, even when that call changes the
  // published list.
  std::vector<AccountProfile> accounts(AIProvider provider) {
    const auto& all = state_->accountsByProvider.get();
    auto it = all.find(provider);
    return it == all.end() ? std::vector<AccountProfile>{} : it->second;
  }
  // Reads the published observations, not the stored ones, so a reading just put into the store
  // shows up here only after it has been published.
  std::vector<UsageObservation> readings(AIProvider provider) {
    const auto& all = state_->observationsByProvider.get();
    auto it = all.find(provider);
    return it == all.end() ? std::vector<UsageObservation>{} : it->second;
  }
  std::optional<std::string> banner() const { return state_->statusBannerMessage.get(); }
  /// Runs the executor (and the readers on the pool) until `done`, within a few seconds.
  bool waitFor(const std::function<bool()>& done) { return executor_.runUntil(done, std::chrono::seconds(15)); }

  /// Lets the work the actions left on the executor and the pool end (it would otherwise start
  /// after the pool is gone): until nothing was posted for a fifth of a second.
  void TearDown() override {
    // A test that ended before it had a state has no executor work to wait for.
    if (!state_) return;
    // The bound keeps the teardown finite when work keeps posting more work: 75 rounds of at most
    // 200 ms make about 15 seconds.
    for (int round = 0; round < 75; ++round) {
      // The second call of the predicate comes with new work, or at the end of the quiet time.
      int calls = 0;
      const auto start = std::chrono::steady_clock::now();
      executor_.runUntil([&] { return ++calls > 1; }, std::chrono::milliseconds(200));
      // A round that used up its 200 ms saw no new work, so the loop ends. A shorter round was cut
      // off by new work and needs another one after it.
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200)) break;
    }
    // Delivers the Qt events which that last work may have posted, while the fixture's objects
    // still exist.
    QCoreApplication::processEvents();
  }

  // Answers that notifications are denied. The live page test needs this answer to see the
  // permission row and to see a rule turned off again.
  RecordingNotificationCenter centre_{NotificationAuthorizationStatus::denied};
};

// Each case changes the state and then checks the structs built from it. Nothing is undone between
// cases: Google, turned off in the third case, is still off in those after it.
TEST_F(ProviderPageBindingTest, InputsCarryTheControllerValuesTheStoreAndTheDefaults) {
  AppState& state = startWired();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> check;
  };
  // Read once and used both for storing and for building the inputs, so ages and reset times are
  // worked out from the same moment.
  const Date now = executor_.now();
  const std::vector<Case> cases = {
      {"banner, latch, paths and sign-in are the published values",
       [&] {
         // The published values are set directly, without running the operations that normally
         // change them. The case therefore tests the copying into the input and nothing else.
         state.statusBannerMessage.set("Hello");
         state.latchedCLIProviders.set({AIProvider::anthropic});
         state.detectedClaudePath.set("/opt/claude");
         state.activeOAuthProvider.set(AIProvider::anthropic);
         state.refreshingProviders.set({AIProvider::google});
         state.isFetchingAgyInstaller.set(true);
         state.isAntigravityStatusLineConnected.set(true);
       },
       [&] {
         const auto in = providerPageInput(state, defaults_);
         EXPECT_EQ(in.statusBannerMessage, "Hello");
         EXPECT_EQ(in.latchedCLIProviders, std::set<AIProvider>{AIProvider::anthropic});
         EXPECT_EQ(in.detectedClaudePath, "/opt/claude");
         EXPECT_EQ(in.activeOAuthProvider, AIProvider::anthropic);
         EXPECT_EQ(in.refreshingProviders, std::set<AIProvider>{AIProvider::google});
         EXPECT_TRUE(in.isFetchingAgyInstaller);
         EXPECT_TRUE(in.isAntigravityStatusLineConnected);
         // The one flag of this group that the case leaves alone. It would turn true if the input
         // took it from isFetchingAgyInstaller, which was set above.
         EXPECT_FALSE(in.isInstallingAgyCLI);
         EXPECT_EQ(in.snapshotGeneratedAt, state.snapshot.get().generatedAt);
         EXPECT_EQ(in.language, ResolvedAppLanguage::en);
       }},
      {"saved readings: the active profile's readings, the snapshot section and the stored group",
       [&] {
         // The last argument is the bucket id that the check finds again as "gemini-5h".
         storeReading(state.store(), AIProvider::google, "five_hour", 300, 40, 3600, now, "gemini-5h");
         // storeReading() writes to the store; savedReadingsInput() is given the state, whose
         // published observations change with this call.
         state.reloadPublishedState();
         state.setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT);
       },
       [&] {
         const auto in = savedReadingsInput(state, AIProvider::google, now, TimeZone::utc());
         // An ASSERT, because the next line indexes the list.
         ASSERT_EQ(in.observations.size(), 1U);
         EXPECT_EQ(in.observations[0].bucketId, "gemini-5h");
         ASSERT_TRUE(in.snapshotSection.has_value());
         EXPECT_EQ(in.snapshotSection->provider, AIProvider::google);
         EXPECT_EQ(in.antigravityDisplayGroupsID, std::string(rawValue(MenuBarAntigravityGroups::claudeGPT)));
         // The one stored reading belongs to Google, so asking for another provider has to give an
         // empty list.
         EXPECT_TRUE(savedReadingsInput(state, AIProvider::anthropic, now, TimeZone::utc()).observations.empty());
       }},
      {"the in-use set and the alert rules come from the store",
       [&] {
         state.setProviderEnabled(AIProvider::google, false);
         UnderuseAlertSettings under;
         // The second argument, 30, is the value the check reads back as minRemainingPercent.
         under.anthropic = ProviderUnderuseRule(true, 30, 60, 24);
         state.setUnderuseAlertSettings(under);
         state.setNotificationHours(true, 60, 120);
       },
       [&] {
         const auto in = providerPageInput(state, defaults_);
         // Compared after normalizing, so the test asks whether the provider is in use and does
         // not depend on how the ids are written in the store.
         EXPECT_FALSE(normalizedEnabledProviders(in.enabledProviderIDs).contains(AIProvider::google));
         ASSERT_TRUE(in.underuseAlertSettings.has_value());
         EXPECT_TRUE(in.underuseAlertSettings->anthropic.enabled);
         // The permission status is not part of the state: the caller passes it in, and the check
         // below finds the same value in the input.
         const auto alerts = providerAlertsInput(state, AIProvider::anthropic, NotificationAuthorizationStatus::denied);
         EXPECT_TRUE(alerts.underuseRule.enabled);
         EXPECT_EQ(alerts.underuseRule.minRemainingPercent, 30);
         EXPECT_EQ(alerts.overuseRule.minUsedPercent, 70) << "no stored over-use settings: the default rule";
         EXPECT_TRUE(alerts.restrictToAllowedHours);
         EXPECT_EQ(alerts.notificationStatus, NotificationAuthorizationStatus::denied);
         EXPECT_FALSE(normalizedEnabledProviders(alerts.enabledProviderIDs).contains(AIProvider::google));
       }},
      {"menu-bar values come from the user defaults",
       [&] {
         // "bogus" names no provider. The input has to carry the text as it was saved, unknown
         // names included; the decoding comes later, where displayGroup() finds anthropic in it
         // and reports it as hidden.
         ASSERT_TRUE(defaults_.setString(kMenuBarHiddenProvidersStorageKey, "anthropic,bogus"));
         ASSERT_TRUE(defaults_.setString(kMenuBarDisplayModeStorageKey, "compact"));
       },
       [&] {
         EXPECT_EQ(providerPageInput(state, defaults_).savedHiddenProviders, "anthropic,bogus");
         const auto in = providerProfilesInput(state, defaults_, AIProvider::anthropic, now, TimeZone::utc());
         EXPECT_EQ(in.savedHiddenProviders, "anthropic,bogus");
         EXPECT_EQ(in.savedDisplayMode, "compact");
         // The case writes no value for this setting, so true comes from the default.
         EXPECT_TRUE(in.legacyShowsSummary);
         EXPECT_FALSE(ProviderProfilesSection::displayGroup(in).isShownInMenuBar);
       }},
      {"profiles: the provider's list and the active one; pending events of its CLI only",
       [&] {
         // Adding a profile also makes it the active one. The provider already had one profile,
         // which is why the check expects two.
         state.addAccount(AIProvider::anthropic, "Work");
         ASSERT_TRUE(
             state.store().status().addPendingUnlinkedEvent(pendingEvent("c", BridgeProvider::claude, now), now));
         // One event from each of two command-line tools. Only the Claude one may show up for
         // anthropic, and neither for openai.
         ASSERT_TRUE(
             state.store().status().addPendingUnlinkedEvent(pendingEvent("g", BridgeProvider::antigravity, now), now));
         state.reloadPublishedState();
       },
       [&] {
         const auto in = providerProfilesInput(state, defaults_, AIProvider::anthropic, now, TimeZone::utc());
         EXPECT_EQ(in.accounts.size(), 2U);
         EXPECT_EQ(in.activeProfile.alias, "Work");
         // An ASSERT, because the next line indexes the list.
         ASSERT_EQ(in.pendingEvents.size(), 1U);
         EXPECT_EQ(in.pendingEvents[0].id, "c");
         EXPECT_TRUE(
             providerProfilesInput(state, defaults_, AIProvider::openai, now, TimeZone::utc()).pendingEvents.empty());
       }},
  };
  for (const auto& c : cases) {
    // An ASSERT that fails inside a case leaves just that lambda, and the loop goes on with the
    // next case. The trace puts the case name into each failure message.
    SCOPED_TRACE(c.name);
    c.change();
    c.check();
  }
}

// These actions do their work before they return, so each check follows its act without turning
// the executor. The order of the rows matters: rename needs the profile added before it, and the
// delete row counts the profiles made so far.
TEST_F(ProviderPageBindingTest, PlainActionsReachTheirOperations) {
  AppState& state = startWired();
  AllActions a(wiring_, AIProvider::anthropic);
  const Date now = executor_.now();
  int defaultsNotices = 0;
  // Counts the notices that go with a write of the user defaults. The menu-bar row expects one
  // after hiding and two after showing again, so no earlier row may cause one.
  auto subscription = wiring_.defaultsChanged->subscribe([&] { ++defaultsNotices; });
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"in-use switch", [&] { a.page.setProviderEnabled(AIProvider::google, false); },
       [&] {
         // Looks in the store, which shows that the switch was saved and not merely published.
         EXPECT_FALSE(
             normalizedEnabledProviders(state.store().state().enabledProviderIDs).contains(AIProvider::google));
       }},
      {"allow again", [&] { a.page.clearCLISafetyLatch(AIProvider::anthropic); },
       [&] { EXPECT_EQ(banner(), "Lifted the Claude CLI safety block."); }},
      {"add profile", [&] { a.page.addAccount(AIProvider::anthropic, "Work"); },
       [&] { EXPECT_EQ(state.activeAccountByProvider.get().at(AIProvider::anthropic).alias, "Work"); }},
      {"rename profile",
       [&] { a.page.renameAccount(state.activeAccountByProvider.get().at(AIProvider::anthropic).accountKey, "Home"); },
       [&] { EXPECT_EQ(state.activeAccountByProvider.get().at(AIProvider::anthropic).alias, "Home"); }},
      {"dismiss banner",
       [&] {
         // The loop has just cleared the banner. Without a text set here, the check for an empty
         // banner would pass even if the action did nothing.
         state.statusBannerMessage.set("old");
         a.page.clearStatusBannerMessage();
       },
       [&] { EXPECT_EQ(banner(), std::nullopt); }},
      {"chosen executable, refused", [&] { a.page.setExecutablePath("/nonexistent/claude", AIProvider::anthropic); },
       [&] {
         ASSERT_TRUE(banner().has_value());
         // The refusal has to name the path, so the user can tell which choice was turned down.
         // The text around it is left open.
         EXPECT_NE(banner()->find("/nonexistent/claude"), std::string::npos) << *banner();
       }},
      {"authentication mode read again",
       [&] {
         // Plants a signed-out state for Google, so that reading the mode again has something to
         // replace. The check then asks just that the planted value is gone.
         ASSERT_TRUE(state.store().status().setAuthState(ProviderAuthState::loggedOut(), AIProvider::google, now));
         a.page.refreshGoogleAuthStatus();
       },
       [&] { EXPECT_NE(state.authStates.get().at(AIProvider::google), ProviderAuthState::loggedOut()); }},
      {"cancel Claude sign-in", [&] { a.page.cancelClaudeOAuth(); },
       [&] { EXPECT_EQ(banner(), "Canceled the Claude OAuth sign-in."); }},
      {"Claude in a terminal", [&] { a.page.launchClaudeInTerminal(); },
       [&] { EXPECT_EQ(banner(), "Claude Code CLI was not found."); }},
      {"status-line preview", [&] { a.page.prepareStatusLineConnectPreview(BridgeProvider::claude); },
       [&] {
         // Two results are accepted, since it depends on the build whether the helper program is
         // found: a preview is published if it is, and the banner explains if it is not.
         EXPECT_TRUE(state.activeStatusLinePreview.get().has_value() ||
                     banner() == "The Tessgate helper was not found beside Brelt or in its libexec folder.");
       }},
      {"status-line disconnect", [&] { a.page.disconnectStatusLine(BridgeProvider::antigravity); },
       [&] { EXPECT_EQ(banner(), "No connected setting."); }},
      {"API-key mode off", [&] { a.page.revertGoogleApiKeyMode(); }, [&] { EXPECT_TRUE(banner().has_value()); }},
      {"Google sign-in launcher", [&] { a.page.startGoogleOAuthAndSync(); },
       [&] { EXPECT_TRUE(banner().has_value()); }},
      // Sections.
      {"switch profile",
       [&] {
         // The added profile becomes active, so switching to the first one in the list is a real
         // change.
         state.addAccount(AIProvider::anthropic, "Third");
         a.profiles.switchActiveAccount(AIProvider::anthropic, accounts(AIProvider::anthropic).front().accountKey);
       },
       [&] {
         EXPECT_EQ(state.activeAccountByProvider.get().at(AIProvider::anthropic).accountKey,
                   accounts(AIProvider::anthropic).front().accountKey);
         // Asks the callback after the switch. It was built before any of these changes, so it has
         // to look up the active profile on each call and not keep an early answer.
         EXPECT_EQ(a.profiles.currentActiveProfile().accountKey, accounts(AIProvider::anthropic).front().accountKey);
       }},
      {"delete the active profile", [&] { a.profiles.deleteAccount(a.profiles.currentActiveProfile().accountKey); },
       [&] { EXPECT_EQ(accounts(AIProvider::anthropic).size(), 2U); }},
      {"link and discard pending events",
       [&] {
         // Two events for two ways out: the first is bound to a profile and the second is
         // discarded by its id.
         ASSERT_TRUE(
             state.store().status().addPendingUnlinkedEvent(pendingEvent("one", BridgeProvider::claude, now), now));
         ASSERT_TRUE(
             state.store().status().addPendingUnlinkedEvent(pendingEvent("two", BridgeProvider::claude, now), now));
         state.reloadPublishedState();
         // The front event has to be "one". If it were "two", the discard below would find nothing
         // to remove and "one" would be left over.
         a.profiles.bindPendingEvent(state.pendingUnlinkedEvents.get().front(),
                                     a.profiles.currentActiveProfile().accountKey);
         a.profiles.discardPendingEvent("two");
         // An unknown id has to be ignored without harm to the rest.
         a.profiles.discardPendingEvent("not an event");
       },
       [&] {
         // Both the published list and the stored one have to be empty; otherwise an event could
         // come back with the next reload.
         EXPECT_TRUE(state.pendingUnlinkedEvents.get().empty());
         EXPECT_TRUE(state.store().state().pendingUnlinkedEvents.empty());
       }},
      {"shared ChatGPT / Codex limit", [&] { a.profiles.setOpenAISharedConfirmation(true, "codex"); },
       [&] {
         // The callbacks were built for anthropic, yet this one has to change the active OpenAI
         // profile.
         const AccountProfile openai = state.activeAccountByProvider.get().at(AIProvider::openai);
         EXPECT_TRUE(openai.sharedChatCodexConfirmed);
         EXPECT_EQ(openai.sharedCodexBucketId, "codex");
       }},
      {"menu-bar figures hidden, then shown",
       [&] {
         a.profiles.setShownInMenuBar(false);
         // Checked in the middle of the act, because showing the figures again overwrites this
         // value.
         EXPECT_EQ(defaults_.string(kMenuBarHiddenProvidersStorageKey), "anthropic");
         EXPECT_EQ(defaultsNotices, 1);
         a.profiles.setShownInMenuBar(true);
       },
       [&] {
         // Compared as a decoded set, so it does not matter how an empty list is written.
         EXPECT_EQ(MenuBarContent::decodeHiddenProviders(defaults_.string(kMenuBarHiddenProvidersStorageKey)),
                   std::set<AIProvider>{});
         EXPECT_EQ(defaultsNotices, 2);
       }},
      {"page alerts",
       [&] {
         a.profiles.showRenameAccount("x");
         a.profiles.showAddAccount();
       },
       [&] {
         EXPECT_EQ(a.renameAlerts, 1);
         EXPECT_EQ(a.addAlerts, 1);
       }},
      {"limit alerts: a picker writes the whole stored settings",
       [&] {
         // Changes a single field from 70, the default, to 80. The store holds no over-use
         // settings before this, so the action has to write a complete set, which the check then
         // finds.
         ProviderAlertsSection::change(providerAlertsInput(state, AIProvider::anthropic, std::nullopt), a.alerts,
                                       ProviderAlertsSection::Field::minUsedPercent, 80);
       },
       [&] {
         ASSERT_TRUE(state.store().state().overuseAlertSettings.has_value());
         EXPECT_EQ(state.store().state().overuseAlertSettings->anthropic.minUsedPercent, 80);
         EXPECT_EQ(a.alerts.storedOveruseAlertSettings(), state.store().state().overuseAlertSettings);
         EXPECT_EQ(a.alerts.storedUnderuseAlertSettings(), state.store().state().underuseAlertSettings);
       }},
      {"limit alerts: allowed hours open the general settings", [&] { a.alerts.showGeneralSettings(); },
       [&] { EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::settings()); }},
      {"remove a saved reading",
       [&] {
         storeReading(state.store(), AIProvider::anthropic, "five_hour", 300, 40, 3600, now);
         state.reloadPublishedState();
         // An ASSERT, because the next line takes the id of the first reading. It also shows that
         // the reading was there before it is removed.
         ASSERT_EQ(readings(AIProvider::anthropic).size(), 1U);
         a.readings.deleteObservation(readings(AIProvider::anthropic)[0].id());
       },
       [&] {
         // The reading has to be gone from the published list and from the store.
         EXPECT_TRUE(readings(AIProvider::anthropic).empty());
         EXPECT_TRUE(state.store().state().observations.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without a banner, so a message found by its check comes from its own action.
    state.statusBannerMessage.set(std::nullopt);
    c.act();
    c.check();
  }
}

// Each action here has to return before anything happens and do its work later on the executor.
// The loop checks both halves: nothing has changed right after the call, and the expected end is
// reached while the executor runs.
TEST_F(ProviderPageBindingTest, AsynchronousActionsStartOnTheExecutorAndReachTheirOperations) {
  AppState& state = startWired();
  // Start-up begins refreshes of its own. They have to end before the counters are made, or they
  // would be counted as runs of the first row.
  ASSERT_TRUE(settleRefreshes());
  AllActions a(wiring_, AIProvider::anthropic);
  RunCounter runs(state);
  // One read of the Codex limits switches this flag on and off again, which makes two changes.
  // That is why the row waits for at least two and for the flag to be off: the flag alone is also
  // off before the read begins.
  ChangeCounter codexReads(state.isRefreshingCodex);
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  // The done functions are asked again and again while the executor runs, so they may only look
  // and not change anything. The first row compares with exactly one run since the counter was
  // made, so a row that causes a run must not be put before it.
  const std::vector<Case> cases = {
      {"toolbar refresh", [&] { a.page.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual); },
       [&] { return runs.runs() == 1 && !AppStateTestPeer::refreshRun(state); }},
      {"read Codex limits now", [&] { a.page.refreshCodex(); },
       [&] { return codexReads.changes() >= 2 && !state.isRefreshingCodex.get(); }},
      {"OpenAI sign-in", [&] { a.page.startOpenAIOAuth(); },
       [&] {
         // The "Sign in to your..." text is a message on the way. The row is over when another
         // message has replaced it and no sign-in is active.
         return banner().has_value() && !state.activeOAuthProvider.get() &&
                banner() != "Sign in to your OpenAI subscription account in the browser...";
       }},
      {"OpenAI sign-in cancelled", [&] { a.page.cancelOpenAIOAuth(); },
       [&] { return banner() == "Canceled the OpenAI OAuth sign-in."; }},
      {"Codex sign-out", [&] { a.page.logoutOpenAI(); },
       [&] { return banner() == "Signed out of Codex." || banner() == "Could not sign out of Codex"; }},
      {"Claude sign-in without claude", [&] { a.page.startClaudeOAuth(); },
       [&] { return banner() == "The Claude OAuth sign-in was canceled or did not finish."; }},
      {"Claude sign-out", [&] { a.page.logoutClaude(); }, [&] { return banner() == "Signed the Claude CLI out."; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.statusBannerMessage.set(std::nullopt);
    // Taken anew for each row, as the count includes the runs of the rows before it.
    const int runsBefore = runs.announcements();
    c.act();
    EXPECT_EQ(banner(), std::nullopt) << "never inside the caller";
    EXPECT_EQ(runs.announcements(), runsBefore);
    EXPECT_TRUE(waitFor(c.done)) << banner().value_or("(no banner)");
    // Some actions cause a refresh after their banner. It has to end here, or it could be
    // announced in the middle of the next row.
    EXPECT_TRUE(settleRefreshes());
  }
}

// Drives one real page from building to closing. The page redraws on a later turn, so each step
// changes something, pumps and then searches for widgets again, because a redraw can replace those
// found earlier.
TEST_F(ProviderPageBindingTest, LivePageFollowsTheControllerAndTheDefaults) {
  AppState& state = startWired();
  // Put into the wiring before the page is made from it, so the page asks this centre for the
  // permission.
  wiring_.notificationCenter = &centre_;
  std::unique_ptr<QWidget> widget(makeProviderPage(wiring_, AIProvider::anthropic));
  auto* page = dynamic_cast<ProviderPageView*>(widget.get());
  ASSERT_NE(page, nullptr);
  pump();
  for (const char* name : {"profilesSection", "pendingEventsSection", "displaySection", "limitAlertsSection",
                           "savedReadingsSection", "antigravityGroupsPicker"}) {
    EXPECT_NE(page->findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_EQ(page->findChild<QWidget*>("statusBanner"), nullptr);

  // Controller changes reach the frame and the sections on a later turn.
  state.statusBannerMessage.set("From the controller");
  storeReading(state.store(), AIProvider::anthropic, "five_hour", 300, 40, 3600, executor_.now());
  state.reloadPublishedState();
  pump();
  // This local hides the fixture's banner() method for the rest of the test.
  auto* banner = page->findChild<QWidget*>("statusBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->findChild<QLabel*>("message")->text(), QStringLiteral("From the controller"));
  // The number in the title is the count of saved readings: one was stored above.
  EXPECT_EQ(page->findChild<QGroupBox*>("savedReadingsGroup")->title(),
            QStringLiteral("Latest saved limit readings (1)"));

  // The off banner's button turns the provider off and on through the controller.
  state.setProviderEnabled(AIProvider::anthropic, false);
  pump();
  auto* turnOn = findByText<QPushButton>(*page, QStringLiteral("Turn On"));
  ASSERT_NE(turnOn, nullptr);
  turnOn->click();
  // The click reaches the store at once, before any pump. The button itself goes away with the
  // redraw after the next pump().
  EXPECT_TRUE(normalizedEnabledProviders(state.store().state().enabledProviderIDs).contains(AIProvider::anthropic));
  pump();
  EXPECT_EQ(findByText<QPushButton>(*page, QStringLiteral("Turn On")), nullptr);

  // The menu-bar toggle writes the defaults and the page follows its own write.
  auto* toggle = page->findChild<QCheckBox*>("menuBarToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());
  toggle->click();
  pump();
  EXPECT_EQ(defaults_.string(kMenuBarHiddenProvidersStorageKey), "anthropic");
  // Searched for again, since the redraw can have replaced the check box that was clicked.
  toggle = page->findChild<QCheckBox*>("menuBarToggle");
  EXPECT_FALSE(toggle->isChecked());

  // The Gemini group picker stores the group through the controller.
  auto* picker = dynamic_cast<SettingPickerWidget*>(page->findChild<QWidget*>("antigravityGroupsPicker"));
  ASSERT_NE(picker, nullptr);
  // The same choices the page offers, built with no stored group, so the selected index is that of
  // the default.
  const auto model = antigravityGroupsPicker(ResolvedAppLanguage::en, std::nullopt);
  // Picks an entry that is not the selected one, so the choice is a real change: index 0 gives 1,
  // and any other index gives 0.
  const int other = model.selectedIndex() == 0 ? 1 : 0;
  picker->choose(other);
  EXPECT_EQ(state.store().state().antigravityDisplayGroups(), model.options[std::size_t(other)].value);

  // Coming on screen reads the permission; a denied one shows the permission row (without a
  // settings button: the desktop has no settings page to open).
  EXPECT_EQ(page->findChild<QLabel*>("permissionWarning"), nullptr);
  // The page was built and pumped without being shown, and the line above proves that no
  // permission was read by then.
  page->show();
  pump();
  EXPECT_NE(page->findChild<QLabel*>("permissionWarning"), nullptr);
  EXPECT_EQ(findByText<QPushButton>(*page, QStringLiteral("Open Desktop Settings")), nullptr);

  // Turning a rule on asks for the permission; not granted, the rule is turned off again.
  auto* underuse = findByText<QCheckBox>(*page, QStringLiteral("Unused near reset"));
  ASSERT_NE(underuse, nullptr);
  underuse->click();
  // Between the click and the pump the rule is already stored as on. The refusal arrives with the
  // pump and takes it back.
  EXPECT_TRUE(state.store().state().underuseAlertSettings->anthropic.enabled);
  pump();
  EXPECT_FALSE(state.store().state().underuseAlertSettings->anthropic.enabled);

  // A page closed before the permission answer arrives: the answer still turns the rule off,
  // and the gone page is left alone.
  underuse = findByText<QCheckBox>(*page, QStringLiteral("Unused near reset"));
  underuse->click();
  // Closes the page after the click and before the pump, which is the moment when the question is
  // asked and the answer still to come.
  widget.reset();
  pump();
  EXPECT_FALSE(state.store().state().underuseAlertSettings->anthropic.enabled);
}

TEST_F(ProviderPageBindingTest, TheMenuBarSettingsAreReadAgainOnlyWhenTheGlueAnnouncesAWrite) {
  AppState& state = startWired();
  // Passes reads on to the real defaults and counts them. Declared before the page, so the page
  // that reads through it is destroyed first.
  CountingUserDefaults counting(defaults_);
  wiring_.userDefaults = &counting;
  std::unique_ptr<QWidget> page(makeProviderPage(wiring_, AIProvider::anthropic));
  pump();

  // Taken after the first pump, so the reads made while building the page are not held against the
  // change below.
  const int reads = counting.reads;
  state.statusBannerMessage.set("From the controller");
  pump();
  EXPECT_EQ(counting.reads, reads) << "a change of the controller reads no defaults";

  // Written to the defaults directly, so the page hears of it through the notify() that follows.
  // The real glue has to announce its writes in the same way.
  ASSERT_TRUE(defaults_.setString(kMenuBarHiddenProvidersStorageKey, "anthropic").ok());
  wiring_.defaultsChanged->notify();
  pump();
  // Widgets given to deleteLater() can outlive a pump. If the old check box were still a child of
  // the page, findChild() could return it with its old state.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced section content
  auto* toggle = page->findChild<QCheckBox*>("menuBarToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isChecked());
}

// The real controller stays alive and is watched, while the callbacks get a wiring without it. If
// one of them reached the controller in some other way, the stored state, banner, selected tab or
// run count would differ at the end.
TEST_F(ProviderPageBindingTest, GoneControllerMakesEveryActionDoNothing) {
  AppState& state = startWired();
  ASSERT_TRUE(settleRefreshes());
  // A copy, so that the fixture's own wiring keeps its controller for settleRefreshes() and the
  // teardown.
  AppWiring orphan = wiring_;
  orphan.appState.reset();
  orphan.notificationCenter = &centre_;
  AllActions a(orphan, AIProvider::anthropic);
  // The whole stored state as text, so one comparison at the end covers each field, including
  // those no line here names.
  const auto storedBefore = json::encode(state.store().state()).value();
  const auto bannerBefore = state.statusBannerMessage.get();
  RunCounter runs(state);

  a.page.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
  a.page.setProviderEnabled(AIProvider::anthropic, false);
  a.page.clearCLISafetyLatch(AIProvider::anthropic);
  a.page.addAccount(AIProvider::anthropic, "Work");
  a.page.renameAccount("anthropic-local-1", "Home");
  a.page.clearStatusBannerMessage();
  a.page.setExecutablePath("/nonexistent", AIProvider::anthropic);
  a.page.refreshGoogleAuthStatus();
  a.page.startOpenAIOAuth();
  a.page.cancelOpenAIOAuth();
  a.page.logoutOpenAI();
  a.page.refreshCodex();
  a.page.startClaudeOAuth();
  a.page.cancelClaudeOAuth();
  a.page.logoutClaude();
  a.page.launchClaudeInTerminal();
  a.page.prepareStatusLineConnectPreview(BridgeProvider::claude);
  a.page.disconnectStatusLine(BridgeProvider::claude);
  a.page.prepareAgyCLIInstallPreview();
  a.page.revertGoogleApiKeyMode();
  a.page.startGoogleOAuthAndSync();
  a.page.openAntigravityDesktopApp();
  a.profiles.switchActiveAccount(AIProvider::anthropic, "anthropic-local-1");
  a.profiles.deleteAccount("anthropic-local-1");
  a.profiles.bindPendingEvent(pendingEvent("e", BridgeProvider::claude, executor_.now()), "anthropic-local-1");
  a.profiles.discardPendingEvent("e");
  a.profiles.setOpenAISharedConfirmation(true, "codex");
  // Without a controller there are no accounts to look up, and the callback still has to return a
  // usable profile: the provider's local one.
  EXPECT_EQ(a.profiles.currentActiveProfile().accountKey, "anthropic-local-1");
  // No controller means no stored settings, which is told as nullopt and not as default rules.
  EXPECT_EQ(a.alerts.storedUnderuseAlertSettings(), std::nullopt);
  a.alerts.setUnderuseAlertSettings(UnderuseAlertSettings{});
  a.alerts.showGeneralSettings();
  a.readings.deleteObservation("anything");

  // The page of a gone controller is drawn empty and its buttons do nothing.
  std::unique_ptr<QWidget> page(makeProviderPage(orphan, AIProvider::anthropic));
  auto* view = dynamic_cast<ProviderPageView*>(page.get());
  ASSERT_NE(view, nullptr);
  // Answers the choice of an executable at once. A real file dialog would wait for a user and stop
  // the loop of clicks below.
  view->setExecutableChooser(
      [](AIProvider, const std::string&) -> std::optional<std::string> { return "/usr/bin/env"; });
  // Clicks each button without naming it, so a button added to the page later is covered as well.
  for (QPushButton* button : page->findChildren<QPushButton*>()) button->click();
  pump();
  // Work that a callback had posted gets its chance to run before the comparisons; checking
  // earlier could miss a late change.
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.announcements(), 0);
  EXPECT_EQ(state.statusBannerMessage.get(), bannerBefore);
  // showGeneralSettings() was called above, so a controller that was reached would have the
  // settings selected here.
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::dashboard());
  EXPECT_EQ(json::encode(state.store().state()).value(), storedBefore);
}

}  // namespace
}  // namespace provider_page_binding_test
}  // namespace brelt::testing
