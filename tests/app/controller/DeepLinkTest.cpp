/*
 * Checks links at two levels: the parser alone takes texts apart, and the controller, reached
 * through a harness, turns links into page, window and refresh actions. The page test builds a new
 * harness for each link, so no state passes from row to row, and seeds a tab and a scope hint
 * first so that a kept value can be told from a cleared one. The refresh test keeps one harness
 * through a sequence of links, because the cool-down depends on what came before, and reads each
 * outcome from whether the token file still exists.
 */
#include <gtest/gtest.h>

#include "ActionsHarness.h"
#include "app/controller/DeepLinkURL.h"
#include "snapshot/WidgetRefreshTokenStore.h"

namespace brelt::testing {
namespace deep_link_test {
namespace {

TEST(DeepLinkURLTest, TakesLinksApart) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    std::string scheme;
    std::optional<std::string> host;
    std::vector<std::string> path;
    // Absent for an item without a value and for an escape that cannot be decoded, as in
    // "nonce=%zz"; the link still parses in both cases. The same kind of broken escape in the host
    // makes the whole parse fail.
    std::optional<std::string> nonce;
  };
  const std::vector<Case> cases = {
      {"refresh", "brelt://refresh?nonce=ab12&x=1", true, "brelt", "refresh", {}, "ab12"},
      {"service page",
       "BRELT://Service/OpenAI/extra?scope=code#top",
       true,
       "BRELT",
       "Service",
       {"/", "OpenAI", "extra"},
       std::nullopt},
      {"trailing slash", "brelt://service/", true, "brelt", "service", {"/"}, std::nullopt},
      {"percent escapes", "brelt://re%66resh?nonce=a%20b", true, "brelt", "refresh", {}, "a b"},
      {"user and port", "brelt://me@dashboard:99/x", true, "brelt", "dashboard", {"/", "x"}, std::nullopt},
      {"item without value", "brelt://refresh?nonce", true, "brelt", "refresh", {}, std::nullopt},
      {"broken escape in query", "brelt://refresh?nonce=%zz", true, "brelt", "refresh", {}, std::nullopt},
      {"no authority", "brelt:dashboard", true, "brelt", std::nullopt, {"dashboard"}, std::nullopt},
      {"no scheme", "//refresh", false, "", std::nullopt, {}, std::nullopt},
      {"bad scheme", "1brelt://refresh", false, "", std::nullopt, {}, std::nullopt},
      {"space", "brelt://dash board", false, "", std::nullopt, {}, std::nullopt},
      {"broken escape in host", "brelt://%4/", false, "", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = DeepLinkURL::parse(c.text);
    // A wrong result ends the whole test, not just this row, because the checks below would read
    // from an empty optional.
    ASSERT_EQ(url.has_value(), c.parses);
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->pathComponents, c.path);
    EXPECT_EQ(url->firstQueryValue("nonce"), c.nonce);
  }
}

TEST(DeepLinkTest, PageAndScopeLinksBringTheWindowForward) {
  using Tab = DetailSidebarSelection;
  struct Case {
    const char* name;
    std::string link;
    std::optional<Tab> tab;  // absent: unchanged
    // The hint expected once the window has come forward, where absent means cleared, not kept.
    // Rows with forward false do not use it; they must still show the seeded hint.
    std::optional<UsageScope> scope;
    // An official link is false here only with a known provider as its page: "official/anthropic"
    // opens the chat address in the browser, while "official/unknown" raises the window.
    bool forward;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"provider with scope",
       "brelt://service/openai?scope=code",
       Tab::forProvider(AIProvider::openai),
       UsageScope::code,
       true,
       {}},
      {"provider without scope",
       "brelt://service/anthropic",
       Tab::forProvider(AIProvider::anthropic),
       std::nullopt,
       true,
       {}},
      {"dashboard", "brelt://dashboard", Tab::dashboard(), std::nullopt, true, {}},
      {"settings", "brelt://settings", Tab::settings(), std::nullopt, true, {}},
      {"diagnostics under service", "brelt://service/diagnostics", Tab::diagnostics(), std::nullopt, true, {}},
      {"provider as host", "brelt://google", Tab::forProvider(AIProvider::google), std::nullopt, true, {}},
      {"path is lower-cased", "brelt://service/OpenAI", Tab::forProvider(AIProvider::openai), std::nullopt, true, {}},
      {"scope is not lower-cased",
       "brelt://service/openai?scope=Code",
       Tab::forProvider(AIProvider::openai),
       std::nullopt,
       true,
       {}},
      {"older scheme", "orvumwidget://dashboard", Tab::dashboard(), std::nullopt, true, {}},
      {"service without page", "brelt://service", std::nullopt, std::nullopt, true, {}},
      {"unknown host with scope", "brelt://other/x?scope=chat", std::nullopt, UsageScope::chat, true, {}},
      {"official without page", "brelt://official", std::nullopt, std::nullopt, true, {}},
      {"official unknown page", "brelt://official/unknown", std::nullopt, std::nullopt, true, {}},
      {"official page",
       "brelt://official/anthropic",
       std::nullopt,
       UsageScope::shared,
       false,
       {officialChatURL(AIProvider::anthropic)}},
      {"web link", "https://dashboard/", std::nullopt, UsageScope::shared, false, {}},
      {"file link", "file:///etc/passwd", std::nullopt, UsageScope::shared, false, {}},
      {"not a link", "dashboard", std::nullopt, UsageScope::shared, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness h;
    int windowOpened = 0;
    // Counting the calls, instead of setting a flag, also catches a window opened twice.
    h.app->registerOpenDetailWindow([&] { ++windowOpened; });
    // A page and a hint from before, to see what a link keeps.
    h.app->selectedDetailTab.set(Tab::forProvider(AIProvider::google));
    h.app->selectedScopeHint.set(UsageScope::shared);
    // Rows without an expected tab start on settings, which gives the check below one fixed value.
    // The others start on the Google page, so the settings row has to move to pass.
    if (!c.tab) h.app->selectedDetailTab.set(Tab::settings());

    h.app->handleDeepLink(c.link);

    EXPECT_EQ(h.app->selectedDetailTab.get(), c.tab ? *c.tab : Tab::settings());
    // Links that do not bring the window forward leave the hint alone.
    EXPECT_EQ(h.app->selectedScopeHint.get(), c.forward ? c.scope : std::optional<UsageScope>(UsageScope::shared));
    EXPECT_EQ(h.desktop.activationCount, c.forward ? 1 : 0);
    EXPECT_EQ(windowOpened, c.forward ? 1 : 0);
    EXPECT_EQ(h.desktop.openedURLs, c.opened);
  }
}

TEST(DeepLinkTest, RefreshLinksPassTheGateOnceWithTheirToken) {
  ActionsHarness h;
  int windowOpened = 0;
  h.app->registerOpenDetailWindow([&] { ++windowOpened; });
  const auto group = h.store().appGroupDirectory();
  ASSERT_TRUE(group);
  const Path tokenFile = WidgetRefreshTokenStore::tokenFileURL(*group);

  // Query names are case-sensitive: a NONCE item carries no nonce, so the token is refused.
  auto token = WidgetRefreshTokenStore::issueToken(*group, h.executor.now());
  ASSERT_TRUE(token);
  h.app->handleDeepLink("BRELT://REFRESH?NONCE=" + token->nonce);
  // The refusal starts no cool-down either: the next link is accepted with the same token and the
  // clock unmoved.
  EXPECT_TRUE(std::filesystem::exists(tokenFile));

  // Scheme and host in capitals are still a refresh link; the matching token is consumed.
  h.app->handleDeepLink("BRELT://REFRESH?nonce=" + token->nonce);
  EXPECT_FALSE(std::filesystem::exists(tokenFile));
  // Lets the accepted refresh finish before the clock moves, so that the next refusal comes from
  // the cool-down and not from a refresh still under way.
  h.executor.runUntilIdle();

  // Within the cool-down even a fresh token is refused and kept.
  h.executor.advance(10);
  token = WidgetRefreshTokenStore::issueToken(*group, h.executor.now());
  ASSERT_TRUE(token);
  h.app->handleDeepLink("brelt://refresh?nonce=" + token->nonce);
  EXPECT_TRUE(std::filesystem::exists(tokenFile));

  // The clock is now 16 past the accepted link. The refusal at 10 must not have restarted the
  // cool-down, since a wait longer than 10 would then still refuse at 6 more. The token issued at
  // 10 is still accepted, and the extra path plays no part.
  h.executor.advance(6);
  h.app->handleDeepLink("brelt://refresh/ignored/path?nonce=" + token->nonce);
  EXPECT_FALSE(std::filesystem::exists(tokenFile));
  h.executor.runUntilIdle();

  // A refresh link never touches the window.
  EXPECT_EQ(windowOpened, 0);
  EXPECT_EQ(h.desktop.activationCount, 0);
}

}  // namespace
}  // namespace deep_link_test
}  // namespace brelt::testing
