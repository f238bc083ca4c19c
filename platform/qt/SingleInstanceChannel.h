#pragma once

#include <QLocalServer>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brelt {

/// Keeps one running Brelt per user: the running instance holds a lock in a private folder beside
/// its store (`instance` in the application-support folder, which exists whatever the runtime
/// folder is) and listens on a local socket, in the private runtime folder or, without one, in that
/// same folder; the lock file names the socket. A later launch hands its URLs (or, without any, a
/// reopen request) to it and ends. Only this user can connect (both folders are 0700 and the
/// socket is owner-only).
class SingleInstanceChannel : public QObject {
 public:
  /// What a later launch asked for: a reopen (no URLs) or URLs to open, in the order given.
  struct Request {
    std::vector<std::string> urls;
  };
  using Handler = std::function<void(const Request&)>;

  /// Longest message accepted from another launch.
  static constexpr qint64 kMaxMessageBytes = 65'536;

  /// The folder of the lock: `instance` in the application-support folder, made with mode 0700
  /// when `create`; absent unless it is a real folder of this user that nobody else may enter.
  [[nodiscard]] static std::optional<std::filesystem::path> instanceFolder(bool create);
  /// Where a new instance's socket goes: `brelt/app` in the private runtime folder, else `app` in
  /// the instance folder; absent when neither exists or fits a socket address.
  [[nodiscard]] static std::optional<std::filesystem::path> socketPath(bool createFolder);
  /// The socket the running instance listens on, as its lock file names it.
  [[nodiscard]] static std::optional<std::filesystem::path> runningInstanceSocket();

  /// Hands `urls` to a running instance. True when one took them (this launch should end).
  [[nodiscard]] static bool forwardToRunningInstance(const std::vector<std::string>& urls, int timeoutMs = 1000);
  /// The same, tried `attempts` times with `pause` between them: for a running instance that holds
  /// the lock but is not listening (yet, or any more).
  [[nodiscard]] static bool forwardToRunningInstance(const std::vector<std::string>& urls, int attempts,
                                                     std::chrono::milliseconds pause);

  explicit SingleInstanceChannel(Handler handler, QObject* parent = nullptr);
  ~SingleInstanceChannel() override;
  SingleInstanceChannel(const SingleInstanceChannel&) = delete;
  SingleInstanceChannel& operator=(const SingleInstanceChannel&) = delete;

  /// How `listen()` went.
  enum class ListenResult {
    listening,
    /// No private instance folder, or no lock in it: nothing tells whether another instance runs.
    noLock,
    /// Another instance holds the lock: it is the running one.
    heldByAnother,
    /// This instance holds the lock, but the socket could not be made: it runs without the channel.
    socketFailed,
  };

  /// Becomes the running instance and listens. The lock is kept until this object is destroyed,
  /// after the server has closed.
  ListenResult listen();

  /// The message a launch sends: "reopen", or "open" followed by one URL per line. URLs holding a
  /// line break cannot be sent and are left out.
  [[nodiscard]] static QByteArray encode(const std::vector<std::string>& urls);
  /// Absent for a message that is not one of the two forms.
  [[nodiscard]] static std::optional<Request> decode(const QByteArray& message);

 private:
  void acceptConnections();

  Handler handler_;
  QLocalServer server_;
  int lockDescriptor_ = -1;
};

}  // namespace brelt
