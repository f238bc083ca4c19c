#include "providers/CodexAppServerClient.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "base/BundleInfo.h"
#include "base/NumberFormat.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "providers/ProcessCodexTransport.h"
#include "providers/ToolLaunchSupport.h"

namespace brelt {

/// How work from other threads (the transport's lines and exits, cancellations) reaches the
/// client's executor: only while the client exists, so that a late callback never posts to an
/// executor that the client's owner has already let go of.
struct CodexExecutorLink {
  std::mutex lock;
  Executor* executor = nullptr;

  void post(Executor::Work work) {
    std::lock_guard guard(lock);
    if (executor != nullptr) executor->post(std::move(work));
  }
  void close() {
    std::lock_guard guard(lock);
    executor = nullptr;
  }
};

/// The one-shot completion of one request: resumed exactly once, with the answer's `result` or an
/// error. Executor thread only.
struct CodexAppServerClient::RequestWaiter {
  explicit RequestWaiter(Executor& e) : executor(e) {}

  Executor& executor;
  std::optional<Result<json::Value, CodexError>> outcome;
  std::coroutine_handle<> waiting;

  void resume(Result<json::Value, CodexError> result) {
    if (outcome) return;
    outcome.emplace(std::move(result));
    // Resumed as work of its own, never inside the caller (which may be walking the pending map).
    if (waiting) executor.post([h = std::exchange(waiting, {})] { h.resume(); });
  }

