// The Codex client's operations over its session: the usage read with its cache, back-off and
// joining, and the ChatGPT sign-in and sign-out.

#include <algorithm>
#include <string_view>
#include <tuple>

#include "base/AccountHasher.h"
#include "base/NumberFormat.h"
#include "base/ProcessSecurity.h"
#include "providers/CodexAppServerClient.h"

namespace brelt {

/// The read under way: one task whose result every caller for its account key shares.
struct CodexAppServerClient::InFlightFetch {
  std::stop_source stopSource;
  Task<CodexFetchResult> task;
};

namespace {

struct AccountFingerprints {
  std::string keyed;
  std::string legacy;
  std::string sync;
};

/// Characters a URL may hold (RFC 3986: unreserved, reserved and the percent sign). A sign-in
/// address with anything else (white space, controls, other characters) does not parse.
bool parsesAsURL(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
  });
}

}  // namespace

// ---- results ----

CodexFetchResult CodexAppServerClient::failure(const std::string& accountKey, std::string code, ProviderAuthState state,
                                               Date observedAt, bool carriesSyncFingerprint) const {
  CodexFetchResult result;
  result.requestAccountKey = accountKey;
  result.authState = std::move(state);
  result.observedAt = observedAt;
  result.failureCode = std::move(code);
  if (carriesSyncFingerprint && lastFetchResult_)
    result.accountSyncFingerprint = lastFetchResult_->accountSyncFingerprint;
  return result;
}

namespace {

/// The sign-in state, fingerprint and plan of the last success carried onto a failure that does
/// not say anything about the account (a rate limit, a cancellation).
void carryOver(CodexFetchResult& result, const std::optional<CodexFetchResult>& last) {
  if (!last) {
    result.authState = ProviderAuthState::unknown();
    return;
  }
  result.authState = last->authState;
  result.accountFingerprint = last->accountFingerprint;
  result.planLabel = last->planLabel;
}

}  // namespace

CodexFetchResult CodexAppServerClient::resultOfError(const std::string& accountKey, const CodexError& error) {
  const Date now = nowProvider_();
  if (const auto* own = clientError(error)) {
    switch (own->kind) {
      case CodexClientError::Case::rateLimited: {
        backoffUntil_ = own->retryAfter;
        auto result = failure(accountKey, "codex_rate_limited", ProviderAuthState::unknown(), now, true);
        carryOver(result, lastFetchResult_);
        result.retryAfter = own->retryAfter;
        return result;
      }
      case CodexClientError::Case::rpcError: {
        const auto number = formatInteger(own->code);
        return failure(accountKey, "codex_rpc_" + number, ProviderAuthState::error("rpc_" + number), now, false);
      }
      case CodexClientError::Case::timeout:
        stop();
        return failure(accountKey, "codex_timeout", ProviderAuthState::error("timeout"), now, false);
      case CodexClientError::Case::executableNotFound:
      case CodexClientError::Case::launchFailed:
      case CodexClientError::Case::transportClosed:
      case CodexClientError::Case::invalidResponse:
      case CodexClientError::Case::untrustedAuthURL:
        break;
    }
  } else if (std::holds_alternative<CodexCancelled>(error)) {
    auto result = failure(accountKey, "codex_cancelled", ProviderAuthState::unknown(), now, true);
    carryOver(result, lastFetchResult_);
    return result;
  }
  // Every other fault of the transport or the protocol: the next read starts a new app server.
  stop();
  return failure(accountKey, "codex_connection_failed", ProviderAuthState::error("connection_failed"), now, false);
}

// ---- the usage read ----

