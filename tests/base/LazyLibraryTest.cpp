/*
 * Checks that LazyLibrary answers for a missing shared library with null symbols and a readable
 * error, and for a present one with working functions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/LazyLibrary.h"

namespace brelt {
namespace lazy_library_test {
namespace {

TEST(LazyLibraryTest, AMissingLibraryIsAClearErrorAndNoSymbol) {
  constexpr LazyLibrary missing("libbrelt-no-such-library.so.0");
  EXPECT_EQ(missing.symbol("anything"), nullptr);
  const auto why = missing.loadError();
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find("libbrelt-no-such-library.so.0 could not be loaded: "), std::string::npos) << *why;
}

TEST(LazyLibraryTest, APresentLibraryGivesItsSymbolsAndNotOthers) {
  constexpr LazyLibrary libc("libc.so.6");
  EXPECT_FALSE(libc.loadError().has_value());
  using GetPid = pid_t (*)();
  // The symbol comes without a type, so the cast must match the C signature. Equal process ids
  // show that the address can really be called.
  const auto getPid = reinterpret_cast<GetPid>(libc.symbol("getpid"));
  ASSERT_NE(getPid, nullptr);
  EXPECT_EQ(getPid(), ::getpid());
  EXPECT_EQ(libc.symbol("brelt_no_such_symbol"), nullptr);
}

}  // namespace
}  // namespace lazy_library_test
}  // namespace brelt
