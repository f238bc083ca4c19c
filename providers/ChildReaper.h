#pragma once

#include <memory>

#include "base/ChildProcess.h"

namespace brelt {

/// Reaps a killed child in the background so it never stays a zombie for the life of the
/// application: polled every 0.05 s for about 2 s, then once a second for ten minutes (a loaded
/// machine or an uninterruptible wait can keep a killed process alive for a while).
void reapInBackground(std::shared_ptr<ChildProcess> child);

/// Only the slow phase: once a second for ten minutes.
void reapLate(std::shared_ptr<ChildProcess> child);

}  // namespace brelt
