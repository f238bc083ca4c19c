#pragma once

#include <cstddef>

namespace brelt::testing {

/// The bytes the program holds on the heap now, as its allocator counts them (the address
/// sanitizer's count in a sanitized build).
std::size_t liveHeapBytes();

}  // namespace brelt::testing
