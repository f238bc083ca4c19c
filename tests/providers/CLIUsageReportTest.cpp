/*
 * Checks how CLIUsageReport turns the JSON answer of a usage command into a parse result that is
 * parsed, spentTokens or invalidFormat. Helpers build a good answer for each provider and let a
 * test change one member before it is serialised, so a table row shows the effect of a single
 * difference. The parsers also take the time of observation, which dates resets that come without
 * a year or as a number of seconds. Later tests call the building blocks directly: line splitting,
 * reset texts, number reading and token counts. The last ones check the choice of parser by
 * provider and feed in damaged bytes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/Text.h"
#include "base/UsageDateCodec.h"
#include "providers/CLIUsageReport.h"
#include "support/TempDir.h"

namespace brelt {
namespace cli_usage_report_test {
namespace {

using Case = CLIUsageParseResult::Case;

// Turns ISO text into a Date for expectations. A bad literal is reported without stopping the
// test, because fatal gtest assertions only work in functions that return void; the default Date
// just lets the caller carry on.
Date at(const char* iso) {
  auto date = UsageDateCodec::parseISO8601(iso);
  EXPECT_TRUE(date.has_value()) << iso;
  return date.value_or(Date());
}

/// A successful Claude `/usage` answer with `result` as its text; `edit` changes the object.
std::string claudeAnswer(const std::string& result, const std::function<void(json::Value&)>& edit = {}) {
  // Each member here matters to at least one row of AnswerTable or describes a run that cost
  // nothing: zero turns, zero cost and zero tokens. Change a default and rows that only edit
  // another member may fail for the wrong reason.
  json::Value doc = {{"type", "result"},
                     {"subtype", "success"},
                     {"is_error", false},
                     {"num_turns", 0},
                     {"local_command", "usage"},
                     {"total_cost_usd", 0},
                     {"duration_ms", 25},
                     {"result", result},
                     {"usage", {{"input_tokens", 0}, {"output_tokens", 0}, {"cache_read_input_tokens", 0}}}};
  // The default edit is an empty std::function, and calling one throws std::bad_function_call,
  // hence the test. It runs on the finished object, so an edit can replace or erase members as
  // well as add them.
  if (edit) edit(doc);
  return *json::dump(doc);
}

// Finds the first item with this window key. The pointer leads into the result's own envelope, so
// the result must outlive it. Null means either no envelope or no such item; tests assert the kind
// first to tell the two apart.
const BridgeObservationItem* item(const CLIUsageParseResult& result, std::string_view windowKey) {
  if (!result.envelope()) return nullptr;
  for (const auto& i : result.envelope()->items) {
    if (i.windowKey == windowKey) return &i;
  }
  return nullptr;
}

// ---- Claude ----

TEST(ClaudeUsageReportTest, ReadsBothWindowsOfTheUsageScreen) {
  // The screen names a month and day but no year, so this date decides it: 4 March 2025 is the
  // nearest one.
  Date observed = at("2025-02-20T12:00:00Z");
  auto result = CLIUsageReport::parseClaudeUsage(
      claudeAnswer("Session\n  Current session: 12% used \u00B7 resets Mar 4 at 5pm (Europe/Paris)\n"
                   "Current week (all models): 40.5% used\n\nExtra usage: off"),
      observed);
  // Has to be a fatal check, since the next line dereferences the envelope and a result of another
  // kind may have none.
  ASSERT_EQ(result.kind(), Case::parsed);
  const auto& envelope = *result.envelope();
  EXPECT_EQ(envelope.schemaVersion, 1);
  EXPECT_EQ(envelope.provider, BridgeProvider::claude);
  EXPECT_EQ(envelope.observedAt, observed);
  EXPECT_TRUE(isUUIDString(envelope.eventId));
  // Looks for any one of these six characters, not for the whole string, so the UUID must be
  // written without lower-case hex letters.
  EXPECT_EQ(envelope.eventId.find_first_of("abcdef"), std::string::npos);
  // The usage screen names no account or plan, so none of these may be filled in. They are joined
  // in one condition, and a single set field fails it.
  EXPECT_FALSE(envelope.accountKey || envelope.accountFingerprint || envelope.planLabel || envelope.configDirHash ||
               envelope.accountSyncFingerprint);
  // Fatal because the items are indexed below. The order is checked too: session before week, as
  // on the screen.
  ASSERT_EQ(envelope.items.size(), 2u);
  EXPECT_EQ(envelope.items[0].windowKey, "five_hour");
  EXPECT_EQ(envelope.items[1].windowKey, "seven_day");

  const auto& session = envelope.items[0];
  EXPECT_EQ(session.bucketId, "plan-all-models");
  EXPECT_EQ(session.windowDurationMinutes, 300);
  ASSERT_TRUE(session.remaining.has_value());
  EXPECT_EQ(session.remaining->kind, BridgeRemainingKind::percent);
  // The screen gives the used share and the item holds the rest: 100 - 12 = 88.
  EXPECT_DOUBLE_EQ(session.remaining->value, 88.0);
  EXPECT_EQ(session.remaining->unit, "%");
  EXPECT_EQ(session.resetsAt, at("2025-03-04T16:00:00Z")) << "17:00 in Paris, winter time";
  EXPECT_EQ(session.resetBasis, BridgeResetBasis::absolute);

  const auto& week = envelope.items[1];
  // Seven days of 24 hours: 7 * 24 * 60 = 10080 minutes.
  EXPECT_EQ(week.windowDurationMinutes, 10080);
  EXPECT_DOUBLE_EQ(week.remaining->value, 59.5);
  // The weekly line has no reset clause. That leaves the time unset but still gives an item,
  // unlike a reset clause that cannot be read, which drops the window (see WindowLineTable).
  EXPECT_FALSE(week.resetsAt.has_value());

  // Each envelope is a new event.
  auto again = CLIUsageReport::parseClaudeUsage(claudeAnswer("Current week (all models): 1% used"), observed);
  EXPECT_NE(again.envelope()->eventId, envelope.eventId);
}

// Varies only the session line and checks what becomes of the five-hour window. A line that does
// not match exactly costs its own window and nothing else.
TEST(ClaudeUsageReportTest, WindowLineTable) {
  Date observed = at("2025-02-20T12:00:00Z");
  struct Row {
    const char* name;
    std::string line;
    std::optional<double> remaining;  // of the five-hour window; absent: no item from the line
    // Left out, it means the item must exist without a reset time. Rows whose item is dropped
    // leave it out as well, and then it is not looked at.
    std::optional<const char*> resetsAt = std::nullopt;
  };
  // Both ends of the range count: 0 used leaves 100 and 100 used leaves 0, while 100.5 drops the
  // item instead of being clamped or going negative. A reset that cannot be read also drops the
  // whole item, even though its percentage is fine. Times are converted from the named zone: 5:30
  // pm in Paris on 4 March is UTC+1, so 16:30Z.
  const Row rows[] = {
      {"plain", "Current session: 5% used", 95.0},
      {"bullet and a blank before the marker", "Current session: 5% used \u2022 resets Mar 4 at 5:30 pm (Europe/Paris)",
       95.0, "2025-03-04T16:30:00Z"},
      {"narrow no-break space before PM", "Current session: 5% used \u00B7 resets Mar 4 at 5:30\u202FPM (UTC)", 95.0,
       "2025-03-04T17:30:00Z"},
      {"marker in capitals, no blank", "Current session: 5% used \u00B7 resets Mar 4 at 11AM (UTC)", 95.0,
       "2025-03-04T11:00:00Z"},
      {"spaces and a tab around the line", " \t Current session: 7% used  ", 93.0},
      {"no space after the colon", "Current session:5% used", 95.0},
      {"zero used", "Current session: 0% used", 100.0},
      {"all used", "Current session: 100% used", 0.0},
      {"over 100 used gives no item", "Current session: 100.5% used", std::nullopt},
      {"label must start the line", "Note: Current session: 5% used", std::nullopt},
      {"label is case-sensitive", "current session: 5% used", std::nullopt},
      {"no blank before used", "Current session: 5%used", std::nullopt},
      {"other digits are not read", "Current session: \u0665% used", std::nullopt},
      {"day that never exists", "Current session: 5% used \u00B7 resets Feb 30 at 5pm (UTC)", std::nullopt},
      {"unknown zone", "Current session: 5% used \u00B7 resets Mar 4 at 5pm (Mars/Olympus)", std::nullopt},
      {"reset without month and day", "Current session: 5% used \u00B7 resets 5pm (Europe/Paris)", std::nullopt},
      {"reset without zone", "Current session: 5% used \u00B7 resets Mar 4 at 5pm", std::nullopt},
      {"24-hour reset", "Current session: 5% used \u00B7 resets Mar 4 at 17:00 (UTC)", std::nullopt},
      {"hour 13 with a marker", "Current session: 5% used \u00B7 resets Mar 4 at 13pm (UTC)", std::nullopt},
      {"hyphen instead of a dot", "Current session: 5% used - resets Mar 4 at 5pm (UTC)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The weekly line keeps the envelope valid when the session line yields nothing.
    auto result =
        CLIUsageReport::parseClaudeUsage(claudeAnswer(row.line + "\nCurrent week (all models): 10% used"), observed);
    ASSERT_EQ(result.kind(), Case::parsed);
    const auto* session = item(result, "five_hour");
    if (!row.remaining) {
      EXPECT_EQ(session, nullptr);
      EXPECT_NE(item(result, "seven_day"), nullptr) << "the other window is still reported";
      // The checks below dereference the session item, which is null for these rows.
      continue;
    }
    ASSERT_NE(session, nullptr);
    EXPECT_DOUBLE_EQ(session->remaining->value, *row.remaining);
    if (row.resetsAt) {
      EXPECT_EQ(session->resetsAt, at(*row.resetsAt));
    } else {
      EXPECT_FALSE(session->resetsAt.has_value());
    }
  }
}

// Sorts whole answers into the three outcomes. Spending is judged before the format, so a run that
// cost something is reported as such even if the rest of it is unreadable.
TEST(ClaudeUsageReportTest, AnswerTable) {
  Date observed = at("2025-02-20T12:00:00Z");
  const std::string session = "Current session: 12% used";
  struct Row {
    const char* name;
    std::string bytes;
    Case expected;
  };
  // Captures session by reference, so it may only be used while this test's locals live. Each call
  // builds a new answer, and no edit carries over to another row.
  auto with = [&](std::function<void(json::Value&)> edit) { return claudeAnswer(session, std::move(edit)); };
  // Any positive count means spent, even 0.5 turns, whereas -1 turns is a format error. A token
  // count that is true or "3" is not a number and counts as nothing spent, but a usage member that
  // is itself a text or a list is rejected. The binary row passes its length of 5 because a C
  // string would end at the leading zero byte. The nesting row opens 100,000 lists, which a parser
  // recursing without a limit could answer with a stack overflow.
  const Row rows[] = {
      {"a usage report", claudeAnswer(session), Case::parsed},
      {"one turn spent", with([](json::Value& d) { d["num_turns"] = 1; }), Case::spentTokens},
      {"a cost", with([](json::Value& d) { d["total_cost_usd"] = 0.01; }), Case::spentTokens},
      {"output tokens", with([](json::Value& d) { d["usage"]["output_tokens"] = 3; }), Case::spentTokens},
      {"cache creation tokens", with([](json::Value& d) { d["usage"]["cache_creation_input_tokens"] = 1; }),
       Case::spentTokens},
      {"spent and malformed is spent", R"({"num_turns":2,"result":7})", Case::spentTokens},
      {"zero output tokens", with([](json::Value& d) { d["usage"]["output_tokens"] = 0; }), Case::parsed},
      {"usage null", with([](json::Value& d) { d["usage"] = nullptr; }), Case::parsed},
      {"usage absent", with([](json::Value& d) { d.erase("usage"); }), Case::parsed},
      {"Boolean true token count", with([](json::Value& d) { d["usage"]["output_tokens"] = true; }), Case::parsed},
      {"token count as text", with([](json::Value& d) { d["usage"]["output_tokens"] = "3"; }), Case::parsed},
      {"usage as text", with([](json::Value& d) { d["usage"] = "none"; }), Case::invalidFormat},
      {"usage as list", with([](json::Value& d) { d["usage"] = json::Value::array(); }), Case::invalidFormat},
      {"negative turns", with([](json::Value& d) { d["num_turns"] = -1; }), Case::invalidFormat},
      {"fractional turns below one", with([](json::Value& d) { d["num_turns"] = 0.5; }), Case::spentTokens},
      {"an error", with([](json::Value& d) { d["is_error"] = true; }), Case::invalidFormat},
      {"another subtype", with([](json::Value& d) { d["subtype"] = "error_during_execution"; }), Case::invalidFormat},
      {"another type", with([](json::Value& d) { d["type"] = "Result"; }), Case::invalidFormat},
      {"another command", with([](json::Value& d) { d["local_command"] = "cost"; }), Case::invalidFormat},
      {"no local command", with([](json::Value& d) { d.erase("local_command"); }), Case::invalidFormat},
      {"result not a text", with([](json::Value& d) { d["result"] = 5; }), Case::invalidFormat},
      {"is_error as text", with([](json::Value& d) { d["is_error"] = "false"; }), Case::invalidFormat},
      {"no window line", claudeAnswer("Total cost: $0.00\nUsage: 0 input, 0 output"), Case::invalidFormat},
      {"only window over 100", claudeAnswer("Current session: 101% used"), Case::invalidFormat},
      {"text before the JSON", "Loading...\n" + claudeAnswer(session), Case::invalidFormat},
      {"trailing line break", claudeAnswer(session) + "\n", Case::parsed},
      {"a list", "[" + claudeAnswer(session) + "]", Case::invalidFormat},
      {"empty", "", Case::invalidFormat},
      {"binary garbage", std::string("\x00\xff\xfe{\x01", 5), Case::invalidFormat},
      {"invalid UTF-8 inside", "{\"result\":\"\xff\"}", Case::invalidFormat},
      {"very deep nesting", std::string(100'000, '[') + std::string(100'000, ']'), Case::invalidFormat},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CLIUsageReport::parseClaudeUsage(row.bytes, observed).kind(), row.expected);
  }
}

// Two lines for one window make the whole answer invalid, since nothing says which is right. Only
// lines that give an item count as a duplicate: after 150% used is dropped, 20% used stands alone
// and leaves 80.
TEST(ClaudeUsageReportTest, EachWindowOnlyOnce) {
  Date observed = at("2025-02-20T12:00:00Z");
  struct Row {
    const char* name;
    std::string text;
    std::optional<double> remaining;  // absent: invalid format
  };
  const Row rows[] = {
      {"two usable session lines", "Current session: 10% used\nCurrent session: 20% used", std::nullopt},
      {"first skipped for its reset",
       "Current session: 10% used \u00B7 resets Feb 30 at 5pm (UTC)\nCurrent session: 20% used", 80.0},
      {"first gave no item", "Current session: 150% used\nCurrent session: 20% used", 80.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = CLIUsageReport::parseClaudeUsage(claudeAnswer(row.text), observed);
    if (!row.remaining) {
      EXPECT_EQ(result.kind(), Case::invalidFormat);
      continue;
    }
    ASSERT_EQ(result.kind(), Case::parsed);
    EXPECT_DOUBLE_EQ(item(result, "five_hour")->remaining->value, *row.remaining);
  }
}

// Puts both window lines on either side of each separator. Two items prove the split, because a
// label must start its line and the weekly one would otherwise sit in the middle of the session
// line.
TEST(ClaudeUsageReportTest, LineBreaksOfEveryKindSplitTheScreen) {
  Date observed = at("2025-02-20T12:00:00Z");
  for (const char* separator : {"\n", "\r\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
    // Prints the separator in escaped form, as a bare control character would be invisible in the
    // failure output.
    SCOPED_TRACE(::testing::PrintToString(std::string(separator)));
    auto result = CLIUsageReport::parseClaudeUsage(
        claudeAnswer(std::string("Current session: 1% used") + separator + "Current week (all models): 2% used"),
        observed);
    ASSERT_EQ(result.kind(), Case::parsed);
    EXPECT_EQ(result.envelope()->items.size(), 2u);
  }
}

TEST(CLIUsageReportTest, LinesDropEmptyPiecesAndKeepOrder) {
  // Adjacent breaks such as \r\n or \n followed by U+2028 leave an empty piece between them, and
  // dropping it spares the splitter from treating \r\n as a pair.
  EXPECT_EQ(CLIUsageReport::lines("a\r\n\r\nb\n\u2028c\r"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(CLIUsageReport::lines(""), std::vector<std::string>{});
  EXPECT_EQ(CLIUsageReport::lines("\n\n"), std::vector<std::string>{});
  // Only empty pieces are dropped. Blanks stay on, so a user of lines() that wants a trimmed line
  // has to trim it.
  EXPECT_EQ(CLIUsageReport::lines("  x  "), std::vector<std::string>{"  x  "});
  // The same breaks as raw UTF-8 bytes: U+0085 is C2 85 and U+2029 is E2 80 A9.
  EXPECT_EQ(CLIUsageReport::lines("\xC2\x85x\xE2\x80\xA9y"), (std::vector<std::string>{"x", "y"}));
  // A lone lead byte or an ordinary three-byte letter is no break.
  EXPECT_EQ(CLIUsageReport::lines("\xC2"), std::vector<std::string>{"\xC2"});
  // Shares its first two bytes with U+2028 (E2 80 A8) and U+2029 (E2 80 A9), so the third byte
  // must be compared before cutting.
  EXPECT_EQ(CLIUsageReport::lines("\xE2\x80\xA6"), std::vector<std::string>{"\xE2\x80\xA6"});
}

// Checks parseResetText on its own. The result is the date nearest to now, which may lie in the
// past, and not simply the next one to come.
TEST(CLIUsageReportTest, ResetTextPicksTheNearestYear) {
  struct Row {
    const char* name;
    const char* text;
    const char* now;
    std::optional<const char*> expected;
  };
  // In the Tokyo row, now is already 5:00 on 1 January 2025 there, so 1:00 that day is four hours
  // back, at 16:00Z on 31 December. In the tie row, noon on 1 July is 182.5 days away in both 2024
  // and 2025, and the earlier year wins. 29 February exists in neither 2025 nor 2026, so the
  // search must go on to other years and finds 2024. With the marker, 12am is hour 0 and 12pm is
  // hour 12.
  const Row rows[] = {
      {"next year across new year", "Jan 2 at 9am (UTC)", "2024-12-30T12:00:00Z", "2025-01-02T09:00:00Z"},
      {"previous year across new year", "Dec 30 at 9am (UTC)", "2025-01-02T12:00:00Z", "2024-12-30T09:00:00Z"},
      {"same year", "Mar 4 at 5pm (Europe/Paris)", "2025-02-20T12:00:00Z", "2025-03-04T16:00:00Z"},
      {"summer time", "Jul 4 at 5:15pm (Europe/Paris)", "2025-06-20T12:00:00Z", "2025-07-04T15:15:00Z"},
      {"year taken in the text's zone", "Jan 1 at 1am (Asia/Tokyo)", "2024-12-31T20:00:00Z", "2024-12-31T16:00:00Z"},
      {"leap day from a later year", "Feb 29 at 5pm (UTC)", "2025-06-01T00:00:00Z", "2024-02-29T17:00:00Z"},
      {"tie goes to the earlier year", "Jul 1 at 12pm (UTC)", "2024-12-31T00:00:00Z", "2024-07-01T12:00:00Z"},
      {"midnight", "Mar 4 at 12am (UTC)", "2025-03-01T00:00:00Z", "2025-03-04T00:00:00Z"},
      {"noon", "Mar 4 at 12pm (UTC)", "2025-03-01T00:00:00Z", "2025-03-04T12:00:00Z"},
      {"lower-case month", "mar 4 at 5pm (UTC)", "2025-03-01T00:00:00Z", "2025-03-04T17:00:00Z"},
      {"two-digit day and hour", "Mar 14 at 11:05am (UTC)", "2025-03-01T00:00:00Z", "2025-03-14T11:05:00Z"},
      {"day that never exists", "Feb 30 at 5pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      {"month that does not exist", "Foo 4 at 5pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      {"minutes out of range", "Mar 4 at 5:61pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      {"hour 13", "Mar 4 at 13pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      // 2:30 does not exist on 30 March 2025 in Paris; it does in 2024 and 2026, and 2024 is nearer.
      {"hour lost to summer time", "Mar 30 at 2:30am (Europe/Paris)", "2025-03-01T00:00:00Z", "2024-03-30T01:30:00Z"},
      {"unknown zone", "Mar 4 at 5pm (Nowhere/City)", "2025-03-01T00:00:00Z", std::nullopt},
      {"zone in lower case", "Mar 4 at 5pm (utc)", "2025-03-01T00:00:00Z", std::nullopt},
      {"blank inside the zone", "Mar 4 at 5pm ( UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      {"extra text after", "Mar 4 at 5pm (UTC) soon", "2025-03-01T00:00:00Z", std::nullopt},
      {"full month name", "March 4 at 5pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
      {"three-digit day", "Mar 104 at 5pm (UTC)", "2025-03-01T00:00:00Z", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = CLIUsageReport::parseResetText(row.text, at(row.now));
    if (row.expected) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(*parsed), *row.expected);
    } else {
      EXPECT_FALSE(parsed.has_value()) << UsageDateCodec::encodeISO8601UTC(parsed.value_or(Date()));
    }
  }
  // NaN compares false with everything, so no year could be called nearest; the answer must be
  // empty, not an arbitrary date.
  EXPECT_FALSE(CLIUsageReport::parseResetText("Mar 4 at 5pm (UTC)", Date(std::nan(""))).has_value());
}

TEST(CLIUsageReportTest, ResetTextsParseAloneOnEveryThread) {
  // Each thread has its own parsers; alternating zones must not leak from one text into another.
  auto work = [](const char* zone, const char* expected) {
    // Many rounds make it likely that the two threads overlap. A zone leaking across would show in
    // the result: 5pm is 08:00Z in Tokyo but 16:00Z in Paris.
    for (int i = 0; i < 200; ++i) {
      auto parsed =
          CLIUsageReport::parseResetText(std::string("Mar 4 at 5pm (") + zone + ")", at("2025-03-01T00:00:00Z"));
      if (!parsed || UsageDateCodec::encodeISO8601UTC(*parsed) != expected) return false;
    }
    return true;
  };
  // One flag for each thread, so neither writes what the other touches. They start as false, and a
  // thread that does not finish its work cannot pass.
  bool tokyo = false, paris = false;
  std::thread a([&] { tokyo = work("Asia/Tokyo", "2025-03-04T08:00:00Z"); });
  std::thread b([&] { paris = work("Europe/Paris", "2025-03-04T16:00:00Z"); });
  // Both joins must come before the flags are read: join makes the threads' writes visible here,
  // and the lambdas refer to locals of this test.
  a.join();
  b.join();
  EXPECT_TRUE(tokyo);
  EXPECT_TRUE(paris);
}

TEST(CLIUsageReportTest, NumbersAndTokenCounts) {
  auto doc =
      *json::parse(R"({"n":3,"f":0.5,"neg":-2,"big":18446744073709551615,"t":true,"s":"3","z":null,"o":{},"a":[]})");
  // A missing key goes in as a null pointer, which number() must take as no number.
  auto number = [&](const char* key) { return CLIUsageReport::number(doc.contains(key) ? &doc[key] : nullptr); };
  EXPECT_EQ(number("n"), 3.0);
  EXPECT_EQ(number("f"), 0.5);
  EXPECT_EQ(number("neg"), -2.0);
  // This is 2^64 - 1, too large for a signed 64-bit integer. A double cannot hold it exactly, but
  // both sides round to the same value, so exact comparison works.
  EXPECT_EQ(number("big"), 18446744073709551615.0);
  // None of these is converted: true does not become 1 and "3" does not become 3.
  for (const char* key : {"t", "s", "z", "o", "a", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(number(key).has_value());
  }
  const std::array<std::string_view, 2> keys = {"a_tokens", "b_tokens"};
  // One listed key above zero is enough, however small, and the other may be absent.
  EXPECT_TRUE(CLIUsageReport::hasPositiveTokenUsage(*json::parse(R"({"b_tokens":0.1})"), keys));
  EXPECT_FALSE(CLIUsageReport::hasPositiveTokenUsage(*json::parse(R"({"a_tokens":0,"b_tokens":-1})"), keys));
  // The 5 sits under a key that is not in the list and is ignored, while true is not a number.
  EXPECT_FALSE(CLIUsageReport::hasPositiveTokenUsage(*json::parse(R"({"a_tokens":true,"c_tokens":5})"), keys));
  EXPECT_FALSE(CLIUsageReport::hasPositiveTokenUsage(*json::parse(R"([1])"), keys));
}

// ---- Antigravity ----

json::Value bucket(const char* id, double fraction, const char* window = nullptr) {
  // Without a window argument the member is left out altogether, and the parser has only the id to
  // tell the window from.
  json::Value b = {{"id", id}, {"remaining_fraction", fraction}, {"reset_in_seconds", 3600}};
  if (window) b["window"] = window;
  return b;
}

// Wraps the groups in an answer that passes each check and shows nothing spent. As in
// claudeAnswer, the edit runs last and can undo any of it.
std::string agyAnswer(json::Value groups, const std::function<void(json::Value&)>& edit = {}) {
  json::Value doc = {{"status", "SUCCESS"},
                     {"num_turns", 0},
                     {"command", {{"name", "usage"}, {"data", {{"groups", std::move(groups)}}}}},
                     {"usage", {{"total_tokens", 0}, {"input_tokens", 0}}}};
  if (edit) edit(doc);
  return *json::dump(doc);
}

// Three buckets, out of id order on purpose: weekly comes before 5h, and the 3p bucket is last.
// Only the 3p bucket names its window.
json::Value twoGroups() {
  return json::Value::array(
      {{{"buckets", json::Value::array({bucket("gemini-weekly", 0.9), bucket("gemini-5h", 0.25)})}},
       {{"buckets", json::Value::array({bucket("3p-5h", 0.5, "5h")})}}});
}

TEST(GoogleUsageReportTest, BuildsOneEnvelopeFromEveryGroup) {
  Date observed = at("2025-02-20T12:00:00Z");
  auto result = CLIUsageReport::parseGoogleUsage(agyAnswer(twoGroups()), observed);
  ASSERT_EQ(result.kind(), Case::parsed);
  const auto& envelope = *result.envelope();
  EXPECT_EQ(envelope.provider, BridgeProvider::antigravity);
  EXPECT_EQ(envelope.observedAt, observed);
  EXPECT_TRUE(isUUIDString(envelope.eventId));
  EXPECT_FALSE(envelope.accountFingerprint || envelope.accountSyncFingerprint || envelope.planLabel ||
               envelope.accountKey);
  // Both groups are flattened into one list, so 2 + 1 buckets give three items.
  ASSERT_EQ(envelope.items.size(), 3u);
  // In bucket-id order, whatever the groups.
  EXPECT_EQ(envelope.items[0].bucketId, "3p-5h");
  EXPECT_EQ(envelope.items[1].bucketId, "gemini-5h");
  EXPECT_EQ(envelope.items[2].bucketId, "gemini-weekly");
  EXPECT_EQ(envelope.items[1].windowKey, "five_hour");
  // The answer gives the remaining share as a fraction, so it is scaled and not subtracted: 0.25 *
  // 100 = 25.
  EXPECT_DOUBLE_EQ(envelope.items[1].remaining->value, 25.0);
  // The reset comes as seconds from the observation, so 3600 after 12:00Z is 13:00Z.
  EXPECT_EQ(envelope.items[1].resetsAt, observed.addingTimeInterval(3600));
  EXPECT_EQ(envelope.items[2].windowKey, "seven_day");
}

// Here a run must show that it spent nothing. An answer with neither a command nor such proof
// counts as spent, not as malformed.
TEST(GoogleUsageReportTest, AnswerTable) {
  Date observed = at("2025-02-20T12:00:00Z");
  auto with = [](std::function<void(json::Value&)> edit) { return agyAnswer(twoGroups(), std::move(edit)); };
  struct Row {
    const char* name;
    std::string bytes;
    Case expected;
  };
  // {} proves nothing and is spent. Without a command, a usage object is proof only if it has
  // total_tokens, 0 or null: the answer is then merely invalid, while input_tokens of 0 alone
  // still means spent. With the command present, usage may be absent, null or empty. A repeated or
  // empty bucket id spoils the whole answer, and so does having no enabled bucket at all.
  const Row rows[] = {
      {"a usage report", agyAnswer(twoGroups()), Case::parsed},
      {"empty object", "{}", Case::spentTokens},
      {"only a status and an error", R"({"status":"ERROR","error":"quota exhausted"})", Case::spentTokens},
      {"thinking tokens", with([](json::Value& d) { d["usage"]["thinking_tokens"] = 2; }), Case::spentTokens},
      {"cache read tokens", with([](json::Value& d) { d["usage"]["cache_read_tokens"] = 1; }), Case::spentTokens},
      {"one turn", with([](json::Value& d) { d["num_turns"] = 1; }), Case::spentTokens},
      {"one turn and nothing else", R"({"num_turns":1})", Case::spentTokens},
      {"all counts zero", with([](json::Value& d) { d["usage"]["output_tokens"] = 0; }), Case::parsed},
      {"no usage", with([](json::Value& d) { d.erase("usage"); }), Case::parsed},
      {"usage null", with([](json::Value& d) { d["usage"] = nullptr; }), Case::parsed},
      {"empty usage", with([](json::Value& d) { d["usage"] = json::Value::object(); }), Case::parsed},
      {"total tokens null", with([](json::Value& d) { d["usage"]["total_tokens"] = nullptr; }), Case::parsed},
      {"total tokens as text", with([](json::Value& d) { d["usage"]["total_tokens"] = "0"; }), Case::invalidFormat},
      {"usage as text", with([](json::Value& d) { d["usage"] = "none"; }), Case::invalidFormat},
      {"a usage object proving nothing spent, no command", R"({"status":"SUCCESS","usage":{"total_tokens":0}})",
       Case::invalidFormat},
      {"a usage object with null total, no command", R"({"usage":{"total_tokens":null}})", Case::invalidFormat},
      {"a usage object without total, no command", R"({"usage":{"input_tokens":0}})", Case::spentTokens},
      {"lower-case status", with([](json::Value& d) { d["status"] = "success"; }), Case::invalidFormat},
      {"another command", with([](json::Value& d) { d["command"]["name"] = "stats"; }), Case::invalidFormat},
      {"turns as text", with([](json::Value& d) { d["num_turns"] = "0"; }), Case::invalidFormat},
      {"no data", with([](json::Value& d) { d["command"].erase("data"); }), Case::invalidFormat},
      {"bucket without id",
       agyAnswer(json::Value::array({{{"buckets", json::Value::array({{{"remaining_fraction", 0.5}}})}}})),
       Case::invalidFormat},
      {"quota member of the wrong type",
       agyAnswer(
           json::Value::array({{{"buckets", json::Value::array({{{"id", "g"}, {"remaining_fraction", "0.5"}}})}}})),
       Case::invalidFormat},
      {"empty bucket id", agyAnswer(json::Value::array({{{"buckets", json::Value::array({bucket("", 0.5)})}}})),
       Case::invalidFormat},
      {"same id in two groups",
       agyAnswer(json::Value::array({{{"buckets", json::Value::array({bucket("g", 0.5)})}},
                                     {{"buckets", json::Value::array({bucket("g", 0.6)})}}})),
       Case::invalidFormat},
      {"no groups", agyAnswer(json::Value::array()), Case::invalidFormat},
      {"only empty groups", agyAnswer(json::Value::array({{{"buckets", json::Value::array()}}})), Case::invalidFormat},
      {"only disabled buckets",
       agyAnswer(json::Value::array(
           {{{"buckets", json::Value::array({{{"id", "g"}, {"remaining_fraction", 0.5}, {"disabled", true}}})}}})),
       Case::invalidFormat},
      {"text before", "agy 1.0\n" + agyAnswer(twoGroups()), Case::invalidFormat},
      {"not an object", "[]", Case::invalidFormat},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CLIUsageReport::parseGoogleUsage(row.bytes, observed).kind(), row.expected);
  }
}

TEST(CLIUsageReportTest, ParseUsageOutputPicksTheProvidersParser) {
  brelt::testing::ScopedHome home;
  Date observed = at("2025-02-20T12:00:00Z");
  auto claude = claudeAnswer("Current session: 12% used");
  auto agy = agyAnswer(twoGroups());
  // Each answer goes to both parsers. The wrong one must say invalidFormat and not spentTokens,
  // since both answers carry num_turns of 0 and so report no spending.
  EXPECT_EQ(CLIUsageReport::parseUsageOutput(claude, BridgeProvider::claude, observed).kind(), Case::parsed);
  EXPECT_EQ(CLIUsageReport::parseUsageOutput(claude, BridgeProvider::antigravity, observed).kind(),
            Case::invalidFormat);
  EXPECT_EQ(CLIUsageReport::parseUsageOutput(agy, BridgeProvider::antigravity, observed).kind(), Case::parsed);
  EXPECT_EQ(CLIUsageReport::parseUsageOutput(agy, BridgeProvider::claude, observed).kind(), Case::invalidFormat);
}

// Results are thrown away, because a cut or changed answer may still be valid and no single
// outcome can be expected. An exception or a crash is what fails this test.
TEST(CLIUsageReportTest, DamagedAnswersNeverThrowOrCrash) {
  Date observed = at("2025-02-20T12:00:00Z");
  const std::string seeds[] = {claudeAnswer("Current session: 12% used \u00B7 resets Mar 4 at 5pm (Europe/Paris)"),
                               agyAnswer(twoGroups())};
  // A fixed start makes the damage the same in each run, so a failure can be repeated. The
  // multiplication below wraps, which is well defined for unsigned integers.
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (const auto& seed : seeds) {
    // Runs up to and including the full size, which covers both the empty string and the undamaged
    // answer.
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      auto truncated = seed.substr(0, cut);
      (void)CLIUsageReport::parseClaudeUsage(truncated, observed);
      (void)CLIUsageReport::parseGoogleUsage(truncated, observed);
    }
    for (int i = 0; i < 500; ++i) {
      auto flipped = seed;
      // Since C++17 the right side of an assignment is evaluated first, so the new byte is drawn
      // before its position. Splitting this into two statements the other way round would change
      // the whole sequence. Starting from a new copy keeps the damage to one byte a round.
      flipped[next() % flipped.size()] = static_cast<char>(next() & 0xff);
      (void)CLIUsageReport::parseClaudeUsage(flipped, observed);
      (void)CLIUsageReport::parseGoogleUsage(flipped, observed);
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace cli_usage_report_test
}  // namespace brelt
