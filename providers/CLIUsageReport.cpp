#include "providers/CLIUsageReport.h"

#include <unicode/gregocal.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>

#include "base/NumberFormat.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"

namespace brelt::CLIUsageReport {
namespace {

// ---- JSON helpers ----

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// ---- regular expressions (ICU, whole-text matching) ----

/// A line of the usage screen: the label, the used percent and the optional reset text. The
/// separator before "resets" is a middle dot or a bullet.
constexpr std::string_view kWindowLinePattern =
    R"(^(Current session|Current week \(all models\)):\s*(\d+(?:\.\d+)?)%\s+used(?:\s*[\x{00B7}\x{2022}]\s*resets\s+(.+))?$)";

/// "Mar 4 at 5:30pm (Europe/Paris)": month and day, hour with optional minutes, am/pm marker
/// (white space before it may be any Unicode space, such as the narrow no-break space that some
/// formatters put there), and a zone identifier.
constexpr std::string_view kResetTextPattern =
    R"(^([A-Za-z]{3} \d{1,2}) at (\d{1,2}(?::\d{2})?)\s*([aApP][mM]) \(([^)]+)\)$)";

const icu::RegexPattern* compilePattern(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  auto* compiled = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status);
  if (U_FAILURE(status)) {
    delete compiled;
    return nullptr;
  }
  return compiled;
}

const icu::RegexPattern* windowLinePattern() {
  static const icu::RegexPattern* pattern = compilePattern(kWindowLinePattern);
  return pattern;
}

const icu::RegexPattern* resetTextPattern() {
  static const icu::RegexPattern* pattern = compilePattern(kResetTextPattern);
  return pattern;
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

/// Matches `pattern` against the whole `text`; the numbered groups (absent when a group took no
/// part), or nothing when there is no match or the match fails.
std::optional<std::vector<std::optional<std::string>>> matchWhole(const icu::RegexPattern* pattern,
                                                                  std::string_view text) {
  if (pattern == nullptr) return std::nullopt;
  // The matcher keeps a reference to its input: it must outlive the matcher.
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  for (int32_t i = 0; i <= matcher->groupCount(); ++i) {
    if (matcher->start(i, status) < 0 || U_FAILURE(status)) {
      groups.emplace_back(std::nullopt);
      status = U_ZERO_ERROR;
      continue;
    }
    groups.emplace_back(toUTF8(matcher->group(i, status)));
  }
  if (U_FAILURE(status)) return std::nullopt;
  return groups;
}

// ---- text helpers ----

/// Tab and the Unicode space separators (the "horizontal white space" of a line).
bool isHorizontalWhitespace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

std::string trimmingHorizontalWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !isHorizontalWhitespace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !isHorizontalWhitespace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

/// A decimal number of ASCII digits with an optional fraction ("40.5"); other digits are not read.
std::optional<double> readDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// ---- reset times ----

/// One per thread: the Gregorian calendar and the two parsers of the candidate texts, with the
/// zone of the last text parsed.
class ResetParseCache {
 public:
  ResetParseCache() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale posix("en_US_POSIX");
    calendar_ = std::make_unique<icu::GregorianCalendar>(posix, status);
    withMinutes_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy MMM d h:mma"), posix, status);
    hourOnly_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy MMM d ha"), posix, status);
    ready_ = U_SUCCESS(status);
    if (ready_) {
      // Dates that do not exist (30 February, an hour 13 with am/pm) are refused, not rolled over.
      withMinutes_->setLenient(false);
      hourOnly_->setLenient(false);
    }
  }

  [[nodiscard]] bool ready() const { return ready_; }

  void useZone(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    if (id == zoneID_) return;
    zoneID_ = id;
    calendar_->setTimeZone(zone);
    withMinutes_->setTimeZone(zone);
    hourOnly_->setTimeZone(zone);
  }

  std::optional<int32_t> year(Date now) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(now.secondsSince1970 * 1000.0, status);
    int32_t year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return year;
  }

  std::optional<Date> parse(const std::string& text, bool hasMinutes) {
    auto& formatter = hasMinutes ? *withMinutes_ : *hourOnly_;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    UDate milliseconds = formatter.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date(milliseconds / 1000.0);
  }

