#pragma once

#include <QtGlobal>
#include <string>

namespace brelt {

/// Held around the making of the Qt application object, from before the program chooses its Qt
/// platform (the session is read as the person left it). Qt's messages of that moment are held
/// back; should Qt open none of its platforms, the program ends with status 1 after one line on
/// standard error saying what is missing and what to install (`DisplaySession`), in place of Qt's
/// own text, which names plugins rather than packages. When the platform started, the held-back
/// messages are passed on as they came.
class QtPlatformStart {
 public:
  explicit QtPlatformStart(std::string program);
  ~QtPlatformStart();
  QtPlatformStart(const QtPlatformStart&) = delete;
  QtPlatformStart& operator=(const QtPlatformStart&) = delete;

  /// Whether Qt's Wayland platform plugin is installed where Qt looks for platforms.
  [[nodiscard]] static bool waylandPlatformInstalled();

 private:
  QtMessageHandler previous_ = nullptr;
};

}  // namespace brelt
