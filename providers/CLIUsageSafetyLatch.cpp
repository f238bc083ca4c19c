#include "providers/CLIUsageSafetyLatch.h"

namespace brelt {

CLIUsageSafetyLatch& CLIUsageSafetyLatch::shared() {
  // Never destroyed: a read on another thread may still consult it while the process exits.
  static auto* latch = new CLIUsageSafetyLatch();
  return *latch;
}

bool CLIUsageSafetyLatch::isLatched(BridgeProvider provider) const {
  std::lock_guard guard(lock_);
  return latched_.contains(provider);
}

void CLIUsageSafetyLatch::latch(BridgeProvider provider) {
  std::lock_guard guard(lock_);
  latched_.insert(provider);
}

void CLIUsageSafetyLatch::clear(BridgeProvider provider) {
  std::lock_guard guard(lock_);
  latched_.erase(provider);
}

std::set<BridgeProvider> CLIUsageSafetyLatch::latchedProviders() const {
  std::lock_guard guard(lock_);
  return latched_;
}

}  // namespace brelt