 private:
  std::unique_ptr<icu::GregorianCalendar> calendar_;
  std::unique_ptr<icu::SimpleDateFormat> withMinutes_;
  std::unique_ptr<icu::SimpleDateFormat> hourOnly_;
  icu::UnicodeString zoneID_;
  bool ready_ = false;
};

ResetParseCache& currentResetParseCache() {
  thread_local ResetParseCache cache;
  return cache;
}

/// Only zones that the time-zone database holds (or explicit GMT offsets); ICU answers an unknown
/// identifier with its "Etc/Unknown" zone instead of failing.
std::unique_ptr<icu::TimeZone> knownTimeZone(const std::string& identifier) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// ---- the Claude window lines ----

struct ClaudeLineWindow {
  std::string_view windowKey;
  std::int64_t durationMinutes;
};

ClaudeLineWindow windowForLabel(const std::string& label) {
  if (label == "Current session") return {"five_hour", 300};
  return {"seven_day", 10'080};
}

// ---- typed reading of the answers ----

/// A member that must be an object, read as `T`.
template <class T>
T requiredRecord(const json::ObjectReader& r, std::string_view key) {
  const json::Value* value = r.find(key);
  if (value == nullptr || value->is_null()) {
    json::failDecoding(r.childPath(key), "No value associated with key \"" + std::string(key) + "\"");
  }
  return T::decodeJson(json::ObjectReader(*value, r.childPath(key)));
}

/// A member that must be a list of objects, each read as `T`.
template <class T>
std::vector<T> requiredRecordList(const json::ObjectReader& r, std::string_view key) {
  const json::Value* value = r.find(key);
  auto path = r.childPath(key);
  if (value == nullptr || value->is_null()) {
    json::failDecoding(path, "No value associated with key \"" + std::string(key) + "\"");
  }
  if (!value->is_array()) json::failDecoding(path, "Expected to decode Array but found another value");
  std::vector<T> out;
  out.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    out.push_back(T::decodeJson(json::ObjectReader((*value)[i], path + "[" + std::to_string(i) + "]")));
  }
  return out;
}

/// The whole document read as `T`; absent when any member is missing or of another type.
template <class T>
std::optional<T> decodeRecord(const json::Value& document) {
  auto decoded = json::decodeFrom<T>(document);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// ---- the Antigravity report ----

struct GoogleBucket {
  std::string id;
  StatusLinePayloads::AntigravityQuotaEntry quota;

  static GoogleBucket decodeJson(const json::ObjectReader& r) {
    // The quota entry is read from the same object as the id.
    return {r.required<std::string>("id"), StatusLinePayloads::AntigravityQuotaEntry::decodeJson(r)};
  }
};

struct GoogleGroup {
  std::vector<GoogleBucket> buckets;
  static GoogleGroup decodeJson(const json::ObjectReader& r) {
    return {requiredRecordList<GoogleBucket>(r, "buckets")};
  }
};

struct GooglePayload {
  std::vector<GoogleGroup> groups;
  static GooglePayload decodeJson(const json::ObjectReader& r) {
    return {requiredRecordList<GoogleGroup>(r, "groups")};
  }
};

struct GoogleCommand {
  std::string name;
  GooglePayload data;
  static GoogleCommand decodeJson(const json::ObjectReader& r) {
    return {r.required<std::string>("name"), requiredRecord<GooglePayload>(r, "data")};
  }
};

struct GoogleResult {
  std::string status;
  std::int64_t numTurns = 0;
  GoogleCommand command;
  static GoogleResult decodeJson(const json::ObjectReader& r) {
    return {r.required<std::string>("status"), r.required<std::int64_t>("num_turns"),
            requiredRecord<GoogleCommand>(r, "command")};
  }
};

}  // namespace

ClaudeResult ClaudeResult::decodeJson(const json::ObjectReader& r) {
  ClaudeResult result;
  result.type = r.required<std::string>("type");
  result.subtype = r.required<std::string>("subtype");
  result.localCommand = r.required<std::string>("local_command");
  result.result = r.required<std::string>("result");
  result.isError = r.required<bool>("is_error");
  result.numTurns = r.required<std::int64_t>("num_turns");
  return result;
}

