#pragma once

#include <optional>
#include <string>
#include <vector>

#include "providers/InstallScriptSession.h"

namespace brelt {

/// `InstallScriptSession` over libcurl: HTTPS only (redirect targets included), certificate and
/// host verification on, TLS 1.2 at least, no cookie engine, no cache, no stored credentials, no
/// compression (so a declared length is the body's length). Redirects are followed by hand, one
/// hop at a time, each target first put to the caller's policy. The whole transfer, redirects
/// included, must end within `timeoutSeconds`.
class CurlInstallScriptSession final : public InstallScriptSession {
 public:
  struct Options {
    double timeoutSeconds = 30;
    int maxRedirects = 10;
    /// A certificate bundle to trust instead of the system's (tests).
    std::optional<std::string> caFile;
    /// libcurl "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries; when any is given, no proxy
    /// is used (tests against a local server).
    std::vector<std::string> connectTo;
  };

  CurlInstallScriptSession() = default;
  explicit CurlInstallScriptSession(Options options) : options_(std::move(options)) {}

  [[nodiscard]] Result<Ok, InstallScriptTransportError> get(const std::string& url,
                                                            const RedirectPolicy& followRedirect,
                                                            const HeadHandler& onHead, const DataHandler& onData,
                                                            std::stop_token stopToken) override;

 private:
  Options options_;
};

}  // namespace brelt
