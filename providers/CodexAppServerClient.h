#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Executor.h"
#include "base/FileManager.h"
#include "base/Json.h"
#include "base/Result.h"
#include "base/Task.h"
#include "base/WorkerPool.h"
#include "providers/CodexClientError.h"
#include "providers/CodexFetchResult.h"
#include "providers/CodexProtocol.h"
#include "providers/CodexTransport.h"

namespace brelt {

struct CodexExecutorLink;

/// What `startLogin` hands back: the browser address (already checked against the allow-list)
/// and the app server's id of this sign-in.
struct CodexLoginStart {
  std::string authURL;
  std::string loginId;
  friend bool operator==(const CodexLoginStart&, const CodexLoginStart&) = default;
};

/// The one way to the Codex app server (`codex app-server`, a long-lived child spoken to in JSON
/// lines): its session, its requests with their time-outs, the two notifications it pushes, the
/// usage read with its cache, back-off and joining, and the ChatGPT sign-in and sign-out.
///
/// Every operation but `make` and `terminateTransport` runs on the executor given at creation:
/// call and await them on its thread. The session starts with the first operation that needs it
/// and stays up between calls. Blocking file work (finding the executable, the fingerprint key
/// files) goes to the worker pool. Cancellation reaches an operation through its stop token.
class CodexAppServerClient : public std::enable_shared_from_this<CodexAppServerClient> {
 public:
  using TransportFactory = std::function<std::shared_ptr<CodexTransport>()>;
  using NowProvider = std::function<Date()>;
  using RateLimitUpdateHandler = std::function<void(const CodexRateLimitsUpdatedNotification&, Date)>;
  using LoginCompletedHandler = std::function<void(const CodexLoginCompletedNotification&)>;

  /// Time-outs of the requests, in seconds.
  static constexpr double kInitializeTimeout = 8;
  static constexpr double kAccountReadTimeout = 8;
  static constexpr double kRateLimitsReadTimeout = 10;
  static constexpr double kLoginStartTimeout = 10;
  static constexpr double kLoginCancelTimeout = 5;
  static constexpr double kLogoutTimeout = 8;
  /// `completedRequestIds` is emptied once it holds more ids than this.
  static constexpr std::size_t kMaxCompletedRequestIds = 256;

  /// `nowProvider` is every "now" of the client, its time-outs included: it must read the clock
  /// of `executor`. `executor` and `pool` must outlive the client.
  [[nodiscard]] static std::shared_ptr<CodexAppServerClient> make(Executor& executor, WorkerPool& pool,
                                                                  TransportFactory transportFactory,
                                                                  NowProvider nowProvider, double cacheTTL);
  ~CodexAppServerClient();
  CodexAppServerClient(const CodexAppServerClient&) = delete;
  CodexAppServerClient& operator=(const CodexAppServerClient&) = delete;

  /// The transport over a real `codex app-server` child.
  [[nodiscard]] static TransportFactory processTransportFactory();

  /// The path of a trusted `codex`: the configured path (trimmed) when it is trusted, else the
  /// first trusted entry of `executableSearchList`. Never starts or opens the file.
  [[nodiscard]] static std::optional<std::string> discoverExecutable(
      const std::optional<std::string>& customPath, const FileManager& fileManager = FileManager::defaultManager());
  /// The places searched, in order, for the home folder `homePath`.
  [[nodiscard]] static std::vector<std::string> executableSearchList(const std::string& homePath);
  /// `discoverExecutable` over a given search list.
  [[nodiscard]] static std::optional<std::string> discoverExecutable(const std::optional<std::string>& customPath,
                                                                     const std::vector<std::string>& searchList,
                                                                     const FileManager& fileManager);

  void setOnAsyncRateLimitUpdate(RateLimitUpdateHandler handler);
  void setOnLoginCompleted(LoginCompletedHandler handler);

  /// One Codex read for the local account `accountKey`; never fails (a failure is a result with a
  /// code). Answers from the back-off after a rate limit (for every key, also when forced), from
  /// the last success for the same key younger than the cache time-to-live (unless forced), by
  /// joining a read for the same key that is under way, and otherwise reads (after waiting for a
  /// read of another key to end).
  [[nodiscard]] Task<CodexFetchResult> fetch(std::optional<std::string> executablePath, bool forceRefresh,
                                             std::string accountKey, bool sharedChatCodexConfirmed,
                                             std::optional<std::string> sharedCodexBucketId, std::stop_token stop = {});

  /// Asks the app server for a ChatGPT browser sign-in. The address is on the OpenAI allow-list or
  /// the call fails with `untrustedAuthURL`.
  [[nodiscard]] Task<Result<CodexLoginStart, CodexError>> startLogin(std::optional<std::string> executablePath,
                                                                     std::stop_token stop = {});
  /// Abandons a sign-in; never starts an app server and never fails.
  [[nodiscard]] Task<void> cancelLogin(std::string loginId, std::stop_token stop = {});
  /// Signs out; on success the cached reading and the back-off are forgotten.
  [[nodiscard]] Task<Result<Ok, CodexError>> logout(std::optional<std::string> executablePath,
                                                    std::stop_token stop = {});

