/*
 * Turns an error value into one message for the user, in Korean or English. `errorDescription`
 * chooses the sentence by `kind` and reads only the payload that belongs to that kind. For a
 * failed install or a rejected script it adds a detail built by one of the two helpers, which
 * switch on the payload's own `kind`. Both language variants are built before `text` picks one, so
 * a value shown in one must be put into the other as well.
 */
#include "providers/GoogleAntigravityError.h"

#include "base/NumberFormat.h"

namespace brelt {
namespace {

std::string failureDetail(const GoogleAntigravityError::InstallFailure& f, ResolvedAppLanguage language) {
  using C = GoogleAntigravityError::InstallFailure::Case;
  switch (f.kind) {
    case C::httpStatus:
      return "HTTP " + formatInteger(f.statusCode);
    // `seconds` is already whole: the install run cuts 90.7 down to 90 before it creates this
    // failure.
    case C::timedOut:
      return text(language, "설치 시간 초과 (" + formatInteger(f.seconds) + "초)",
                  "The install timed out (" + formatInteger(f.seconds) + "s)");
    case C::scriptFailed:
      // The script's own last error line replaces the exit status, which is then not shown.
      // Without such a line, a status of 2 gives "exit code 2"; the install run passes -1 when the
      // child was reaped elsewhere.
      if (f.outputLine) return *f.outputLine;
      return text(language, "종료 코드 " + formatInteger(f.exitStatus), "exit code " + formatInteger(f.exitStatus));
    case C::noHTTPResponse:
      return text(language, "HTTP 응답을 확인하지 못했습니다.", "No HTTP response was received.");
  }
  return {};
}

std::string problemDetail(const GoogleAntigravityError::ScriptProblem& p, ResolvedAppLanguage language) {
  using C = GoogleAntigravityError::ScriptProblem::Case;
  switch (p.kind) {
    case C::tooLarge:
      return text(language, "스크립트 크기가 허용 한도(" + formatInteger(p.limit) + "바이트)를 초과했습니다.",
                  "The script is larger than the allowed " + formatInteger(p.limit) + " bytes.");
    case C::empty:
      return text(language, "설치 스크립트가 비어 있습니다.", "The install script is empty.");
    case C::binaryContent:
      return text(language, "바이너리 또는 NUL 바이트가 포함되어 있습니다.", "It contains binary data or NUL bytes.");
    case C::notUTF8:
      return text(language, "UTF-8 텍스트 형식이 아닙니다.", "It is not UTF-8 text.");
    case C::missingShebang:
      return text(language, "유효한 셸 스크립트 헤더(#!)가 아닙니다.",
                  "It does not start with a shell script header (#!).");
    case C::integrityMismatch:
      return text(language, "스크립트 무결성 해시가 일치하지 않습니다.", "The script's integrity hash does not match.");
  }
  return {};
}

}  // namespace

std::string GoogleAntigravityError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    // For a 404 response the English result is "Antigravity CLI install failed: HTTP 404".
    case Case::installFailed:
      return text(language, "Antigravity CLI 설치 실패: ", "Antigravity CLI install failed: ") +
             failureDetail(failure, language);
    case Case::untrustedInstallURL:
      return text(language, "허용되지 않은 공식 설치 URL 또는 리다이렉트가 감지되어 중단했습니다: ",
                  "Stopped at an install URL or redirect that is not allowed: ") +
             url;
    case Case::invalidInstallScript:
      return text(language, "설치 스크립트 검증 실패: ", "Install script check failed: ") +
             problemDetail(problem, language);
    // Reached when the script exited with status 0 but the search for `agy` that follows found
    // nothing.
    case Case::cliNotInstalledAfterScript:
      return text(language, "설치 스크립트는 끝났지만 보안 검증을 통과한 agy 실행 파일을 찾지 못했습니다.",
                  "The install script finished, but no agy executable passed the security check.");
    case Case::invalidSettingsJSON:
      return text(language, "기존 Antigravity CLI 설정 파일의 JSON 형식을 읽을 수 없습니다.",
                  "The existing Antigravity CLI settings file is not valid JSON.");
  }
  return {};
}

}  // namespace brelt
