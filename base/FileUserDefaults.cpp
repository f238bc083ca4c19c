/*
 * Keeps preferences as one JSON object in a file and reads further domains from files of their
 * own. No content is cached between calls: a lookup loads the file again, and a change loads it,
 * edits the parsed object and writes the whole object back atomically. Because the edit works on
 * the JSON itself, entries that have no DefaultsValue form survive a change to another key. mutex_
 * orders lookups and changes made through the same instance.
 */
#include "base/FileUserDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/AppLanguage.h"
#include "base/FileManager.h"

namespace brelt {

namespace {

// Built in place: returning a temporary variant into the optional trips a false
// maybe-uninitialized warning of g++ 12.
template <class T>
std::optional<DefaultsValue> some(T value) {
  return std::optional<DefaultsValue>(std::in_place, std::in_place_type<T>, std::move(value));
}

// Gives the value as one of the DefaultsValue types, or nothing for null, objects and mixed
// arrays.
std::optional<DefaultsValue> toDefaultsValue(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::boolean:
      return some(v.get<bool>());
    case json::Value::value_t::number_integer:
      return some(v.get<std::int64_t>());
    case json::Value::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // Whole numbers above the signed 64-bit range become doubles: 9223372036854775807 stays an
      // integer, 9223372036854775808 does not.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return some(static_cast<double>(u));
      return some(static_cast<std::int64_t>(u));
    }
    case json::Value::value_t::number_float:
      return some(v.get<double>());
    case json::Value::value_t::string:
      return some(v.get<std::string>());
    case json::Value::value_t::array: {
      std::vector<std::string> list;
      for (const auto& item : v) {
        // A single item that is not a string rejects the whole array; an empty array gives an
        // empty list.
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
      }
      return some(std::move(list));
    }
    case json::Value::value_t::null:
    case json::Value::value_t::object:
    case json::Value::value_t::binary:
    case json::Value::value_t::discarded:
      return std::nullopt;
  }
  return std::nullopt;
}

json::Value toJson(const DefaultsValue& value) {
  return std::visit([](const auto& v) { return json::Value(v); }, value);
}

enum class FileState { object, missing, corrupt };

// The defaults describe a file that does not exist. Content is an object in all three states, so
// callers can look up keys without testing the state first.
struct LoadedFile {
  FileState state = FileState::missing;
  json::Value content = json::Value::object();
};

Result<LoadedFile, AtomicFileIOError> load(const Path& file) {
  auto bytes = AtomicFileIO::readBoundedData(file, FileUserDefaults::maxFileBytes, false);
  if (!bytes) {
    const auto& e = bytes.error();
    // A missing file is a normal start with no preferences; other read errors are passed on, so
    // that a change does not overwrite a file it could not read.
    if (e.kind == AtomicFileIOError::Case::posix && e.posixError == ENOENT) return LoadedFile{};
    return e;
  }
  auto parsed = json::parse(*bytes);
  // Valid JSON of another kind, such as [1], counts as corrupt as well.
  if (!parsed || !parsed->is_object()) return LoadedFile{FileState::corrupt, json::Value::object()};
  return LoadedFile{FileState::object, std::move(parsed.value())};
}

DefaultsDomain toDomain(const json::Value& object) {
  DefaultsDomain domain;
  for (const auto& [key, item] : object.items()) {
    // Entries that cannot be converted are left out, and the rest of the domain is still returned.
    if (auto value = toDefaultsValue(item)) domain.emplace(key, std::move(*value));
  }
  return domain;
}

}  // namespace

FileUserDefaults::FileUserDefaults()
    : FileUserDefaults(configHomeDirectory() / "Brelt" / fileName,
                       DomainFiles{{std::string(legacyDomainName), configHomeDirectory() / "OrvumWidget" / fileName}}) {
}

FileUserDefaults::FileUserDefaults(Path file, DomainFiles otherDomains)
    : file_(std::move(file)), otherDomains_(std::move(otherDomains)) {}

Path FileUserDefaults::configHomeDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as is an unset one.
  if (config != nullptr && config[0] == '/') return config;
  return FileManager::defaultManager().homeDirectoryForCurrentUser() / ".config";
}

std::optional<DefaultsValue> FileUserDefaults::object(std::string_view forKey) const {
  std::lock_guard lock(mutex_);
  auto loaded = load(file_);
  if (!loaded) return std::nullopt;
  // A missing or corrupt file has an empty object as its content, so the key is simply absent.
  auto it = loaded->content.find(forKey);
  if (it == loaded->content.end()) return std::nullopt;
  return toDefaultsValue(*it);
}

Result<Ok, AtomicFileIOError> FileUserDefaults::update(const std::function<void(json::Value&)>& change) {
  // Held from the load to the write. Otherwise two changes could start from the same content and
  // the later write would lose the earlier one. The callback runs under this lock and should only
  // edit the object it is given.
  std::lock_guard lock(mutex_);
  auto loaded = load(file_);
  if (!loaded) return loaded.error();
  if (loaded->state == FileState::corrupt) {
    // Keep what cannot be read for the person to look at; never overwrite it in place.
    const Path aside = file_.string() + std::string(corruptSuffix);
    // If the file cannot be set aside, the change is given up. After a successful rename the new
    // file starts from an empty object.
    if (std::rename(file_.c_str(), aside.c_str()) != 0) return AtomicFileIOError::posix(errno);
  }
  json::Value content = std::move(loaded->content);
  change(content);
  auto bytes = json::dump(content);
  if (!bytes) return AtomicFileIOError::posix(EILSEQ);
  return AtomicFileIO::writeAtomically(*bytes, file_);
}

Result<Ok, AtomicFileIOError> FileUserDefaults::setObject(std::string_view forKey, DefaultsValue value) {
  // JSON has no notation for NaN or infinity, so such a value is refused before the file is
  // touched.
  if (const auto* d = std::get_if<double>(&value); d != nullptr && !std::isfinite(*d)) {
    return AtomicFileIOError::posix(EDOM);
  }
  return update([&](json::Value& content) { content[std::string(forKey)] = toJson(value); });
}

Result<Ok, AtomicFileIOError> FileUserDefaults::removeObject(std::string_view forKey) {
  {
    // Nothing to write when the key is already absent (and no file needs creating).
    std::lock_guard lock(mutex_);
    // An unreadable or corrupt file falls through to update, which returns the error or sets the
    // file aside. The block ends first because update locks mutex_ itself.
    auto loaded = load(file_);
    if (loaded && loaded->state != FileState::corrupt && !loaded->content.contains(forKey)) return Ok{};
  }
  return update([&](json::Value& content) { content.erase(std::string(forKey)); });
}

std::optional<DefaultsDomain> FileUserDefaults::persistentDomain(std::string_view forName) const {
  // This domain has no file: it holds a single key, built from the system's language list at each
  // call.
  if (forName == globalDomain) {
    return DefaultsDomain{{std::string(appleLanguagesKey), DefaultsValue(systemPreferredLanguages())}};
  }
  auto it = otherDomains_.find(forName);
  if (it == otherDomains_.end()) return std::nullopt;
  auto loaded = load(it->second);
  // A domain whose file is missing is reported as absent, not as an empty domain.
  if (!loaded || loaded->state != FileState::object) return std::nullopt;
  return toDomain(loaded->content);
}

}  // namespace brelt
