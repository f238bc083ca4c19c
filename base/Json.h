#pragma once

// The one strict JSON reader and writer of every file and record.
//
// Writing: compact, one line, keys sorted; absent optionals are left out, never written as null;
// a non-finite number cannot be encoded. Reading: a missing required key, a null where a value is
// required, a value of the wrong JSON type or an enumeration text outside its raw values fails the
// whole document; null reads as absent for optionals; unknown keys are ignored; a number inside a
// string is never converted; integers accept whole-valued floats only; booleans are not numbers.

#include <cstdint>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Result.h"

namespace brelt::json {

using Value = nlohmann::json;

/// Why a document could not be decoded. `description` is the debug text (for example
/// "Invalid ISO8601 date string: 86400"); `codingPath` says where ("items[0].resetsAt").
struct DecodingError {
  std::string codingPath;
  std::string description;
  friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

struct EncodingError {
  std::string description;
  friend bool operator==(const EncodingError&, const EncodingError&) = default;
};

/// Thrown inside coders and caught by decode()/encode(); never escapes this module's entry points.
struct DecodingFailure : std::exception {
  DecodingError error;
  explicit DecodingFailure(DecodingError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.description.c_str(); }
};
struct EncodingFailure : std::exception {
  EncodingError error;
  explicit EncodingFailure(std::string description) : error{std::move(description)} {}
  const char* what() const noexcept override { return error.description.c_str(); }
};

[[noreturn]] void failDecoding(const std::string& path, std::string description);

/// Deepest nesting of arrays and objects accepted by parse().
inline constexpr std::size_t kMaxNestingDepth = 512;

/// False when arrays and objects nest deeper than kMaxNestingDepth; brackets inside strings do not
/// count. parse() refuses such bytes before parsing them.
[[nodiscard]] bool nestingWithinLimit(std::string_view bytes);

/// Parses bytes into a value. Invalid UTF-8, nesting deeper than kMaxNestingDepth and trailing
/// garbage are errors.
[[nodiscard]] Result<Value, DecodingError> parse(std::string_view bytes);

/// Compact, sorted keys. Invalid UTF-8 in a text is an error.
[[nodiscard]] Result<std::string, EncodingError> dump(const Value& value);

/// Appends `dump(value)` to `out`; throws EncodingFailure where dump() fails.
void appendDump(const Value& value, std::string& out);
/// Appends a JSON text as `dump` writes it; throws EncodingFailure for invalid UTF-8.
void writeString(std::string_view text, std::string& out);

template <class T>
struct Coder;

class ObjectReader;
class ObjectWriter;

/// A record that is only read, with hand-written JSON decoding:
///   static T decodeJson(const json::ObjectReader&);   // throws DecodingFailure
template <class T>
concept DecodableRecord = requires(const ObjectReader& r) {
  { T::decodeJson(r) } -> std::same_as<T>;
};

/// A record with hand-written JSON coding: a decodable record that also has
///   void encodeJson(json::ObjectWriter&) const;        // throws EncodingFailure
template <class T>
concept Record = DecodableRecord<T> && requires(const T& t, ObjectWriter& w) {
  t.encodeJson(w);
};

template <class T>
[[nodiscard]] T decodeValue(const Value& v, const std::string& path) {
  return Coder<T>::decode(v, path);
}
template <class T>
[[nodiscard]] Value encodeValue(const T& t) {
  return Coder<T>::encode(t);
}

/// A coder that also writes its text directly: `static void write(const T&, std::string& out)`.
template <class T>
concept TextCoder = requires(const T& t, std::string& out) {
  Coder<T>::write(t, out);
};

/// Appends the compact text of `t` to `out`: the bytes of `dump(encodeValue(t))`, written without
/// building the value where the coder can. Throws EncodingFailure.
template <class T>
void writeText(const T& t, std::string& out) {
  if constexpr (TextCoder<T>) {
    Coder<T>::write(t, out);
  } else {
    appendDump(encodeValue<T>(t), out);
  }
}

/// Reads the fields of one JSON object.
class ObjectReader {
 public:
  /// Fails decoding when `value` is not an object.
  ObjectReader(const Value& value, std::string path);