std::optional<double> number(const json::Value* value) {
  // nlohmann keeps Booleans apart from numbers, so true is never 1 here.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool hasPositiveTokenUsage(const json::Value& object, std::span<const std::string_view> keys) {
  for (auto key : keys) {
    auto count = number(member(object, key));
    if (count && *count > 0) return true;
  }
  return false;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  std::size_t i = 0;
  auto cut = [&](std::size_t breakLength) {
    if (i > start) out.emplace_back(text.substr(start, i - start));
    i += breakLength;
    start = i;
  };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f') {
      cut(1);
    } else if (c == '\r') {
      cut(i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      cut(2);  // U+0085 NEXT LINE
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      cut(3);  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
    } else {
      ++i;
    }
  }
  if (text.size() > start) out.emplace_back(text.substr(start));
  return out;
}

std::optional<Date> parseResetText(std::string_view text, Date now) {
  if (!now.isFinite()) return std::nullopt;
  auto groups = matchWhole(resetTextPattern(), text);
  if (!groups || groups->size() < 5 || !(*groups)[1] || !(*groups)[2] || !(*groups)[3] || !(*groups)[4]) {
    return std::nullopt;
  }
  const auto& monthAndDay = *(*groups)[1];
  const auto& time = *(*groups)[2];
  const auto& marker = *(*groups)[3];
  auto zone = knownTimeZone(*(*groups)[4]);
  if (!zone) return std::nullopt;

  auto& cache = currentResetParseCache();
  if (!cache.ready()) return std::nullopt;
  cache.useZone(*zone);
  auto year = cache.year(now);
  if (!year) return std::nullopt;

  bool hasMinutes = time.find(':') != std::string::npos;
  std::optional<Date> nearest;
  for (int32_t candidateYear : {*year - 1, *year, *year + 1}) {
    auto candidate = cache.parse(formatInteger(candidateYear) + " " + monthAndDay + " " + time + marker, hasMinutes);
    if (!candidate) continue;
    // On a tie the earlier year, tried first, stays.
    if (!nearest || std::fabs(candidate->timeIntervalSince(now)) < std::fabs(nearest->timeIntervalSince(now))) {
      nearest = candidate;
    }
  }
  return nearest;
}

CLIUsageParseResult parseClaudeUsage(std::string_view bytes, Date observedAt) {
  auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return CLIUsageParseResult::invalidFormat();
  const json::Value& object = *parsed;

  // Spent tokens are judged before the form: a malformed answer that spent tokens still latches.
  const json::Value* usage = member(object, "usage");
  auto turns = number(member(object, "num_turns"));
  auto cost = number(member(object, "total_cost_usd"));
  if ((turns && *turns > 0) || (cost && *cost > 0) ||
      (usage != nullptr && usage->is_object() && hasPositiveTokenUsage(*usage, claudeTokenKeys))) {
    return CLIUsageParseResult::spentTokens();
  }
  if (usage != nullptr && !usage->is_null() && !usage->is_object()) return CLIUsageParseResult::invalidFormat();

  auto decoded = decodeRecord<ClaudeResult>(object);
  if (!decoded) return CLIUsageParseResult::invalidFormat();
  const ClaudeResult& result = *decoded;
  if (result.type != "result" || result.subtype != "success" || result.isError || result.localCommand != "usage" ||
      result.numTurns != 0) {
    return CLIUsageParseResult::invalidFormat();
  }

  std::map<std::string_view, BridgeObservationItem> items;
  for (const auto& rawLine : lines(result.result)) {
    auto line = trimmingHorizontalWhitespace(rawLine);
    auto groups = matchWhole(windowLinePattern(), line);
    if (!groups || groups->size() < 4 || !(*groups)[1] || !(*groups)[2]) continue;
    auto usedPercent = readDecimal(*(*groups)[2]);
    if (!usedPercent) continue;
    auto window = windowForLabel(*(*groups)[1]);

    std::optional<Date> resetsAt;
    if ((*groups)[3]) {
      resetsAt = parseResetText(*(*groups)[3], observedAt);
      if (!resetsAt) continue;
    }
    // A report names each window once; two readings of one window leave it unclear which holds.
    if (items.contains(window.windowKey)) return CLIUsageParseResult::invalidFormat();

    StatusLinePayloads::ClaudeWindow claudeWindow{
        usedPercent, resetsAt ? std::optional<double>(resetsAt->secondsSince1970) : std::nullopt};
    auto item = StatusLinePayloads::makeClaudeItem(claudeWindow, window.windowKey, window.durationMinutes);
    if (item) items.emplace(window.windowKey, std::move(*item));
  }

  BridgeInboxEnvelope envelope;
  for (std::string_view key : {std::string_view("five_hour"), std::string_view("seven_day")}) {
    if (auto it = items.find(key); it != items.end()) envelope.items.push_back(std::move(it->second));
  }
  if (envelope.items.empty()) return CLIUsageParseResult::invalidFormat();
  envelope.schemaVersion = BridgeInboxEnvelope::kSchemaVersion;
  envelope.eventId = makeUUIDString();
  envelope.provider = BridgeProvider::claude;
  envelope.observedAt = observedAt;
  return CLIUsageParseResult::parsed(std::move(envelope));
}

