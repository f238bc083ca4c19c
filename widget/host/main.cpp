// Omblet: the desktop widget host. Shows one widget family in a frameless window.
//
//   Omblet [--family small|medium|large|extra-large] [--rendering full-color|accented]
//          [--snapshot FILE] [--render-to IMAGE.png [--at EPOCH-SECONDS]]
//
// The family may also come from OMBLET_FAMILY; without either, the one last chosen from the
// widget's context menu, else large. --snapshot reads that file instead of the shared snapshot;
// --render-to draws the first timeline entry into an image and exits.

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "base/FileManager.h"
#include "desktop/AppIcon.h"
#include "platform/DisplaySession.h"
#include "platform/qt/QtPlatformStart.h"
#include "snapshot/SharedFolders.h"
#include "snapshot/SnapshotReader.h"
#include "widget/host/OmbletWindow.h"

using namespace brelt;

// Settles the options first, then either draws one image or runs the window until it closes. It
// returns 2 for a bad family, rendering or time, 1 when the image cannot be written, and 0 after a
// successful render.
int main(int argc, char** argv) {
  // X11 (XWayland on a Wayland desktop) wherever an X server answers: there the widget can keep
  // its place and stay below other windows. Where no platform can open a window, one line says
  // what to install in place of Qt's abort.
  std::optional<QtPlatformStart> platformStart(std::in_place, "Omblet");
  // Has to run before QApplication is constructed, since the constructor loads the platform
  // plugin.
  chooseQtPlatform();
  QApplication app(argc, argv);
  // Ended as soon as the application object exists; the optional is there so that it can be
  // destroyed before main() returns.
  platformStart.reset();
  QApplication::setApplicationName(QStringLiteral("Omblet"));
  QApplication::setDesktopFileName(QStringLiteral("omblet"));
  QApplication::setWindowIcon(AppIcon::icon());
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption familyOption(QStringLiteral("family"), QStringLiteral("small, medium, large or extra-large"),
                                  QStringLiteral("family"));
  QCommandLineOption renderingOption(QStringLiteral("rendering"), QStringLiteral("full-color or accented"),
                                     QStringLiteral("mode"), QStringLiteral("full-color"));
  QCommandLineOption snapshotOption(QStringLiteral("snapshot"), QStringLiteral("read this snapshot file"),
                                    QStringLiteral("file"));
  QCommandLineOption renderOption(QStringLiteral("render-to"), QStringLiteral("draw into a PNG and exit"),
                                  QStringLiteral("image"));
  QCommandLineOption atOption(QStringLiteral("at"), QStringLiteral("the moment to draw (seconds since 1970)"),
                              QStringLiteral("seconds"));
  parser.addOptions({familyOption, renderingOption, snapshotOption, renderOption, atOption});
  // Exits the process by itself for --help and for unknown options, so the code below sees only
  // options that parsed.
  parser.process(app);

  const std::optional<Path> settingsFile = OmbletSettings::defaultFile();
  const OmbletSettings saved = settingsFile ? OmbletSettings::load(*settingsFile) : OmbletSettings{};
  // Three sources are layered here, each overriding the one before: with medium saved, small in
  // the environment and --family large, the result is large. An empty environment variable counts
  // as unset.
  std::string familyName = widgetFamilyName(saved.family.value_or(WidgetFamily::large));
  if (const char* env = std::getenv("OMBLET_FAMILY"); env != nullptr && env[0] != '\0') familyName = env;
  if (parser.isSet(familyOption)) familyName = parser.value(familyOption).toStdString();
  // The check comes after the layering, so a wrong name in the environment ends the start just as
  // a wrong option does, unless --family overrides it.
  const auto family = widgetFamilyFromName(familyName);
  if (!family) {
    std::fprintf(stderr, "Omblet: unknown family \"%s\" (small, medium, large, extra-large)\n", familyName.c_str());
    return 2;
  }
  const std::string renderingName = parser.value(renderingOption).toStdString();
  WidgetRenderingMode rendering = WidgetRenderingMode::fullColor;
  if (renderingName == "accented") {
    rendering = WidgetRenderingMode::accented;
  } else if (renderingName != "full-color") {
    std::fprintf(stderr, "Omblet: unknown rendering \"%s\" (full-color, accented)\n", renderingName.c_str());
    return 2;
  }

  // The clock is a function, not a value, so a running window gets the current time on each call.
  // --at swaps in one that returns the same moment every time, for the window as well as for an
  // image.
  std::function<Date()> now = [] { return SystemClock().now(); };
  if (parser.isSet(atOption)) {
    bool ok = false;
    const double at = parser.value(atOption).toDouble(&ok);
    if (!ok || !std::isfinite(at)) {
      std::fprintf(stderr, "Omblet: --at needs seconds since 1970\n");
      return 2;
    }
    now = [at] { return Date(at); };
  }

  const BundleInfo& bundle = BundleInfo::main();
  const FileManager& files = FileManager::defaultManager();
  std::optional<Path> snapshotFile;
  if (parser.isSet(snapshotOption)) snapshotFile = Path(parser.value(snapshotOption).toStdString());
  const ResolvedAppLanguage language = resolvedAppLanguage(systemPreferredLanguages());
  // The loader copies snapshotFile but refers to `bundle` and `files`, which must outlive the
  // provider. An unset snapshotFile is passed on as an empty optional.
  OrvumTimelineProvider provider(
      [snapshotFile, &bundle, &files](Date at) { return SnapshotReader::loadCurrent(snapshotFile, bundle, files, at); },
      now, language);

  if (parser.isSet(renderOption)) {
    // Takes the first entry straight away, so the timeline must not be empty. The image uses the
    // light scheme whatever the desktop's setting, unless the entry's own appearance forces
    // another.
    const auto timeline = provider.getTimeline({});
    const QImage image =
        renderWidgetImage(timeline.entries.front(), *family, rendering, ColorScheme::light, TimeZone::current());
    if (!image.save(parser.value(renderOption), "PNG")) {
      std::fprintf(stderr, "Omblet: could not write the image\n");
      return 1;
    }
    return 0;
  }

  OmbletWindow::Options options;
  options.family = *family;
  options.renderingMode = rendering;
  options.settingsFile = settingsFile;
  options.position = saved.position;
  // Compares only the start of the name because Qt has several Wayland platforms, such as
  // "wayland" and "wayland-egl".
  options.platformReportsPlaces = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  options.language = language;
  options.onClose = [] { QCoreApplication::quit(); };
  // A given file needs only its own folder watched. Otherwise both the published folders and the
  // ones located from here are added, and the same folder may be listed twice when they agree.
  if (snapshotFile) {
    options.watchedFolders.push_back(snapshotFile->parent_path());
  } else {
    if (auto shared = SharedFolders::published()) {
      if (shared->appGroupDirectory) options.watchedFolders.push_back(*shared->appGroupDirectory);
      options.watchedFolders.push_back(shared->appSupportDirectory);
    }
    if (auto group = ContainerLocator::appGroupDirectoryURL(bundle, files)) options.watchedFolders.push_back(*group);
    options.watchedFolders.push_back(ContainerLocator::appSupportDirectoryURL(files));
  }
  // The provider is moved into the window and must not be used after this; the image branch, which
  // also needs it, has already returned. `window` lives on the stack, so it stays alive until
  // exec() returns.
  OmbletWindow window(options, std::move(provider), RefreshUsageIntent::defaultEnvironment(), now);
  window.show();
  return QApplication::exec();
}
