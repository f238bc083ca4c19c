#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace brelt {

/// The program's information dictionary: the values configured at build time (CMake), overridden
/// key by key by "bundle-info.json" beside the executable when that file exists. A null value in
/// the override file removes the key.
class BundleInfo {
 public:
  /// A dictionary given as a JSON object (anything else gives an empty dictionary).
  explicit BundleInfo(json::Value infoDictionary);

  /// The running program's information: the built-in values with the overrides beside
  /// /proc/self/exe. Read once per process.
  [[nodiscard]] static const BundleInfo& main();

  /// The values configured at build time, without overrides.
  [[nodiscard]] static BundleInfo builtIn();

  /// The built-in values with the overrides of `folder`/"bundle-info.json". A missing, linked,
  /// oversized (over 65,536 bytes) or malformed file, or one that is not a JSON object, is ignored.
  [[nodiscard]] static BundleInfo withOverrides(const std::filesystem::path& folder);

  /// The name of the override file.
  static constexpr std::string_view overrideFileName = "bundle-info.json";

  /// Keys configured at build time.
  static constexpr std::string_view bundleIdentifierKey = "CFBundleIdentifier";
  static constexpr std::string_view shortVersionStringKey = "CFBundleShortVersionString";
  static constexpr std::string_view appGroupIdentifierKey = "OrvumAppGroupIdentifier";
  /// Whether sync between a person's machines is switched on in this build (a Boolean).
  static constexpr std::string_view syncEnabledKey = "BreltSyncEnabled";
  /// The earlier name of `syncEnabledKey`, still read: an override file that sets only this key
  /// sets `syncEnabledKey` too, and a dictionary without `syncEnabledKey` is read by this one.
  static constexpr std::string_view cloudKitEnabledKey = "BreltCloudKitEnabled";

  /// The value stored under `key`, of whatever JSON type it has, or absent.
  [[nodiscard]] std::optional<json::Value> object(std::string_view forInfoDictionaryKey) const;

  /// The value of "CFBundleIdentifier" when it is a text.
  [[nodiscard]] std::optional<std::string> bundleIdentifier() const;

  /// True when `syncEnabledKey` (else, when that key is absent, `cloudKitEnabledKey`) is the
  /// Boolean true.
  [[nodiscard]] bool syncEnabled() const;

  [[nodiscard]] const json::Value& infoDictionary() const { return info_; }

 private:
  json::Value info_;
};

}  // namespace brelt
