/*
 * Decides by a file lock which process is the running instance, and carries requests from later
 * launches to it over a local socket. The running side calls `listen()`, which takes the lock,
 * opens the socket and then writes the socket's path into the lock file. A later launch reads that
 * path, connects, writes one encoded message and disconnects; the disconnect marks the message's
 * end. The receiver collects the bytes until then, decodes them and calls the handler. The lock
 * file is thus both the proof of ownership and the address book.
 */
#include "platform/qt/SingleInstanceChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <memory>
#include <thread>
#include <utility>

#include "base/ContainerLocator.h"
#include "snapshot/RuntimeSocket.h"

namespace brelt {

namespace {

/// The folder when it is a real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path& path) {
  // `lstat` looks at a link itself, so a link to a folder fails the test below. The mask 077
  // covers group and others: mode 0700 passes, while 0750 leaves 050 and is refused.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Size of the read buffer for the lock file. A read that fills it may have been cut short and is
// refused, so the longest accepted path is 4095 bytes.
constexpr std::size_t kMaxSocketPathBytes = 4096;

}  // namespace

std::optional<std::filesystem::path> SingleInstanceChannel::instanceFolder(bool create) {
  const std::filesystem::path folder = ContainerLocator::appSupportDirectoryURL() / "instance";
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // An existing entry is no failure here: the check below decides whether it is acceptable. An
    // error in making the parents is ignored because this call then fails too.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> SingleInstanceChannel::socketPath(bool createFolder) {
  // The runtime folder is passed over not only when absent but also when its path gives no socket
  // address; the instance folder then gets the same test.
  if (auto runtime = runtimesocket::privateFolder(createFolder)) {
    if (runtimesocket::addressOf(*runtime / "app")) return *runtime / "app";
  }
  if (auto folder = instanceFolder(createFolder)) {
    if (runtimesocket::addressOf(*folder / "app")) return *folder / "app";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> SingleInstanceChannel::runningInstanceSocket() {
  const auto folder = instanceFolder(false);
  if (!folder) return std::nullopt;
  // Opened without taking the lock, so asking never gets in the way of an instance that is
  // starting. A lock file that is a link is refused.
  const int fd = ::open((*folder / "app.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text(kMaxSocketPathBytes, '\0');
  const ssize_t read = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  // An empty file is normal for a moment: `listen()` holds the lock before it has written the
  // path.
  if (read <= 0 || static_cast<std::size_t>(read) >= text.size()) return std::nullopt;
  text.resize(static_cast<std::size_t>(read));
  const std::filesystem::path path(text);
  if (!path.is_absolute() || text.find('\0') != std::string::npos || text.find('\n') != std::string::npos)
    return std::nullopt;
  return path;
}

QByteArray SingleInstanceChannel::encode(const std::vector<std::string>& urls) {
  if (urls.empty()) return QByteArrayLiteral("reopen\n");
  QByteArray message = QByteArrayLiteral("open\n");
  for (const auto& url : urls) {
    // A line break would split one URL into two lines, and an empty line would make `decode`
    // refuse the whole message.
    if (url.empty() || url.find_first_of("\r\n") != std::string::npos) continue;
    message.append(url.data(), static_cast<qsizetype>(url.size()));
    message.append('\n');
  }
  return message;
}

std::optional<SingleInstanceChannel::Request> SingleInstanceChannel::decode(const QByteArray& message) {
  // The final line break proves that the message arrived whole. It is cut off before splitting, as
  // it would otherwise yield an empty last line: "open\na\nb\n" becomes "open", "a", "b".
  if (message.size() > kMaxMessageBytes || !message.endsWith('\n')) return std::nullopt;
  QList<QByteArray> lines = message.chopped(1).split('\n');
  if (lines.isEmpty()) return std::nullopt;
  const QByteArray kind = lines.takeFirst();
  Request request;
  // A reopen request carries nothing else, and an open request needs at least one URL; other
  // shapes are refused whole.
  if (kind == "reopen") return lines.isEmpty() ? std::optional<Request>(request) : std::nullopt;
  if (kind != "open" || lines.isEmpty()) return std::nullopt;
  for (const auto& line : lines) {
    if (line.isEmpty()) return std::nullopt;
    request.urls.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
  }
  return request;
}

bool SingleInstanceChannel::forwardToRunningInstance(const std::vector<std::string>& urls, int timeoutMs) {
  const auto path = runningInstanceSocket();
  if (!path) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path->string()));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(encode(urls));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  // Qt may already have finished the disconnect; waiting is only for bytes or a close still under
  // way.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

bool SingleInstanceChannel::forwardToRunningInstance(const std::vector<std::string>& urls, int attempts,
                                                     std::chrono::milliseconds pause) {
  // Blocks the calling thread. Three attempts with a pause of 200 ms sleep twice, 400 ms in all,
  // besides the time each attempt spends on its own timeouts.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    if (forwardToRunningInstance(urls)) return true;
  }
  return false;
}

SingleInstanceChannel::SingleInstanceChannel(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(this) {
  connect(&server_, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

SingleInstanceChannel::ListenResult SingleInstanceChannel::listen() {
  // Whoever holds the lock is the running instance; the lock ends with the process, however it ends.
  if (lockDescriptor_ < 0) {
    const auto folder = instanceFolder(true);
    if (!folder) return ListenResult::noLock;
    const std::filesystem::path lockPath = *folder / "app.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ListenResult::noLock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Read before `close`, which may overwrite `errno`.
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return held ? ListenResult::heldByAnother : ListenResult::noLock;
    }
    lockDescriptor_ = fd;
  }
  if (server_.isListening()) return ListenResult::listening;
  const auto path = socketPath(true);
  if (!path) return ListenResult::socketFailed;
  // Reached only with the lock held, so the removal below cannot take the socket of another
  // instance that is listening.
  const QString name = QString::fromStdString(path->string());
  // A socket file left by an instance that ended without cleaning up.
  QLocalServer::removeServer(name);
  // Must be set before `listen`, which applies it when making the socket.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name)) return ListenResult::socketFailed;
  // The lock file names the socket, for later launches whatever their runtime folder is.
  const std::string& text = path->native();
  // Emptied first, so that a shorter path does not keep the tail of an older one. The path is
  // written without a line break, which the reader would refuse.
  if (::ftruncate(lockDescriptor_, 0) != 0 ||
      ::pwrite(lockDescriptor_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    server_.close();
    return ListenResult::socketFailed;
  }
  return ListenResult::listening;
}

SingleInstanceChannel::~SingleInstanceChannel() {
  // Closed while the lock is still held, so that the cleanup of the socket cannot fall on a
  // successor's new one.
  server_.close();
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

void SingleInstanceChannel::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Shared by both handlers of this connection and freed with them; a message may arrive in
    // several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
      buffer->append(socket->readAll());
      // Aborting also leads to the disconnect handler, where `decode` refuses the oversized
      // buffer.
      if (buffer->size() > kMaxMessageBytes) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      // Takes bytes that came together with the disconnect before the message is judged.
      buffer->append(socket->readAll());
      socket->deleteLater();
      if (auto request = decode(*buffer)) handler_(*request);
    });
  }
}

}  // namespace brelt
