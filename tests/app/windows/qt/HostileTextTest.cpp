#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../../core/engine/EngineFixtures.h"
#include "WindowsBQtTestSupport.h"
#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "app/windows/qt/DiagnosticsPageWidget.h"
#include "app/windows/qt/GeneralSettingsPageWidget.h"
#include "app/windows/qt/ProviderPageView.h"
#include "app/windows/qt/ProviderProfilesWidgets.h"
#include "app/windows/qt/SavedReadingsWidget.h"

namespace brelt {
namespace hostile_text_test {
namespace {

using namespace fixtures;

// Texts from outside the program that Qt would read as markup: a bold figure, an image read from
// a file on the GUI thread and a link.
const std::string kBold = "<b>x</b>";
const std::string kLink = "<a href=\"x\">y</a>";
// The image of the pass: a label reading /dev/zero as markup never returns (a fault then shows as
// the test's timeout), so each page is first built with an image that does not exist, where such
// a label fails the walk at once.
std::string imageTag;
std::vector<std::string> hostileTexts;

/// Runs `body` with each image: first the missing one, then /dev/zero.
void forEachImage(const std::function<void()>& body) {
  for (const char* image : {"<img src=brelt-no-such-image.png>", "<img src=/dev/zero>"}) {
    SCOPED_TRACE(image);
    imageTag = image;
    hostileTexts = {kBold, imageTag, kLink};
    body();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

constexpr auto en = ResolvedAppLanguage::en;

class HostileTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureApplication(); }

  /// Walks every text widget in `root`'s tree: a label or tool tip holding hostile markup must not
  /// read it as markup. Returns the texts the labels show literally; `failed` is set on a fault.
  static std::set<std::string> walk(QWidget& root, bool& failed) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.push_back(&root);
    std::set<std::string> shown;
    const auto holdsHostile = [](const QString& text) {
      return std::any_of(hostileTexts.begin(), hostileTexts.end(),
                         [&](const std::string& hostile) { return text.contains(QString::fromStdString(hostile)); });
    };
    for (QWidget* widget : widgets) {
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = label->text();
        const bool readsMarkup = label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
                                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (!readsMarkup) {
          shown.insert(text.toStdString());
        } else if (holdsHostile(text)) {
          ADD_FAILURE() << "a label reads markup: " << text.toStdString();
          failed = true;
        }
      }
      // A tool tip that looks like markup is read as rich text when it shows.
      if (const QString tip = widget->toolTip(); Qt::mightBeRichText(tip) && holdsHostile(tip)) {
        ADD_FAILURE() << "a tool tip reads markup: " << tip.toStdString();
        failed = true;
      }
    }
    return shown;
  }

