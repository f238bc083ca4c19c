#include "base/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brelt {
namespace {

enum class Fruit { apple, pear };

}  // namespace

template <>
struct EnumTraits<Fruit> {
  static constexpr std::array<std::pair<Fruit, std::string_view>, 2> cases{{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};
};

namespace {

struct Sample {
  std::int64_t count = 0;
  std::optional<double> ratio;
  std::optional<bool> flag;
  std::optional<Fruit> fruit;
  std::vector<std::string> tags;

  static Sample decodeJson(const json::ObjectReader& r) {
    return {r.required<std::int64_t>("count"), r.optional<double>("ratio"), r.optional<bool>("flag"),
            r.optional<Fruit>("fruit"), r.optional<std::vector<std::string>>("tags").value_or(std::vector<std::string>{})};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("count", count);
    w.optional("ratio", ratio);
    w.optional("flag", flag);
    w.optional("fruit", fruit);
    w.required("tags", tags);
  }
};

TEST(JsonTest, StrictReading) {
  struct Case {
    const char* name;
    std::string json;
    bool accepted;
  };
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
  EXPECT_EQ(*text, R"({"count":2,"flag":false,"fruit":"pear","tags":["b","a"]})");
}

TEST(JsonTest, NonFiniteNumberCannotBeEncoded) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    auto text = json::encode(Sample{1, bad, std::nullopt, std::nullopt, {}});
    EXPECT_FALSE(text.ok());
  }
}

TEST(JsonTest, InvalidUTF8CannotBeEncoded) {
  auto text = json::encode(Sample{1, std::nullopt, std::nullopt, std::nullopt, {"\xc3"}});
  EXPECT_FALSE(text.ok());
}

}  // namespace
}  // namespace brelt
