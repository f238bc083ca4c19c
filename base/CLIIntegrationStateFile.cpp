/*
 * Turns the record of connected status-line integrations into JSON and back, and moves it between
 * memory and disk. `read` hands the size limit, the version and the refusal of links to the shared
 * file reader, while `write` encodes first, then checks the folder, then replaces the file. Each
 * step of `write` returns its own error at once, so a failure before the last step leaves the
 * existing file as it was.
 */
#include "base/CLIIntegrationStateFile.h"

#include "base/ContainerLocator.h"
#include "base/Hasher.h"

namespace brelt {

// The values fill the struct by position, so their order must stay that of the fields in the
// header. Three optional texts stand side by side: swapping two would still compile and put the
// original command where the JSON text belongs.
CLIIntegrationBackup CLIIntegrationBackup::decodeJson(const json::ObjectReader& r) {
  return {r.required<BridgeProvider>("provider"),
          r.required<std::string>("settingsPath"),
          r.required<std::string>("installedCommand"),
          r.required<bool>("hadOriginalStatusLine"),
          r.optional<std::string>("originalStatusLineJSON"),
          r.optional<std::string>("originalCommand"),
          r.optional<std::string>("boundAccountKey"),
          r.required<Date>("connectedAt")};
}

void CLIIntegrationBackup::encodeJson(json::ObjectWriter& w) const {
  w.required("provider", provider);
  w.required("settingsPath", settingsPath);
  w.required("installedCommand", installedCommand);
  w.required("hadOriginalStatusLine", hadOriginalStatusLine);
  w.optional("originalStatusLineJSON", originalStatusLineJSON);
  w.optional("originalCommand", originalCommand);
  w.optional("boundAccountKey", boundAccountKey);
  w.required("connectedAt", connectedAt);
}

// Canonical equivalence makes an "é" stored as one code point equal to "e" plus a combining
// accent, so two backups can be equal though their bytes differ.
bool operator==(const CLIIntegrationBackup& a, const CLIIntegrationBackup& b) {
  return a.provider == b.provider && canonicallyEqual(a.settingsPath, b.settingsPath) &&
         canonicallyEqual(a.installedCommand, b.installedCommand) &&
         a.hadOriginalStatusLine == b.hadOriginalStatusLine &&
         canonicallyEqualOptional(a.originalStatusLineJSON, b.originalStatusLineJSON) &&
         canonicallyEqualOptional(a.originalCommand, b.originalCommand) &&
         canonicallyEqualOptional(a.boundAccountKey, b.boundAccountKey) && a.connectedAt == b.connectedAt;
}

// Must take in the same fields as the equality above: a field hashed here but not compared there
// could give equal backups different hashes and lose them in an unordered container.
std::size_t CLIIntegrationBackup::hashValue() const {
  Hasher h;
  auto text = [&](const std::string& s) { h.text(s); };
  h.text(rawValue(provider));
  h.text(settingsPath);
  h.text(installedCommand);
  h.integer(hadOriginalStatusLine ? 1 : 0);
  h.optional(originalStatusLineJSON, text);
  h.optional(originalCommand, text);
  h.optional(boundAccountKey, text);
  h.date(connectedAt);
  return h.finalize();
}

CLIIntegrationStateFile CLIIntegrationStateFile::decodeJson(const json::ObjectReader& r) {
  return {r.required<std::int64_t>("schemaVersion"),
          r.required<std::map<std::string, CLIIntegrationBackup>>("integrations")};
}

void CLIIntegrationStateFile::encodeJson(json::ObjectWriter& w) const {
  // Writes the member, not the constant: a value other than `kSchemaVersion` would be stored as it
  // is and then not be accepted by `read`.
  w.required("schemaVersion", schemaVersion);
  w.required("integrations", integrations);
}

// The pointer leads into the map itself, so it must not outlive this object or the removal of that
// entry.
const CLIIntegrationBackup* CLIIntegrationStateFile::integration(BridgeProvider provider) const {
  auto it = integrations.find(std::string(rawValue(provider)));
  return it == integrations.end() ? nullptr : &it->second;
}

VersionedReadResult<CLIIntegrationStateFile> CLIIntegrationStateFile::read(const Path& file) {
  return AtomicFileIO::readVersionedJSON<CLIIntegrationStateFile>(file, kSchemaVersion, kMaxFileBytes,
                                                                  /*allowSymlink=*/false);
}

Result<Ok, CLIIntegrationStateWriteError> CLIIntegrationStateFile::write(const Path& file) const {
  auto bytes = json::encode(*this);
  if (!bytes) return CLIIntegrationStateWriteError(bytes.error());
  // The file lives directly in the application-support folder: never written through a link there.
  if (auto folder = ContainerLocator::checkAppSupportDirectory(file.parent_path()); !folder) {
    return CLIIntegrationStateWriteError(folder.error());
  }
  // The modes are octal: 0600 lets only the owner read and write the file, 0700 only the owner
  // enter the folder.
  auto written = AtomicFileIO::writeAtomically(*bytes, file, 0600, 0700);
  if (!written) return CLIIntegrationStateWriteError(written.error());
  return Ok{};
}

}  // namespace brelt
