/*
 * Pins down how UsageMerger decides what becomes of an incoming usage reading. The helpers build
 * observations that agree on account, bucket and window, so a test varies just the value, source,
 * time or reset it is about. The merge cases follow the decision in order: an invalid reading is
 * rejected first, an older one is then ignored as stale, a repeat from certain sources is ignored
 * as a duplicate, and anything else is stored. The last test chains merges, feeding each stored
 * result into the next, to follow a number through readings that have none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/engine/UsageMerger.h"

namespace brelt {
namespace usage_merger_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Base instant in seconds. Tests write other times as offsets from it, so T - 1 is one second
// older than a default reading.
constexpr double T = 1'767'000'000;

// The defaults give a reading at T with an absolute reset one hour later. Passing nullopt for
// remaining makes a reading without a number, and passing nullopt for resetsAt leaves that field
// absent instead of setting a zero date.
UsageObservation reading(ObservationSource source, std::optional<RemainingValue> remaining, double observedAt = T,
                         std::optional<double> resetsAt = T + 3600,
                         std::optional<ResetBasis> basis = ResetBasis::absolute) {
  UsageObservation o;
  o.accountKey = "anthropic-local-1";
  o.provider = AIProvider::anthropic;
  o.scope = UsageScope::shared;
  o.bucketId = "plan-all-models";
  o.windowKey = "five_hour";
  o.windowDurationMinutes = 300;
  o.remaining = std::move(remaining);
  o.source = source;
  o.observedAt = Date(observedAt);
  if (resetsAt) o.resetsAt = Date(*resetsAt);
  o.resetBasis = basis;
  return o;
}

RemainingValue percent(double v) { return {RemainingKind::percent, v, "%"}; }
RemainingValue amount(double v) { return {RemainingKind::amount, v, "credits"}; }

// Builds on reading() with no remaining value and no reset basis. The reset is absent unless a
// caller gives one, which is what lets Validation build an observation with nothing in it.
UsageObservation statusOnly(ObservationSource source, std::optional<std::string> status, double observedAt = T,
                            std::optional<double> resetsAt = std::nullopt) {
  auto o = reading(source, std::nullopt, observedAt, resetsAt, std::nullopt);
  o.providerStatus = std::move(status);
  return o;
}

TEST(UsageMergerTest, Validation) {
  struct Case {
    const char* name;
    UsageObservation observation;
    std::optional<std::string> rejection;  // absent: valid
  };
  const auto cmd = ObservationSource::claudeUsageCommand;
  // Both ends of the percent range are valid, while an amount has only a lower bound, so 250
  // passes. Finiteness is checked before range: negative infinity as a percent gives
  // non_finite_value, not percent_out_of_range. Without a number, either a status that is more
  // than white space or a reset time is enough; " \n" alone is empty, but " \n" with a reset at T
  // + 60 is valid.
  const Case cases[] = {
      {"percent 0", reading(cmd, percent(0)), std::nullopt},
      {"percent 100", reading(cmd, percent(100)), std::nullopt},
      {"percent 100.5", reading(cmd, percent(100.5)), "percent_out_of_range"},
      {"negative percent is out of range, not a negative amount", reading(cmd, percent(-0.5)), "percent_out_of_range"},
      {"amount -1", reading(cmd, amount(-1)), "negative_amount"},
      {"amount 0", reading(cmd, amount(0)), std::nullopt},
      {"amount 250", reading(cmd, amount(250)), std::nullopt},
      {"infinite amount", reading(cmd, amount(kInf)), "non_finite_value"},
      {"negative infinite percent", reading(cmd, percent(-kInf)), "non_finite_value"},
      {"NaN percent", reading(cmd, percent(kNaN)), "non_finite_value"},
      {"blank status, no reset", statusOnly(cmd, " \n"), "empty_observation"},
      {"nothing at all", statusOnly(cmd, std::nullopt), "empty_observation"},
      {"blank status with a reset", statusOnly(cmd, " \n", T, T + 60), std::nullopt},
      {"no status, only a reset", statusOnly(cmd, std::nullopt, T, T + 60), std::nullopt},
      {"a status", statusOnly(cmd, "limited"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = UsageMerger::validateObservation(c.observation);
    if (c.rejection) {
      EXPECT_EQ(result, UsageValidationResult::rejected(*c.rejection));
      EXPECT_FALSE(result.observation());
    } else {
      // The expected result wraps the input itself, so validation must hand the observation back
      // unchanged, including a blank status kept beside a reset.
      EXPECT_EQ(result, UsageValidationResult::valid(c.observation));
    }
  }
}

// 101 percent is invalid in itself. With the stored reading at T + 10 the incoming one is also
// older, so getting the rejection and not ignoredStale shows that validation runs before the time
// check.
TEST(UsageMergerTest, InvalidIsRejectedWhateverIsStored) {
  const auto incoming = reading(ObservationSource::codexAppServer, percent(101), T);
  for (double storedAt : {T - 10, T + 10}) {
    SCOPED_TRACE(storedAt);
    const auto outcome =
        UsageMerger::mergeObservation(reading(ObservationSource::codexAppServer, percent(40), storedAt), incoming);
    EXPECT_EQ(outcome, UsageMergeOutcome::rejectedInvalid("percent_out_of_range"));
    EXPECT_FALSE(outcome.storedObservation());
  }
  EXPECT_EQ(UsageMerger::mergeObservation(std::nullopt, incoming),
            UsageMergeOutcome::rejectedInvalid("percent_out_of_range"));
}

TEST(UsageMergerTest, FirstAndStaleReadings) {
  const auto stored = reading(ObservationSource::codexAppServer, percent(40), T);
  const auto first = statusOnly(ObservationSource::codexAppServer, "limited");
  const auto firstOutcome = UsageMerger::mergeObservation(std::nullopt, first);
  EXPECT_EQ(firstOutcome, UsageMergeOutcome::updated(first));
  // There was no earlier reading to take a number from, so a first status-only reading is stored
  // without a previous value.
  EXPECT_FALSE(firstOutcome.storedObservation()->previousNumericObservation);

  EXPECT_EQ(UsageMerger::mergeObservation(stored, reading(ObservationSource::codexAppServer, percent(30), T - 1)),
            UsageMergeOutcome::ignoredStale(stored));
  // Only a strictly older reading is stale. At the same instant the newcomer wins, here replacing
  // 40 with 30.
  const auto sameInstant = reading(ObservationSource::codexAppServer, percent(30), T);
  EXPECT_EQ(UsageMerger::mergeObservation(stored, sameInstant), UsageMergeOutcome::updated(sameInstant));
}

// Stored: a Claude /usage reading at T. Incoming: a later reading that differs only as the row says.
TEST(UsageMergerTest, DuplicateTolerancesAtTheirBorders) {
  struct Case {
    const char* name;
    ObservationSource storedSource;
    ObservationSource incomingSource;
    double storedValue, incomingValue;
    double storedReset, incomingReset;
    ResetBasis basis;
    bool duplicate;
  };
  const auto cmd = ObservationSource::claudeUsageCommand;
  const auto line = ObservationSource::claudeCodeStatusLine;
  const auto agyLine = ObservationSource::antigravityStatusLine;
  const auto abs = ResetBasis::absolute;
  const auto rel = ResetBasis::relative;
  const double R = T + 3600;
  // A duplicate needs three things at once: values at most 0.0001 apart, resets at most 1 s apart
  // (60 s when the basis is relative), and a fitting pair of sources. The pair fits when a status
  // line follows itself or a /usage command; the rows with other pairs are updates even with equal
  // numbers. The first row passes with a value gap of 0.00005 and a reset gap of 0.8 s. The border
  // rows for values start from 0 because 42.0001 - 42 is not exactly 0.0001 in binary floating
  // point.
  const Case cases[] = {
      {"42 and 42.00005, 0.8 s apart", cmd, line, 42, 42.00005, R, R + 0.8, abs, true},
      {"reset 1 s apart is still the same", cmd, line, 42, 42, R, R + 1, abs, true},
      {"reset 1.5 s apart", cmd, line, 42, 42, R, R + 1.5, abs, false},
      {"relative: 45 s apart", cmd, line, 42, 42, R, R + 45, rel, true},
      {"relative: 60 s apart", cmd, line, 42, 42, R, R - 60, rel, true},
      {"relative: 61 s apart", cmd, line, 42, 42, R, R + 61, rel, false},
      {"values exactly 0.0001 apart", cmd, line, 0, 0.0001, R, R, abs, true},
      {"values 0.00011 apart", cmd, line, 0, 0.00011, R, R, abs, false},
      {"same status-line source", line, line, 42, 42, R, R, abs, true},
      {"other status line after a /usage command", ObservationSource::antigravityUsageCommand, agyLine, 42, 42, R, R,
       abs, true},
      {"status line after another status line", agyLine, line, 42, 42, R, R, abs, false},
      {"status line after a manual check", ObservationSource::manualCheck, line, 42, 42, R, R, abs, false},
      {"/usage command after a status line", line, cmd, 42, 42, R, R, abs, false},
      {"/usage command after itself", cmd, cmd, 42, 42, R, R, abs, false},
      {"app server after itself", ObservationSource::codexAppServer, ObservationSource::codexAppServer, 42, 42, R, R,
       abs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = reading(c.storedSource, percent(c.storedValue), T, c.storedReset, c.basis);
    // Thirty seconds later than the stored reading, so no row can end as stale and the outcome
    // depends on the duplicate rule alone.
    const auto incoming = reading(c.incomingSource, percent(c.incomingValue), T + 30, c.incomingReset, c.basis);
    const auto outcome = UsageMerger::mergeObservation(stored, incoming);
    if (c.duplicate) {
      // The stored reading stays as it is: its own time and source.
      EXPECT_EQ(outcome, UsageMergeOutcome::ignoredDuplicate(stored));
    } else {
      EXPECT_EQ(outcome, UsageMergeOutcome::updated(incoming));
    }
  }
}

TEST(UsageMergerTest, SameValuesComparesEveryShownField) {
  const auto base = reading(ObservationSource::claudeCodeStatusLine, percent(42));
  struct Case {
    const char* name;
    void (*change)(UsageObservation&);
    bool same;
  };
  const Case cases[] = {
      {"identical", [](UsageObservation&) {}, true},
      {"time, source and previous value are not compared",
       [](UsageObservation& o) {
         o.observedAt = Date(1);
         o.source = ObservationSource::manualCheck;
         // The schema version is left out of the comparison too, along with the fields the case
         // name lists.
         o.schemaVersion = 2;
         o.previousNumericObservation = PreviousNumericSnapshot{percent(1), Date(1), ObservationSource::manualCheck};
       },
       true},
      {"scope", [](UsageObservation& o) { o.scope = UsageScope::code; }, false},
      {"label appears", [](UsageObservation& o) { o.bucketLabel = "All models"; }, false},
      {"duration", [](UsageObservation& o) { o.windowDurationMinutes = 301; }, false},
      {"duration gone", [](UsageObservation& o) { o.windowDurationMinutes.reset(); }, false},
      {"status trailing space", [](UsageObservation& o) { o.providerStatus = "limited "; }, false},
      {"basis gone", [](UsageObservation& o) { o.resetBasis.reset(); }, false},
      {"unit", [](UsageObservation& o) { o.remaining->unit.reset(); }, false},
      {"kind", [](UsageObservation& o) { o.remaining->kind = RemainingKind::amount; }, false},
      {"remaining gone", [](UsageObservation& o) { o.remaining.reset(); }, false},
      {"reset gone", [](UsageObservation& o) { o.resetsAt.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = base;
    // Set on both sides so that the trailing-space case differs by that one character. Statuses
    // are compared exactly, without trimming.
    stored.providerStatus = "limited";
    auto incoming = stored;
    c.change(incoming);
    EXPECT_EQ(UsageMerger::hasSameValues(stored, incoming), c.same);
  }
}

TEST(UsageMergerTest, StatusOnlyReadingsCarryTheLastNumber) {
  const auto numeric = reading(ObservationSource::claudeUsageCommand, percent(37), T);
  const auto firstStatus = statusOnly(ObservationSource::claudeCodeStatusLine, "limited", T + 60);
  // The snapshot keeps the time and source of the reading that had the number, not those of the
  // status-only reading that carries it.
  const PreviousNumericSnapshot expected{percent(37), Date(T), ObservationSource::claudeUsageCommand};

  const auto first = UsageMerger::mergeObservation(numeric, firstStatus);
  // Fatal on purpose: the next line dereferences the stored observation, which some other outcomes
  // do not have.
  ASSERT_EQ(first.kind(), UsageMergeOutcome::Case::updated);
  EXPECT_EQ(first.storedObservation()->previousNumericObservation, expected);

  const auto secondStatus = statusOnly(ObservationSource::codexAppServer, "still limited", T + 120);
  // The stored reading now has no number of its own, so 37 must come from its previous value. The
  // time expected is still T, not the T + 60 of the first status.
  const auto second = UsageMerger::mergeObservation(*first.storedObservation(), secondStatus);
  ASSERT_EQ(second.kind(), UsageMergeOutcome::Case::updated);
  EXPECT_EQ(second.storedObservation()->previousNumericObservation, expected);
  EXPECT_EQ(second.storedObservation()->providerStatus, "still limited");

  // A reading with a number is stored as it came, its own previous value untouched.
  auto withNumber = reading(ObservationSource::claudeUsageCommand, percent(20), T + 180);
  // 99 differs from the 37 carried so far, so an overwrite by the merge would show in the
  // comparison below.
  withNumber.previousNumericObservation = PreviousNumericSnapshot{percent(99), Date(5), ObservationSource::manualCheck};
  EXPECT_EQ(UsageMerger::mergeObservation(*second.storedObservation(), withNumber),
            UsageMergeOutcome::updated(withNumber));
}

}  // namespace
}  // namespace usage_merger_test
}  // namespace brelt
