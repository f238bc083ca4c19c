// The Codex app server's conversation, one JSON-RPC message a line: every record a message's
// `result` or `params` decodes to maps onto observations that the store can write and read back,
// at most three per limit, no bucket from two limits, with remaining shares within 0...100.

#include <set>

#include "fuzz/FuzzSupport.h"
#include "providers/CodexProtocol.h"

namespace brelt {
namespace codex_protocol_fuzz {
namespace {

constexpr Date kObservedAt{1'767'236'400};

void checkObservations(const CodexRateLimitsResponse& response, bool shared) {
  const auto mapped = CodexProtocol::observations(response, "openai-local-1", shared, std::nullopt, kObservedAt);
  const std::size_t limits =
      response.rateLimitsByLimitId && !response.rateLimitsByLimitId->empty() ? response.rateLimitsByLimitId->size() : 1;
  FUZZ_CHECK(mapped.size() <= 3 * limits, std::to_string(mapped.size()));
  std::set<std::string> buckets;
  for (const auto& observation : mapped) {
    FUZZ_CHECK(observation.provider == AIProvider::openai, "");
    FUZZ_CHECK(observation.accountKey == "openai-local-1", observation.accountKey);
    buckets.insert(observation.bucketId);
    if (observation.remaining) {
      FUZZ_CHECK(observation.remaining->value >= 0 && observation.remaining->value <= 100,
                 std::to_string(observation.remaining->value));
    }
    (void)FUZZ_ROUND_TRIP(observation);
  }
  // A limit whose key was already mapped is skipped: no bucket comes from two limits.
  FUZZ_CHECK(buckets.size() <= limits, std::to_string(buckets.size()));
}

template <class T>
std::optional<T> decodeAs(const json::Value& value) {
  auto decoded = json::decodeFrom<T>(value);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

void checkMessage(const json::Value& message) {
  for (const char* member : {"result", "params"}) {
    auto it = message.find(member);
    if (it == message.end()) continue;
    if (auto response = decodeAs<CodexRateLimitsResponse>(*it)) {
      checkObservations(*response, false);
      checkObservations(*response, true);
    }
    if (auto update = decodeAs<CodexRateLimitsUpdatedNotification>(*it)) {
      CodexRateLimitsResponse single;
      single.rateLimits = update->rateLimits;
      checkObservations(single, true);
    }
    if (auto account = decodeAs<CodexAccountResponse>(*it); account && account->account) {
      const auto& kind = account->account->kind;
      if (kind != CodexAccount::Case::chatgpt) FUZZ_CHECK(!account->account->email.has_value(), "");
    }
    (void)decodeAs<CodexLoginStartResponse>(*it);
    (void)decodeAs<CodexLoginCompletedNotification>(*it);
    (void)decodeAs<CodexInitializeResponse>(*it);
  }
}

}  // namespace
}  // namespace codex_protocol_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  std::string_view rest = fuzz::bytes(data, size);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto parsed = json::parse(line);
    if (parsed && parsed->is_object()) codex_protocol_fuzz::checkMessage(*parsed);
  }
  return 0;
}
