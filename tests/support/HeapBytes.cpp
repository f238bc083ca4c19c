#include "support/HeapBytes.h"

#include <malloc.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of live heap bytes (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace brelt::testing {

std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t heapBytesOfOneAllocation(std::size_t size) {
  const std::size_t before = liveHeapBytes();
  void* volatile block = std::malloc(size);
  const std::size_t after = liveHeapBytes();
  std::free(block);
  return after - before;
}

}  // namespace brelt::testing
