#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Json.h"

namespace brelt {

/// What a `/usage` parser made of a CLI's output: an envelope, not a usage report at all, or a
/// report that shows the run spent tokens.
class CLIUsageParseResult {
 public:
  enum class Case { parsed, invalidFormat, spentTokens };

  [[nodiscard]] static CLIUsageParseResult parsed(BridgeInboxEnvelope envelope) {
    return CLIUsageParseResult(Case::parsed, std::move(envelope));
  }
  [[nodiscard]] static CLIUsageParseResult invalidFormat() {
    return CLIUsageParseResult(Case::invalidFormat, std::nullopt);
  }
  [[nodiscard]] static CLIUsageParseResult spentTokens() {
    return CLIUsageParseResult(Case::spentTokens, std::nullopt);
  }

  [[nodiscard]] Case kind() const { return kind_; }
  /// The envelope of `parsed`; absent otherwise.
  [[nodiscard]] const std::optional<BridgeInboxEnvelope>& envelope() const { return envelope_; }

  friend bool operator==(const CLIUsageParseResult&, const CLIUsageParseResult&) = default;

 private:
  CLIUsageParseResult(Case kind, std::optional<BridgeInboxEnvelope> envelope)
      : kind_(kind), envelope_(std::move(envelope)) {}

  Case kind_;
  std::optional<BridgeInboxEnvelope> envelope_;
};

/// The parsers of the `/usage` reports of `claude` and `agy` and the tests they share. Pure
/// functions of their inputs (apart from each envelope's new event id); any thread, also in
/// parallel. Nothing here throws on outside input.
namespace CLIUsageReport {

/// The typed reading of a `claude -p /usage --output-format json` answer; every member required.
struct ClaudeResult {
  std::string type;
  std::string subtype;
  std::string localCommand;
  std::string result;
  bool isError = false;
  std::int64_t numTurns = 0;

  static ClaudeResult decodeJson(const json::ObjectReader& r);
};

/// The token counters whose positive value shows that a Claude run spent tokens.
inline constexpr std::array<std::string_view, 5> claudeTokenKeys = {
    "total_tokens", "input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"};
/// The same for an `agy` run.
inline constexpr std::array<std::string_view, 5> googleTokenKeys = {"total_tokens", "input_tokens", "output_tokens",
                                                                    "thinking_tokens", "cache_read_tokens"};

/// Claude's `/usage` answer: the five-hour and weekly windows read from the lines of its `result`
/// text, observed at `observedAt`.
[[nodiscard]] CLIUsageParseResult parseClaudeUsage(std::string_view bytes, Date observedAt);

/// The Antigravity CLI's `/usage` answer: its quota buckets, in all groups, as one envelope.
[[nodiscard]] CLIUsageParseResult parseGoogleUsage(std::string_view bytes, Date observedAt);

/// The parser of the provider.
[[nodiscard]] CLIUsageParseResult parseUsageOutput(std::string_view bytes, BridgeProvider provider, Date observedAt);

/// A JSON number (not a Boolean) that is finite; absent for anything else, and for no value.
[[nodiscard]] std::optional<double> number(const json::Value* value);

/// True when some member named in `keys` is a finite JSON number (not a Boolean) above 0.
[[nodiscard]] bool hasPositiveTokenUsage(const json::Value& object, std::span<const std::string_view> keys);

/// The non-empty lines of `text`, split at line feed, vertical tab, form feed, carriage return
/// (CR LF counts as one break), U+0085, U+2028 and U+2029.
[[nodiscard]] std::vector<std::string> lines(std::string_view text);

/// A reset text such as "Mar 4 at 5:30pm (Europe/Paris)": the instant in the named zone, in the
/// year before, of or after `now`'s year (in that zone) that lies nearest to `now` (the earlier
/// one on a tie). Absent when the text does not have that form, the zone is unknown, or the date
/// exists in none of the three years.
[[nodiscard]] std::optional<Date> parseResetText(std::string_view text, Date now);

}  // namespace CLIUsageReport
}  // namespace brelt
