#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"

namespace brelt {

/// Why a document was refused, with the byte offset where reading stopped.
struct XMLReadError {
  std::size_t offset = 0;
  std::string message;

  [[nodiscard]] const std::string& description() const { return message; }
  friend bool operator==(const XMLReadError&, const XMLReadError&) = default;
};

/// A small, strict reader of well-formed XML 1.0 in UTF-8, reporting elements, attributes and
/// text as events, with names as written (no namespace processing). It knows the five predefined
/// entities and numeric character references, CDATA sections, comments and processing
/// instructions; it refuses document type declarations (and so every entity declaration),
/// encodings other than UTF-8, characters XML does not allow, and documents beyond its limits. It
/// never throws and never recurses: bad input of any shape is an error value.
class XMLEventReader {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  struct Handler {
    std::function<void(const std::string& name, const Attributes& attributes)> startElement;
    std::function<void(std::string_view text)> characters;
    std::function<void(const std::string& name)> endElement;
  };

  struct Limits {
    std::size_t maxDocumentBytes = 16 * 1024 * 1024;
    std::size_t maxDepth = 256;
    std::size_t maxAttributes = 64;
    std::size_t maxNameBytes = 1024;
  };

  /// Reads the whole document; events already delivered before an error stand, so a caller that
  /// must not act on part of a document collects and keeps its results only on success.
  [[nodiscard]] static Result<Ok, XMLReadError> read(std::string_view document, const Handler& handler);
  [[nodiscard]] static Result<Ok, XMLReadError> read(std::string_view document, const Handler& handler,
                                                     const Limits& limits);

  /// `text` with "&", "<", ">", '"' and "'" replaced by their entities and tab, line feed and
  /// carriage return by character references: safe in element text and in attribute values in
  /// either quote, and read back exactly as given.
  [[nodiscard]] static std::string escaped(std::string_view text);
};

}  // namespace brelt
