#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/Date.h"
#include "base/Json.h"

namespace brelt {

/// The errors of the Codex app-server client's own. Equal when the case is equal and, for
/// `rateLimited`, the instant, for `rpcError`, the code and the message.
struct CodexClientError {
  enum class Case {
    /// An error answer classed as a rate limit; `retryAfter` says when to ask again.
    rateLimited,
    /// Any other error answer: `code` and `message`.
    rpcError,
    /// No trusted `codex` executable was found.
    executableNotFound,
    /// The app server could not be started.
    launchFailed,
    /// No running app server: never started, replaced, ended, or the client was stopped.
    transportClosed,
    /// A request's time-out ran out before its answer.
    timeout,
    /// An answer with neither a usable `result` nor an `error`; an unusable sign-in answer.
    invalidResponse,
    /// The sign-in address is not on the allow-list.
    untrustedAuthURL,
  };

  Case kind = Case::transportClosed;
  Date retryAfter;
  std::int64_t code = 0;
  std::string message;

  static CodexClientError rateLimited(Date retryAfter) { return {Case::rateLimited, retryAfter, 0, {}}; }
  static CodexClientError rpcError(std::int64_t code, std::string message) {
    return {Case::rpcError, Date(), code, std::move(message)};
  }
  static CodexClientError executableNotFound() { return {Case::executableNotFound, Date(), 0, {}}; }
  static CodexClientError launchFailed() { return {Case::launchFailed, Date(), 0, {}}; }
  static CodexClientError transportClosed() { return {Case::transportClosed, Date(), 0, {}}; }
  static CodexClientError timeout() { return {Case::timeout, Date(), 0, {}}; }
  static CodexClientError invalidResponse() { return {Case::invalidResponse, Date(), 0, {}}; }
  static CodexClientError untrustedAuthURL() { return {Case::untrustedAuthURL, Date(), 0, {}}; }

  friend bool operator==(const CodexClientError& a, const CodexClientError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Case::rateLimited:
        return a.retryAfter == b.retryAfter;
      case Case::rpcError:
        return a.code == b.code && a.message == b.message;
      case Case::executableNotFound:
      case Case::launchFailed:
      case Case::transportClosed:
      case Case::timeout:
      case Case::invalidResponse:
      case Case::untrustedAuthURL:
        return true;
    }
    return false;
  }
};

/// The calling task was cancelled.
struct CodexCancelled {
  friend bool operator==(CodexCancelled, CodexCancelled) { return true; }
};

/// Writing to the app server's standard input failed (errno, for instance EPIPE).
struct CodexWriteError {
  int posixError = 0;
  friend bool operator==(CodexWriteError, CodexWriteError) = default;
};

/// Everything a client operation can fail with: its own errors and those it passes on unchanged
/// (a cancellation, a message that cannot be encoded, an answer that does not decode, a failed
/// write to the pipe).
using CodexError =
    std::variant<CodexClientError, CodexCancelled, json::EncodingError, json::DecodingError, CodexWriteError>;

/// The client's own error inside `error`, when it holds one.
[[nodiscard]] inline const CodexClientError* clientError(const CodexError& error) {
  return std::get_if<CodexClientError>(&error);
}

/// True when `error` is the client error of case `kind`.
[[nodiscard]] inline bool isClientError(const CodexError& error, CodexClientError::Case kind) {
  const auto* e = clientError(error);
  return e != nullptr && e->kind == kind;
}

}  // namespace brelt