CLIUsageParseResult parseGoogleUsage(std::string_view bytes, Date observedAt) {
  auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return CLIUsageParseResult::invalidFormat();
  const json::Value& object = *parsed;

  const json::Value* usageMember = member(object, "usage");
  const json::Value* usage = usageMember != nullptr && usageMember->is_object() ? usageMember : nullptr;
  auto turns = number(member(object, "num_turns"));
  bool turnsSpent = turns && *turns > 0;
  bool tokensSpent = usage != nullptr && hasPositiveTokenUsage(*usage, googleTokenKeys);

  // An answer that is not a command's result must prove through a zero token total that nothing
  // was spent; anything else counts as spent.
  if (member(object, "command") != nullptr || member(object, "num_turns") != nullptr) {
    if (turnsSpent || tokensSpent) return CLIUsageParseResult::spentTokens();
  } else {
    bool provesNothingSpent =
        usage != nullptr && !usage->empty() && member(*usage, "total_tokens") != nullptr && !tokensSpent;
    if (!provesNothingSpent) return CLIUsageParseResult::spentTokens();
  }

  if (usageMember != nullptr && !usageMember->is_null()) {
    if (!usageMember->is_object()) return CLIUsageParseResult::invalidFormat();
    if (const json::Value* total = member(*usageMember, "total_tokens"); total != nullptr && !total->is_null()) {
      auto count = number(total);
      if (!count || *count != 0) return CLIUsageParseResult::invalidFormat();
    }
  }

  auto decoded = decodeRecord<GoogleResult>(object);
  if (!decoded) return CLIUsageParseResult::invalidFormat();
  const GoogleResult& result = *decoded;
  if (result.status != "SUCCESS" || result.numTurns != 0 || result.command.name != "usage") {
    return CLIUsageParseResult::invalidFormat();
  }

  std::map<std::string, StatusLinePayloads::AntigravityQuotaEntry> quota;
  for (const auto& group : result.command.data.groups) {
    for (const auto& bucket : group.buckets) {
      if (bucket.id.empty()) return CLIUsageParseResult::invalidFormat();
      if (!quota.emplace(bucket.id, bucket.quota).second) return CLIUsageParseResult::invalidFormat();
    }
  }

  auto envelope = StatusLinePayloads::antigravityEnvelope(quota, std::nullopt, std::nullopt, observedAt, std::nullopt,
                                                          std::nullopt);
  if (!envelope) return CLIUsageParseResult::invalidFormat();
  return CLIUsageParseResult::parsed(std::move(*envelope));
}

CLIUsageParseResult parseUsageOutput(std::string_view bytes, BridgeProvider provider, Date observedAt) {
  switch (provider) {
    case BridgeProvider::claude:
      return parseClaudeUsage(bytes, observedAt);
    case BridgeProvider::antigravity:
      return parseGoogleUsage(bytes, observedAt);
  }
  return CLIUsageParseResult::invalidFormat();
}

}  // namespace brelt::CLIUsageReport
