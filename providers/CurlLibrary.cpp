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

}  // namespace

BRELT_LAZY_FORWARD(kLibcurl, CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
BRELT_LAZY_FORWARD(kLibcurl, CURL*, curl_easy_init, (void), (), nullptr)
BRELT_LAZY_FORWARD(kLibcurl, void, curl_easy_cleanup, (CURL * handle), (handle), void())
BRELT_LAZY_FORWARD(kLibcurl, void, curl_easy_reset, (CURL * handle), (handle), void())
BRELT_LAZY_FORWARD(kLibcurl, CURLcode, curl_easy_perform, (CURL * handle), (handle), CURLE_FAILED_INIT)
BRELT_LAZY_FORWARD(kLibcurl, CURLHcode, curl_easy_header,
                   (CURL * handle, const char* name, size_t index, unsigned int origin, int request,
                    curl_header** hout),
                   (handle, name, index, origin, request, hout), CURLHE_NOT_BUILT_IN)
BRELT_LAZY_FORWARD(kLibcurl, void, curl_free, (void* pointer), (pointer), void())
BRELT_LAZY_FORWARD(kLibcurl, curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text),
                   nullptr)
BRELT_LAZY_FORWARD(kLibcurl, void, curl_slist_free_all, (curl_slist * list), (list), void())
BRELT_LAZY_FORWARD(kLibcurl, CURLU*, curl_url, (void), (), nullptr)
BRELT_LAZY_FORWARD(kLibcurl, void, curl_url_cleanup, (CURLU * url), (url), void())
BRELT_LAZY_FORWARD(kLibcurl, CURLUcode, curl_url_get, (CURLU * url, CURLUPart part, char** out, unsigned int flags),
                   (url, part, out, flags), CURLUE_OUT_OF_MEMORY)
BRELT_LAZY_FORWARD(kLibcurl, CURLUcode, curl_url_set,
                   (CURLU * url, CURLUPart part, const char* text, unsigned int flags), (url, part, text, flags),
                   CURLUE_OUT_OF_MEMORY)

extern "C" const char* curl_easy_strerror(CURLcode code) {
  static const auto function = kLibcurl.function<decltype(&curl_easy_strerror)>("curl_easy_strerror");
  if (function != nullptr) return function(code);
  static const std::string why = kLibcurl.loadError().value_or("libcurl is missing curl_easy_strerror");
  return why.c_str();
}

// Each option takes one argument, whose type its number tells (libcurl reads it the same way).
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto function = kLibcurl.function<Setopt>("curl_easy_setopt");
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
  static const auto function = kLibcurl.function<Getinfo>("curl_easy_getinfo");
  if (function == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode result = function(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}
