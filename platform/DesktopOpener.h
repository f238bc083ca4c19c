#pragma once

#include <string>
#include <vector>

#include "base/FileManager.h"

namespace brelt {

/// What the controller asks of the desktop to show something outside the program: a web address
/// in the default browser, a file or folder with the application the desktop chooses for it, and
/// bringing the program's own windows forward. Called on the controller's executor; an
/// implementation hands the request on and does not wait for it to be carried out.
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;

  /// Opens `url` (an absolute address) in the default browser; false when nothing was started.
  virtual bool openURL(const std::string& url) = 0;
  /// Opens a local file or folder with its default application; false when nothing was started.
  virtual bool openFile(const Path& path) = 0;
  /// Brings the program forward, before other programs' windows.
  virtual void activateApplication() = 0;
};

/// Records every request and answers them with `result`; for tests.
class RecordingDesktopOpener final : public DesktopOpener {
 public:
  bool openURL(const std::string& url) override {
    openedURLs.push_back(url);
    return opensSucceed;
  }
  bool openFile(const Path& path) override {
    openedFiles.push_back(path);
    return opensSucceed;
  }
  void activateApplication() override { ++activationCount; }

  std::vector<std::string> openedURLs;
  std::vector<Path> openedFiles;
  int activationCount = 0;
  /// What `openURL` and `openFile` answer.
  bool opensSucceed = true;
};

}  // namespace brelt
