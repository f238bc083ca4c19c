#include "support/HeapBytes.h"

#include <malloc.h>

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

}  // namespace brelt::testing