  /// Checks the widgets as built, then lays `root` out, draws it and checks again (some parts are
  /// built when the page shows), and asks that each hostile text is shown literally somewhere. A
  /// label reading the image tag would hang in the layout (it reads /dev/zero), so the first walk
  /// comes before any layout and a fault stops the test there.
  static void expectShownLiterally(QWidget& root, const char* page) {
    SCOPED_TRACE(page);
    bool failed = false;
    (void)walk(root, failed);
    ASSERT_FALSE(failed);
    root.resize(root.sizeHint().expandedTo(QSize(720, 900)));
    root.show();
    testing::flush();
    (void)root.grab();
    const std::set<std::string> shown = walk(root, failed);
    for (const std::string& hostile : hostileTexts) {
      const bool found = std::any_of(shown.begin(), shown.end(),
                                     [&](const std::string& text) { return text.find(hostile) != std::string::npos; });
      EXPECT_TRUE(found) << hostile << " is shown literally by some label; shown with markup: " << [&] {
        std::string list;
        for (const std::string& text : shown) {
          if (text.find('<') != std::string::npos) list += "\n  " + text;
        }
        return list;
      }();
    }
  }
};

/// A row whose bucket and title, and a window of unknown length whose key and label, come from outside.
DisplayRowSnapshot hostileRow(AIProvider provider, const std::string& bucket, const std::string& title,
                              const std::string& windowKey, const std::string& windowLabel) {
  DisplayWindowSnapshot window = percentWindow(windowKey, std::nullopt, 60, 3600);
  window.windowLabel = windowLabel;
  DisplayRowSnapshot r = row(provider, bucket, {window});
  r.title = title;
  return r;
}

/// Codex limit names, Antigravity quota keys, plan labels and account names, all hostile.
WidgetSnapshotV1 hostileSnapshot() {
  ProviderSnapshotSection codex =
      section(AIProvider::openai, {hostileRow(AIProvider::openai, "codex", kBold, kBold, imageTag)});
  codex.planLabel = kLink;
  codex.accountAlias = kBold;
  ProviderSnapshotSection antigravity =
      section(AIProvider::google, {hostileRow(AIProvider::google, imageTag, kLink, kLink, kBold)});
  antigravity.planLabel = imageTag;
  antigravity.accountAlias = kLink;
  antigravity.authNotice = imageTag;
  return snapshot({codex, antigravity});
}

TEST_F(HostileTextTest, PopoverShowsOutsideTextsLiterally) {
  forEachImage([] {
    MenuBarPopoverInput input;
    input.language = en;
    input.snapshot = hostileSnapshot();
    input.statusBannerMessage = "app-server: " + imageTag;  // an error message from a peer
    MenuBarPopoverWidget popover(input, {}, [] { return Date(kNow); });
    expectShownLiterally(popover, "popover");
  });
}

TEST_F(HostileTextTest, DashboardShowsOutsideTextsLiterally) {
  forEachImage([] {
    DashboardPageInputs in;
    in.language = en;
    in.timeZone = TimeZone::utc();
    in.snapshot = hostileSnapshot();
    const CompletedUsageCycle codexCycle(std::nullopt, accountOf(AIProvider::openai), AIProvider::openai,
                                         UsageScope::code, "codex", kLink, kBold, imageTag, std::nullopt, 60,
                                         Date(kNow - 7200), Date(kNow - 7800), Date(kNow - 7195));
    in.completedCycles = {codexCycle};
    DashboardPageWidget page([] { return Date(kNow); });
    page.setInputs(in);
    expectShownLiterally(page, "dashboard");
  });
}

TEST_F(HostileTextTest, ProviderPageAndItsSectionsShowOutsideTextsLiterally) {
  forEachImage([] {
    const AIProvider provider = AIProvider::google;
    AccountProfile active;
    active.accountKey = "google-local-1";
    active.provider = provider;
    active.alias = kBold;
    active.planLabel = imageTag;
    AccountProfile other = active;
    other.accountKey = "google-local-2";
    other.alias = kLink;

    ProviderProfilesSection::Input profiles;
    profiles.provider = provider;
    profiles.language = en;
    profiles.accounts = {active, other};
    profiles.activeProfile = active;
    PendingUnlinkedEvent event;
    event.id = "event";
    event.reason = imageTag;
    profiles.pendingEvents = {event};
    profiles.now = Date(kNow);
    auto* profileRow = new ProviderProfilesRowWidget({});
    profileRow->setInput(profiles);
    auto* pending = new PendingEventsWidget({});
    pending->setInput(profiles);

    SavedReadingsSection::Input readings;
    readings.provider = provider;
    readings.language = en;
    UsageObservation observation;
    observation.accountKey = "google-local-1";
    observation.provider = provider;
    observation.scope = UsageScope::code;
    observation.bucketId = kBold;
    observation.bucketLabel = kLink;
    observation.windowKey = imageTag;
    observation.observedAt = Date(kNow - 60);
    observation.remaining = RemainingValue{RemainingKind::percent, 40, imageTag};
    readings.observations = {observation};
    readings.now = Date(kNow);
    auto* saved = new SavedReadingsWidget({}, {});
    saved->setInput(readings);

    class FixedClock final : public Clock {
     public:
      [[nodiscard]] Date now() const override { return Date(kNow); }
    } clock;
    ProviderPageView page(provider, {}, {profileRow, pending, nullptr, nullptr, saved}, clock);
    ProviderPageInput input;
    input.language = en;
    input.statusBannerMessage = "Could not refresh: " + imageTag;
    input.authStates[provider] = ProviderAuthState::connectedSubscription(kBold);
    input.activeAccountByProvider[provider] = active;
    input.accountsByProvider[provider] = {active, other};
    input.pendingUnlinkedEvents = {event};
    input.detectedAgyPath = "/opt/" + kLink;
    input.observationsByProvider[provider] = {observation};
    input.snapshotGeneratedAt = Date(kNow);
    page.setInput(input);
    expectShownLiterally(page, "provider page");
  });
}

TEST_F(HostileTextTest, SettingsPagesShowOutsideTextsLiterally) {
  forEachImage([] {
    GeneralSettingsPageActions actions;
    actions.currentTime = [] { return Date(kNow); };
    GeneralSettingsPageWidget general(actions, {});
    GeneralSettingsPageInput input;
    input.page.language = en;
    input.appearance.language = en;
    input.sync.language = en;
    input.sync.iCloudSyncEnabled = true;
    input.sync.cloudSyncStatus = CloudSyncStatus::failed(kBold + " " + imageTag + " " + kLink);
    input.notifications.language = en;
    general.setInput(input);
    expectShownLiterally(general, "general settings");

    DiagnosticsPage::Actions diagnosticsActions;
    diagnosticsActions.currentTime = [] { return Date(kNow); };
    diagnosticsActions.currentTimeZone = [] { return TimeZone::utc(); };
    diagnosticsActions.locate = [] {
      DiagnosticsPage::Locations locations;
      locations.appGroupURL = "/srv/" + imageTag;
      return locations;
    };
    DiagnosticsPageWidget diagnostics(diagnosticsActions);
    DiagnosticsPage::Input diagnosticsInput;
    diagnosticsInput.language = en;
    diagnosticsInput.lastAppGroupWriteError = imageTag;
    diagnosticsInput.appSupportDirectory = "/home/" + kBold;
    diagnosticsInput.cloudSyncStatus = CloudSyncStatus::failed(kLink);
    diagnosticsInput.diagnosticLogs = {DiagnosticLogEntry{"log", Date(kNow - 60), AIProvider::openai, kLink}};
    diagnosticsInput.now = Date(kNow);
    diagnostics.setInput(diagnosticsInput);
    expectShownLiterally(diagnostics, "diagnostics");
  });
}

}  // namespace
}  // namespace hostile_text_test
}  // namespace brelt
