/*
 * Checks reading JSON into structs and writing structs as JSON text, using small sample types that
 * supply decodeJson and encodeJson. Reading goes through an ObjectReader, and a field that does
 * not fit makes json::decode fail as a whole. Writing has two routes, json::encode straight to
 * text and json::encodeValue followed by json::dump, which must agree in their bytes and in their
 * errors.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <set>

#include "base/Json.h"

namespace brelt {
namespace {

enum class Fruit { apple, pear };

}  // namespace

// A specialization must stand in the namespace of its template, so the unnamed namespace is closed
// here and opened again below. It must also come before the first use of Fruit in a reader or
// writer.
template <>
struct EnumTraits<Fruit> {
  static constexpr std::array<std::pair<Fruit, std::string_view>, 2> cases{
      {{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};
};

namespace {

struct Sample {
  std::int64_t count = 0;
  std::optional<double> ratio;
  std::optional<bool> flag;
  std::optional<Fruit> fruit;
  std::vector<std::string> tags;

  // A missing or null required field fails the decoding, while an optional one becomes nullopt.
  // Absent tags turn into an empty list, so "absent" and "empty" cannot be told apart afterwards.
  static Sample decodeJson(const json::ObjectReader& r) {
    return {r.required<std::int64_t>("count"), r.optional<double>("ratio"), r.optional<bool>("flag"),
            r.optional<Fruit>("fruit"),
            r.optional<std::vector<std::string>>("tags").value_or(std::vector<std::string>{})};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("count", count);
    w.optional("ratio", ratio);
    w.optional("flag", flag);
    w.optional("fruit", fruit);
    // Written even when empty, unlike the optionals, which leave out their key when they hold
    // nothing.
    w.required("tags", tags);
  }
};

TEST(JsonTest, StrictReading) {
  struct Case {
    const char* name;
    std::string json;
    bool accepted;
  };
  // Some limits sit right at the edge: 9223372036854775808 is 2^63, one more than an int64 can
  // hold, and 1e19 is a whole number but also too large. 3.0 passes because it has no fraction.
  const Case cases[] = {
      {"whole float accepted as integer", R"({"count":3.0})", true},
      {"fraction refused", R"({"count":3.5})", false},
      {"digits in a string refused", R"({"count":"3"})", false},
      {"boolean is not a number", R"({"count":true})", false},
      {"integer too large", R"({"count":9223372036854775808})", false},
      {"float beyond int64", R"({"count":1e19})", false},
      {"missing required key", R"({})", false},
      {"null required", R"({"count":null})", false},
      {"null optional is absent", R"({"count":1,"ratio":null})", true},
      {"number is not a boolean", R"({"count":1,"flag":1})", false},
      {"enum outside raw values", R"({"count":1,"fruit":"Apple"})", false},
      {"unknown keys ignored", R"({"count":1,"other":{"deep":[1,2]}})", true},
      {"not an object", R"([1])", false},
      {"trailing garbage", R"({"count":1} x)", false},
      {"invalid UTF-8", "{\"count\":1,\"tags\":[\"\xff\"]}", false},
      {"empty input", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::decode<Sample>(c.json).ok(), c.accepted);
  }
}

TEST(JsonTest, DeepNestingRefusedWithoutCrash) {
  // 100000 open brackets, properly closed, so depth alone is the reason to refuse. A parser that
  // recursed without a limit could run out of stack here.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  auto r = json::parse(deep);
  ASSERT_FALSE(r.ok());
  // Brackets inside texts do not count.
  EXPECT_TRUE(json::parse("[\"" + std::string(1000, '[') + "\"]").ok());
}

TEST(JsonTest, WritesAbsentOptionalsNever) {
  auto text = json::encode(Sample{2, std::nullopt, false, Fruit::pear, {"b", "a"}});
  ASSERT_TRUE(text.ok());
  // The ratio is nullopt and its key is missing altogether, not written as null; flag is false and
  // is still written.
  EXPECT_EQ(*text, R"({"count":2,"flag":false,"fruit":"pear","tags":["b","a"]})");
}

TEST(JsonTest, NonFiniteNumberCannotBeEncoded) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    auto text = json::encode(Sample{1, bad, std::nullopt, std::nullopt, {}});
    EXPECT_FALSE(text.ok());
  }
}

struct Nested {
  std::string text;
  Date at;
  std::optional<std::int64_t> count;

  static Nested decodeJson(const json::ObjectReader& r) {
    return {r.required<std::string>("text"), r.required<Date>("at"), r.optional<std::int64_t>("count")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("text", text);
    w.required("at", at);
    w.optional("count", count);
  }
};

struct Everything {
  Sample sample;
  std::vector<Nested> list;
  std::set<std::string> names;
  std::map<std::string, std::optional<double>> figures;
  std::vector<std::optional<Fruit>> fruits;
  int small = 0;

  // This type is just encoded in these tests, so its decoder is a stub that reads nothing.
  static Everything decodeJson(const json::ObjectReader&) { return {}; }
  void encodeJson(json::ObjectWriter& w) const {
    // Written out of order, and one key twice: the object keeps the last.
    w.required("zeta", small);
    w.required("sample", sample);
    w.required("list", list);
    w.required("names", names);
    w.required("figures", figures);
    w.required("fruits", fruits);
    // The last write wins, so "zeta" must hold small + 1. It was also written first, so a writer
    // that emits text at once has to replace and reorder it.
    w.required("zeta", small + 1);
  }
};

// The text written directly must be the text of dumping the value built first: the files written
// before keep their bytes, and a document that encodes to the same bytes is not written again.
TEST(JsonTest, WritingTextGivesTheBytesOfTheDumpedValue) {
  const std::vector<std::string> texts{
      "",
      "plain",
      "say \"hi\"",
      "back\\slash",
      "tab\tline\nreturn\rfeed\fbell\b",
      "\x01\x1f",
      "del \x7f",
      "한국어 5시간",
      "emoji \xF0\x9F\x98\x80",
      "</script>",
      "slash / path",
  };
  // Picks values whose text form is easy to get wrong: negative zero, fractions without an exact
  // binary form, whole doubles and large or small exponents.
  const std::vector<double> numbers{0, -0.0, 0.1, 5, 1e300, 1e-7, -123456789.125, 1.0 / 3};
  std::vector<Everything> cases;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Everything e;
    // The first five counts are negative, from -5 up to -1, and the remainder keeps the index
    // inside numbers, as there are more texts than numbers.
    e.sample =
        Sample{static_cast<std::int64_t>(i) - 5, numbers[i % numbers.size()], i % 2 == 0, Fruit::pear, {texts[i]}};
    e.list = {Nested{texts[i], Date(1'767'236'400.0 + static_cast<double>(i)), std::nullopt},
              Nested{"x", Date(0), INT64_MIN}};
    // The text under test also goes in as a set element and, just below, as a map key, so escaping
    // and sorting are tried in those places too.
    e.names = {texts[i], "b", "a"};
    e.figures = {{texts[i], numbers[(i + 1) % numbers.size()]}, {"none", std::nullopt}};
    e.fruits = {Fruit::apple, std::nullopt};
    e.small = static_cast<int>(i);
    cases.push_back(e);
  }
  // A default object adds the case of empty lists, sets and maps and of absent optionals.
  cases.push_back(Everything{});
  for (const auto& e : cases) {
    SCOPED_TRACE(e.sample.tags.empty() ? "empty" : e.sample.tags.front());
    auto text = json::encode(e);
    auto dumped = json::dump(json::encodeValue(e));
    ASSERT_TRUE(text.ok());
    ASSERT_TRUE(dumped.ok());
    EXPECT_EQ(*text, *dumped);
  }
  // And the failures are the same failures.
  for (const std::string bad : {"\xc3", "ok \xff"}) {
    Everything e;
    e.names = {bad};
    // Compares the errors themselves, so that both routes must fail for the same reason. 0xc3
    // opens a two-byte UTF-8 character whose second byte is missing.
    EXPECT_EQ(json::encode(e).error(), json::dump(json::encodeValue(e)).error());
  }
}

TEST(JsonTest, InvalidUTF8CannotBeEncoded) {
  auto text = json::encode(Sample{1, std::nullopt, std::nullopt, std::nullopt, {"\xc3"}});
  EXPECT_FALSE(text.ok());
}

}  // namespace
}  // namespace brelt
