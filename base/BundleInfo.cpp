/*
 * Builds a dictionary of program settings in layers and answers typed questions about it. The
 * build-time values come first, then the entries of an optional JSON file replace or remove them
 * one by one, and the result is kept as one JSON object. The lookups go through `object`, so a
 * missing key and a value of the wrong type are told apart only by the typed accessors above it.
 */
#include "base/BundleInfo.h"

#include <unistd.h>

#include <system_error>

#include "base/AtomicFileIO.h"
#include "base/BundleInfoDefaults.h"

namespace brelt {

namespace {

constexpr std::int64_t kMaxOverrideBytes = 65'536;

// Reads the link instead of trusting argv[0] or the working folder, so the folder is that of the
// binary itself. Any failure gives absent, and `main` then uses the built-in values alone.
std::optional<std::filesystem::path> executableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

BundleInfo::BundleInfo(json::Value infoDictionary)
    : info_(infoDictionary.is_object() ? std::move(infoDictionary) : json::Value::object()) {}

BundleInfo BundleInfo::builtIn() {
  json::Value info = json::Value::object();
  info[std::string(bundleIdentifierKey)] = std::string(bundle_defaults::bundleIdentifier);
  info[std::string(shortVersionStringKey)] = std::string(bundle_defaults::shortVersionString);
  info[std::string(appGroupIdentifierKey)] = std::string(bundle_defaults::appGroupIdentifier);
  info[std::string(syncEnabledKey)] = bundle_defaults::syncEnabled;
  return BundleInfo(std::move(info));
}

BundleInfo BundleInfo::withOverrides(const std::filesystem::path& folder) {
  BundleInfo info = builtIn();
  auto bytes = AtomicFileIO::readBoundedData(folder / std::string(overrideFileName), kMaxOverrideBytes, false);
  if (!bytes) return info;
  auto parsed = json::parse(*bytes);
  if (!parsed || !parsed->is_object()) return info;
  for (const auto& [key, value] : parsed->items()) {
    if (value.is_null()) {
      info.info_.erase(key);
    } else {
      info.info_[key] = value;
    }
  }
  // A file written for the earlier key name keeps switching sync on or off.
  const auto legacy = parsed->find(cloudKitEnabledKey);
  // Asks the file, not `info`: the built-in values already hold the new key, so asking there would
  // make the earlier name count for nothing. When a file sets both, the new name wins.
  if (legacy != parsed->end() && !parsed->contains(syncEnabledKey)) {
    if (legacy->is_null()) {
      info.info_.erase(std::string(syncEnabledKey));
    } else {
      info.info_[std::string(syncEnabledKey)] = *legacy;
    }
  }
  return info;
}

// The static is initialised once even when several threads arrive together; a file edited later is
// not seen until the next start.
const BundleInfo& BundleInfo::main() {
  static const BundleInfo info = [] {
    auto folder = executableFolder();
    return folder ? withOverrides(*folder) : builtIn();
  }();
  return info;
}

std::optional<json::Value> BundleInfo::object(std::string_view forInfoDictionaryKey) const {
  auto it = info_.find(forInfoDictionaryKey);
  if (it == info_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> BundleInfo::bundleIdentifier() const {
  auto value = object(bundleIdentifierKey);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool BundleInfo::syncEnabled() const {
  auto value = object(syncEnabledKey);
  // Only an absent key falls back. A new key holding the text "true" gives false, even beside an
  // earlier key set to true.
  if (!value) value = object(cloudKitEnabledKey);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace brelt
