#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace brelt {

/// The head of the response that ends a download (after the redirects that were followed).
struct InstallScriptResponseHead {
  /// False when the answer was not an HTTP response.
  bool isHTTP = true;
  int statusCode = 0;
  /// The URL that answered; absent when the transport cannot name it.
  std::optional<std::string> url;
  /// The raw "Location" header, if any.
  std::optional<std::string> location;
  /// The declared body length; negative when none was declared.
  std::int64_t expectedContentLength = -1;
};

/// A failure of the transport itself (no connection, TLS, time-out, cancellation), passed on as it is.
struct InstallScriptTransportError {
  /// The transport's own code (a libcurl code for the real session).
  int code = 0;
  std::string message;
  bool cancelled = false;

  [[nodiscard]] const std::string& description() const { return message; }
  friend bool operator==(const InstallScriptTransportError&, const InstallScriptTransportError&) = default;
};

/// One HTTPS GET of an install script, keeping nothing beyond the call (no cookies, no cache, no
/// credentials). Redirects are followed only when `followRedirect` accepts the absolute target;
/// a refused redirect completes with the redirect response itself.
class InstallScriptSession {
 public:
  /// Returns false to stop the transfer.
  using RedirectPolicy = std::function<bool(const std::string& absoluteURL)>;
  using HeadHandler = std::function<bool(const InstallScriptResponseHead&)>;
  using DataHandler = std::function<bool(std::string_view)>;

  virtual ~InstallScriptSession() = default;

  /// Calls `onHead` once with the final response's head, then `onData` with its body in pieces,
  /// until either returns false (that is not an error). A transfer that fails otherwise is the
  /// transport error.
  [[nodiscard]] virtual Result<Ok, InstallScriptTransportError> get(const std::string& url,
                                                                    const RedirectPolicy& followRedirect,
                                                                    const HeadHandler& onHead,
                                                                    const DataHandler& onData,
                                                                    std::stop_token stopToken) = 0;
};

}  // namespace brelt
