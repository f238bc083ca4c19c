#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace brelt::testing {

/// A session bus of the test's own (a dbus-daemon child), so that nothing reaches the desktop's.
/// `address()` is empty when no dbus-daemon could be started.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  [[nodiscard]] const QString& address() const { return address_; }

 private:
  QString address_;
  pid_t pid_ = -1;
};

}  // namespace brelt::testing
