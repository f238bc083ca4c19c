/*
 * Fetches one URL through libcurl and hands the response over as it arrives: the head first, then
 * the body in chunks. `get` reuses one easy handle and loops over hops, one request each; the
 * write and progress callbacks report back through a `Hop` that lives for that request. The flags
 * in `Hop` are needed beside libcurl's result code, because a callback that stops a transfer on
 * purpose also makes libcurl report an error. One deadline, fixed before the loop, covers the hops
 * together.
 */
#include "providers/CurlInstallScriptSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace brelt {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Concurrent first callers wait in `call_once` until the global setup has finished, so none of
// them creates a handle before it.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

/// The state of one hop, shared with libcurl's callbacks.
struct Hop {
  CURL* handle = nullptr;
  const InstallScriptSession::HeadHandler* onHead = nullptr;
  const InstallScriptSession::DataHandler* onData = nullptr;
  std::stop_token stop;
  bool headDelivered = false;
  bool stoppedByConsumer = false;
  bool isRedirect = false;
};

long responseCode(CURL* h) {
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

InstallScriptResponseHead headOf(CURL* h) {
  InstallScriptResponseHead head;
  long code = responseCode(h);
  head.isHTTP = code > 0;
  head.statusCode = static_cast<int>(std::clamp<long>(code, 0, 999));
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) head.url = effective;
  // This is the header's raw value, which may be relative; `get` follows the absolute URL that
  // libcurl resolves from it instead.
  curl_header* location = nullptr;
  if (curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location && location->value) {
    head.location = location->value;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    head.expectedContentLength = length;
  return head;
}

// Taking fewer bytes than offered makes libcurl abort with a write error, so returning 0 for a
// non-empty chunk is how a transfer is stopped here. The head is delivered on the first chunk,
// since the status and headers are known by then.
size_t onWrite(char* data, size_t size, size_t count, void* context) {
  auto* hop = static_cast<Hop*>(context);
  const size_t bytes = size * count;
  if (!hop->headDelivered) {
    long code = responseCode(hop->handle);
    if (code >= 300 && code <= 399) {
      // The body of a redirect is never read: the redirect is decided after the transfer.
      hop->isRedirect = true;
      return 0;
    }
    hop->headDelivered = true;
    if (!(*hop->onHead)(headOf(hop->handle))) {
      hop->stoppedByConsumer = true;
      return 0;
    }
  }
  if (bytes == 0) return 0;
  if (!(*hop->onData)(std::string_view(data, bytes))) {
    hop->stoppedByConsumer = true;
    return 0;
  }
  return bytes;
}

// A nonzero result makes `curl_easy_perform` return CURLE_ABORTED_BY_CALLBACK, which
// `transportError` reports as `cancelled`. libcurl also calls this while no data flows, so a
// stalled transfer can be cancelled.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(context);
  return hop->stop.stop_requested() ? 1 : 0;
}

InstallScriptTransportError transportError(CURLcode code, const char* detail) {
  InstallScriptTransportError error;
  error.code = static_cast<int>(code);
  error.message = (detail && *detail) ? detail : curl_easy_strerror(code);
  error.cancelled = code == CURLE_ABORTED_BY_CALLBACK;
  return error;
}

}  // namespace

Result<Ok, InstallScriptTransportError> CurlInstallScriptSession::get(const std::string& url,
                                                                      const RedirectPolicy& followRedirect,
                                                                      const HeadHandler& onHead,
                                                                      const DataHandler& onData,
                                                                      std::stop_token stopToken) {
  initialiseOnce();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return transportError(CURLE_FAILED_INIT, nullptr);
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const char* line : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist* next = curl_slist_append(headers.get(), line);
    if (!next) return transportError(CURLE_OUT_OF_MEMORY, nullptr);
    // Appending to a non-empty list returns the same head pointer, so ownership is given up first;
    // `reset(next)` alone would free the list just extended. When the append fails, the old list
    // is unchanged and its owner still frees it.
    headers.release();
    headers.reset(next);
  }
  std::unique_ptr<curl_slist, ListDeleter> connectTo;
  for (const auto& entry : options_.connectTo) {
    curl_slist* next = curl_slist_append(connectTo.get(), entry.c_str());
    if (!next) return transportError(CURLE_OUT_OF_MEMORY, nullptr);
    connectTo.release();
    connectTo.reset(next);
  }

  const double seconds =
      std::isfinite(options_.timeoutSeconds) ? std::clamp(options_.timeoutSeconds, 0.001, 86'400.0) : 30.0;
  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
  char errorBuffer[CURL_ERROR_SIZE];

  std::string current = url;
  // `maxRedirects` counts redirects, not requests: with 10, up to 11 requests are sent. If the
  // policy accepts a redirect from the last one, the loop ends and the call fails with
  // CURLE_TOO_MANY_REDIRECTS.
  for (int hopIndex = 0; hopIndex <= options_.maxRedirects; ++hopIndex) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // libcurl reads a timeout of 0 as no limit, so a used-up budget must end here. With 30 s in
    // all and 12 s spent on the first hop, the second gets about 18000 ms.
    if (left <= 0) return transportError(CURLE_OPERATION_TIMEDOUT, nullptr);

    Hop hop;
    hop.handle = h;
    hop.onHead = &onHead;
    hop.onData = &onData;
    hop.stop = stopToken;
    errorBuffer[0] = '\0';

    // This clears the options but keeps open connections for reuse, so everything a hop needs must
    // be set again below.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, current.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    if (options_.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile->c_str());
    if (connectTo) {
      curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());
      curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    if (stopToken.stop_requested()) return transportError(CURLE_ABORTED_BY_CALLBACK, "cancelled");
    CURLcode rc = curl_easy_perform(h);
    if (hop.stoppedByConsumer) return Ok{};
    // A redirect whose body `onWrite` refused ends with a write error; that one is expected, and
    // the status is examined below.
    if (rc != CURLE_OK && !hop.isRedirect) return transportError(rc, errorBuffer);
    if (hop.headDelivered) return Ok{};

    long code = responseCode(h);
    if (code >= 300 && code <= 399) {
      char* target = nullptr;
      if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target && followRedirect &&
          followRedirect(std::string(target))) {
        // The assignment copies the text, which matters because libcurl owns `target` and the next
        // hop resets the handle.
        current = target;
        continue;
      }
    }
    // The final response had no body (or is a redirect that is not followed).
    onHead(headOf(h));
    return Ok{};
  }
  return transportError(CURLE_TOO_MANY_REDIRECTS, nullptr);
}

}  // namespace brelt
