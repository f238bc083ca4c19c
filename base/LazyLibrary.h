#pragma once

#include <optional>
#include <string>

namespace brelt {

/// A shared library that is loaded on first use instead of at start-up: a program that links
/// the libraries it needs only now and then (the network and database clients) starts without
/// mapping them and everything they pull in. Thread-safe.
class LazyLibrary {
 public:
  /// `soname` is the library's versioned name ("libcurl.so.4"), never a path.
  explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}

  /// The address of `name` in the library, loading it first; null when the library or the symbol
  /// is missing.
  [[nodiscard]] void* symbol(const char* name) const;
  /// `symbol` as a function pointer of type `F`.
  template <class F>
  [[nodiscard]] F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }
  /// Why the library cannot be used ("libpq.so.5 could not be loaded: …"), or none when it can.
  [[nodiscard]] std::optional<std::string> loadError() const;

 private:
  struct Loaded {
    void* handle = nullptr;
    std::string error;
  };
  [[nodiscard]] const Loaded& loaded() const;

  const char* soname_;
};

}  // namespace brelt

/// Defines the C function `name`, declared by the library's own header, as a call through
/// `library` (a LazyLibrary): the program then links the header's names without the library.
/// While the library cannot be loaded the call returns `failed` (`void()` for a void function).
#define BRELT_LAZY_FORWARD(library, result, name, parameters, arguments, failed) \
  extern "C" result name parameters {                                            \
    static const auto function = (library).function<decltype(&name)>(#name);     \
    if (function == nullptr) return failed;                                      \
    return function arguments;                                                   \
  }