  template <class T>
  [[nodiscard]] T required(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null())
      failDecoding(childPath(key), "No value associated with key \"" + std::string(key) + "\"");
    return decodeValue<T>(*v, childPath(key));
  }

  template <class T>
  [[nodiscard]] std::optional<T> optional(std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return decodeValue<T>(*v, childPath(key));
  }

  /// Present and not null.
  [[nodiscard]] bool contains(std::string_view key) const;
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] const Value& value() const { return value_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string childPath(std::string_view key) const;

 private:
  const Value& value_;
  std::string path_;
};

/// A member of an object written as text: where its key and its value lie in the writer's buffers.
struct ObjectWriterField {
  std::size_t keyBegin;
  std::size_t keyEnd;
  std::size_t textBegin;
  std::size_t textEnd;
};

/// Builds one JSON object: a value to `take`, or, made with `ObjectWriter::Output::text`, its text
/// to `writeTo` (the same bytes as dumping the value).
class ObjectWriter {
 public:
  enum class Output { value, text };
  explicit ObjectWriter(Output output = Output::value);
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;
  ~ObjectWriter();

  template <class T>
  void required(std::string_view key, const T& value) {
    if (output_ == Output::text) {
      const auto begin = texts_.size();
      writeText<T>(value, texts_);
      addField(key, begin);
    } else {
      object_[std::string(key)] = encodeValue<T>(value);
    }
  }
  template <class T>
  void optional(std::string_view key, const std::optional<T>& value) {
    if (value) required(key, *value);
  }
  /// A member whose value is written already, as `writeText` writes it; text output only.
  void writtenText(std::string_view key, std::string text);
  [[nodiscard]] Value take() { return std::move(object_); }
  /// The object's text, keys sorted, a key written twice with its last value.
  void writeTo(std::string& out);

 private:
  using Field = ObjectWriterField;
  /// Records the member whose value `texts_` holds from `textBegin` on.
  void addField(std::string_view key, std::size_t textBegin);

  Output output_;
  Value object_ = Value::object();
  std::string keys_;
  std::string texts_;
  std::vector<Field> fields_;
};

/// Decodes a whole document. Never throws.
template <class T>
[[nodiscard]] Result<T, DecodingError> decode(std::string_view bytes) {
  auto parsed = parse(bytes);
  if (!parsed) return parsed.error();
  try {
    return decodeValue<T>(*parsed, "");
  } catch (const DecodingFailure& f) {
    return f.error;
  }
}

/// Decodes a value already parsed. Never throws.
template <class T>
[[nodiscard]] Result<T, DecodingError> decodeFrom(const Value& value) {
  try {
    return decodeValue<T>(value, "");
  } catch (const DecodingFailure& f) {
    return f.error;
  }
}

/// Encodes a whole document: one line, keys sorted. Never throws.
template <class T>
[[nodiscard]] Result<std::string, EncodingError> encode(const T& value) {
  std::string out;
  try {
    writeText<T>(value, out);
  } catch (const EncodingFailure& f) {
    return f.error;
  }
  return out;
}

/// Appends `[item,item,…]`.
template <class List>
void writeList(const List& items, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    writeText<typename List::value_type>(item, out);
  }
  out += ']';
}

// ---- coders of the building blocks ----

template <>
struct Coder<bool> {
  static bool decode(const Value& v, const std::string& path);
  static Value encode(bool b) { return b; }
  static void write(bool b, std::string& out) { out += b ? "true" : "false"; }
};

template <>
struct Coder<std::int64_t> {
  static std::int64_t decode(const Value& v, const std::string& path);
  static Value encode(std::int64_t i) { return i; }
  static void write(std::int64_t i, std::string& out);
};

template <>
struct Coder<int> {
  static int decode(const Value& v, const std::string& path);
  static Value encode(int i) { return i; }
  static void write(int i, std::string& out) { Coder<std::int64_t>::write(i, out); }
};

template <>
struct Coder<double> {
  static double decode(const Value& v, const std::string& path);
  static Value encode(double d);
  static void write(double d, std::string& out);
};

