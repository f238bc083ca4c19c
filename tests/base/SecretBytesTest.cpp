/*
 * Checks the value semantics of SecretBytes: copies compare equal, a move empties its source, and
 * comparison covers length as well as content.
 */
#include <gtest/gtest.h>

#include <utility>

#include "base/SecretBytes.h"

namespace brelt {
namespace secret_bytes_test {
namespace {

TEST(SecretBytesTest, CopiesCompareAndMovesLeaveNothingBehind) {
  SecretBytes key = SecretBytes::random(32);
  ASSERT_EQ(key.size(), 32u);
  // Two uniform 32-byte draws match with chance 2^-256, so this does not fail by luck.
  EXPECT_NE(key, SecretBytes::random(32));

  SecretBytes copy = key;
  EXPECT_EQ(copy, key);
  SecretBytes moved = std::move(copy);
  EXPECT_EQ(moved, key);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the contract under test

  SecretBytes assigned(std::string_view("old"));
  assigned = std::move(moved);
  EXPECT_EQ(assigned, key);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)

  EXPECT_NE(SecretBytes(std::string_view("ab")), SecretBytes(std::string_view("abc")));
  EXPECT_EQ(SecretBytes(), SecretBytes(std::string_view()));
  // The explicit length 3 keeps the NUL and the b after it.
  EXPECT_EQ(SecretBytes(std::string_view("a\0b", 3)).view(), std::string_view("a\0b", 3));
}

}  // namespace
}  // namespace secret_bytes_test
}  // namespace brelt
