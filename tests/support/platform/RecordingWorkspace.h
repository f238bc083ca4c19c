#pragma once

#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace brelt {

/// A workspace for tests: records what was asked of it and lets the test play the system's part
/// (`postWillSleep`, `postDidWake` call the handlers at once, on the caller's thread). Every open
/// succeeds.
class RecordingWorkspace final : public ObservingWorkspace {
 public:
  void activateApplication() override { ++activationCount; }
  bool openURL(const std::string& url) override;
  bool openFile(const Path& file) override;

  void postWillSleep() const { notifyWillSleep(); }
  void postDidWake() const { notifyDidWake(); }

  int activationCount = 0;
  std::vector<std::string> openedURLs;
  std::vector<Path> openedFiles;
};

}  // namespace brelt
