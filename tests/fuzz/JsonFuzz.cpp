// The JSON reader: what it accepts it writes back as text that reads to the same value, written
// identically again; the nesting limit holds; numbers are finite (a non-finite one could not be
// written back).

#include <cmath>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace brelt {
namespace json_fuzz {
namespace {

std::size_t depthOf(const json::Value& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json::Value*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (value->is_number_float()) FUZZ_CHECK(std::isfinite(value->get<double>()), "");
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace
}  // namespace json_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto input = fuzz::bytes(data, size);
  auto parsed = json::parse(input);
  if (!parsed) return 0;
  FUZZ_CHECK(json::nestingWithinLimit(input), "deeper than the limit, yet parsed");
  FUZZ_CHECK(json_fuzz::depthOf(*parsed) <= json::kMaxNestingDepth, "");
  auto written = json::dump(*parsed);
  FUZZ_CHECK(written.ok(), written ? "" : written.error().description);
  auto again = json::parse(*written);
  FUZZ_CHECK(again.ok(), *written);
  FUZZ_CHECK(*again == *parsed, *written);
  FUZZ_CHECK(json::dump(*again).value() == *written, *written);
  return 0;
}
