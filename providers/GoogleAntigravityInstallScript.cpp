/*
 * Decides which URLs an install script may come from, downloads one into memory under a byte limit
 * and turns it into a VerifiedInstallScript. A fetch checks the requested URL, then hands the
 * session callbacks that judge redirects, the response head and the body bytes. These share the
 * refusal, the final URL and the body by reference, so the results are read after the session's
 * get has returned. validateInstallScript then checks both URLs again together with the bytes and
 * adds the digest. Nothing here runs the script or writes it to disk.
 */
#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "base/AccountHasher.h"
#include "base/Text.h"
#include "providers/CurlInstallScriptSession.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

std::string InstallLaunchError::description() const {
  return std::string("launch failed: ") + std::strerror(posixError);
}

// Every alternative of the variant needs an overload of its own: without one, the alternative
// would convert back to the variant and this function would call itself without end.
std::string localizedMessage(const AntigravityInstallError& error, ResolvedAppLanguage language) {
  return std::visit([language](const auto& e) { return brelt::localizedMessage(e, language); }, error);
}

namespace GoogleAntigravityManager {
namespace {

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// curl_url_get leaves freeing its text to the caller; the destructor does so even when copying
// into a std::string throws. Keep it a local that is not copied, as two copies would free the same
// text.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

/// A part of a parsed URL: absent when the URL has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  CurlText value;
  // With flags 0 a port that is not written counts as missing instead of being filled in as 443.
  if (curl_url_get(url, which, &value.text, 0) != CURLUE_OK || value.text == nullptr) return std::nullopt;
  return std::string(value.text);
}

bool isHostLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Both "a..com" and "google.com." are refused: the first has an empty label in the middle, the
// second an empty one after the last dot.
bool hasValidLabels(std::string_view host) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return false;
    for (char c : label) {
      if (!isHostLabelCharacter(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isOnAllowList(std::string_view host) {
  auto isSubdomainOf = [host](std::string_view domain) {
    // The dot test keeps look-alike names out: for "dl.google.com" (13 characters) and
    // "google.com" (10), index 2 is a dot, while in "notgoogle.com" index 2 is a "t". The size
    // test asks for at least one character before that dot.
    return host.size() > domain.size() + 1 && endsWith(host, domain) && host[host.size() - domain.size() - 1] == '.';
  };
  if (host == installHost) return true;
  if (host == vendorMainDomain || isSubdomainOf(vendorMainDomain)) return true;
  if (host == vendorAPIDomain || isSubdomainOf(vendorAPIDomain)) return true;
  return isSubdomainOf(vendorUserContentDomain);
}

/// True when the line is an allowed interpreter line, alone or followed by one space and more.
bool isAllowedInterpreterLine(std::string_view line) {
  for (auto allowed : allowedInterpreterLines) {
    if (line == allowed) return true;
    // The size test keeps the index in range. "#!/bin/sh -e" passes because index 9 is a space;
    // "#!/bin/shell" does not.
    if (line.size() > allowed.size() && startsWith(line, allowed) && line[allowed.size()] == ' ') return true;
  }
  return false;
}

}  // namespace

const std::string& officialInstallScriptURL() {
  static const std::string url = "https://" + std::string(installHost) + "/cli/install.sh";
  return url;
}

bool isAllowedInstallScriptURL(std::string_view url) {
  // Characters that parsers disagree about are refused before any parsing, so the host checked
  // here is the host libcurl connects to.
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    // This also refuses a NUL byte, which would otherwise cut the URL short when it goes to
    // libcurl as a C string.
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return false;
  }
  std::unique_ptr<CURLU, URLDeleter> parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;

  auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme || asciiLowercased(*scheme) != "https") return false;
  if (part(parsed.get(), CURLUPART_USER) || part(parsed.get(), CURLUPART_PASSWORD) ||
      part(parsed.get(), CURLUPART_OPTIONS)) {
    return false;
  }
  // The host follows "https://" directly (the parser also takes "https:/host" and "https:///host"),
  // and an "@" anywhere before the path is user information, also where the parser saw none.
  if (asciiLowercased(text.substr(0, 8)) != "https://") return false;
  auto authority = std::string_view(text).substr(8, text.find_first_of("/?#", 8) - 8);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  auto port = part(parsed.get(), CURLUPART_PORT);
  if (port && *port != "443") return false;
  auto host = part(parsed.get(), CURLUPART_HOST);
  if (!host) return false;
  // Lower-casing comes first because the label check and the allow-list know lower case only.
  auto lower = asciiLowercased(*host);
  if (lower.empty() || !hasValidLabels(lower)) return false;
  return isOnAllowList(lower);
}

Result<VerifiedInstallScript, GoogleAntigravityError> validateInstallScript(std::string data,
                                                                            const std::string& sourceURL,
                                                                            const std::string& finalURL,
                                                                            std::int64_t maxBytes) {
  using Problem = GoogleAntigravityError::ScriptProblem;
  if (!isAllowedInstallScriptURL(sourceURL)) return GoogleAntigravityError::untrustedInstallURL(sourceURL);
  if (!isAllowedInstallScriptURL(finalURL)) return GoogleAntigravityError::untrustedInstallURL(finalURL);
  if (data.empty()) return GoogleAntigravityError::invalidInstallScript(Problem::empty());
  // The negative test must come before the cast: -1 would become a huge unsigned limit and let any
  // size through. Exactly maxBytes is accepted.
  if (maxBytes < 0 || data.size() > static_cast<std::uint64_t>(maxBytes)) {
    return GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(maxBytes));
  }
  // NUL is valid UTF-8, so the next check would not catch it.
  if (data.find('\0') != std::string::npos)
    return GoogleAntigravityError::invalidInstallScript(Problem::binaryContent());
  if (!isValidUTF8(data)) return GoogleAntigravityError::invalidInstallScript(Problem::notUTF8());
  // The first line ends at the first line feed that does not follow a carriage return: a CR LF
  // pair is one character and does not end it, so "#!/bin/sh" CR LF and more lines is refused.
  std::string_view firstLine = data;
  // Without such a line feed firstLine stays the whole text. A script that begins with a line feed
  // gets an empty first line and is refused.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
      firstLine = std::string_view(data).substr(0, i);
      break;
    }
  }
  if (!isAllowedInterpreterLine(trimmingWhitespaceAndNewlines(firstLine))) {
    return GoogleAntigravityError::invalidInstallScript(Problem::missingShebang());
  }
  VerifiedInstallScript script;
  script.sha256Hex = AccountHasher::sha256Hex(data);
  script.id = script.sha256Hex;
  script.sourceURL = sourceURL;
  script.finalURL = finalURL;
  // The text is copied before the next line moves the bytes away; firstLine also points into data
  // and must not be used after that move.
  script.scriptText = data;
  script.data = std::move(data);
  return script;
}

