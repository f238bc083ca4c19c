/*
 * Passes Brelt's folder locations to other processes of the user through a small JSON file in the
 * private runtime folder. publish() creates that folder if needed, while published() only looks
 * for it, then limits the size, decodes and checks each folder before returning it.
 */
#include "snapshot/SharedFolders.h"

#include "base/ProcessSecurity.h"
#include "snapshot/RuntimeSocket.h"

namespace brelt::SharedFolders {

Locations Locations::decodeJson(const json::ObjectReader& r) {
  Locations l;
  l.appSupportDirectory = r.required<std::string>("appSupportDirectory");
  if (auto group = r.optional<std::string>("appGroupDirectory")) l.appGroupDirectory = Path(*group);
  return l;
}

void Locations::encodeJson(json::ObjectWriter& w) const {
  w.required("appSupportDirectory", appSupportDirectory.string());
  if (appGroupDirectory) w.required("appGroupDirectory", appGroupDirectory->string());
}

bool publish(const Locations& locations) {
  const auto folder = runtimesocket::privateFolder(/*create=*/true);
  if (!folder) return false;
  const auto bytes = json::encode(locations);
  return bytes && AtomicFileIO::writeAtomically(*bytes, *folder / std::string(fileName), 0600, 0700);
}

std::optional<Locations> published() {
  const auto folder = runtimesocket::privateFolder(/*create=*/false);
  if (!folder) return std::nullopt;
  auto bytes = AtomicFileIO::readBoundedData(*folder / std::string(fileName), kMaxFileBytes, /*allowSymlink=*/false);
  if (!bytes) return std::nullopt;
  auto locations = json::decode<Locations>(*bytes);
  // Checked at every read, because a folder can change after it was published.
  if (!locations || !ProcessSecurity::isSafeOwnedFolder(locations->appSupportDirectory.native())) return std::nullopt;
  // The group folder is optional, so a failed check drops it alone and the application-support
  // folder is still returned.
  if (locations->appGroupDirectory && !ProcessSecurity::isSafeOwnedFolder(locations->appGroupDirectory->native()))
    locations->appGroupDirectory.reset();
  return std::move(*locations);
}

}  // namespace brelt::SharedFolders