  /// Stops the child at once without entering the executor; the session follows when its exit is
  /// reported. Any thread.
  void terminateTransport();
  /// Fails every pending request with `transportClosed` and ends the session.
  void stop();

  // The layers below are public for the client's own tests.

  /// The body of a fetch task.
  [[nodiscard]] Task<CodexFetchResult> performFetch(std::optional<std::string> executablePath, std::string accountKey,
                                                    bool sharedChatCodexConfirmed,
                                                    std::optional<std::string> sharedCodexBucketId,
                                                    std::stop_token stop);
  /// Starts the app server and does the handshake unless a ready session for `executablePath`
  /// runs.
  [[nodiscard]] Task<Result<Ok, CodexError>> ensureSession(std::string executablePath, std::stop_token stop);
  /// Finds the CLI (not installed is an error here) and ensures its session: what sign-in and
  /// sign-out need first.
  [[nodiscard]] Task<Result<Ok, CodexError>> ensureInstalledSession(std::optional<std::string> executablePath,
                                                                    std::stop_token stop);
  [[nodiscard]] Result<Ok, CodexError> sendNotification(const std::string& method,
                                                        const std::optional<json::Value>& params);
  /// The `result` of the answer (an object or an array).
  [[nodiscard]] Task<Result<json::Value, CodexError>> sendRequest(std::string method, std::optional<json::Value> params,
                                                                  double timeoutSeconds, std::stop_token stop);
  /// Handles one line from the app server; every fault in it is ignored.
  void handleIncomingLine(const std::string& line);
  /// Whether an error answer is a rate limit, and until when.
  [[nodiscard]] std::optional<Date> retryAfterDate(const json::Value& errorObject, const std::string& message,
                                                   std::int64_t code) const;

  [[nodiscard]] std::int64_t nextRequestId() const { return nextRequestId_; }
  [[nodiscard]] const std::set<std::int64_t>& completedRequestIds() const { return completedRequestIds_; }
  [[nodiscard]] std::size_t pendingRequestCount() const { return pendingRequests_.size(); }
  [[nodiscard]] bool isInitialized() const { return isInitialized_; }
  [[nodiscard]] bool hasTransport() const { return transport_ != nullptr; }

 private:
  struct RequestWaiter;
  struct InFlightFetch;

  CodexAppServerClient(Executor& executor, WorkerPool& pool, TransportFactory transportFactory, NowProvider nowProvider,
                       double cacheTTL);

  void timeoutRequest(std::int64_t id);
  void failRequest(std::int64_t id, CodexError error);
  void handleTransportTermination(const std::shared_ptr<CodexTransport>& transport);
  void failAllPending(const CodexError& error);
  [[nodiscard]] bool hasReadySession() const;

  /// `discoverExecutable` on the worker pool; absent also when cancelled.
  [[nodiscard]] Task<Result<std::optional<std::string>, CodexError>> findExecutable(
      std::optional<std::string> configuredPath, std::stop_token stop);
  [[nodiscard]] CodexFetchResult failure(const std::string& accountKey, std::string code, ProviderAuthState state,
                                         Date observedAt, bool carriesSyncFingerprint) const;
  [[nodiscard]] CodexFetchResult resultOfError(const std::string& accountKey, const CodexError& error);

  Executor& executor_;
  WorkerPool& pool_;
  std::shared_ptr<CodexExecutorLink> link_;
  TransportFactory transportFactory_;
  NowProvider nowProvider_;
  double cacheTTL_;

  /// A second reference to the running transport, reachable from any thread.
  struct TransportBox {
    std::mutex lock;
    std::shared_ptr<CodexTransport> active;
  };
  std::shared_ptr<TransportBox> transportBox_ = std::make_shared<TransportBox>();
  std::shared_ptr<CodexTransport> transport_;
  std::optional<std::string> activeExecutablePath_;
  bool isInitialized_ = false;
  std::int64_t nextRequestId_ = 1;
  std::map<std::int64_t, std::shared_ptr<RequestWaiter>> pendingRequests_;
  std::set<std::int64_t> completedRequestIds_;

  std::shared_ptr<InFlightFetch> inFlightFetch_;
  std::optional<std::string> inFlightAccountKey_;
  std::optional<Date> lastFetchAt_;
  std::optional<CodexFetchResult> lastFetchResult_;
  std::optional<Date> backoffUntil_;

  RateLimitUpdateHandler onAsyncRateLimitUpdate_;
  LoginCompletedHandler onLoginCompleted_;
};

}  // namespace brelt