Result<VerifiedInstallScript, AntigravityInstallError> fetchAndVerifyInstallScript(const std::string& url,
                                                                                   std::int64_t maxBytes,
                                                                                   InstallScriptSession& session,
                                                                                   std::stop_token stopToken) {
  using Problem = GoogleAntigravityError::ScriptProblem;
  using Failure = GoogleAntigravityError::InstallFailure;
  if (!isAllowedInstallScriptURL(url)) return AntigravityInstallError(GoogleAntigravityError::untrustedInstallURL(url));
  // A negative limit acts as 0, so the first body byte is refused; the errors still report
  // maxBytes as given.
  const std::int64_t limit = std::max<std::int64_t>(maxBytes, 0);

  std::optional<GoogleAntigravityError> refusal;
  std::optional<std::string> finalURL;
  bool sawHead = false;
  std::string body;

  // Records why a response is refused and returns false for it. Any 3xx head is refused, so a
  // session that follows a redirect must not report that redirect's head here.
  auto onHead = [&](const InstallScriptResponseHead& head) {
    sawHead = true;
    if (!head.isHTTP) {
      refusal = GoogleAntigravityError::installFailed(Failure::noHTTPResponse());
    } else if (head.statusCode >= 300 && head.statusCode <= 399) {
      refusal = GoogleAntigravityError::untrustedInstallURL(head.location.value_or("unknown"));
    } else if (head.statusCode != 200) {
      refusal = GoogleAntigravityError::installFailed(Failure::httpStatus(head.statusCode));
    } else {
      finalURL = head.url.value_or(url);
      // The address that answered is checked too, since it can differ from the requested one after
      // redirects.
      if (!isAllowedInstallScriptURL(*finalURL)) {
        refusal = GoogleAntigravityError::untrustedInstallURL(*finalURL);
      } else if (head.expectedContentLength > limit) {
        refusal = GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(maxBytes));
      } else if (head.expectedContentLength >= 1) {
        // The announced length only saves reallocations; onData still counts the bytes that really
        // arrive.
        body.reserve(static_cast<std::size_t>(std::min(limit, head.expectedContentLength)));
      }
    }
    return !refusal;
  };
  auto onData = [&](std::string_view bytes) {
    // The body never holds more than the limit: the first byte past it ends the download.
    if (static_cast<std::int64_t>(body.size()) + static_cast<std::int64_t>(bytes.size()) > limit) {
      // With a limit of 262144 and 262000 bytes held, a chunk of 200 is dropped whole, since
      // 262200 is too many; a chunk of 144 still fits.
      refusal = GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(maxBytes));
      return false;
    }
    body.append(bytes);
    return true;
  };
  auto followRedirect = [](const std::string& target) { return isAllowedInstallScriptURL(target); };

  auto transfer = session.get(url, followRedirect, onHead, onData, std::move(stopToken));
  // The refusal goes first: a callback that returned false may also make the transfer fail, and
  // that error would hide the real reason.
  if (refusal) return AntigravityInstallError(*refusal);
  if (!transfer) return AntigravityInstallError(transfer.error());
  if (!sawHead) return AntigravityInstallError(GoogleAntigravityError::installFailed(Failure::noHTTPResponse()));

  auto checked = validateInstallScript(std::move(body), url, finalURL.value_or(url), maxBytes);
  if (!checked) return AntigravityInstallError(checked.error());
  // Moved, not copied, because the script holds its content twice, as data and as text.
  return std::move(checked.value());
}

Result<VerifiedInstallScript, AntigravityInstallError> fetchAndVerifyInstallScript(const std::string& url,
                                                                                   std::int64_t maxBytes,
                                                                                   std::stop_token stopToken) {
  CurlInstallScriptSession session;
  return fetchAndVerifyInstallScript(url, maxBytes, session, std::move(stopToken));
}

}  // namespace GoogleAntigravityManager
}  // namespace brelt
