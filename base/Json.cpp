#include "base/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace brelt::json {

void failDecoding(const std::string& path, std::string description) {
  throw DecodingFailure(DecodingError{path, std::move(description)});
}

namespace {

[[noreturn]] void typeMismatch(const std::string& path, const char* expected) {
  failDecoding(path, std::string("Expected to decode ") + expected + " but found another value");
}

}  // namespace

// nlohmann's parser keeps its own stack, but deep documents still cost memory and a recursive
// walk later; refuse them before parsing. Brackets inside strings do not count.
bool nestingWithinLimit(std::string_view bytes) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxNestingDepth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Result<Value, DecodingError> parse(std::string_view bytes) {
  if (!nestingWithinLimit(bytes)) {
    return DecodingError{"", "The data couldn't be read: nesting deeper than " + std::to_string(kMaxNestingDepth)};
  }
  try {
    return Value::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return DecodingError{"",
                         std::string("The data couldn't be read because it isn't in the correct format: ") + e.what()};
  }
}

Result<std::string, EncodingError> dump(const Value& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return EncodingError{std::string("Invalid text (not UTF-8): ") + e.what()};
  }
}

void appendDump(const Value& value, std::string& out) {
  auto text = dump(value);
  if (!text) throw EncodingFailure(std::move(text.error().description));
  out += *text;
}

void writeString(std::string_view text, std::string& out) {
  // Printable ASCII without a quote or backslash is written as it is; anything else is left to
  // the library's escaping and UTF-8 check, so that the bytes stay those of dump().
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
  if (!plain) {
    appendDump(Value(std::string(text)), out);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

namespace {

/// The buffers of objects written as text, kept for the next object on this thread: a document
/// is written object by object, and each would otherwise take its buffers anew.
struct SpareTextBuffers {
  std::string keys;
  std::string texts;
  std::vector<ObjectWriterField> fields;
};
constexpr std::size_t kSpareTextBuffersKept = 16;
thread_local std::vector<SpareTextBuffers> spareTextBuffers;

}  // namespace

ObjectWriter::ObjectWriter(Output output) : output_(output) {
  if (output_ != Output::text || spareTextBuffers.empty()) return;
  auto& spare = spareTextBuffers.back();
  keys_ = std::move(spare.keys);
  texts_ = std::move(spare.texts);
  fields_ = std::move(spare.fields);
  spareTextBuffers.pop_back();
}

ObjectWriter::~ObjectWriter() {
  if (output_ != Output::text || spareTextBuffers.size() >= kSpareTextBuffersKept) return;
  keys_.clear();
  texts_.clear();
  fields_.clear();
  spareTextBuffers.push_back({std::move(keys_), std::move(texts_), std::move(fields_)});
}

void ObjectWriter::addField(std::string_view key, std::size_t textBegin) {
  const auto keyBegin = keys_.size();
  keys_ += key;
  fields_.push_back({keyBegin, keys_.size(), textBegin, texts_.size()});
}

void ObjectWriter::writtenText(std::string_view key, std::string text) {
  if (output_ != Output::text) throw EncodingFailure("A written member needs a writer of text");
  const auto begin = texts_.size();
  texts_ += text;
  addField(key, begin);
}

void ObjectWriter::writeTo(std::string& out) {
  // As the object a value would be: keys in byte order, the last write of a key kept. Objects have
  // a few members, mostly written in order already: an insertion sort, stable.
  const auto keyOf = [this](const Field& f) {
    return std::string_view(keys_).substr(f.keyBegin, f.keyEnd - f.keyBegin);
  };
  for (std::size_t i = 1; i < fields_.size(); ++i) {
    const Field field = fields_[i];
    const auto key = keyOf(field);
    std::size_t j = i;
    for (; j > 0 && key < keyOf(fields_[j - 1]); --j) fields_[j] = fields_[j - 1];
    fields_[j] = field;
  }
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto key = keyOf(fields_[i]);
    if (i + 1 < fields_.size() && keyOf(fields_[i + 1]) == key) continue;
    if (!first) out += ',';
    first = false;
    writeString(key, out);
    out += ':';
    out.append(texts_, fields_[i].textBegin, fields_[i].textEnd - fields_[i].textBegin);
  }
  out += '}';
  fields_.clear();
  keys_.clear();
  texts_.clear();
}

ObjectReader::ObjectReader(const Value& value, std::string path) : value_(value), path_(std::move(path)) {
  if (!value_.is_object()) typeMismatch(path_, "Dictionary");
}

const Value* ObjectReader::find(std::string_view key) const {
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

bool ObjectReader::contains(std::string_view key) const {
  const Value* v = find(key);
  return v != nullptr && !v->is_null();
}

std::string ObjectReader::childPath(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

bool Coder<bool>::decode(const Value& v, const std::string& path) {
  if (!v.is_boolean()) typeMismatch(path, "Bool");
  return v.get<bool>();
}

std::int64_t Coder<std::int64_t>::decode(const Value& v, const std::string& path) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      failDecoding(path, "Parsed JSON number does not fit in Int64");
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      failDecoding(path, "Parsed JSON number does not fit in Int64");
    }
    return static_cast<std::int64_t>(d);
  }
  typeMismatch(path, "Int64");
}

int Coder<int>::decode(const Value& v, const std::string& path) {
  std::int64_t i = Coder<std::int64_t>::decode(v, path);
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
    failDecoding(path, "Parsed JSON number does not fit in Int32");
  }
  return static_cast<int>(i);
}

double Coder<double>::decode(const Value& v, const std::string& path) {
  if (!v.is_number()) typeMismatch(path, "Double");
  return v.get<double>();
}

void Coder<std::int64_t>::write(std::int64_t i, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void Coder<double>::write(double d, std::string& out) {
  if (!std::isfinite(d)) throw EncodingFailure("Unable to encode a non-finite number");
  // The library's own shortest form, as its dump writes a double.
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, d);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

Value Coder<double>::encode(double d) {
  // nlohmann writes NaN and infinities as null; such a value cannot be encoded.
  if (!std::isfinite(d)) throw EncodingFailure("Unable to encode a non-finite number");
  return d;
}

std::string Coder<std::string>::decode(const Value& v, const std::string& path) {
  if (!v.is_string()) typeMismatch(path, "String");
  return v.get<std::string>();
}

}  // namespace brelt::json