template <>
struct Coder<std::string> {
  static std::string decode(const Value& v, const std::string& path);
  static Value encode(const std::string& s) { return s; }
  static void write(const std::string& s, std::string& out) { writeString(s, out); }
};

/// Dates: ISO 8601 texts in UTC without fraction; reading also takes fractions, any offset, or a
/// number of seconds since 1970.
template <>
struct Coder<Date> {
  static Date decode(const Value& v, const std::string& path);
  static Value encode(Date d);
  static void write(Date d, std::string& out);
};

template <RawValueEnum E>
struct Coder<E> {
  static E decode(const Value& v, const std::string& path) {
    auto text = Coder<std::string>::decode(v, path);
    auto e = fromRawValue<E>(text);
    if (!e) failDecoding(path, "Cannot initialize enumeration from invalid value " + text);
    return *e;
  }
  static Value encode(E e) { return std::string(rawValue(e)); }
  static void write(E e, std::string& out) { writeString(rawValue(e), out); }
};

template <DecodableRecord T>
struct Coder<T> {
  static T decode(const Value& v, const std::string& path) { return T::decodeJson(ObjectReader(v, path)); }
};

template <Record T>
struct Coder<T> {
  static T decode(const Value& v, const std::string& path) { return T::decodeJson(ObjectReader(v, path)); }
  static Value encode(const T& t) {
    ObjectWriter w;
    t.encodeJson(w);
    return w.take();
  }
  static void write(const T& t, std::string& out) {
    ObjectWriter w(ObjectWriter::Output::text);
    t.encodeJson(w);
    w.writeTo(out);
  }
};

template <class T>
struct Coder<std::vector<T>> {
  static std::vector<T> decode(const Value& v, const std::string& path) {
    if (!v.is_array()) failDecoding(path, "Expected to decode Array but found another value");
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      out.push_back(decodeValue<T>(v[i], path + "[" + std::to_string(i) + "]"));
    }
    return out;
  }
  static Value encode(const std::vector<T>& items) {
    Value out = Value::array();
    for (const auto& item : items) out.push_back(encodeValue<T>(item));
    return out;
  }
  static void write(const std::vector<T>& items, std::string& out) { writeList(items, out); }
};

template <class T>
struct Coder<std::set<T>> {
  static std::set<T> decode(const Value& v, const std::string& path) {
    auto list = Coder<std::vector<T>>::decode(v, path);
    return std::set<T>(list.begin(), list.end());
  }
  static Value encode(const std::set<T>& items) {
    Value out = Value::array();
    for (const auto& item : items) out.push_back(encodeValue<T>(item));
    return out;
  }
  static void write(const std::set<T>& items, std::string& out) { writeList(items, out); }
};

template <class T>
struct Coder<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Value& v, const std::string& path) {
    if (!v.is_object()) failDecoding(path, "Expected to decode Dictionary but found another value");
    std::map<std::string, T> out;
    for (const auto& [key, item] : v.items()) out.emplace(key, decodeValue<T>(item, path + "." + key));
    return out;
  }
  static Value encode(const std::map<std::string, T>& items) {
    Value out = Value::object();
    for (const auto& [key, item] : items) out[key] = encodeValue<T>(item);
    return out;
  }
  // The map's order is the order of dumped keys.
  static void write(const std::map<std::string, T>& items, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : items) {
      if (!first) out += ',';
      first = false;
      writeString(key, out);
      out += ':';
      writeText<T>(item, out);
    }
    out += '}';
  }
};

/// Inside a list or map, null is absent.
template <class T>
struct Coder<std::optional<T>> {
  static std::optional<T> decode(const Value& v, const std::string& path) {
    if (v.is_null()) return std::nullopt;
    return decodeValue<T>(v, path);
  }
  static Value encode(const std::optional<T>& t) { return t ? encodeValue<T>(*t) : Value(nullptr); }
  static void write(const std::optional<T>& t, std::string& out) {
    if (t) {
      writeText<T>(*t, out);
    } else {
      out += "null";
    }
  }
};

}  // namespace brelt::json
