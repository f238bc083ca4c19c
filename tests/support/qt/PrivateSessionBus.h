#pragma once

#include <QString>
#include <vector>

#include "support/SessionBusDaemon.h"

namespace brelt::testing {

/// A session bus of the test's own for Qt tests (see SessionBusDaemon): nothing of the desktop's
/// bus and nothing the machine has installed reaches it. `address()` is empty when no dbus-daemon
/// could be started; `error()` then says why and what to install.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::vector<SessionBusDaemon::Service>& services = {})
      : daemon_(services), address_(QString::fromStdString(daemon_.address())) {}

  [[nodiscard]] const QString& address() const { return address_; }
  [[nodiscard]] const std::string& error() const { return daemon_.error(); }
  [[nodiscard]] SessionBusDaemon& daemon() { return daemon_; }

 private:
  SessionBusDaemon daemon_;
  QString address_;
};

}  // namespace brelt::testing
