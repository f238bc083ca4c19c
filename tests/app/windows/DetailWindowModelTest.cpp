/*
 * Hands hand-built DetailWindowInput values to detailSidebarRows and checks the returned rows by
 * position. The checks rest on a fixed layout of eight rows: dashboard, settings, a header, three
 * services at 3 to 5, a second header, then diagnostics. Language, stored order, enabled ids and
 * the selected page are varied between tests, and an input left at its defaults gives the default
 * service order.
 */
#include <gtest/gtest.h>

#include "app/windows/DetailWindowModel.h"

namespace brelt {
namespace detail_window_model_test {
namespace {

using Row = DetailSidebarRow;

// Keeps the order of the rows, so comparing the result with a literal list checks count and
// sequence as well as text.
std::vector<std::string> titles(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.title);
  return out;
}

TEST(DetailWindowModelTest, SidebarListsPagesHeadersAndEveryServiceInBothLanguages) {
  struct Case {
    const char* name;
    ResolvedAppLanguage language;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"english",
       ResolvedAppLanguage::en,
       {"Dashboard", "General Settings", "AI Settings", "ChatGPT / Codex", "Claude", "Gemini / Antigravity", "System",
        "Diagnostics · Storage"}},
      {"korean keeps the service names",
       ResolvedAppLanguage::ko,
       {"대시보드", "통합 설정", "AI별 설정", "ChatGPT / Codex", "Claude", "Gemini / Antigravity", "시스템",
        "진단 · 저장소"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetailWindowInput input;
    input.language = c.language;
    const auto rows = detailSidebarRows(input);
    EXPECT_EQ(titles(rows), c.expected);
    EXPECT_EQ(rows[0].tag, DetailWindowPage::dashboard());
    EXPECT_EQ(rows[0].symbol, "chart.bar.xaxis");
    EXPECT_EQ(rows[1].tag, DetailWindowPage::settings());
    EXPECT_EQ(rows[1].symbol, "gearshape");
    EXPECT_EQ(rows[2].kind, Row::Kind::sectionHeader);
    // A header carries no page tag, which sets it apart from the rows that stand for a page.
    EXPECT_FALSE(rows[2].tag.has_value());
    EXPECT_EQ(rows[6].kind, Row::Kind::sectionHeader);
    EXPECT_EQ(rows[7].tag, DetailWindowPage::diagnostics());
    EXPECT_EQ(rows[7].symbol, "wrench.and.screwdriver");
  }
}

TEST(DetailWindowModelTest, ServiceRowsFollowTheStoredOrderAndShowWhatIsOff) {
  DetailWindowInput input;
  input.language = ResolvedAppLanguage::en;
  // The unknown id is dropped and the second "google" is ignored. Anthropic is not in the list, so
  // it goes after the stored ones: google, openai, anthropic.
  input.providerOrderIDs = std::vector<std::string>{"google", "bogus", "google", "openai"};
  input.enabledProviderIDs = std::vector<std::string>{"anthropic"};
  const auto rows = detailSidebarRows(input);
  // Stops the test here on a wrong count, because the loop below indexes rows 3 to 5 directly.
  ASSERT_EQ(rows.size(), 8u);

  struct Expect {
    AIProvider provider;
    bool enabled;
  };
  const Expect expected[] = {{AIProvider::google, false}, {AIProvider::openai, false}, {AIProvider::anthropic, true}};
  for (int i = 0; i < 3; ++i) {
    // The offset of 3 skips the two page rows and the first header.
    const Row& r = rows[3 + i];
    SCOPED_TRACE(r.title);
    EXPECT_EQ(r.provider, expected[i].provider);
    EXPECT_EQ(r.tag, DetailWindowPage::forProvider(expected[i].provider));
    EXPECT_EQ(r.enabled, expected[i].enabled);
    EXPECT_EQ(r.offBadge, expected[i].enabled ? std::nullopt : std::optional<std::string>("Off"));
    EXPECT_DOUBLE_EQ(r.dotOpacity, expected[i].enabled ? 1.0 : 0.35);
  }
  // Row 3 is google under the stored order and is still off, so the badge text changes with the
  // language alone.
  input.language = ResolvedAppLanguage::ko;
  EXPECT_EQ(detailSidebarRows(input)[3].offBadge, std::optional<std::string>("비활성"));
}

TEST(DetailWindowModelTest, SelectedClaudeAndGeminiDotsGetARingButChatGPTDoesNot) {
  struct Case {
    const char* name;
    DetailWindowPage selection;
    // These line up with rows 3 to 5 because the input stores no order of its own. Setting
    // providerOrderIDs in this test would break the match.
    std::array<bool, 3> rings;  // openai, anthropic, google
  };
  const Case cases[] = {
      {"dashboard", DetailWindowPage::dashboard(), {false, false, false}},
      {"chatgpt", DetailWindowPage::forProvider(AIProvider::openai), {false, false, false}},
      {"claude", DetailWindowPage::forProvider(AIProvider::anthropic), {false, true, false}},
      {"gemini", DetailWindowPage::forProvider(AIProvider::google), {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetailWindowInput input;
    input.selectedDetailTab = c.selection;
    const auto rows = detailSidebarRows(input);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[3 + i].ring, c.rings[i]) << rows[3 + i].title;
  }
  // With a default input row 3 is ChatGPT, whose dot uses the primary colour.
  EXPECT_TRUE(detailSidebarRows({})[3].dotColor.isPrimary);
}

}  // namespace
}  // namespace detail_window_model_test
}  // namespace brelt
