#pragma once

#include <mutex>
#include <set>

#include "base/BridgeInboxEnvelope.h"

namespace brelt {

/// Stops the automatic `/usage` reads of a CLI once one of them spent tokens, until the person
/// allows that CLI again or the application restarts. Kept in memory only. Thread-safe: every
/// operation holds the latch's own lock for its whole body and takes no other lock.
class CLIUsageSafetyLatch {
 public:
  CLIUsageSafetyLatch() = default;
  CLIUsageSafetyLatch(const CLIUsageSafetyLatch&) = delete;
  CLIUsageSafetyLatch& operator=(const CLIUsageSafetyLatch&) = delete;

  /// The one latch of the process, made on first use and never replaced.
  [[nodiscard]] static CLIUsageSafetyLatch& shared();

  [[nodiscard]] bool isLatched(BridgeProvider provider) const;
  /// Stops the provider's reads (no effect when already stopped).
  void latch(BridgeProvider provider);
  /// Allows the provider's reads again (no effect when not stopped).
  void clear(BridgeProvider provider);
  /// A copy of the stopped providers.
  [[nodiscard]] std::set<BridgeProvider> latchedProviders() const;

 private:
  mutable std::mutex lock_;
  std::set<BridgeProvider> latched_;
};

}  // namespace brelt
