/*
 * Swaps in a Qt message handler for the lifetime of one object and replays what it caught when
 * that object goes. The constructor records the program name and the session before installing the
 * handler, because a fatal message may need both at once. A fatal message ends the process inside
 * the handler, so the destructor's replay happens only when Qt got through its start.
 */
#include "platform/qt/QtPlatformStart.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/DisplaySession.h"

namespace brelt {

namespace {

// Owns copies of the context's strings, since Qt's pointers need not outlive the handler call. An
// empty string stands for a null pointer.
struct HeldMessage {
  QtMsgType type;
  int line;
  QString text;
  std::string category;
  std::string file;
  std::string function;
};

// One program starts one platform, on the main thread, before any other thread.
std::string startingProgram;
DisplaySession startingSession;
std::vector<HeldMessage> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string line =
        startingSession.noUsablePlatformText(startingProgram, QtPlatformStart::waylandPlatformInstalled());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Skips destructors and exit handlers, so nothing half started is torn down; the held messages
    // are dropped with the process.
    std::_Exit(1);
  }
  heldMessages.push_back({type, context.line, text, context.category ? context.category : "",
                          context.file ? context.file : "", context.function ? context.function : ""});
}

}  // namespace

QtPlatformStart::QtPlatformStart(std::string program) {
  startingProgram = std::move(program);
  startingSession = DisplaySession::read();
  heldMessages.clear();
  previous_ = qInstallMessageHandler(holdMessage);
}

QtPlatformStart::~QtPlatformStart() {
  // Restored before the replay: `qt_message_output` hands messages to the installed handler, which
  // would otherwise hold them again.
  qInstallMessageHandler(previous_);
  std::vector<HeldMessage> held = std::exchange(heldMessages, {});
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(message.file.empty() ? nullptr : message.file.c_str(), message.line,
                                     message.function.empty() ? nullptr : message.function.c_str(),
                                     message.category.empty() ? nullptr : message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
}

bool QtPlatformStart::waylandPlatformInstalled() {
  QStringList folders;
  // With QT_PLUGIN_PATH set to "/a:/b" this adds /a/platforms and /b/platforms. The variable read
  // next names the platform folder itself, so it gets no suffix.
  for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    folders << path + QStringLiteral("/platforms");
  }
  if (const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !platforms.isEmpty()) {
    folders << platforms;
  }
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  for (const QString& folder : folders) {
    if (!QDir(folder).entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) return true;
  }
  return false;
}

}  // namespace brelt
