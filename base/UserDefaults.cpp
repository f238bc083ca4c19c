/*
 * Implements the typed getters and setters on top of the virtual object and setObject, which the
 * storage class supplies. A getter fetches the variant and answers only if it holds a fitting
 * type, so a missing key and a value of another type both read as absent. A setter wraps its
 * argument in the variant and returns the store's result.
 */
#include "base/UserDefaults.h"

#include <cerrno>
#include <cmath>

#include "base/NumberFormat.h"

namespace brelt {

std::optional<std::string> UserDefaults::string(std::string_view forKey) const {
  auto value = object(forKey);
  if (const auto* s = value ? std::get_if<std::string>(&*value) : nullptr) return *s;
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view forKey) const {
  auto value = object(forKey);
  if (const auto* b = value ? std::get_if<bool>(&*value) : nullptr) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view forKey) const {
  auto value = object(forKey);
  if (!value) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i;
  // Goes through exactInt64, so a stored 3.0 reads as 3 while 3.5 is absent.
  if (const auto* d = std::get_if<double>(&*value)) return exactInt64(*d);
  return std::nullopt;
}

std::optional<double> UserDefaults::number(std::string_view forKey) const {
  auto value = object(forKey);
  if (!value) return std::nullopt;
  if (const auto* d = std::get_if<double>(&*value)) return *d;
  // Whole numbers beyond 2^53 may be rounded here, as a double cannot hold them all.
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view forKey) const {
  auto value = object(forKey);
  if (const auto* list = value ? std::get_if<std::vector<std::string>>(&*value) : nullptr) return *list;
  return std::nullopt;
}

Result<Ok, AtomicFileIOError> UserDefaults::setString(std::string_view forKey, std::string_view value) {
  return setObject(forKey, DefaultsValue(std::string(value)));
}

Result<Ok, AtomicFileIOError> UserDefaults::setBoolean(std::string_view forKey, bool value) {
  return setObject(forKey, DefaultsValue(value));
}

Result<Ok, AtomicFileIOError> UserDefaults::setInteger(std::string_view forKey, std::int64_t value) {
  return setObject(forKey, DefaultsValue(value));
}

Result<Ok, AtomicFileIOError> UserDefaults::setNumber(std::string_view forKey, double value) {
  // Refused before the store is touched, so the earlier value stays.
  if (!std::isfinite(value)) return AtomicFileIOError::posix(EDOM);
  return setObject(forKey, DefaultsValue(value));
}

Result<Ok, AtomicFileIOError> UserDefaults::setStringArray(std::string_view forKey, std::vector<std::string> value) {
  return setObject(forKey, DefaultsValue(std::move(value)));
}

}  // namespace brelt
