#include "base/Sha256.h"

// The direct SHA256_Init/Update/Final functions are marked deprecated in OpenSSL 3 in favour of
// EVP, whose first use activates the provider machinery; they remain supported and compute the
// same digest without it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace brelt::Sha256 {

namespace {

constexpr std::size_t kBlockLength = 64;

class Context {
 public:
  Context() { SHA256_Init(&context_); }
  ~Context() { OPENSSL_cleanse(&context_, sizeof context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void update(const void* data, std::size_t size) { SHA256_Update(&context_, data, size); }
  Digest finish() {
    Digest out{};
    SHA256_Final(out.data(), &context_);
    return out;
  }

 private:
  SHA256_CTX context_{};
};

}  // namespace

Digest digest(std::string_view data) {
  Context context;
  context.update(data.data(), data.size());
  return context.finish();
}

Digest hmac(std::span<const std::uint8_t> key, std::string_view message) {
  // A key longer than a block is first hashed; a shorter one is padded with zeros.
  std::array<std::uint8_t, kBlockLength> block{};
  if (key.size() > kBlockLength) {
    Context keyContext;
    keyContext.update(key.data(), key.size());
    const Digest hashed = keyContext.finish();
    std::copy(hashed.begin(), hashed.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }

  std::array<std::uint8_t, kBlockLength> pad{};
  for (std::size_t i = 0; i < kBlockLength; ++i) pad[i] = block[i] ^ 0x36;
  Context inner;
  inner.update(pad.data(), pad.size());
  inner.update(message.data(), message.size());
  Digest innerDigest = inner.finish();

  for (std::size_t i = 0; i < kBlockLength; ++i) pad[i] = block[i] ^ 0x5c;
  Context outer;
  outer.update(pad.data(), pad.size());
  outer.update(innerDigest.data(), innerDigest.size());
  Digest out = outer.finish();

  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(innerDigest.data(), innerDigest.size());
  return out;
}

}  // namespace brelt::Sha256
