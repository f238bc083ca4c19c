// Brelt: the tray item, its popover and the detail window over the one controller.

#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/BreltApp.h"
#include "base/ChildProcess.h"
#include "base/FileUserDefaults.h"
#include "base/Text.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "desktop/AppIcon.h"
#include "platform/DisplaySession.h"
#include "platform/qt/DBusNotificationCenter.h"
#include "platform/qt/DesktopWorkspace.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/qt/QtPlatformStart.h"
#include "platform/qt/SingleInstanceChannel.h"

namespace {

using namespace brelt;

/// The program's own links among the arguments (the desktop passes one with `%u`); anything else
/// is ignored.
std::vector<std::string> linkArguments(int argc, char** argv) {
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string lower = lowercased(argument);
    if (startsWith(lower, "brelt:") || startsWith(lower, "orvumwidget:")) urls.push_back(argument);
  }
  return urls;
}

/// Ends the event loop on SIGTERM, SIGINT or SIGHUP, so that the application's will-terminate work
/// (stopping the controller and its child processes) runs as at any other quit.
class TerminationSignals {
 public:
  TerminationSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGHUP);
    // Blocked before any thread starts, so every thread inherits the mask and only the descriptor
    // reports them.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    descriptor_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor nobody would read them: they keep their ordinary effect.
    if (descriptor_ < 0) release();
  }
  ~TerminationSignals() {
    notifier_.reset();
    if (descriptor_ >= 0) close(descriptor_);
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  void watch() {
    if (descriptor_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      signalfd_siginfo info{};
      while (read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      QCoreApplication::quit();
    });
  }

  /// Gives the signals back their ordinary effect in this thread (the event loop has ended, so a
  /// second signal during the teardown ends the program at once). Threads started earlier keep
  /// them blocked, so a pending signal reaches this thread.
  void release() { pthread_sigmask(SIG_UNBLOCK, &set_, nullptr); }

 private:
  sigset_t set_{};
  int descriptor_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int main(int argc, char** argv) {
  // Every block of 128 KiB or more gets a mapping of its own, given back when it is freed. Left to
  // itself the allocator raises that bound to the largest such block freed so far, so the encoded
  // state (about 400 KB, built and dropped at each save) came from the heap, where small blocks
  // taken meanwhile kept its space: resident memory rose in steps of one state's size.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  signal(SIGPIPE, SIG_IGN);
  TerminationSignals termination;

  // X11 (XWayland on a Wayland desktop) wherever an X server answers: there the strip and the
  // popover can be placed and layered.
  std::optional<QtPlatformStart> platformStart(std::in_place, "Brelt");
  chooseQtPlatform();
  QApplication application(argc, argv);
  platformStart.reset();
  QApplication::setApplicationName(QStringLiteral("Brelt"));
  QApplication::setDesktopFileName(QStringLiteral("brelt"));
  QApplication::setWindowIcon(AppIcon::icon());
  // Closing the detail window never ends the program: it stays in the tray.
  QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
  // Qt's raster painter hands every fill of more than about a hundred rows to its global thread
  // pool in pieces and waits for them: with one pool thread per core each repaint of a card woke
  // them all. The windows are small; one helper thread does that work as well, and wakes alone.
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  const std::vector<std::string> urls = linkArguments(argc, argv);
  // A later launch hands its links, or a reopen, to the running Brelt and ends.
  if (SingleInstanceChannel::forwardToRunningInstance(urls)) return 0;

  // Made before everything below and so destroyed after it: the lock stays held until the
  // controller and its store are gone, so no later launch runs on the same store meanwhile.
  QPointer<BreltApp> running;
  SingleInstanceChannel channel([&running](const SingleInstanceChannel::Request& request) {
    if (!running) return;
    BreltApp& brelt = *running;
    if (request.urls.empty()) {
      const bool visible = brelt.detailWindow() != nullptr && brelt.detailWindow()->isVisible();
      (void)brelt.appDelegate().applicationShouldHandleReopen(visible);
    } else if (brelt.hasWiredDelegate()) {
      brelt.appDelegate().applicationOpenURLs(request.urls);
    } else {
      for (const std::string& url : request.urls) brelt.openURLInWindow(url);
    }
  });
  switch (channel.listen()) {
    case SingleInstanceChannel::ListenResult::listening:
      break;
    case SingleInstanceChannel::ListenResult::heldByAnother:
      // The running instance is starting or ending: try it a few more times, and never run a second
      // program on the same store.
      if (SingleInstanceChannel::forwardToRunningInstance(urls, 5, std::chrono::milliseconds(200))) return 0;
      std::fprintf(stderr, "Brelt: another instance is running but does not answer\n");
      return 1;
    case SingleInstanceChannel::ListenResult::noLock:
    case SingleInstanceChannel::ListenResult::socketFailed:
      // Nothing to hand over to: run, without taking links from later launches.
      break;
  }

  QtMainExecutor executor(application);
  WorkerPool workerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
  FileUserDefaults userDefaults;
  DBusNotificationCenter notificationCenter;
  DesktopWorkspace workspace;

  AppStateServices services;
  services.executor = &executor;
  services.workerPool = &workerPool;
  services.clock = &executor;
  services.readingSavePacingSeconds = StateFile::kSavePacingSeconds;
  services.userDefaults = &userDefaults;
  services.workspace = &workspace;
  services.notificationCenter = &notificationCenter;

  BreltApp brelt(services);
  running = &brelt;
  workspace.onActivate = [&brelt] { brelt.activateIgnoringOtherApps(); };

  QObject::connect(&application, &QCoreApplication::aboutToQuit,
                   [&brelt] { brelt.appDelegate().applicationWillTerminate(); });
  termination.watch();

  brelt.buildScenes(/*showDetailWindow=*/true);
  for (const std::string& url : urls) brelt.openURLInWindow(url);

  const int status = QApplication::exec();
  termination.release();
  // Whatever child is still there (the controller's shutdown ends its own) ends before the program.
  ChildProcess::stopAll();
  return status;
}
