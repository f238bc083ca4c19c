// The `/usage` reports of `claude` and `agy`, both parsers on every input: a parsed report is an
// envelope of its provider with remaining shares within 0...100 (Claude: at most the five-hour
// and the weekly window, each once), that fits the inbox's file limit and reads back the same.

#include <set>

#include "fuzz/FuzzSupport.h"
#include "mac/CLIUsageReport.h"

namespace brelt {
namespace usage_report_fuzz {
namespace {

constexpr Date kObservedAt{1'767'236'400};

void checkParsed(const CLIUsageParseResult& result, BridgeProvider provider) {
  if (result.kind() != CLIUsageParseResult::Case::parsed) {
    FUZZ_CHECK(!result.envelope().has_value(), "");
    return;
  }
  FUZZ_CHECK(result.envelope().has_value(), "");
  const auto& envelope = *result.envelope();
  FUZZ_CHECK(envelope.provider == provider, "");
  std::set<std::pair<std::string, std::string>> windows;
  for (const auto& item : envelope.items) {
    FUZZ_CHECK(windows.emplace(item.bucketId, item.windowKey).second, item.bucketId + " " + item.windowKey);
    if (item.remaining && item.remaining->kind == BridgeRemainingKind::percent) {
      FUZZ_CHECK(item.remaining->value >= 0 && item.remaining->value <= 100, std::to_string(item.remaining->value));
    }
  }
  if (provider == BridgeProvider::claude) FUZZ_CHECK(envelope.items.size() <= 2, std::to_string(envelope.items.size()));
  const std::string written = FUZZ_ROUND_TRIP(envelope);
  FUZZ_CHECK(static_cast<std::int64_t>(written.size()) <= BridgeInboxEnvelope::kMaxFileBytes, "");
}

}  // namespace
}  // namespace usage_report_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto output = fuzz::bytes(data, size);
  usage_report_fuzz::checkParsed(CLIUsageReport::parseClaudeUsage(output, usage_report_fuzz::kObservedAt),
                                 BridgeProvider::claude);
  usage_report_fuzz::checkParsed(CLIUsageReport::parseGoogleUsage(output, usage_report_fuzz::kObservedAt),
                                 BridgeProvider::antigravity);
  for (const auto& line : CLIUsageReport::lines(output)) FUZZ_CHECK(!line.empty(), "");
  return 0;
}
