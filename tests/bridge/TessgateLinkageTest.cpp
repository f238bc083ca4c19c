// Tessgate starts on every status-line update: an optimised build is linked statically, so that
// nothing is loaded or bound before it runs, and a sanitised build loads only the libraries listed
// here (a new one is added on purpose).

#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <set>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "TessgateFixture.h"
#include "base/Text.h"

namespace brelt::testing {
namespace tessgate_linkage_test {
namespace {

std::set<std::string> neededLibraries(const std::string& binary) {
  const auto run = runChild("/usr/bin/readelf", {"-d", "--wide", binary}, "");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  std::set<std::string> needed;
  std::size_t at = 0;
  while ((at = run.standardOutput.find("(NEEDED)", at)) != std::string::npos) {
    const std::size_t open = run.standardOutput.find('[', at);
    const std::size_t close = run.standardOutput.find(']', open);
    if (open == std::string::npos || close == std::string::npos) break;
    needed.insert(run.standardOutput.substr(open + 1, close - open - 1));
    at = close;
  }
  return needed;
}

TEST(TessgateLinkageTest, LoadsNoSharedLibraryOrOnlyTheAllowedOnesWhenSanitised) {
  const std::set<std::string> needed = neededLibraries(kTessgatePath);
  if (!BRELT_SANITIZED) {
    EXPECT_TRUE(needed.empty()) << "the optimised Tessgate is linked statically";
    return;
  }
  const std::set<std::string> allowed = {"libc.so.6",
                                         "libm.so.6",
                                         "ld-linux-x86-64.so.2",
                                         "libasan.so.8",
                                         "libubsan.so.1",
                                         "libstdc++.so.6",
                                         "libgcc_s.so.1",
                                         "libcrypto.so.3",
                                         "libuuid.so.1",
                                         "libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM)};
  EXPECT_TRUE(needed.contains("libc.so.6"));
  for (const auto& library : needed) EXPECT_TRUE(allowed.contains(library)) << library << " is not on the list";
}

// The static Tessgate has ICU's common library without ICU's data. Case mapping and NFC must then
// give what they give with the data (as Brelt has it), or an account key or a quota name written
// by Tessgate would not match Brelt's.
TEST(TessgateLinkageTest, TextsWithoutICUDataMatchTheSharedLibrary) {
  const std::vector<std::string> texts = {
      "Plain ASCII Stays",
      "\xC3\x84RGER@EXAMPLE.DE",                                        // Ä: precomposed, uppercase
      "A\xCC\x8Angstr\xC3\xB6m",                                        // A + combining ring: composes to Å
      "\xC4\xB0stanbul \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",       // dotted İ, Greek capitals
      "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB \xED\x95\x9C\xEA\xB8\x80",  // Hangul jamo and syllables
      "\xEF\xBC\xA1\xEF\xBC\xA2 Stra\xC3\x9F"
      "e",  // fullwidth letters, ß
  };
  std::string input;
  for (const auto& text : texts) input += text + "\n";
  const auto run = runChild(STATIC_TEXT_PROBE_PATH, {}, input);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_TRUE(neededLibraries(STATIC_TEXT_PROBE_PATH).empty()) << "the probe must be linked as Tessgate is";
  std::string expected;
  for (const auto& text : texts) expected += lowercased(text) + "\t" + nfc(text) + "\n";
  EXPECT_EQ(run.standardOutput, expected);
}

}  // namespace
}  // namespace tessgate_linkage_test
}  // namespace brelt::testing
