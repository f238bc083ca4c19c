#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/AppLanguage.h"

namespace brelt {

/// Everything the Antigravity tools refuse or fail with: the install-script download and its
/// checks, the run of the script, and the change of the CLI's settings file.
class GoogleAntigravityError final : public LocalizedAppError {
 public:
  /// Why an install did not complete.
  struct InstallFailure {
    enum class Case { httpStatus, timedOut, scriptFailed, noHTTPResponse };
    Case kind = Case::noHTTPResponse;
    /// httpStatus: the status code.
    int statusCode = 0;
    /// timedOut: whole seconds.
    std::int64_t seconds = 0;
    /// scriptFailed: the last non-empty line of standard error, if any.
    std::optional<std::string> outputLine;
    /// scriptFailed: the termination status (exit code or signal number).
    std::int32_t exitStatus = 0;

    static InstallFailure httpStatus(int code) { return {Case::httpStatus, code, 0, std::nullopt, 0}; }
    static InstallFailure timedOut(std::int64_t s) { return {Case::timedOut, 0, s, std::nullopt, 0}; }
    static InstallFailure scriptFailed(std::optional<std::string> line, std::int32_t status) {
      return {Case::scriptFailed, 0, 0, std::move(line), status};
    }
    static InstallFailure noHTTPResponse() { return {Case::noHTTPResponse, 0, 0, std::nullopt, 0}; }

    friend bool operator==(const InstallFailure&, const InstallFailure&) = default;
  };

  /// What is wrong with a downloaded script.
  struct ScriptProblem {
    enum class Case { tooLarge, empty, binaryContent, notUTF8, missingShebang, integrityMismatch };
    Case kind = Case::empty;
    /// tooLarge: the limit in bytes.
    std::int64_t limit = 0;

    static ScriptProblem tooLarge(std::int64_t l) { return {Case::tooLarge, l}; }
    static ScriptProblem empty() { return {Case::empty, 0}; }
    static ScriptProblem binaryContent() { return {Case::binaryContent, 0}; }
    static ScriptProblem notUTF8() { return {Case::notUTF8, 0}; }
    static ScriptProblem missingShebang() { return {Case::missingShebang, 0}; }
    static ScriptProblem integrityMismatch() { return {Case::integrityMismatch, 0}; }

    friend bool operator==(const ScriptProblem&, const ScriptProblem&) = default;
  };

  enum class Case {
    installFailed,
    untrustedInstallURL,
    invalidInstallScript,
    cliNotInstalledAfterScript,
    invalidSettingsJSON
  };

  static GoogleAntigravityError installFailed(InstallFailure f) { return {Case::installFailed, std::move(f), {}, {}}; }
  static GoogleAntigravityError untrustedInstallURL(std::string url) {
    return {Case::untrustedInstallURL, {}, std::move(url), {}};
  }
  static GoogleAntigravityError invalidInstallScript(ScriptProblem p) {
    return {Case::invalidInstallScript, {}, {}, p};
  }
  static GoogleAntigravityError cliNotInstalledAfterScript() { return {Case::cliNotInstalledAfterScript, {}, {}, {}}; }
  static GoogleAntigravityError invalidSettingsJSON() { return {Case::invalidSettingsJSON, {}, {}, {}}; }

  Case kind;
  InstallFailure failure;  // installFailed
  std::string url;         // untrustedInstallURL
  ScriptProblem problem;   // invalidInstallScript

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const GoogleAntigravityError& a, const GoogleAntigravityError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Case::installFailed:
        return a.failure == b.failure;
      case Case::untrustedInstallURL:
        return a.url == b.url;
      case Case::invalidInstallScript:
        return a.problem == b.problem;
      case Case::cliNotInstalledAfterScript:
      case Case::invalidSettingsJSON:
        return true;
    }
    return false;
  }

 private:
  GoogleAntigravityError(Case k, InstallFailure f, std::string u, ScriptProblem p)
      : kind(k), failure(std::move(f)), url(std::move(u)), problem(p) {}
};

}  // namespace brelt
