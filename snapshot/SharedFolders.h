#pragma once

#include <optional>

#include "base/AtomicFileIO.h"
#include "base/Json.h"

namespace brelt {

/// Where the running Brelt keeps its folders, for the widget hosts: they may have been started
/// with another XDG_DATA_HOME than Brelt (a desktop session and a terminal often differ), and would
/// then look for the snapshot and leave their refresh requests in folders Brelt never reads. Brelt
/// writes its folders into "folders.json" in the private runtime folder (`$XDG_RUNTIME_DIR/brelt`,
/// shared by every process of the user's session); a widget takes them from there before its own
/// defaults, and only folders of this user's own.
namespace SharedFolders {

inline constexpr std::string_view fileName = "folders.json";
inline constexpr std::int64_t kMaxFileBytes = 16'384;

struct Locations {
  Path appSupportDirectory;
  std::optional<Path> appGroupDirectory;

  static Locations decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const Locations&, const Locations&) = default;
};

/// Writes the file (0600). False when there is no private runtime folder or the write failed.
bool publish(const Locations& locations);

/// The published folders that are absolute, real folders (not symbolic links) of this user's that
/// nobody else may write; a folder that is not is left out (an unusable application-support
/// folder leaves out the whole file). Absent without a usable file.
[[nodiscard]] std::optional<Locations> published();

}  // namespace SharedFolders
}  // namespace brelt
