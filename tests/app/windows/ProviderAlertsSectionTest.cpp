/*
 * Checks the alert settings of one provider page: the model that turns an Input into rows, options
 * and texts, and the change function that writes an edit back. Edits go through an Actions struct,
 * here wired to a fake controller that stores the settings and holds back permission answers.
 * Turning a rule on stores it first and then asks for permission; a refusal turns it off again
 * later. The tests therefore change the store between question and answer, to prove that the late
 * answer works on current values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/windows/ProviderAlertsSection.h"

namespace brelt {
namespace provider_alerts_section_test {
namespace {

using namespace ProviderAlertsSection;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

// Reduces a row to its visible texts, in display order, so that tests can compare a whole list or
// just its ends.
std::vector<std::string> labels(const ThresholdRow& row) {
  std::vector<std::string> out;
  for (const auto& option : row.options) out.push_back(option.label);
  return out;
}

/// A stand-in for the controller's store: the setters store what they get; the permission answer
/// is held until the test releases it, as the notification centre answers later.
struct FakeController {
  // Empty means nothing has been stored yet, which differs from stored default rules: a test can
  // tell whether a write happened at all.
  std::optional<UnderuseAlertSettings> under;
  std::optional<OveruseAlertSettings> over;
  int writes = 0;
  // Entries stay here after they are answered, so the size counts all the requests ever made and
  // not only the open ones.
  std::vector<std::function<void(bool)>> pendingRequests;
  std::optional<NotificationAuthorizationStatus> status;
  NotificationAuthorizationStatus centreStatus = NotificationAuthorizationStatus::denied;

  // The lambdas capture this, so the controller must outlive the returned value. Each call builds
  // a new set, but all the sets read and write the same fields.
  Actions actions() {
    Actions a;
    // Reads the field at the time of the call, so a callback that runs late sees changes made in
    // the meantime.
    a.storedUnderuseAlertSettings = [this] { return under; };
    a.storedOveruseAlertSettings = [this] { return over; };
    a.setUnderuseAlertSettings = [this](const UnderuseAlertSettings& s) {
      under = s;
      ++writes;
    };
    a.setOveruseAlertSettings = [this](const OveruseAlertSettings& s) {
      over = s;
      ++writes;
    };
    a.permission.requestAuthorization = [this](std::function<void(bool)> done) { pendingRequests.push_back(done); };
    // Unlike the permission request, this answers at once, so the status is already stored when
    // the release of a permission answer returns.
    a.permission.notificationSettings = [this](std::function<void(NotificationAuthorizationStatus)> done) {
      done(centreStatus);
    };
    a.setNotificationStatus = [this](NotificationAuthorizationStatus s) { status = s; };
    return a;
  }
};

TEST(ProviderAlertsSectionTest, DefaultRulesShowNoRowsAndTurningOnShowsTheDefaultSelections) {
  Input input;
  input.language = en;
  auto m = model(input);
  EXPECT_FALSE(m.underuse.isOn);
  EXPECT_TRUE(m.underuse.rows.empty());
  EXPECT_TRUE(m.overuse.rows.empty());

  // Only the two flags change on the same input, so the selections below are the default
  // thresholds of the rules themselves.
  input.underuseRule.enabled = true;
  input.overuseRule.enabled = true;
  m = model(input);
  ASSERT_EQ(m.underuse.rows.size(), 3u);
  ASSERT_EQ(m.overuse.rows.size(), 3u);
  // Dereferences the index without a check, so it suits only rows known to have a selection; at
  // then throws if the index is past the options.
  const auto selected = [](const ThresholdRow& row) { return row.options.at(*row.selectedIndex).label; };
  // Each percent option states both sides, which add up to 100: a minimum of 50 left means at most
  // 50 used, and 70 used below means 30 left.
  EXPECT_EQ(selected(m.underuse.rows[0]), "50%+ left (50% or less used)");
  EXPECT_EQ(selected(m.underuse.rows[1]), "1 hour before");
  EXPECT_EQ(selected(m.underuse.rows[2]), "1 day before (24h)");
  EXPECT_EQ(selected(m.overuse.rows[0]), "70%+ used (30% or less left)");
  EXPECT_EQ(selected(m.overuse.rows[1]), "3+ hours left");
  EXPECT_EQ(selected(m.overuse.rows[2]), "3+ days left (72h)");
}

TEST(ProviderAlertsSectionTest, OptionListsInBothLanguages) {
  Input input;
  input.underuseRule.enabled = true;
  input.overuseRule.enabled = true;
  input.language = en;
  auto m = model(input);
  EXPECT_EQ(labels(m.underuse.rows[0]).front(), "20%+ left (80% or less used)");
  EXPECT_EQ(labels(m.underuse.rows[0]).back(), "90%+ left (10% or less used)");
  EXPECT_EQ(labels(m.underuse.rows[1]),
            (std::vector<std::string>{"Off", "30 min before", "1 hour before", "2 hours before", "3 hours before"}));
  EXPECT_EQ(labels(m.overuse.rows[1]),
            (std::vector<std::string>{"Off", "2+ hours left", "3+ hours left", "4+ hours left"}));
  EXPECT_EQ(labels(m.overuse.rows[2]).back(), "5+ days left (120h)");
  input.language = ko;
  m = model(input);
  EXPECT_EQ(m.underuse.rows[0].label, "최소 잔여량 기준");
  EXPECT_EQ(labels(m.underuse.rows[0]).front(), "잔여 20% 이상 (사용 80% 이하)");
  EXPECT_EQ(labels(m.overuse.rows[0]).front(), "사용 50% 이상 (잔여 50% 이하)");
  // Index 3 is the fourth option. Lengths of a day or more are stored in hours, and the text
  // repeats them: 1 day is 24 hours, and 5 days in the English list are 120.
  EXPECT_EQ(labels(m.underuse.rows[2])[3], "1일 전 (24시간)");
}

TEST(ProviderAlertsSectionTest, EditabilityPermissionRowAndAllowedHoursText) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> enabled;
    std::optional<NotificationAuthorizationStatus> status;
    bool restricted;
    bool editable;
    bool permissionRow;
    std::string hoursText;
  };
  const std::string restrictedText = "Sent once per cycle, within the allowed hours in General Settings.";
  const std::string freeText = "Sent once per cycle. You can limit the allowed hours in General Settings.";
  // With no list of enabled providers this provider is editable; a list holding only "google"
  // leaves anthropic out and locks both rules. The permission row appears for a denied status
  // only, not for an unknown or undetermined one. The text about hours follows the restriction
  // flag alone.
  const Case cases[] = {
      {"in use, status unknown", std::nullopt, std::nullopt, false, true, false, freeText},
      {"not in use", std::vector<std::string>{"google"}, NotificationAuthorizationStatus::authorized, true, false,
       false, restrictedText},
      {"denied", std::nullopt, NotificationAuthorizationStatus::denied, false, true, true, freeText},
      {"not determined", std::nullopt, NotificationAuthorizationStatus::notDetermined, false, true, false, freeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = en;
    input.provider = AIProvider::anthropic;
    input.enabledProviderIDs = c.enabled;
    input.notificationStatus = c.status;
    input.restrictToAllowedHours = c.restricted;
    const auto m = model(input);
    EXPECT_EQ(m.underuse.isEditable, c.editable);
    EXPECT_EQ(m.overuse.isEditable, c.editable);
    EXPECT_EQ(m.showsPermissionRow, c.permissionRow);
    EXPECT_EQ(m.allowedHoursText, c.hoursText);
  }
}

TEST(ProviderAlertsSectionTest, StoredValueOutsideTheOptionsSelectsNothing) {
  Input input;
  // The last value, 36 hours, lies between the offered choices. The model must leave that row
  // without a selection and not pick the nearest one, which would show a value that isn't stored.
  input.underuseRule = ProviderUnderuseRule(true, 50, 60, 36);
  const auto m = model(input);
  EXPECT_FALSE(m.underuse.rows[2].selectedIndex.has_value());
  EXPECT_TRUE(m.underuse.rows[0].selectedIndex.has_value());
}

TEST(ProviderAlertsSectionTest, AChangeWritesTheWholeValueFromTheStoreWithOneFieldReplaced) {
  FakeController controller;
  Input input;
  input.provider = AIProvider::google;
  // The store is still empty here, so the write has to start from default rules: google gets 70
  // and the other two providers must equal a fresh rule.
  change(input, controller.actions(), Field::minRemainingPercent, 70);
  ASSERT_TRUE(controller.under.has_value());
  EXPECT_EQ(controller.under->google.minRemainingPercent, 70);
  EXPECT_EQ(controller.under->openai, ProviderUnderuseRule{});
  EXPECT_EQ(controller.under->anthropic, ProviderUnderuseRule{});
  // The two kinds of alert are stored apart, so an edit to one must not create the other.
  EXPECT_FALSE(controller.over.has_value());
  EXPECT_TRUE(controller.pendingRequests.empty()) << "a picker never asks for permission";

  input.provider = AIProvider::openai;
  // The field alone decides which store is written; this one belongs to overuse, and the google
  // value from the earlier edit must survive in the other.
  change(input, controller.actions(), Field::weeklyMinRemainingHours, 24);
  EXPECT_EQ(controller.over->openai.weeklyMinRemainingHours, 24);
  EXPECT_EQ(controller.under->google.minRemainingPercent, 70) << "the other settings stay";
}

TEST(ProviderAlertsSectionTest, RefusedPermissionTurnsTheRuleOffAgainKeepingLaterChanges) {
  FakeController controller;
  Input input;
  input.provider = AIProvider::anthropic;
  // A switch is passed as a number, with 1 for on and 0 for off.
  change(input, controller.actions(), Field::underuseEnabled, 1);
  // The rule is on before any answer arrives, so the switch reacts at once.
  EXPECT_TRUE(controller.under->anthropic.enabled);
  ASSERT_EQ(controller.pendingRequests.size(), 1u);
  // Meanwhile another field changes; the late answer must not undo it.
  change(input, controller.actions(), Field::fiveHourLeadMinutes, 120);
  // The refusal has to read the store again and clear only the enabled flag. Writing back the
  // settings as they were when the question was asked would lose the 120 minutes.
  controller.pendingRequests[0](false);
  EXPECT_FALSE(controller.under->anthropic.enabled);
  EXPECT_EQ(controller.under->anthropic.fiveHourLeadMinutes, 120);
  // The status comes from the fake centre, which says denied unless a test changes it.
  EXPECT_EQ(controller.status, NotificationAuthorizationStatus::denied);
}

TEST(ProviderAlertsSectionTest, GrantedPermissionKeepsTheRuleAndTurningOffNeverAsks) {
  FakeController controller;
  controller.centreStatus = NotificationAuthorizationStatus::authorized;
  Input input;
  // The input names no provider, and the checks below show that the default is openai.
  change(input, controller.actions(), Field::overuseEnabled, 1);
  ASSERT_EQ(controller.pendingRequests.size(), 1u);
  controller.pendingRequests[0](true);
  EXPECT_TRUE(controller.over->openai.enabled);
  EXPECT_EQ(controller.status, NotificationAuthorizationStatus::authorized);

  // Cleared so that a status written while turning off would show up in the last check.
  controller.status.reset();
  change(input, controller.actions(), Field::overuseEnabled, 0);
  EXPECT_FALSE(controller.over->openai.enabled);
  // Still the one request from turning the rule on; a second entry would mean that turning off had
  // asked too.
  EXPECT_EQ(controller.pendingRequests.size(), 1u);
  EXPECT_FALSE(controller.status.has_value()) << "turning off does not touch the status";
}

}  // namespace
}  // namespace provider_alerts_section_test
}  // namespace brelt
