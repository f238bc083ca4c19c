#include "base/SecretBytes.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>

namespace brelt {

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes::SecretBytes(std::string_view bytes)
    : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()),
             reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()) {}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}

// A moved-from vector hands over its buffer, so no copy of the bytes stays behind.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes SecretBytes::random(std::size_t count) {
  SecretBytes out;
  out.bytes_.resize(count);
  // The kernel's generator, which OpenSSL's own seeds from; it waits only until the system has
  // gathered enough entropy once after boot. RAND_bytes would set up OpenSSL's providers first,
  // which Tessgate cannot afford on every start.
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::getrandom(out.bytes_.data() + filled, count - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return {};
    }
  }
  return out;
}

std::string_view SecretBytes::view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace brelt
