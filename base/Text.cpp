#include "base/Text.h"

#include <sys/random.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brelt {

namespace {

bool isASCII(std::string_view text) {
  // Eight bytes at a time: the store compares many identifiers.
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// Runs an ICU call that writes into a buffer, growing the buffer once when ICU asks for more.
template <class T, class Call>
bool intoBuffer(std::vector<T>& out, Call&& call) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(out.data(), static_cast<int32_t>(out.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = call(out.data(), static_cast<int32_t>(out.size()), status);
  }
  if (U_FAILURE(status) || length < 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

// UTF-16 of the text; ill-formed bytes become U+FFFD.
bool toUTF16(std::string_view text, std::vector<UChar>& out) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return false;
  out.resize(text.size() + 1);
  return intoBuffer(out, [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    u_strFromUTF8WithSub(buffer, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    return length;
  });
}

bool toUTF8(const std::vector<UChar>& text, std::string& out) {
  std::vector<char> buffer(text.size() * 3 + 1);
  const bool ok = intoBuffer(buffer, [&](char* into, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    u_strToUTF8WithSub(into, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    return length;
  });
  if (ok) out.assign(buffer.begin(), buffer.end());
  return ok;
}

// The Unicode White_Space property.
bool isWhiteSpace(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string nfc(std::string_view text) {
  // ASCII is always composed; ill-formed UTF-8 is left as it is.
  if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(text);
  std::vector<UChar> source;
  if (!toUTF16(text, source)) return std::string(text);
  if (unorm2_isNormalized(normalizer, source.data(), static_cast<int32_t>(source.size()), &status) &&
      U_SUCCESS(status)) {
    return std::string(text);
  }
  std::vector<UChar> normalized(source.size() + 16);
  const bool ok = intoBuffer(normalized, [&](UChar* into, int32_t capacity, UErrorCode& s) {
    return unorm2_normalize(normalizer, source.data(), static_cast<int32_t>(source.size()), into, capacity, &s);
  });
  std::string out;
  if (!ok || !toUTF8(normalized, out)) return std::string(text);
  return out;
}

bool canonicallyEquivalentDifferentBytes(std::string_view a, std::string_view b) {
  // Two ASCII texts are composed already. Only both: a composed form can be ASCII where the text
  // is not (KELVIN SIGN becomes "K").
  if (isASCII(a) && isASCII(b)) return false;
  return nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
  if (isASCII(text)) return asciiLowercased(text);
  std::vector<UChar> source;
  if (!toUTF16(text, source)) return asciiLowercased(text);
  std::vector<UChar> lower(source.size() + 16);
  // The root locale: no language-specific mappings such as the Turkish dotless i.
  const bool ok = intoBuffer(lower, [&](UChar* into, int32_t capacity, UErrorCode& status) {
    return u_strToLower(into, capacity, source.data(), static_cast<int32_t>(source.size()), "", &status);
  });
  std::string out;
  if (!ok || !toUTF8(lower, out)) return asciiLowercased(text);
  return out;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  // One forward pass: the result runs from the first code point that is not white space to the
  // end of the last one. An ill-formed sequence counts as not white space.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t start = -1;
  int32_t end = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && isWhiteSpace(c)) continue;
    if (start < 0) start = at;
    end = i;
  }
  if (start < 0) return std::string();
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

std::string makeUUIDString() {
  // Sixteen bytes from the kernel's generator make a version 4 UUID at once; the library's
  // generator also seeds and cranks a second one of its own on every call, several system calls
  // and tens of thousands of instructions more. It stays for when the kernel gives no bytes.
  uuid_t uuid;
  std::size_t filled = 0;
  while (filled < sizeof uuid) {
    const ssize_t n = ::getrandom(uuid + filled, sizeof uuid - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled == sizeof uuid) {
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);  // version 4: random
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  } else {
    uuid_generate_random(uuid);
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < sizeof uuid; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[uuid[i] >> 4];
    text += digits[uuid[i] & 0x0F];
  }
  return text;
}

bool isUUIDString(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace brelt
