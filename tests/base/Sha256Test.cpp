/*
 * Compares SHA-256 digests and HMACs with fixed, known results. Each raw digest is turned into
 * lower-case hex first, so a mismatch prints readable text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Sha256.h"
#include "base/Text.h"

namespace brelt {
namespace sha256_test {
namespace {

// The view only borrows the digest's bytes, which outlive the call; the caller gets a string of
// its own.
std::string hex(const Sha256::Digest& digest) {
  return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Test keys can be written as text while hmac is given a byte vector; the iterator pair copies
// every char, with no terminating NUL.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(hex(Sha256::digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(Sha256::digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes fill 15625 blocks of 64 exactly, so the padding needs a block of its own.
  EXPECT_EQ(hex(Sha256::digest(std::string(1'000'000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 4231's test cases, and an empty key.
TEST(Sha256Test, KnownHMACs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {"case 1", std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", bytes("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<std::uint8_t>(20, 0xaa), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 6: a key longer than a block", std::vector<std::uint8_t>(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"empty key", {}, "message", "eb08c1f56d5ddee07f7bdf80468083da06b64cf4fac64fe3a90883df5feacae4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The left side is a std::string, so the text is compared, not the pointers.
    EXPECT_EQ(hex(Sha256::hmac(c.key, c.message)), c.expected);
  }
}

}  // namespace
}  // namespace sha256_test
}  // namespace brelt
