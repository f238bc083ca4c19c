#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/AtomicFileIO.h"
#include "base/Result.h"

namespace brelt {

/// One stored preference: a flag, a whole number, a number, a text or a list of texts.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

/// A domain of preferences by key.
using DefaultsDomain = std::map<std::string, DefaultsValue, std::less<>>;

/// The person's preferences (menu-bar display, notification switches, the language override).
/// Keys are exact texts. A typed getter answers only for a value stored with that type: a text
/// "true" is not a flag and a flag is not a number. Writes are whole-file atomic replacements.
class UserDefaults {
 public:
  /// The domain shared by all programs of the person; its "AppleLanguages" is their preferred
  /// languages.
  static constexpr std::string_view globalDomain = "NSGlobalDomain";
  static constexpr std::string_view appleLanguagesKey = "AppleLanguages";

  virtual ~UserDefaults() = default;

  /// The stored value, of any type, or absent.
  [[nodiscard]] virtual std::optional<DefaultsValue> object(std::string_view forKey) const = 0;
  /// Stores `value` under the key, replacing whatever was there.
  [[nodiscard]] virtual Result<Ok, AtomicFileIOError> setObject(std::string_view forKey, DefaultsValue value) = 0;
  /// Removes the key; removing an absent key succeeds.
  [[nodiscard]] virtual Result<Ok, AtomicFileIOError> removeObject(std::string_view forKey) = 0;
  /// Another program's domain, read only; absent when it does not exist.
  [[nodiscard]] virtual std::optional<DefaultsDomain> persistentDomain(std::string_view forName) const = 0;

  [[nodiscard]] std::optional<std::string> string(std::string_view forKey) const;
  [[nodiscard]] std::optional<bool> boolean(std::string_view forKey) const;
  /// A whole number, or a stored floating value that is exactly a whole number in range.
  [[nodiscard]] std::optional<std::int64_t> integer(std::string_view forKey) const;
  /// A floating value or a whole number.
  [[nodiscard]] std::optional<double> number(std::string_view forKey) const;
  [[nodiscard]] std::optional<std::vector<std::string>> stringArray(std::string_view forKey) const;

  [[nodiscard]] Result<Ok, AtomicFileIOError> setString(std::string_view forKey, std::string_view value);
  [[nodiscard]] Result<Ok, AtomicFileIOError> setBoolean(std::string_view forKey, bool value);
  [[nodiscard]] Result<Ok, AtomicFileIOError> setInteger(std::string_view forKey, std::int64_t value);
  /// A non-finite value cannot be stored (the file is JSON): it fails with EDOM.
  [[nodiscard]] Result<Ok, AtomicFileIOError> setNumber(std::string_view forKey, double value);
  [[nodiscard]] Result<Ok, AtomicFileIOError> setStringArray(std::string_view forKey, std::vector<std::string> value);
};

}  // namespace brelt
