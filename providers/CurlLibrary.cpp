// libcurl, loaded on first use. Brelt needs it only to download an install script and to read the
// update feed, and linking it at start-up maps some thirty libraries (TLS, Kerberos, LDAP, SSH…)
// before the first window. The functions Brelt calls are defined here under libcurl's own names
// and forward to the library once it is loaded; while it cannot be loaded they fail as libcurl
// fails (no handle, an error code), and the error text says why.

#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "base/LazyLibrary.h"

namespace {

constexpr brelt::LazyLibrary kLibcurl("libcurl.so.4");

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(kLibcurl.symbol(name));
}

}  // namespace

#define BRELT_FORWARD(result, name, parameters, arguments, failed)                  \
  extern "C" result name parameters {                                               \
    static const auto function = real<decltype(&name)>(#name);                      \
    if (function == nullptr) return failed;                                         \
    return function arguments;                                                      \
  }

BRELT_FORWARD(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
BRELT_FORWARD(CURL*, curl_easy_init, (void), (), nullptr)
BRELT_FORWARD(void, curl_easy_cleanup, (CURL * handle), (handle), void())
BRELT_FORWARD(void, curl_easy_reset, (CURL * handle), (handle), void())
BRELT_FORWARD(CURLcode, curl_easy_perform, (CURL * handle), (handle), CURLE_FAILED_INIT)
BRELT_FORWARD(CURLHcode, curl_easy_header,
              (CURL * handle, const char* name, size_t index, unsigned int origin, int request, curl_header** hout),
              (handle, name, index, origin, request, hout), CURLHE_NOT_BUILT_IN)
BRELT_FORWARD(void, curl_free, (void* pointer), (pointer), void())
BRELT_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text), nullptr)
BRELT_FORWARD(void, curl_slist_free_all, (curl_slist * list), (list), void())
BRELT_FORWARD(CURLU*, curl_url, (void), (), nullptr)
BRELT_FORWARD(void, curl_url_cleanup, (CURLU * url), (url), void())
BRELT_FORWARD(CURLUcode, curl_url_get, (CURLU * url, CURLUPart part, char** out, unsigned int flags),
              (url, part, out, flags), CURLUE_OUT_OF_MEMORY)
BRELT_FORWARD(CURLUcode, curl_url_set, (CURLU * url, CURLUPart part, const char* text, unsigned int flags),
              (url, part, text, flags), CURLUE_OUT_OF_MEMORY)

#undef BRELT_FORWARD

extern "C" const char* curl_easy_strerror(CURLcode code) {
  static const auto function = real<decltype(&curl_easy_strerror)>("curl_easy_strerror");
  if (function != nullptr) return function(code);
  static const std::string why = kLibcurl.loadError().value_or("libcurl is missing curl_easy_strerror");
  return why.c_str();
}

// Each option takes one argument, whose type its number tells (libcurl reads it the same way).
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto function = real<Setopt>("curl_easy_setopt");
  if (function == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = function(handle, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = function(handle, option, va_arg(arguments, curl_off_t));
  } else {
    // Objects, strings, callbacks and blobs: one pointer.
    result = function(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// Every query takes one pointer to where its answer goes.
extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  using Getinfo = CURLcode (*)(CURL*, CURLINFO, ...);
  static const auto function = real<Getinfo>("curl_easy_getinfo");
  if (function == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode result = function(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}
