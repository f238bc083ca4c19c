#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace brelt::testing {

/// The children of this process that still exist (zombies included), from /proc.
[[nodiscard]] std::vector<pid_t> childProcesses();

/// The open descriptors of this process.
[[nodiscard]] std::size_t openDescriptorCount();

/// Polls `done` every few milliseconds for at most `timeout` of real time.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace brelt::testing
