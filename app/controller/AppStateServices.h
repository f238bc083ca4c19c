#pragma once

// What the controller is built from; the program and the tests fill it in.

#include <functional>
#include <memory>
#include <optional>

#include "base/BundleInfo.h"
#include "base/Executor.h"
#include "base/FileManager.h"
#include "base/UserDefaults.h"
#include "base/WorkerPool.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/WidgetCenter.h"
#include "platform/Workspace.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/CodexAppServerClient.h"
#include "providers/InstallScriptSession.h"
#include "providers/TerminalLauncherOpener.h"

namespace brelt {

/// What the controller is built from: the executor it runs on, the clock, its folders and the
/// stand-ins for the system services it talks to. Tests pass fakes.
struct AppStateServices {
  Executor* executor = nullptr;
  WorkerPool* workerPool = nullptr;
  const Clock* clock = nullptr;

  // ---- start-up, monitoring and widgets ----
  /// The standard user defaults; the former program's domain is read through them. Absent: the
  /// file-backed defaults of the person's configuration folder.
  UserDefaults* userDefaults = nullptr;
  /// Sleep and wake, activation. Absent: nothing is observed and nothing is brought forward.
  Workspace* workspace = nullptr;
  /// Widget reloads and the widget's refresh requests. Absent: the datagram widget centre.
  WidgetCenter* widgetCenter = nullptr;
  /// The store's folders; absent ones are located by the store itself.
  std::optional<Path> appSupportDirectory;
  std::optional<Path> appGroupDirectory;
  std::optional<Path> widgetContainerSnapshotURL;
  /// Makes the transport of each Codex session. Absent: a `codex app-server` child process.
  CodexAppServerClient::TransportFactory codexTransportFactory;
  /// Opens the cloud database. Absent: the SQLite file in the application-support folder.
  CloudKitSyncTransport::DatabaseFactory cloudDatabaseFactory;
  /// The information dictionary deciding whether cloud sync is provisioned. Absent: the program's.
  const BundleInfo* bundle = nullptr;

  // ---- ctl-actions: sign-in, install, status line and deep links ----
  /// Shows a Terminal launcher to the person; empty: the default terminal emulators.
  TerminalLauncherOpener::Opener terminalLauncherOpener;
  /// Starts the Antigravity application installed in a folder; empty: its desktop entry or program
  /// (`GoogleAntigravityManager::launchDesktopApp`).
  std::function<bool(const Path& appFolder)> desktopAppLauncher;
  /// Makes the session of one install-script download; empty: a libcurl session.
  std::function<std::unique_ptr<InstallScriptSession>()> installScriptSessionFactory;
  /// The folder of the running program, where the helper Tessgate is looked for; none: the folder
  /// of /proc/self/exe.
  std::optional<Path> programDirectory;

  // ---- provider reads, notices, alerts, cloud sync, settings ----
  /// Where local notifications go; none posts nothing.
  NotificationCenter* notificationCenter = nullptr;
  /// The cloud transport the sync coordinator talks to; none: the cloud database transport over
  /// `cloudDatabaseFactory`.
  std::shared_ptr<CloudSyncTransport> cloudSyncTransport;
  /// The latch of CLIs whose `/usage` reads are stopped; none: the process-wide one.
  CLIUsageSafetyLatch* cliUsageLatch = nullptr;
  /// Above 0: the state changes that status-line readings make are written at most once per this
  /// many seconds (their inbox files stay until then); 0: at once.
  double readingSavePacingSeconds = 0;
};

}  // namespace brelt
