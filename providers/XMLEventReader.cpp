/*
 * Parses an XML document held in memory and reports it through callbacks for element starts,
 * character data and element ends. A Reader serves one call: run() checks size, encoding and
 * permitted characters of the whole input before the first callback, then repeats step(), which
 * picks a method by the bytes at pos_. Such a method either moves pos_ past what it consumed or
 * records an error and returns false, which ends the run. Callbacks fire while parsing goes on, so
 * a handler may already have received events when an error is returned. escaped() is the writing
 * counterpart.
 */
#include "providers/XMLEventReader.h"

#include <cstdint>
#include <optional>

#include "base/Text.h"

namespace brelt {
namespace {

/// Decodes one UTF-8 sequence at `i` of valid UTF-8 text (checked beforehand).
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t& length) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F,
  // so cp goes 0x2, 0x82, 0x20AC.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  length = static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// and 0xFFFE and 0xFFFF. It judges both the raw document and the values of numeric references.
bool isXMLChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that isXMLChar accepted; surrogates and values above 0x10FFFF are not
// checked here.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Works on single bytes: every byte from 0x80 up counts, so a multi-byte character inside a name
// is kept whole.
bool isNameStart(char c) {
  auto b = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || b >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Keeps a view and two references, so the document, the handler and the limits must outlive it.
// The position, stack and error are not reset, so each document needs a new Reader.
class Reader {
 public:
  Reader(std::string_view doc, const XMLEventReader::Handler& handler, const XMLEventReader::Limits& limits)
      : s_(doc), h_(handler), limits_(limits) {}

  Result<Ok, XMLReadError> run() {
    if (s_.size() > limits_.maxDocumentBytes) return fail("document too large");
    if (!isValidUTF8(s_)) return fail("not UTF-8");
    // Checking everything up front lets the parsing methods copy bytes without looking at them
    // again.
    for (std::size_t i = 0; i < s_.size();) {
      std::size_t length = 1;
      if (!isXMLChar(codePointAt(s_, i, length))) {
        // Makes the error point at the offending character; the two checks before this one report
        // offset 0.
        pos_ = i;
        return fail("character not allowed in XML");
      }
      i += length;
    }
    // The byte order mark is a permitted character, so it got through the loop above; left in
    // place, it would be refused as text outside the root element.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    // The white space after the name tells the declaration from an instruction such as
    // "<?xml-stylesheet", which step() handles. A declaration is accepted at this place only.
    if (s_.substr(pos_, 5) == "<?xml" && pos_ + 5 < s_.size() && isSpace(s_[pos_ + 5])) {
      if (!declaration()) return error();
    }
    // Ends because each successful step moves pos_ forward by at least one byte.
    while (pos_ < s_.size()) {
      if (!step()) return error();
    }
    // Reached by input that is empty or holds only white space, comments and processing
    // instructions.
    if (!rootSeen_) return fail("no root element");
    if (!stack_.empty()) return fail("unclosed element");
    return Ok{};
  }

 private:
  // The first error is kept together with its byte offset. The result is always false, so a
  // parsing method can record a problem and return in one statement.
  bool setError(std::string message) {
    if (!error_) error_ = XMLReadError{pos_, std::move(message)};
    return false;
  }
  Result<Ok, XMLReadError> fail(std::string message) {
    setError(std::move(message));
    return *error_;
  }
  // Call it only after a method returned false; otherwise error_ may hold nothing.
  Result<Ok, XMLReadError> error() { return *error_; }

  bool startsWithAt(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  /// `<?xml ... ?>`: only UTF-8 (or its ASCII subset) is accepted as the declared encoding.
  bool declaration() {
    auto end = s_.find("?>", pos_);
    if (end == std::string_view::npos) return setError("unterminated declaration");
    std::string content = asciiLowercased(s_.substr(pos_ + 5, end - pos_ - 5));
    // With no encoding named, the declaration passes, since the bytes are already known to be
    // UTF-8.
    auto enc = content.find("encoding");
    if (enc != std::string::npos) {
      // The name is what stands between a quote and the next one of the same kind:
      // encoding='UTF-8' gives "utf-8" after the lowercasing.
      auto quote = content.find_first_of("\"'", enc);
      if (quote == std::string::npos) return setError("malformed declaration");
      auto close = content.find(content[quote], quote + 1);
      if (close == std::string::npos) return setError("malformed declaration");
      auto name = content.substr(quote + 1, close - quote - 1);
      if (name != "utf-8" && name != "us-ascii" && name != "ascii") return setError("unsupported encoding");
    }
    pos_ = end + 2;
    return true;
  }

  bool step() {
    if (s_[pos_] != '<') return text();
    // The two longer prefixes must be tested before the plain "<!", which would refuse comments
    // and CDATA sections as well. Since document types are refused, no document can declare
    // entities of its own.
    if (startsWithAt("<!--")) return comment();
    if (startsWithAt("<![CDATA[")) return cdata();
    if (startsWithAt("<!")) return setError("document type and other declarations are not accepted");
    if (startsWithAt("<?")) return processingInstruction();
    if (startsWithAt("</")) return endTag();
    return startTag();
  }

  bool comment() {
    // Starts behind the opening four bytes, so "<!-->" does not count as a complete comment. The
    // search is for "--" rather than "-->" because XML forbids two hyphens inside a comment.
    auto end = s_.find("--", pos_ + 4);
    if (end == std::string_view::npos) return setError("unterminated comment");
    if (s_.substr(end, 3) != "-->") return setError("\"--\" inside a comment");
    pos_ = end + 3;
    return true;
  }

  bool processingInstruction() {
    std::size_t start = pos_ + 2;
    std::size_t n = start;
    while (n < s_.size() && isNameChar(s_[n])) ++n;
    if (n == start || !isNameStart(s_[start])) return setError("malformed processing instruction");
    // run() has already consumed a genuine declaration, so one met here stands in the wrong place.
    // The comparison ignores case and refuses "<?XML" too.
    if (asciiLowercased(s_.substr(start, n - start)) == "xml") return setError("misplaced XML declaration");
    auto end = s_.find("?>", n);
    if (end == std::string_view::npos) return setError("unterminated processing instruction");
    pos_ = end + 2;
    return true;
  }

  bool cdata() {
    if (stack_.empty()) return setError("character data outside the root element");
    std::size_t start = pos_ + 9;
    auto end = s_.find("]]>", start);
    if (end == std::string_view::npos) return setError("unterminated CDATA section");
    // The content is delivered with no look at "&" or "<"; only line ends are changed.
    deliver(normalisedLineEnds(s_.substr(start, end - start)));
    pos_ = end + 3;
    return true;
  }

  // A CR LF pair and a lone CR each become one line feed: "a\r\nb\rc" gives "a\nb\nc".
  static std::string normalisedLineEnds(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        out += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        out += raw[i];
      }
    }
    return out;
  }

  // Empty text causes no call. One element's text may arrive in several calls, so a handler has to
  // append: "a<![CDATA[b]]>c" gives "a", "b" and "c".
  void deliver(std::string_view text) {
    if (!text.empty() && h_.characters) h_.characters(text);
  }

  /// One reference after "&" at `pos_`, appended to `out`.
  bool reference(std::string& out) {
    auto semicolon = s_.find(';', pos_);
    // The distance counts from the "&", so a name has at most 11 bytes. This keeps a stray "&"
    // from pairing with a semicolon far away.
    if (semicolon == std::string_view::npos || semicolon - pos_ > 12) return setError("malformed reference");
    std::string_view name = s_.substr(pos_ + 1, semicolon - pos_ - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      // Only a lower-case "x" selects hexadecimal: "&#x41;" and "&#65;" both give "A", while
      // "&#X41;" fails at the "X".
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return setError("malformed character reference");
      std::uint32_t value = 0;
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return setError("malformed character reference");
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Testing after every digit keeps value small enough that the next multiplication by 16
        // cannot overflow 32 bits.
        if (value > 0x10FFFF) return setError("character reference out of range");
      }
      // Refuses what the range test lets through, such as "&#0;" or a surrogate.
      if (!isXMLChar(value)) return setError("character reference to a character not allowed in XML");
      appendUTF8(out, value);
    } else {
      return setError("unknown entity");
    }
    pos_ = semicolon + 1;
    return true;
  }

