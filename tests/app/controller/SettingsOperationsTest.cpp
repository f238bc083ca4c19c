/*
 * Drives the settings operations of the app state and checks what each one leaves behind in the
 * private state, the user defaults and the banner. An operation compares the new value with the
 * current one, saves it if it differs, and then publishes it or shows a failure text. Tests
 * provoke failures by putting a folder where a file has to be written. Several operations also
 * reach further, to the language in use, a refresh or the Codex app server.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ControllerHarness.h"
#include "base/ContainerLocator.h"

namespace brelt {
namespace settings_operations_test {
namespace {

using testing::ControllerHarness;

class SettingsOperationsTest : public ::testing::Test {
 protected:
  ControllerHarness h;
  AppState& state() { return *h.state; }
  // Reads the store's current state on each call, so a check made after an operation sees its
  // result.
  const AppPrivateState& stored() { return h.store().state(); }

  /// Makes the state file, or the snapshot file, impossible to replace: a folder stands in its
  /// place (rename over a non-empty folder fails).
  void block(std::string_view fileName) {
    const auto path = h.store().appSupportDirectory() / std::string(fileName);
    // The file has to go first, since a directory cannot be created through a path that is a
    // regular file.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "occupied");
  }
};

TEST_F(SettingsOperationsTest, SavesAChangedValueAndIgnoresTheCurrentOne) {
  // Passes the default back in. The getter fills in a default when nothing is stored, so only the
  // raw optional below can show that nothing was written.
  state().setRefreshInterval(stored().refreshInterval());
  EXPECT_FALSE(stored().refreshIntervalMinutes.has_value());
  state().setRefreshInterval(UsageRefreshInterval::tenMinutes);
  EXPECT_EQ(stored().refreshInterval(), UsageRefreshInterval::tenMinutes);

  // Turning the back-off off while nothing is stored is no change; turning it on is.
  state().setAdaptiveIntervalEnabled(false);
  EXPECT_FALSE(stored().adaptiveRefreshBackoffEnabled.has_value());
  state().setAdaptiveIntervalEnabled(true);
  EXPECT_EQ(stored().adaptiveRefreshBackoffEnabled, true);

  state().setProviderColorStyle(ProviderColorStyle::outline);
  EXPECT_EQ(stored().providerColorStyle(), ProviderColorStyle::outline);

  state().setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT);
  EXPECT_EQ(stored().antigravityDisplayGroups(), MenuBarAntigravityGroups::claudeGPT);
  // This choice and the value basis below are kept twice, in the private state and in the user
  // defaults, and both copies must agree.
  EXPECT_EQ(h.defaults.string("menuBarAntigravityGroups"), "claudeGPT");

  state().setValueBasis(UsageValueBasis::used);
  EXPECT_EQ(stored().usageValueBasisID, "used");
  EXPECT_EQ(h.defaults.string("menuBarValueBasis"), "used");

  // Unchanged hours are not written (nothing stored yet means the unrestricted default).
  state().setNotificationHours(false, 540, 1320);
  EXPECT_FALSE(stored().notificationScheduleSettings.has_value());
  // Minutes after midnight: 600 is 10:00 and 1200 is 20:00.
  state().setNotificationHours(true, 600, 1200);
  EXPECT_EQ(stored().notificationScheduleSettings, NotificationScheduleSettings(true, 600, 1200));
  // Covers each call above: neither a saved value nor an ignored one leaves a banner.
  EXPECT_FALSE(state().statusBannerMessage.get().has_value());
}

// Choosing a language writes the override, and going back to the system language removes the key
// altogether. The locale then decides.
TEST_F(SettingsOperationsTest, LanguageWritesOrRemovesTheApplicationsLanguageOverride) {
  state().setLanguage(AppLanguage::ko);
  EXPECT_EQ(state().appLanguage.get(), AppLanguage::ko);
  EXPECT_EQ(h.defaults.stringArray("AppleLanguages"), (std::vector<std::string>{"ko"}));
  EXPECT_EQ(state().language(), ResolvedAppLanguage::ko);

  // These variables take priority over `LANG` in the usual locale lookup, so they are unset to
  // keep the machine's own settings from deciding the result.
  testing::ScopedEnvironmentVariable language("LANGUAGE", std::nullopt);
  testing::ScopedEnvironmentVariable all("LC_ALL", std::nullopt);
  testing::ScopedEnvironmentVariable messages("LC_MESSAGES", std::nullopt);
  testing::ScopedEnvironmentVariable lang("LANG", std::string("en_US.UTF-8"));
  state().setLanguage(AppLanguage::system);
  EXPECT_FALSE(h.defaults.object("AppleLanguages").has_value());
  EXPECT_EQ(stored().appLanguageID, "system");
  EXPECT_EQ(state().language(), ResolvedAppLanguage::en);  // the removed override no longer counts
}

// With no override the locale decides; the last row sets both to different languages to show which
// one wins.
TEST_F(SettingsOperationsTest, SystemLanguageFollowsTheOverrideThenThePersonsLanguages) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> override;
    const char* lang;
    ResolvedAppLanguage expected;
  };
  const Case cases[] = {
      {"Korean locale", std::nullopt, "ko_KR.UTF-8", ResolvedAppLanguage::ko},
      {"English locale", std::nullopt, "en_US.UTF-8", ResolvedAppLanguage::en},
      {"override wins over the locale", std::vector<std::string>{"en"}, "ko_KR.UTF-8", ResolvedAppLanguage::en},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnvironmentVariable language("LANGUAGE", std::nullopt);
    testing::ScopedEnvironmentVariable all("LC_ALL", std::nullopt);
    testing::ScopedEnvironmentVariable messages("LC_MESSAGES", std::nullopt);
    testing::ScopedEnvironmentVariable lang("LANG", std::string(c.lang));
    if (c.override) {
      ASSERT_TRUE(h.defaults.setStringArray("AppleLanguages", *c.override).ok());
    } else {
      // The defaults are shared by the rows and survive the change of controller, so a row without
      // an override must make sure that none is there.
      ASSERT_TRUE(h.defaults.removeObject("AppleLanguages").ok());
    }
    // The override is read when the controller starts; from then on only `setLanguage` writes it.
    h.state.reset();
    // Comes after the environment and the override are in place, because the new controller picks
    // them up as it starts.
    h.makeController();
    EXPECT_EQ(state().language(), c.expected);
  }
}

// Uses no fixture, because the harness must be told not to inject its defaults before the
// controller is made.
TEST(StandardUserDefaultsTest, WithoutInjectedDefaultsTheStandardOnesAreReadAndWritten) {
  ControllerHarness h(testing::kNoon, false);
  h.injectsUserDefaults = false;
  FileUserDefaults standard;  // in the harness's private home
  // Stored before the controller exists and only in the standard defaults, so the summary at the
  // end of the test shows that the controller reads them.
  ASSERT_TRUE(standard.setBoolean("notifyManualRefresh", true).ok());
  h.makeController();

  h.state->setValueBasis(UsageValueBasis::used);
  h.state->setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT);
  h.state->setLanguage(AppLanguage::ko);
  EXPECT_EQ(standard.string("menuBarValueBasis"), "used");
  EXPECT_EQ(standard.string("menuBarAntigravityGroups"), "claudeGPT");
  EXPECT_EQ(standard.stringArray("AppleLanguages"), (std::vector<std::string>{"ko"}));
  // The harness's own defaults stay empty, which shows that the write did not go to both places.
  EXPECT_FALSE(h.defaults.object("menuBarValueBasis").has_value());

  h.state->finishRefresh(RefreshTrigger::manual, {AIProvider::openai}, h.executor.now());
  EXPECT_EQ(h.notifications.identifiers(), std::vector<std::string>{"manual-refresh"});
}

// A move swaps the provider with the one at the target position, and a target outside the list
// changes nothing. From openai, anthropic, google, moving google by -2 goes from index 2 to 0 and
// gives google, anthropic, openai.
TEST_F(SettingsOperationsTest, ProviderOrderMovesWithinTheListOnly) {
  state().moveProvider(AIProvider::openai, -1);
  state().moveProvider(AIProvider::google, 1);
  // Both moves pointed past an end of the list, so nothing was stored.
  EXPECT_FALSE(stored().providerOrderIDs.has_value());

  state().moveProvider(AIProvider::google, -2);
  EXPECT_EQ(stored().providerOrderIDs, (std::vector<std::string>{"google", "anthropic", "openai"}));

  // A list with repeats and gaps is normalised before it is compared and stored.
  state().setProviderOrder({AIProvider::anthropic, AIProvider::anthropic});
  // The repeated anthropic is dropped, and the missing providers follow in their default order.
  EXPECT_EQ(stored().providerOrderIDs, (std::vector<std::string>{"anthropic", "openai", "google"}));
}

// The first part turns providers off one by one; the second starts an app server and shows that
// turning OpenAI off ends it.
TEST_F(SettingsOperationsTest, TheLastEnabledProviderStaysOnAndOpenAIOffStopsItsAppServer) {
  state().setProviderEnabled(AIProvider::openai, false);
  state().setProviderEnabled(AIProvider::anthropic, false);
  // Google is the only one left by now, so this call is ignored, and without a banner, as it is
  // not a failed save.
  state().setProviderEnabled(AIProvider::google, false);
  EXPECT_EQ(normalizedEnabledProviders(stored().enabledProviderIDs), std::set<AIProvider>{AIProvider::google});
  EXPECT_FALSE(state().statusBannerMessage.get().has_value());

  state().setProviderEnabled(AIProvider::openai, true);
  // Waits for that refresh to end, so that it does not mix with the explicit Codex refresh below.
  EXPECT_TRUE(h.settleRefreshes());  // turning a provider on refreshes it
  EXPECT_EQ(normalizedEnabledProviders(stored().enabledProviderIDs),
            (std::set<AIProvider>{AIProvider::openai, AIProvider::google}));

  // A running app server ends at once when OpenAI is turned off.
  testing::TempDir tools;
  const auto codex = tools / "codex";
  testing::writeFile(codex, "#!/bin/sh\n");
  // The file needs execute permission to pass as a command. Its script does nothing, as the
  // answers come from `codexAnswers`.
  std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
  ASSERT_TRUE(h.store().status().setExecutablePath(codex.string(), AIProvider::openai).ok());
  h.codexAnswers["account/read"] = {{"result", {{"account", nullptr}, {"requiresOpenaiAuth", true}}}};
  ASSERT_TRUE(h.await(state().refreshCodex(CodexCache::bypassed, AccountBinding::keepProfiles, SnapshotWrite::atOnce)));
  // Exactly one transport must exist and still be running after the refresh; otherwise the last
  // check would prove nothing.
  ASSERT_EQ(h.codexTransports.size(), 1u);
  ASSERT_TRUE(h.codexTransports[0]->isRunning());
  state().setProviderEnabled(AIProvider::openai, false);
  // Checked without running the executor in between, so the server has to be stopped within the
  // call itself.
  EXPECT_FALSE(h.codexTransports[0]->isRunning());
}

// The private state is saved before the snapshot. A blocked state file therefore keeps the theme
// from being saved, while a blocked snapshot leaves it saved; the banner text is the same for
// both.
TEST_F(SettingsOperationsTest, FailedWritesShowTheSettingsTextAndKeepWhatWasSaved) {
  struct Case {
    const char* name;
    std::string_view blocked;
    bool storedAfter;  // whether the new theme stays saved
  };
  const Case cases[] = {
      {"state file cannot be written", ContainerLocator::privateStateFileName, false},
      {"snapshot cannot be written", ContainerLocator::snapshotFileName, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a harness of its own, because the folder put in the way stays there.
    ControllerHarness local;
    const auto path = local.store().appSupportDirectory() / std::string(c.blocked);
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "occupied");
    local.state->setAppearance(AppAppearance::dark);
    EXPECT_EQ(local.state->statusBannerMessage.get(), "Could not save the theme");
    // Compares the store's view with the row: the value in memory must not run ahead of a state
    // file that could not be written.
    EXPECT_EQ(local.store().state().appAppearance() == AppAppearance::dark, c.storedAfter);
    // The published appearance is set once the store has saved it.
    EXPECT_EQ(local.state->appAppearance.get() == AppAppearance::dark, c.storedAfter);
  }
}

// The language is set before the file is blocked, because that choice is saved in the same file
// and would fail as well.
TEST_F(SettingsOperationsTest, FailureTextsFollowTheChosenLanguage) {
  state().setLanguage(AppLanguage::ko);
  block(ContainerLocator::privateStateFileName);
  state().setRefreshInterval(UsageRefreshInterval::oneHour);
  EXPECT_EQ(state().statusBannerMessage.get(), "조회 주기 저장 실패");
  state().setUnderuseAlertSettings(UnderuseAlertSettings{{true, 50, 60, 24}, {}, {}});
  // The second failure replaces the first one's text, so the banner names the latest operation.
  EXPECT_EQ(state().statusBannerMessage.get(), "미사용 임박 알림 설정 저장 실패");
  // The failed save leaves no trace in memory either.
  EXPECT_FALSE(stored().underuseAlertSettings.has_value());
}

// Unlike the settings above, which stay silent when they succeed, this operation confirms its
// success in the banner.
TEST_F(SettingsOperationsTest, ClearingTheCycleHistoryReportsItsOutcome) {
  state().clearCompletedCycleHistory();
  EXPECT_EQ(state().statusBannerMessage.get(), "Cleared the completed cycle history.");
}

}  // namespace
}  // namespace settings_operations_test
}  // namespace brelt
