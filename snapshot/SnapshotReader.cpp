/*
 * Chooses one widget snapshot from up to four possible file locations and falls back to a
 * placeholder when none can be read. The entry point only builds the list of candidates; the
 * selection drops paths that do not exist, sorts the rest by file time and reads them one by one.
 * File time decides what is read and in which order, while the generation time inside the content
 * decides which copy wins. Every kind of read failure becomes an absent value, so one bad copy
 * just passes the turn to the next.
 */
#include "snapshot/SnapshotReader.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/AppLanguage.h"
#include "base/ContainerLocator.h"
#include "snapshot/SharedFolders.h"

namespace brelt {

bool SnapshotFileProbe::fileExists(const Path& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<Date> SnapshotFileProbe::modificationDate(const Path& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Keeps the fraction (10 s and 500,000,000 ns give 10.5), so copies written within the same
  // second can still be ordered.
  return Date(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

namespace SnapshotReader {

namespace {

WidgetSnapshotV1 placeholder(Date now) {
  return WidgetSnapshotV1::placeholder(now, resolvedAppLanguage(systemPreferredLanguages()));
}

std::optional<WidgetSnapshotV1> read(const Path& file) {
  auto result =
      AtomicFileIO::readVersionedJSON<WidgetSnapshotV1>(file, WidgetSnapshotV1::kSchemaVersion, maxFileBytes, false);
  switch (result.kind) {
    case VersionedReadResult<WidgetSnapshotV1>::Case::success:
      return std::move(result.value);
    case VersionedReadResult<WidgetSnapshotV1>::Case::unsupportedVersion:
    case VersionedReadResult<WidgetSnapshotV1>::Case::corrupted:
    case VersionedReadResult<WidgetSnapshotV1>::Case::notFound:
      return std::nullopt;
  }
  return std::nullopt;
}

struct Entry {
  Path path;
  std::optional<Date> modified;
};

// Newest first; an undated entry counts as the distant past. A NaN time cannot come from stat but
// would break the ordering, so it counts as undated too.
bool newerThan(const Entry& a, const Entry& b) {
  const bool aDated = a.modified && a.modified->isFinite();
  const bool bDated = b.modified && b.modified->isFinite();
  if (aDated != bDated) return aDated;
  return aDated && *a.modified > *b.modified;
}

}  // namespace

WidgetSnapshotV1 loadCurrent(const std::optional<Path>& fileURL, const BundleInfo& bundle,
                             const FileManager& fileManager, Date now, const SnapshotFileProbe& probe) {
  if (fileURL) return load(*fileURL, now);
  // One path may be listed twice when the published folders match this process's own. The repeat
  // is read again, but an equal generatedAt does not replace the held copy.
  std::vector<Path> candidates;
  // The running Brelt's own folders first: this process may have another XDG_DATA_HOME.
  if (auto shared = SharedFolders::published()) {
    if (shared->appGroupDirectory) candidates.push_back(ContainerLocator::snapshotFileURL(*shared->appGroupDirectory));
    candidates.push_back(ContainerLocator::snapshotFileURL(shared->appSupportDirectory));
  }
  if (auto group = ContainerLocator::appGroupDirectoryURL(bundle, fileManager)) {
    candidates.push_back(ContainerLocator::snapshotFileURL(*group));
  }
  candidates.push_back(ContainerLocator::snapshotFileURL(ContainerLocator::appSupportDirectoryURL(fileManager)));
  return loadBestAvailable(candidates, now, probe);
}

WidgetSnapshotV1 load(const Path& from, Date now) {
  if (auto snapshot = read(from)) return std::move(*snapshot);
  return placeholder(now);
}

WidgetSnapshotV1 loadBestAvailable(const std::vector<Path>& candidateURLs, Date now, const SnapshotFileProbe& probe) {
  std::vector<Entry> entries;
  for (const auto& candidate : candidateURLs) {
    // A file that exists but has no obtainable time stays in the list and is tried last.
    if (probe.fileExists(candidate)) entries.push_back({candidate, probe.modificationDate(candidate)});
  }
  if (entries.empty()) return placeholder(now);
  std::stable_sort(entries.begin(), entries.end(), newerThan);

  std::optional<WidgetSnapshotV1> held;
  std::optional<Date> heldModified;
  for (const auto& entry : entries) {
    // The list runs from newest to oldest, so the first copy outside the window ends the search.
    // With a held copy from 100, one from 96 is read and one from 94 stops the loop. Until a copy
    // has been read successfully, age excludes nothing.
    if (held && heldModified && entry.modified &&
        heldModified->timeIntervalSince(*entry.modified) > freshnessWindowSeconds) {
      break;
    }
    auto snapshot = read(entry.path);
    if (!snapshot) continue;
    if (!held || snapshot->generatedAt > held->generatedAt) {
      held = std::move(snapshot);
      // The window now counts from the new holder: if the copy from 96 wins over the one from 100,
      // a copy from 92 is still read.
      heldModified = entry.modified;
    }
  }
  if (held) return std::move(*held);
  return placeholder(now);
}

}  // namespace SnapshotReader
}  // namespace brelt
