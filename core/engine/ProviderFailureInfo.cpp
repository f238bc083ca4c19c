#include "core/engine/ProviderFailureInfo.h"

#include "base/Hasher.h"

namespace brelt {

std::size_t ProviderFailureInfo::hashValue() const {
  Hasher h;
  h.optional(lastFailureAt, [&](Date d) { h.date(d); });
  // Equality compares the code byte for byte, so the hash must not fold canonical equivalents.
  h.optional(failureCode, [&](const std::string& s) { h.combine(std::hash<std::string>{}(s)); });
  return h.finalize();
}

}  // namespace brelt