  struct Awaiter {
    std::shared_ptr<RequestWaiter> waiter;
    [[nodiscard]] bool await_ready() const noexcept { return waiter->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { waiter->waiting = handle; }
    Result<json::Value, CodexError> await_resume() const { return std::move(*waiter->outcome); }
  };
};

namespace {

CodexError closedError() { return CodexClientError::transportClosed(); }

std::string applicationVersion() {
  auto value = BundleInfo::main().object(BundleInfo::shortVersionStringKey);
  if (value && value->is_string()) return value->get<std::string>();
  return "dev";
}

json::Value initializeParams() {
  return {{"clientInfo", {{"name", "OrvumWidget"}, {"title", "Brelt"}, {"version", applicationVersion()}}}};
}

/// A JSON number that is exactly a 64-bit integer.
std::optional<std::int64_t> exactInteger(const json::Value& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) return exactInt64(value.get<double>());
  return std::nullopt;
}

/// A positive, finite number under `key` of `object`.
std::optional<double> positiveNumber(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

/// White space as regular expressions' \s knows it: tab, line feed, form feed, carriage return
/// and the separators.
bool isPatternSpace(UChar32 c) {
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

/// The first match of (\d+)\s*(?:s|sec|seconds) in `text`, as its digits. Every alternative
/// begins with "s", so the first match is the first run of decimal digits followed, after
/// optional white space, by "s"; the run is taken whole. Scanned by hand in one pass: a long
/// message from outside cannot make the search slow.
std::optional<std::string> firstSecondsFigure(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) continue;
    std::int32_t end = i;
    while (i < length) {
      std::int32_t at = i;
      U8_NEXT(bytes, i, length, c);
      if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
        i = at;
        break;
      }
      end = i;
    }
    std::int32_t after = end;
    while (after < length) {
      std::int32_t at = after;
      U8_NEXT(bytes, after, length, c);
      if (c == 's')
        return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
      if (c < 0 || !isPatternSpace(c)) {
        after = at;
        break;
      }
    }
    i = end;
  }
  return std::nullopt;
}

/// The phrase "rate limit" as a sign of being limited. The plural does not count: the app server
/// names the data it failed to fetch "rate limits" in every failure of that read ("failed to fetch
/// codex rate limits: ... 500 Internal Server Error ...", "... required to read rate limits"), and
/// a server error or a missing sign-in is no rate limit.
bool mentionsRateLimit(std::string_view lowered) {
  constexpr std::string_view phrase = "rate limit";
  for (auto at = lowered.find(phrase); at != std::string_view::npos; at = lowered.find(phrase, at + 1)) {
    const auto next = at + phrase.size();
    if (next >= lowered.size() || lowered[next] != 's') return true;
  }
  return false;
}

/// A run of ASCII digits as a number; absent for other digits or a value beyond a double.
std::optional<double> asciiNumber(const std::string& digits) {
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// ---- creation and callbacks ----

std::shared_ptr<CodexAppServerClient> CodexAppServerClient::make(Executor& executor, WorkerPool& pool,
                                                                 TransportFactory transportFactory,
                                                                 NowProvider nowProvider, double cacheTTL) {
  return std::shared_ptr<CodexAppServerClient>(
      new CodexAppServerClient(executor, pool, std::move(transportFactory), std::move(nowProvider), cacheTTL));
}

CodexAppServerClient::CodexAppServerClient(Executor& executor, WorkerPool& pool, TransportFactory transportFactory,
                                           NowProvider nowProvider, double cacheTTL)
    : executor_(executor),
      pool_(pool),
      link_(std::make_shared<CodexExecutorLink>()),
      transportFactory_(std::move(transportFactory)),
      nowProvider_(std::move(nowProvider)),
      cacheTTL_(cacheTTL) {
  link_->executor = &executor;
}

CodexAppServerClient::~CodexAppServerClient() {
  link_->close();
  // A released client takes its child with it.
  std::shared_ptr<CodexTransport> taken;
  {
    std::lock_guard guard(transportBox_->lock);
    taken = std::move(transportBox_->active);
  }
  if (!taken) taken = std::move(transport_);
  if (taken) taken->stop();
}

CodexAppServerClient::TransportFactory CodexAppServerClient::processTransportFactory() {
  return [] { return std::shared_ptr<CodexTransport>(ProcessCodexTransport::make()); };
}

void CodexAppServerClient::setOnAsyncRateLimitUpdate(RateLimitUpdateHandler handler) {
  onAsyncRateLimitUpdate_ = std::move(handler);
}

void CodexAppServerClient::setOnLoginCompleted(LoginCompletedHandler handler) {
  onLoginCompleted_ = std::move(handler);
}

// ---- executable lookup ----

std::vector<std::string> CodexAppServerClient::executableSearchList(const std::string& homePath) {
  return {homePath + "/.local/bin/codex", "/opt/homebrew/bin/codex",           "/usr/local/bin/codex",
          homePath + "/.cargo/bin/codex", homePath + "/.npm-global/bin/codex", "/usr/bin/codex"};
}

std::optional<std::string> CodexAppServerClient::discoverExecutable(const std::optional<std::string>& customPath,
                                                                    const FileManager& fileManager) {
  return discoverExecutable(customPath, executableSearchList(fileManager.homeDirectoryForCurrentUser().string()),
                            fileManager);
}

std::optional<std::string> CodexAppServerClient::discoverExecutable(const std::optional<std::string>& customPath,
                                                                    const std::vector<std::string>& searchList,
                                                                    const FileManager& fileManager) {
  return lookUpExecutable(customPath, searchList, fileManager);
}

Task<Result<std::optional<std::string>, CodexError>> CodexAppServerClient::findExecutable(
    std::optional<std::string> configuredPath, std::stop_token stop) {
  // Checks of the file system: on the pool, so the executor never waits for a slow disk. (The job
  // is a named local: g++ 12 destroys a temporary of a co_await expression twice.)
  auto lookup = [configuredPath] { return discoverExecutable(configuredPath); };
  auto found = co_await offload(pool_, executor_, stop, std::move(lookup));
  if (!found) co_return CodexError(CodexCancelled{});
  co_return std::move(*found);
}

// ---- session ----

bool CodexAppServerClient::hasReadySession() const {
  return transport_ != nullptr && transport_->isRunning() && isInitialized_;
}

Task<Result<Ok, CodexError>> CodexAppServerClient::ensureSession(std::string executablePath, std::stop_token stop) {
  auto self = shared_from_this();
  if (hasReadySession() && activeExecutablePath_ == executablePath) co_return Ok{};
  this->stop();

  auto transport = transportFactory_();
  std::weak_ptr<CodexAppServerClient> weak = self;
  std::weak_ptr<CodexTransport> weakTransport = transport;
  auto link = link_;
  auto started = transport->start(
      executablePath,
      [weak, link](std::string line) {
        link->post([weak, line = std::move(line)] {
          if (auto client = weak.lock()) client->handleIncomingLine(line);
        });
      },
      [weak, weakTransport, link](std::int32_t) {
        link->post([weak, ended = weakTransport.lock()] {
          if (auto client = weak.lock()) client->handleTransportTermination(ended);
        });
      });
  if (!started) co_return started.error();

  transport_ = transport;
  {
    std::lock_guard guard(transportBox_->lock);
    transportBox_->active = transport;
  }
  activeExecutablePath_ = executablePath;

  // (Built outside the co_await: g++ 12 miscompiles string literals in a braced list there.)
  const json::Value params = initializeParams();
  auto initialized = co_await sendRequest(std::string("initialize"), params, kInitializeTimeout, stop);
  if (!initialized) co_return initialized.error();
  auto notified = sendNotification("initialized", std::nullopt);
  if (!notified) co_return notified.error();
  isInitialized_ = true;
  co_return Ok{};
}

void CodexAppServerClient::stop() {
  failAllPending(closedError());
  std::shared_ptr<CodexTransport> taken;
  {
    std::lock_guard guard(transportBox_->lock);
    taken = std::move(transportBox_->active);
    transportBox_->active.reset();
  }
  if (!taken) taken = transport_;
  transport_.reset();
  if (taken) taken->stop();
  isInitialized_ = false;
  activeExecutablePath_.reset();
  completedRequestIds_.clear();
}

void CodexAppServerClient::terminateTransport() {
  std::shared_ptr<CodexTransport> taken;
  {
    std::lock_guard guard(transportBox_->lock);
    taken = std::move(transportBox_->active);
    transportBox_->active.reset();
  }
  if (taken) taken->stop();
}

void CodexAppServerClient::handleTransportTermination(const std::shared_ptr<CodexTransport>& transport) {
  if (!transport || transport != transport_) return;  // an older session's child
  isInitialized_ = false;
  {
    std::lock_guard guard(transportBox_->lock);
    transportBox_->active.reset();
  }
  transport_.reset();
  failAllPending(closedError());
}

// ---- requests ----

Result<Ok, CodexError> CodexAppServerClient::sendNotification(const std::string& method,
                                                              const std::optional<json::Value>& params) {
  if (!transport_) return closedError();
  json::Value message = {{"method", method}};
  if (params) message["params"] = *params;
  auto bytes = json::dump(message);
  if (!bytes) return CodexError(bytes.error());
  return transport_->send(*bytes);
}

Task<Result<json::Value, CodexError>> CodexAppServerClient::sendRequest(std::string method,
                                                                        std::optional<json::Value> params,
                                                                        double timeoutSeconds, std::stop_token stop) {
  auto self = shared_from_this();
  if (stop.stop_requested()) co_return CodexError(CodexCancelled{});
  if (!transport_) co_return closedError();
  const auto remembered = transport_;
  const std::int64_t id = nextRequestId_++;

  json::Value message = {{"id", id}, {"method", method}};
  if (params) message["params"] = *params;
  auto bytes = json::dump(message);
  if (!bytes) co_return CodexError(bytes.error());

  auto waiter = std::make_shared<RequestWaiter>(executor_);
  std::weak_ptr<CodexAppServerClient> weak = self;
  // The caller's cancellation fails the request on the executor (a late answer is then ignored).
  std::stop_callback onCancel(stop, [weak, id, link = link_] {
    link->post([weak, id] {
      if (auto client = weak.lock()) client->failRequest(id, CodexCancelled{});
    });
  });

  // Register and send, unless the request already ended or its session went away.
  if (completedRequestIds_.erase(id) > 0) {
    waiter->resume(CodexError(CodexClientError::timeout()));
  } else if (transport_ != remembered) {
    waiter->resume(closedError());
  } else {
    pendingRequests_[id] = waiter;
    auto sent = remembered->send(*bytes);
    if (!sent && pendingRequests_.erase(id) > 0) waiter->resume(sent.error());
  }

  // The time-out. A posted timer cannot be withdrawn: it does nothing once the request has ended.
  if (!waiter->outcome) {
    executor_.postAt(nowProvider_().addingTimeInterval(timeoutSeconds),
                     [weak, weakWaiter = std::weak_ptr<RequestWaiter>(waiter), id] {
                       auto client = weak.lock();
                       auto pending = weakWaiter.lock();
                       if (client && pending && !pending->outcome) client->timeoutRequest(id);
                     });
  }

  // A named awaiter: g++ 12 destroys a braced temporary of a co_await expression twice.
  RequestWaiter::Awaiter answered{waiter};
  auto outcome = co_await answered;
  if (!outcome) failRequest(id, outcome.error());
  co_return outcome;
}

void CodexAppServerClient::timeoutRequest(std::int64_t id) {
  if (auto it = pendingRequests_.find(id); it != pendingRequests_.end()) {
    auto waiter = std::move(it->second);
    pendingRequests_.erase(it);
    waiter->resume(CodexError(CodexClientError::timeout()));
  } else {
    completedRequestIds_.insert(id);
  }
}

void CodexAppServerClient::failRequest(std::int64_t id, CodexError error) {
  if (auto it = pendingRequests_.find(id); it != pendingRequests_.end()) {
    auto waiter = std::move(it->second);
    pendingRequests_.erase(it);
    waiter->resume(std::move(error));
  } else {
    completedRequestIds_.insert(id);
  }
  if (completedRequestIds_.size() > kMaxCompletedRequestIds) completedRequestIds_.clear();
}

void CodexAppServerClient::failAllPending(const CodexError& error) {
  auto taken = std::exchange(pendingRequests_, {});
  for (auto& [id, waiter] : taken) waiter->resume(error);
}

void CodexAppServerClient::handleIncomingLine(const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return;
  const json::Value& object = *parsed;

  std::optional<std::int64_t> id;
  if (auto it = object.find("id"); it != object.end()) id = exactInteger(*it);
  if (id) {
    auto it = pendingRequests_.find(*id);
    if (it == pendingRequests_.end()) return;  // late, failed, cancelled or never sent
    auto waiter = std::move(it->second);
    pendingRequests_.erase(it);

    if (auto error = object.find("error"); error != object.end() && error->is_object()) {
      std::int64_t code = -1;
      if (auto c = error->find("code"); c != error->end()) code = exactInteger(*c).value_or(-1);
      std::string message = "rpc_error";
      if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
      if (auto retryAfter = retryAfterDate(*error, message, code)) {
        waiter->resume(CodexError(CodexClientError::rateLimited(*retryAfter)));
      } else {
        waiter->resume(CodexError(CodexClientError::rpcError(code, std::move(message))));
      }
      return;
    }
    if (auto result = object.find("result"); result != object.end() && (result->is_object() || result->is_array())) {
      waiter->resume(*result);
      return;
    }
    waiter->resume(CodexError(CodexClientError::invalidResponse()));
    return;
  }

  auto method = object.find("method");
  auto params = object.find("params");
  if (method == object.end() || !method->is_string() || params == object.end()) return;
  if (*method == "account/rateLimits/updated") {
    auto update = json::decodeFrom<CodexRateLimitsUpdatedNotification>(*params);
    if (!update) return;
    // The limits changed: the cached reading is stale, so the next read asks the app server.
    lastFetchAt_.reset();
    if (onAsyncRateLimitUpdate_) onAsyncRateLimitUpdate_(*update, nowProvider_());
  } else if (*method == "account/login/completed") {
    auto completed = json::decodeFrom<CodexLoginCompletedNotification>(*params);
    if (completed && onLoginCompleted_) onLoginCompleted_(*completed);
  }
}

std::optional<Date> CodexAppServerClient::retryAfterDate(const json::Value& errorObject, const std::string& message,
                                                         std::int64_t code) const {
  const Date now = nowProvider_();
  if (auto data = errorObject.find("data"); data != errorObject.end() && data->is_object()) {
    if (auto seconds = positiveNumber(*data, "retryAfterSeconds")) return now.addingTimeInterval(*seconds);
    if (auto milliseconds = positiveNumber(*data, "retryAfterMs")) return now.addingTimeInterval(*milliseconds / 1000);
    if (auto at = positiveNumber(*data, "retryAt")) return Date(*at);
  }
  const std::string lowered = lowercased(message);
  const bool limitCode = code == -32029 || code == 429;
  const bool limitText = mentionsRateLimit(lowered) || lowered.find("too many requests") != std::string::npos;
  if (!limitCode && !limitText) return std::nullopt;
  if (auto digits = firstSecondsFigure(lowered)) {
    if (auto seconds = asciiNumber(*digits); seconds && *seconds > 0) return now.addingTimeInterval(*seconds);
  }
  return now.addingTimeInterval(60);
}

}  // namespace brelt
