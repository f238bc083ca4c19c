#pragma once

#include <cstddef>

namespace brelt::testing {

/// The bytes the program holds on the heap now, as its allocator counts them (the address
/// sanitizer's count in a sanitized build).
std::size_t liveHeapBytes();

/// What one allocation of `size` bytes adds to `liveHeapBytes`: `size` where the count is of the
/// bytes asked for (the sanitizer's), more where it is of the allocator's blocks (glibc's malloc
/// counts each block's header and rounds it up to its alignment).
std::size_t heapBytesOfOneAllocation(std::size_t size);

}  // namespace brelt::testing
