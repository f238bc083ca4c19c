/*
 * Builds a complete made-up dataset from fixed tables, a small arithmetic pattern and the caller's
 * clock, calendar and display choices, so equal arguments give equal data. make runs in three
 * passes: current readings become observations and then snapshot rows, past cycles are placed at
 * offsets before now, and daily records are generated day by day. All three take their account key
 * from accountOf, which ties a provider's rows, cycles and daily history to the same account. The
 * tables are constant and nothing is kept between calls.
 */
#include "core/sync/SampleCompanionData.h"

#include <algorithm>

#include "base/UsageDateCodec.h"
#include "base/UsageTimeFormatter.h"
#include "core/engine/SnapshotBuilder.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"

namespace brelt::SampleCompanionData {

namespace {

// The text members point at string literals, which live as long as the program, so copying a row
// is cheap and leaves nothing to free.
struct SampleAccount {
  const char* accountKey;
  AIProvider provider;
  const char* planLabel;
  bool sharedChatCodexConfirmed;
  std::optional<std::string> sharedCodexBucketId;
};

// Picks the row by the provider's numeric value, with no search and no bounds check. The rows must
// therefore stand in the order of the enum values, and a new provider needs its own row here. The
// reference stays valid because the table is static.
const SampleAccount& accountOf(AIProvider provider) {
  static const SampleAccount accounts[] = {
      {"sample-openai", AIProvider::openai, "Plus", true, std::string("codex")},
      {"sample-anthropic", AIProvider::anthropic, "Pro", false, std::nullopt},
      {"sample-google", AIProvider::google, "Google AI Pro", false, std::nullopt},
  };
  return accounts[static_cast<std::size_t>(provider)];
}

AccountProfile profileOf(const SampleAccount& a) {
  AccountProfile p;
  p.accountKey = a.accountKey;
  p.provider = a.provider;
  p.alias = AccountProfile::defaultAlias();
  p.planLabel = a.planLabel;
  p.sharedChatCodexConfirmed = a.sharedChatCodexConfirmed;
  // For openai this is "codex", the same bucketId its rows in kReadings and kCycles carry; change
  // them together.
  p.sharedCodexBucketId = a.sharedCodexBucketId;
  return p;
}

// One live usage window. remaining is the percentage left, and resetsAfter is in seconds from now,
// while minutes is the full window length.
struct SampleReading {
  AIProvider provider;
  const char* bucketId;
  const char* windowKey;
  std::int64_t minutes;
  double remaining;
  ObservationSource source;
  double resetsAfter;
};

// Each resetsAfter is shorter than its window, so the window is still running at now. The first
// row has 8'100 s, or 2 h 15 min, left of 300 minutes.
constexpr SampleReading kReadings[] = {
    {AIProvider::openai, "codex", "five_hour", 300, 42, ObservationSource::codexAppServer, 8'100},
    {AIProvider::openai, "codex", "seven_day", 10'080, 64, ObservationSource::codexAppServer, 356'400},
    {AIProvider::anthropic, "plan-all-models", "five_hour", 300, 68, ObservationSource::claudeUsageCommand, 12'000},
    {AIProvider::anthropic, "plan-all-models", "seven_day", 10'080, 52, ObservationSource::claudeUsageCommand, 223'200},
    {AIProvider::google, "gemini-5h", "five_hour", 300, 84, ObservationSource::antigravityUsageCommand, 6'600},
    {AIProvider::google, "gemini-weekly", "seven_day", 10'080, 73, ObservationSource::antigravityUsageCommand, 453'600},
    {AIProvider::google, "3p-5h", "five_hour", 300, 25, ObservationSource::antigravityUsageCommand, 2'700},
    {AIProvider::google, "3p-weekly", "seven_day", 10'080, 58, ObservationSource::antigravityUsageCommand, 291'600},
};

// One finished window, whose reset lies hoursAgo hours before now.
struct SampleCycle {
  AIProvider provider;
  const char* bucketId;
  const char* windowKey;
  std::int64_t minutes;
  double hoursAgo;
  double wasted;
};

// Rows run from the most recent reset to the oldest, and make keeps that order in its output.
constexpr SampleCycle kCycles[] = {
    {AIProvider::openai, "codex", "five_hour", 300, 6, 18},
    {AIProvider::anthropic, "plan-all-models", "five_hour", 300, 11, 24},
    {AIProvider::google, "gemini-5h", "five_hour", 300, 15, 31},
    {AIProvider::google, "3p-5h", "five_hour", 300, 20, 12},
    {AIProvider::openai, "codex", "seven_day", 10'080, 48, 22},
    {AIProvider::anthropic, "plan-all-models", "seven_day", 10'080, 72, 15},
    {AIProvider::google, "gemini-weekly", "seven_day", 10'080, 96, 28},
    {AIProvider::anthropic, "plan-all-models", "five_hour", 300, 120, 40},
    {AIProvider::openai, "codex", "five_hour", 300, 144, 10},
};

// Turns the provider's rows of kReadings into observations in table order; a provider without rows
// gives an empty vector. Reset times are computed from now, so the windows never look expired at
// the moment of the call.
std::vector<UsageObservation> observationsOf(AIProvider provider, Date now) {
  std::vector<UsageObservation> out;
  for (const auto& r : kReadings) {
    if (r.provider != provider || r.source == ObservationSource::manualCheck) continue;
    UsageObservation o;
    o.schemaVersion = 1;
    o.accountKey = accountOf(provider).accountKey;
    o.provider = provider;
    o.scope = provider == AIProvider::google ? UsageScope::code : UsageScope::shared;
    o.bucketId = r.bucketId;
    o.windowKey = r.windowKey;
    o.windowDurationMinutes = r.minutes;
    o.remaining = RemainingValue{RemainingKind::percent, r.remaining, std::string("%")};
    o.source = r.source;
    // Two minutes before now, so the reading is slightly older than the snapshot's generatedAt.
    o.observedAt = now.addingTimeInterval(-120);
    o.resetsAt = now.addingTimeInterval(r.resetsAfter);
    o.resetBasis = ResetBasis::absolute;
    out.push_back(std::move(o));
  }
  return out;
}

/// 1 for Sunday … 7 for Saturday, of the calendar day of `date`.
std::optional<int> weekday(Date date, const Calendar& calendar) {
  auto c = calendar.components(date);
  if (!c) return std::nullopt;
  const long long days =
      UsageDateCodec::daysFromCivil(c->year, static_cast<unsigned>(c->month), static_cast<unsigned>(c->day));
  // The second modulo keeps days before 1970 in range, since % can be negative in C++: for day -5,
  // -1 becomes 6 and the result is 7, Saturday.
  return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;  // 1970-01-01 was a Thursday (5)
}

}  // namespace

// The enabled set and the provider order shape only the snapshot sections. Completed cycles and
// daily records cover all three providers whatever is enabled.
SampleCompanionDataset make(Date now, ResolvedAppLanguage language, AppAppearance appearance,
                            ProviderColorStyle colorStyle, UsageValueBasis valueBasis,
                            MenuBarAntigravityGroups antigravityGroups, const std::vector<AIProvider>& providerOrder,
                            const std::set<AIProvider>& enabledProviders, const Calendar& calendar) {
  SampleCompanionDataset out;

  // Snapshot.
  const std::set<AIProvider> enabled = normalizedEnabledProviders(enabledProviders);
  WidgetSnapshotV1& snapshot = out.snapshot;
  snapshot.schemaVersion = 1;
  snapshot.generatedAt = now;
  // Sections follow the normalized order; an enabled provider missing from that order gets no
  // section.
  for (AIProvider provider : normalizedOrder(providerOrder)) {
    if (!enabled.contains(provider)) continue;
    const SampleAccount& account = accountOf(provider);
    const AccountProfile profile = profileOf(account);
    const auto observations = observationsOf(provider, now);
    ProviderSnapshotSection section;
    section.provider = provider;
    section.accountKey = account.accountKey;
    section.accountAlias = profile.displayAlias(language);
    section.planLabel = profile.planLabel;
    section.authNotice = ProviderAuthState::connectedSubscription(std::string(account.planLabel)).shortNotice(language);
    // Only the openai rows are built with the profile, which carries the shared-bucket settings;
    // the other two need just the observations.
    switch (provider) {
      case AIProvider::openai:
        section.rows = SnapshotBuilder::openAIRows(profile, observations, std::nullopt, language);
        break;
      case AIProvider::anthropic:
        section.rows = SnapshotBuilder::anthropicRows(observations, std::nullopt, language);
        break;
      case AIProvider::google:
        section.rows = SnapshotBuilder::googleRows(observations, std::nullopt, language);
        break;
    }
    snapshot.providers.push_back(std::move(section));
  }
  snapshot.refreshIntervalMinutes = 5;
  snapshot.providerColorStyleID = std::string(rawValue(colorStyle));
  snapshot.antigravityDisplayGroupsID = std::string(rawValue(antigravityGroups));
  snapshot.usageValueBasisID = std::string(rawValue(valueBasis));
  snapshot.appAppearanceID = std::string(rawValue(appearance));
  snapshot.appLanguageID = std::string(rawValue(language));

  // Completed cycles, in table order; window labels always in Korean.
  for (const auto& c : kCycles) {
    // With hoursAgo 6 the reset falls 21,600 s before now; the two times derived from it below are
    // five minutes before and one minute after that reset.
    const Date resetsAt = now.addingTimeInterval(-c.hoursAgo * 3600);
    out.completedCycles.emplace_back(
        std::nullopt, accountOf(c.provider).accountKey, c.provider,
        c.provider == AIProvider::google ? UsageScope::code : UsageScope::shared, c.bucketId, std::nullopt, c.windowKey,
        UsageTimeFormatter::windowLabel(c.windowKey, c.minutes, ResolvedAppLanguage::ko), c.minutes, c.wasted, resetsAt,
        resetsAt.addingTimeInterval(-300), resetsAt.addingTimeInterval(60));
  }

  // Daily records, oldest day first.
  if (auto today = calendar.startOfDay(now)) {
    // Starts 110 days back and stops at yesterday, so today has no daily record. If the start of
    // today can't be found, the list stays empty.
    for (std::int64_t d = 110; d >= 1; --d) {
      const auto day = calendar.dateByAddingDays(-d, *today);
      if (!day) continue;
      const auto wd = weekday(*day, calendar);
      // A day whose weekday is unknown counts as a working day.
      const bool weekend = wd && (*wd == 1 || *wd == 7);
      for (std::int64_t i = 0; i < 3; ++i) {
        const std::int64_t n = (d * 31 + i * 17) % 100;
        // Leaves gaps in the history, more of them at weekends: 31 is kept on a working day but
        // dropped on a Saturday or Sunday.
        if (n < (weekend ? 45 : 15)) continue;
        const AIProvider provider = allCases<AIProvider>()[static_cast<std::size_t>(i)];
        // Spreads n over 22 to 97. For n = 31, 2201 % 76 is 73, so the peak is 95.
        const double peak = static_cast<double>((n * 71) % 76 + 22);
        // At most 17 below the peak and never under 10; as the peak is at least 22, the floor
        // can't lift latest above it. For n = 31 this is 95 - 13 = 82.
        const double latest = std::max(peak - static_cast<double>(n % 18), 10.0);
        // The time is 64'800 s, 18 hours, after the start of that day.
        out.dailyUsageRecords.emplace_back(DailyUsageRecord::dayKeyFor(*day, calendar), accountOf(provider).accountKey,
                                           provider, peak, latest, n % 8 + 3, day->addingTimeInterval(64'800));
      }
    }
  }

  // The engine's defaults.
  out.underuseAlerts = UnderuseAlertSettings{};
  out.overuseAlerts = OveruseAlertSettings{};
  out.notificationSchedule = NotificationScheduleSettings{};
  return out;
}

}  // namespace brelt::SampleCompanionData