Task<CodexFetchResult> CodexAppServerClient::fetch(std::optional<std::string> executablePath, bool forceRefresh,
                                                   std::string accountKey, bool sharedChatCodexConfirmed,
                                                   std::optional<std::string> sharedCodexBucketId,
                                                   std::stop_token stop) {
  auto self = shared_from_this();
  const Date now = nowProvider_();

  // 1. Back-off, for every key and also when forced.
  if (backoffUntil_ && now < *backoffUntil_) {
    auto result = failure(accountKey, "codex_rate_limited", ProviderAuthState::unknown(), now, false);
    carryOver(result, lastFetchResult_);
    result.retryAfter = backoffUntil_;
    co_return result;
  }

  // 2. The last success for this key, while it is young enough.
  if (!forceRefresh && lastFetchAt_ && lastFetchResult_ && lastFetchResult_->requestAccountKey == accountKey &&
      !lastFetchResult_->failureCode && now.timeIntervalSince(*lastFetchAt_) < cacheTTL_) {
    co_return *lastFetchResult_;
  }

  // 3. A read under way: join it for the same key, else let it end first.
  if (inFlightFetch_) {
    auto running = inFlightFetch_;
    if (inFlightAccountKey_ && *inFlightAccountKey_ == accountKey) {
      std::stop_callback forward(stop, [running] { running->stopSource.request_stop(); });
      co_return co_await running->task;
    }
    (void)co_await running->task;
    if (stop.stop_requested()) {
      auto result = failure(accountKey, "codex_cancelled", ProviderAuthState::unknown(), nowProvider_(), false);
      carryOver(result, lastFetchResult_);
      co_return result;
    }
  }

  // 4. A read of its own, which later callers for this key join.
  auto started = std::make_shared<InFlightFetch>();
  started->task = performFetch(std::move(executablePath), accountKey, sharedChatCodexConfirmed,
                               std::move(sharedCodexBucketId), started->stopSource.get_token());
  inFlightFetch_ = started;
  inFlightAccountKey_ = accountKey;
  std::optional<CodexFetchResult> result;
  {
    std::stop_callback forward(stop, [started] { started->stopSource.request_stop(); });
    result = co_await started->task;
  }
  if (inFlightFetch_ == started) {
    inFlightFetch_.reset();
    inFlightAccountKey_.reset();
  }
  if (!result->failureCode) {
    lastFetchAt_ = result->observedAt;
    lastFetchResult_ = *result;
  }
  co_return std::move(*result);
}

Task<CodexFetchResult> CodexAppServerClient::performFetch(std::optional<std::string> executablePath,
                                                          std::string accountKey, bool sharedChatCodexConfirmed,
                                                          std::optional<std::string> sharedCodexBucketId,
                                                          std::stop_token stop) {
  auto self = shared_from_this();
  const Date startedAt = nowProvider_();

  auto found = co_await findExecutable(std::move(executablePath), stop);
  if (!found) co_return resultOfError(accountKey, found.error());
  if (!*found) {
    co_return failure(accountKey, "codex_not_installed", ProviderAuthState::cliNotInstalled(), startedAt, false);
  }

  auto session = co_await ensureSession(**found, stop);
  if (!session) co_return resultOfError(accountKey, session.error());

  // (Parameters built outside the co_await: g++ 12 miscompiles string literals in a braced list there.)
  const json::Value accountParams = {{"refreshToken", false}};
  auto accountAnswer = co_await sendRequest(std::string("account/read"), accountParams, kAccountReadTimeout, stop);
  if (!accountAnswer) co_return resultOfError(accountKey, accountAnswer.error());
  auto accountResponse = json::decodeFrom<CodexAccountResponse>(*accountAnswer);
  if (!accountResponse) co_return resultOfError(accountKey, CodexError(accountResponse.error()));

  if (!accountResponse->account) {
    co_return failure(accountKey, "codex_logged_out", ProviderAuthState::loggedOut(), nowProvider_(), false);
  }
  const CodexAccount& account = *accountResponse->account;
  switch (account.kind) {
    case CodexAccount::Case::apiKey:
      co_return failure(accountKey, "codex_non_subscription", ProviderAuthState::nonSubscription("apiKey"),
                        nowProvider_(), false);
    case CodexAccount::Case::amazonBedrock:
      co_return failure(accountKey, "codex_non_subscription", ProviderAuthState::nonSubscription("amazonBedrock"),
                        nowProvider_(), false);
    case CodexAccount::Case::unknown:
      co_return failure(accountKey, "codex_non_subscription", ProviderAuthState::nonSubscription(account.type),
                        nowProvider_(), false);
    case CodexAccount::Case::chatgpt:
      break;
  }

  // Without an address (the app server may not know it) the account has no fingerprints; its
  // limits are still read.
  std::optional<AccountFingerprints> fingerprints;
  if (account.email) {
    auto hash = [email = *account.email] {
      return AccountFingerprints{AccountHasher::fingerprint("openai", email),
                                 AccountHasher::legacyFingerprint("openai", email),
                                 AccountHasher::syncFingerprint("openai", email)};
    };
    auto computed = co_await offload(pool_, executor_, stop, std::move(hash));
    if (!computed) co_return resultOfError(accountKey, CodexError(CodexCancelled{}));
    fingerprints = std::move(*computed);
  }

  auto limitsAnswer =
      co_await sendRequest(std::string("account/rateLimits/read"), std::nullopt, kRateLimitsReadTimeout, stop);
  if (!limitsAnswer) co_return resultOfError(accountKey, limitsAnswer.error());
  auto limits = json::decodeFrom<CodexRateLimitsResponse>(*limitsAnswer);
  if (!limits) co_return resultOfError(accountKey, CodexError(limits.error()));

  const Date observedAt = nowProvider_();
  CodexFetchResult result;
  result.requestAccountKey = accountKey;
  result.authState = ProviderAuthState::connectedSubscription(account.planType);
  if (fingerprints) {
    result.accountFingerprint = fingerprints->keyed;
    result.legacyAccountFingerprint = fingerprints->legacy;
    result.accountSyncFingerprint = fingerprints->sync;
  }
  result.planLabel = account.planType;
  result.observations =
      CodexProtocol::observations(*limits, accountKey, sharedChatCodexConfirmed, sharedCodexBucketId, observedAt);
  result.observedAt = observedAt;
  co_return result;
}

