#pragma once

#include <string>
#include <string_view>

namespace brelt {

/// Canonical composition (NFC), so that canonically equivalent texts compare and hash alike.
/// Invalid UTF-8 is returned unchanged.
[[nodiscard]] std::string nfc(std::string_view text);

/// True when the two texts differ in bytes but are canonically equivalent.
[[nodiscard]] bool canonicallyEquivalentDifferentBytes(std::string_view a, std::string_view b);

/// True when the two texts are canonically equivalent. Inline: most comparisons are of equal bytes.
[[nodiscard]] inline bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || canonicallyEquivalentDifferentBytes(a, b);
}

/// Full Unicode lower-casing (root locale).
[[nodiscard]] std::string lowercased(std::string_view text);

/// Removes leading and trailing characters of the Unicode White_Space set (spaces and line breaks).
[[nodiscard]] std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUTF8(std::string_view bytes);

/// Lower-case hexadecimal of the bytes.
[[nodiscard]] std::string hexLower(std::string_view bytes);

/// A new random UUID in the standard upper-case text form (8-4-4-4-12).
[[nodiscard]] std::string makeUUIDString();

/// True when `text` is a UUID in the 8-4-4-4-12 form (either case).
[[nodiscard]] bool isUUIDString(std::string_view text);

/// ASCII-only lower-casing, for identifiers and hex.
[[nodiscard]] std::string asciiLowercased(std::string_view text);

[[nodiscard]] bool startsWith(std::string_view text, std::string_view prefix);
[[nodiscard]] bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace brelt