  bool text() {
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '<') {
      char c = s_[pos_];
      if (c == '&') {
        // The replacement goes straight to the output and is not scanned again: "&lt;" starts no
        // tag, and "&amp;lt;" yields the text "&lt;".
        if (!reference(out)) return false;
        continue;
      }
      if (c == ']' && startsWithAt("]]>")) return setError("\"]]>\" in text");
      if (c == '\r') {
        out += '\n';
        ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
        continue;
      }
      out += c;
      ++pos_;
    }
    // Before and after the root element only white space may stand, and it is dropped without a
    // callback.
    if (stack_.empty()) {
      for (char c : out) {
        if (!isSpace(c)) return setError("text outside the root element");
      }
      return true;
    }
    deliver(out);
    return true;
  }

  bool name(std::string& out) {
    std::size_t start = pos_;
    if (pos_ >= s_.size() || !isNameStart(s_[pos_])) return setError("expected a name");
    while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
    if (pos_ - start > limits_.maxNameBytes) return setError("name too long");
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool attributeValue(std::string& out) {
    if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return setError("expected a quoted value");
    char quote = s_[pos_++];
    while (true) {
      if (pos_ >= s_.size()) return setError("unterminated attribute value");
      char c = s_[pos_];
      if (c == quote) break;
      if (c == '<') return setError("\"<\" in an attribute value");
      if (c == '&') {
        if (!reference(out)) return false;
        continue;
      }
      // A literal line break, CR LF included, becomes a single space. White space written as a
      // reference took the branch above and stays, so "&#10;" remains a line feed.
      if (c == '\r') {
        out += ' ';
        ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
        continue;
      }
      out += (c == '\t' || c == '\n') ? ' ' : c;
      ++pos_;
    }
    ++pos_;
    return true;
  }

  bool startTag() {
    // Allows only one root element: after "<a/>", a following "<b/>" fails here.
    if (rootClosed_) return setError("content after the root element");
    ++pos_;
    std::string element;
    if (!name(element)) return false;
    XMLEventReader::Attributes attributes;
    while (true) {
      // Remembered before skipping, because white space is required between attributes but
      // optional before ">" or "/>": a="1"b="2" is refused.
      bool spaced = pos_ < s_.size() && isSpace(s_[pos_]);
      skipSpace();
      if (pos_ >= s_.size()) return setError("unterminated start tag");
      if (s_[pos_] == '>' || startsWithAt("/>")) break;
      if (!spaced) return setError("expected white space before an attribute");
      std::string key;
      if (!name(key)) return false;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '=') return setError("expected \"=\"");
      ++pos_;
      skipSpace();
      std::string value;
      if (!attributeValue(value)) return false;
      // Names are compared as written, prefix included; namespaces are not resolved. The search is
      // linear, and maxAttributes bounds its length.
      for (const auto& [existing, unused] : attributes) {
        if (existing == key) return setError("repeated attribute");
      }
      if (attributes.size() >= limits_.maxAttributes) return setError("too many attributes");
      attributes.emplace_back(std::move(key), std::move(value));
    }
    bool empty = s_[pos_] == '/';
    pos_ += empty ? 2 : 1;
    // The stack holds the open ancestors, so with a maxDepth of 2 a third level is refused, even
    // when it is an empty element. The test comes before the callback, so the handler never sees
    // the refused element.
    if (stack_.size() >= limits_.maxDepth) return setError("elements nested too deeply");
    rootSeen_ = true;
    if (h_.startElement) h_.startElement(element, attributes);
    // An empty element reports its start and end at once and never enters the stack. If it is the
    // root, it has to close the document here.
    if (empty) {
      if (h_.endElement) h_.endElement(element);
      if (stack_.empty()) rootClosed_ = true;
    } else {
      stack_.push_back(std::move(element));
    }
    return true;
  }

  bool endTag() {
    pos_ += 2;
    std::string element;
    if (!name(element)) return false;
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '>') return setError("malformed end tag");
    ++pos_;
    // The innermost open element must match byte for byte, which refuses crossed tags such as
    // "<a><b></a></b>".
    if (stack_.empty() || stack_.back() != element) return setError("end tag does not match");
    stack_.pop_back();
    if (h_.endElement) h_.endElement(element);
    if (stack_.empty()) rootClosed_ = true;
    return true;
  }

  std::string_view s_;
  const XMLEventReader::Handler& h_;
  const XMLEventReader::Limits& limits_;
  std::size_t pos_ = 0;
  // The names of the open elements, innermost last.
  std::vector<std::string> stack_;
  bool rootSeen_ = false;
  bool rootClosed_ = false;
  std::optional<XMLReadError> error_;
};

}  // namespace

Result<Ok, XMLReadError> XMLEventReader::read(std::string_view document, const Handler& handler) {
  // The temporary Limits lives until this whole expression ends, so the reference held by the
  // Reader stays valid throughout run().
  return read(document, handler, Limits{});
}

Result<Ok, XMLReadError> XMLEventReader::read(std::string_view document, const Handler& handler, const Limits& limits) {
  Reader reader(document, handler, limits);
  return reader.run();
}

// Escapes both kinds of quote, so the result fits in element text and in an attribute value with
// either quote.
std::string XMLEventReader::escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // A reader turns these into spaces in attributes and a carriage return into a line feed
      // in text; as references they read back as written.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace brelt
