#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace brelt {

/// Raw values of an enumeration stored in files. Specialise with
///   static constexpr std::array<std::pair<E, std::string_view>, N> cases{...};
/// listing every case in declaration order.
template <class E>
struct EnumTraits;

template <class E>
concept RawValueEnum = requires {
  EnumTraits<E>::cases;
};

template <RawValueEnum E>
[[nodiscard]] constexpr std::string_view rawValue(E value) {
  for (const auto& [c, text] : EnumTraits<E>::cases) {
    if (c == value) return text;
  }
  return {};
}

/// Exact, case-sensitive match; anything else is absent.
template <RawValueEnum E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [c, raw] : EnumTraits<E>::cases) {
    if (raw == text) return c;
  }
  return std::nullopt;
}

/// Every case, in declaration order.
template <RawValueEnum E>
[[nodiscard]] constexpr auto allCases() {
  std::array<E, EnumTraits<E>::cases.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumTraits<E>::cases[i].first;
  return out;
}

}  // namespace brelt
