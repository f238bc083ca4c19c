/*
 * Logs each URL or file it is asked to open and reports success without opening anything.
 */
#include "support/platform/RecordingWorkspace.h"

#include <utility>

namespace brelt {

bool RecordingWorkspace::openURL(const std::string& url) {
  openedURLs.push_back(url);
  return true;
}

bool RecordingWorkspace::openFile(const Path& file) {
  openedFiles.push_back(file);
  return true;
}

}  // namespace brelt