// ---- sign-in and sign-out ----

Task<Result<Ok, CodexError>> CodexAppServerClient::ensureInstalledSession(std::optional<std::string> executablePath,
                                                                          std::stop_token stop) {
  auto found = co_await findExecutable(std::move(executablePath), stop);
  if (!found) co_return found.error();
  if (!*found) co_return CodexError(CodexClientError::executableNotFound());
  co_return co_await ensureSession(**found, stop);
}

Task<Result<CodexLoginStart, CodexError>> CodexAppServerClient::startLogin(std::optional<std::string> executablePath,
                                                                           std::stop_token stop) {
  auto self = shared_from_this();
  auto session = co_await ensureInstalledSession(std::move(executablePath), stop);
  if (!session) co_return session.error();

  // A rate limit here sets no back-off, and a time-out keeps the session.
  const json::Value params = {{"type", "chatgpt"}};
  auto answer = co_await sendRequest(std::string("account/login/start"), params, kLoginStartTimeout, stop);
  if (!answer) co_return answer.error();
  auto response = json::decodeFrom<CodexLoginStartResponse>(*answer);
  if (!response) co_return CodexError(response.error());
  if (!response->authUrl || !parsesAsURL(*response->authUrl) || !response->loginId || response->loginId->empty()) {
    co_return CodexError(CodexClientError::invalidResponse());
  }
  // An address off the allow-list never reaches the caller.
  if (!ProcessSecurity::isAllowedOpenAIOAuthURL(*response->authUrl)) {
    co_return CodexError(CodexClientError::untrustedAuthURL());
  }
  co_return CodexLoginStart{*response->authUrl, *response->loginId};
}

Task<void> CodexAppServerClient::cancelLogin(std::string loginId, std::stop_token stop) {
  auto self = shared_from_this();
  // A cancel never starts an app server, and nothing about it is reported.
  if (loginId.empty() || !hasReadySession()) co_return;
  const json::Value params = {{"loginId", loginId}};
  (void)co_await sendRequest(std::string("account/login/cancel"), params, kLoginCancelTimeout, stop);
}

Task<Result<Ok, CodexError>> CodexAppServerClient::logout(std::optional<std::string> executablePath,
                                                          std::stop_token stop) {
  auto self = shared_from_this();
  auto session = co_await ensureInstalledSession(std::move(executablePath), stop);
  if (!session) co_return session.error();
  auto answer = co_await sendRequest(std::string("account/logout"), std::nullopt, kLogoutTimeout, stop);
  if (!answer) co_return answer.error();
  // A read under way is left to finish; a success it brings is stored as usual.
  lastFetchAt_.reset();
  lastFetchResult_.reset();
  backoffUntil_.reset();
  co_return Ok{};
}

}  // namespace brelt
