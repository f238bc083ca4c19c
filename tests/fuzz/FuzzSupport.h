#pragma once

// Shared by the fuzz targets. Every target defines LLVMFuzzerTestOneInput; libFuzzer drives it in
// a campaign (scripts/fuzz.sh), ReplayMain.cpp drives it over the committed corpus and past crash
// inputs in the ordinary suite. A broken property aborts with a message, which both count as a
// failure.

#include <unistd.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace brelt::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// A private folder for the targets that go through files, made once per process and removed at
/// its end.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brelt-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made;
  }();
  return folder;
}

/// An empty folder below the scratch folder, emptied again at each call.
inline std::filesystem::path freshFolder(const std::string& name) {
  const auto folder = scratchFolder() / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  return folder;
}

/// What the JSON coders write reads back and writes the same again. The first reading may differ
/// from the second (a fraction of a second is not written), the written text may not.
/// Returns the first encoding, or nothing when `value` cannot be encoded and that is allowed.
template <class T>
std::string checkRoundTrip(const T& value, const char* file, int line) {
  auto first = json::encode(value);
  if (!first) fail(file, line, "a decoded value encodes", first.error().description);
  auto again = json::decode<T>(*first);
  if (!again) fail(file, line, "the encoding decodes", again.error().description + "\n  " + *first);
  auto second = json::encode(*again);
  if (!second) fail(file, line, "the re-read value encodes", second.error().description);
  if (*second != *first) fail(file, line, "encoding is stable", *first + "\n  " + *second);
  if constexpr (std::equality_comparable<T>) {
    if (!(json::decode<T>(*second).value() == *again)) fail(file, line, "the second reading equals the first", *first);
  }
  return *first;
}

}  // namespace brelt::fuzz

#define FUZZ_CHECK(condition, detail)                                                \
  do {                                                                               \
    if (!(condition)) ::brelt::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)

#define FUZZ_ROUND_TRIP(value) ::brelt::fuzz::checkRoundTrip((value), __FILE__, __LINE__)
