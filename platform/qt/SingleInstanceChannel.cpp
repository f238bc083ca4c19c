#include "platform/qt/SingleInstanceChannel.h"

#include <QLocalSocket>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <utility>

#include "snapshot/RuntimeSocket.h"

namespace brelt {

std::optional<std::filesystem::path> SingleInstanceChannel::socketPath(bool createFolder) {
  auto folder = runtimesocket::privateFolder(createFolder);
  if (!folder) return std::nullopt;
  return *folder / "app";
}

QByteArray SingleInstanceChannel::encode(const std::vector<std::string>& urls) {
  if (urls.empty()) return QByteArrayLiteral("reopen\n");
  QByteArray message = QByteArrayLiteral("open\n");
  for (const auto& url : urls) {
    if (url.empty() || url.find_first_of("\r\n") != std::string::npos) continue;
    message.append(url.data(), static_cast<qsizetype>(url.size()));
    message.append('\n');
  }
  return message;
}

std::optional<SingleInstanceChannel::Request> SingleInstanceChannel::decode(const QByteArray& message) {
  if (message.size() > kMaxMessageBytes || !message.endsWith('\n')) return std::nullopt;
  QList<QByteArray> lines = message.chopped(1).split('\n');
  if (lines.isEmpty()) return std::nullopt;
  const QByteArray kind = lines.takeFirst();
  Request request;
  if (kind == "reopen") return lines.isEmpty() ? std::optional<Request>(request) : std::nullopt;
  if (kind != "open" || lines.isEmpty()) return std::nullopt;
  for (const auto& line : lines) {
    if (line.isEmpty()) return std::nullopt;
    request.urls.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
  }
  return request;
}

bool SingleInstanceChannel::forwardToRunningInstance(const std::vector<std::string>& urls, int timeoutMs) {
  const auto path = socketPath(false);
  if (!path) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path->string()));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(encode(urls));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

bool SingleInstanceChannel::forwardToRunningInstance(const std::vector<std::string>& urls, int attempts,
                                                     std::chrono::milliseconds pause) {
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
  const auto path = socketPath(true);
  if (!path) return ListenResult::noLock;
  // Whoever holds the lock is the running instance; the lock ends with the process, however it ends.
  if (lockDescriptor_ < 0) {
    const std::filesystem::path lockPath = path->parent_path() / "app.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ListenResult::noLock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return held ? ListenResult::heldByAnother : ListenResult::noLock;
    }
    lockDescriptor_ = fd;
  }
  if (server_.isListening()) return ListenResult::listening;
  const QString name = QString::fromStdString(path->string());
  // A socket file left by an instance that ended without cleaning up.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(name) ? ListenResult::listening : ListenResult::socketFailed;
}

SingleInstanceChannel::~SingleInstanceChannel() {
  server_.close();
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

void SingleInstanceChannel::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessageBytes) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      socket->deleteLater();
      if (auto request = decode(*buffer)) handler_(*request);
    });
  }
}

}  // namespace brelt
