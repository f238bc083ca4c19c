// Tessgate starts on every status-line update, so each shared library it loads is a choice: a
// new dependency must be added here on purpose.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ChildRun.h"
#include "TessgateFixture.h"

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

TEST(TessgateLinkageTest, NeedsOnlyTheAllowedSharedLibraries) {
  // ICU is never among them: it is loaded on demand, for texts that are not plain ASCII.
  std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
  // The sanitised build links the C++ runtime, libcrypto and libuuid as shared libraries.
  if (BRELT_SANITIZED) {
    allowed.insert({"libasan.so.8", "libubsan.so.1", "libstdc++.so.6", "libgcc_s.so.1", "libcrypto.so.3", "libuuid.so.1"});
  }
  const std::set<std::string> needed = neededLibraries(kTessgatePath);
  EXPECT_TRUE(needed.contains("libc.so.6"));
  for (const auto& library : needed) EXPECT_TRUE(allowed.contains(library)) << library << " is not on the list";
}

}  // namespace
}  // namespace tessgate_linkage_test
}  // namespace brelt::testing
