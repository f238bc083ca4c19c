#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brelt {

/// Bytes of a secret (a symmetric key). The buffer is wiped with OPENSSL_cleanse when the value is
/// dropped or overwritten, and never printed: show a key through its key id only.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  explicit SecretBytes(std::string_view bytes);
  ~SecretBytes();
  SecretBytes(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  /// `count` bytes from a cryptographically secure generator; empty when the generator fails.
  [[nodiscard]] static SecretBytes random(std::size_t count);

  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
  /// The same bytes as a text view (for writing to a file).
  [[nodiscard]] std::string_view view() const;

  /// Constant-time comparison of equal-length contents.
  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  void wipe();
  std::vector<std::uint8_t> bytes_;
};

}  // namespace brelt
