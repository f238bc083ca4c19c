#include "base/ClaudeStatusLineIdentity.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/AccountHasher.h"
#include "base/Json.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt {
namespace ClaudeStatusLineIdentity {

namespace {

// Builds only the value of the top-level member "oauthAccount" while the parser walks the whole
// document. Claude Code's configuration file carries every project's history and grows to
// hundreds of kilobytes; a whole tree of it would cost its size several times over in memory on
// every status-line update, for two short texts. The document must still be valid JSON throughout,
// as for a full parse; of duplicate members the last one counts.
class OAuthAccountExtractor {
 public:
  using Value = json::Value;

  /// The member's value, when the document is an object that has it.
  std::optional<Value> account;

  // Values outside the member are not even built.
  bool null() { return !wanted() || scalar(Value(nullptr)); }
  bool boolean(bool value) { return !wanted() || scalar(Value(value)); }
  bool number_integer(Value::number_integer_t value) { return !wanted() || scalar(Value(value)); }
  bool number_unsigned(Value::number_unsigned_t value) { return !wanted() || scalar(Value(value)); }
  bool number_float(Value::number_float_t value, const Value::string_t&) { return !wanted() || scalar(Value(value)); }
  bool string(Value::string_t& value) { return !wanted() || scalar(Value(std::move(value))); }
  bool binary(Value::binary_t&) { return false; }  // never produced by the text parser

  bool start_object(std::size_t) { return open(/*isObject=*/true); }
  bool start_array(std::size_t) { return open(/*isObject=*/false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Value::string_t& name) {
    if (depth_ == 1) capturing_ = name == "oauthAccount";
    if (!building_.empty()) pendingKey_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  /// Whether the document's top level was an object.
  [[nodiscard]] bool rootIsObject() const { return rootIsObject_; }

 private:
  // A value at the top level of the captured member, or inside it.
  bool scalar(Value value) {
    if (depth_ == 1 && capturing_) {
      account = std::move(value);
    } else if (!building_.empty()) {
      (void)insert(std::move(value));
    }
    return true;
  }

  bool wanted() const { return (depth_ == 1 && capturing_) || !building_.empty(); }

  bool open(bool isObject) {
    if (depth_ == 0) rootIsObject_ = isObject;
    if (wanted()) {
      Value container = isObject ? Value::object() : Value::array();
      if (building_.empty()) {
        account = std::move(container);
        building_.push_back(&*account);
      } else {
        building_.push_back(insert(std::move(container)));
      }
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (depth_ > 0) --depth_;
    if (!building_.empty()) building_.pop_back();
    if (depth_ == 1) capturing_ = false;
    return true;
  }

  // Adds a value to the container being built and returns where it now lives.
  Value* insert(Value value) {
    Value& into = *building_.back();
    if (into.is_array()) {
      into.push_back(std::move(value));
      return &into.back();
    }
    Value& slot = into[pendingKey_];
    slot = std::move(value);
    return &slot;
  }

  std::size_t depth_ = 0;
  bool rootIsObject_ = false;
  bool capturing_ = false;
  std::vector<Value*> building_;
  std::string pendingKey_;
};

struct OAuthAccount {
  std::optional<std::string> emailAddress;
  std::optional<std::string> organizationUuid;
};

// Only "oauthAccount" of Claude Code's large configuration file is read; a value of the wrong type
// in it makes the whole file unusable.
std::optional<OAuthAccount> decodeOAuthAccount(std::string_view bytes) {
  if (!json::nestingWithinLimit(bytes)) return std::nullopt;
  OAuthAccountExtractor extractor;
  try {
    if (!json::Value::sax_parse(bytes.begin(), bytes.end(), &extractor)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!extractor.rootIsObject() || !extractor.account || extractor.account->is_null()) return std::nullopt;
  try {
    json::ObjectReader r(*extractor.account, "oauthAccount");
    return OAuthAccount{r.optional<std::string>("emailAddress"), r.optional<std::string>("organizationUuid")};
  } catch (const json::DecodingFailure&) {
    return std::nullopt;
  }
}

std::optional<std::string> readBinding(const Path& file) {
  auto bytes = AtomicFileIO::readBoundedData(file, kMaxBindingFileBytes, /*allowSymlink=*/false);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  std::string bound = trimmingWhitespaceAndNewlines(*bytes);
  if (bound.empty()) return std::nullopt;
  return bound;
}

// Keeps the kMaxBindings entries written last. Hidden entries (the atomic writer's temporary
// files among them) are neither counted nor removed.
void prune(const Path& sessionDirectory, const FileManager& fileManager) {
  auto listed = fileManager.contentsOfDirectory(sessionDirectory, /*skipsHiddenFiles=*/true);
  if (!listed) return;
  std::vector<FileManager::DirectoryEntry>& entries = *listed;
  if (entries.size() <= kMaxBindings) return;
  // An entry without a readable date counts as the oldest; names break ties so the order is total.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const double da = a.contentModificationDate ? a.contentModificationDate->secondsSince1970 : -1e300;
    const double db = b.contentModificationDate ? b.contentModificationDate->secondsSince1970 : -1e300;
    if (da != db) return da < db;
    return a.url.filename() < b.url.filename();
  });
  const std::size_t excess = entries.size() - kMaxBindings;
  for (std::size_t i = 0; i < excess; ++i) (void)fileManager.removeItem(entries[i].url);
}

}  // namespace

Path configFileURL(const std::optional<std::string>& configDirectory, const Path& homeDirectory) {
  const std::string trimmed = configDirectory ? trimmingWhitespaceAndNewlines(*configDirectory) : std::string();
  Path folder = trimmed.empty() ? homeDirectory : Path(trimmed);
  // A relative folder (CLAUDE_CONFIG_DIR=conf) names a folder of the working directory; the
  // owned-file check accepts absolute paths only.
  if (folder.is_relative()) {
    std::error_code error;
    if (Path absolute = std::filesystem::absolute(folder, error); !error) folder = std::move(absolute);
  }
  return folder / configFileName;
}

std::optional<std::string> currentAccountFingerprint(const Path& configFileURL, const std::optional<Path>& keyDirectory) {
  if (!ProcessSecurity::isSafeOwnedRegularFile(configFileURL.string(), /*requireStrictUserOnly=*/false)) return std::nullopt;
  auto bytes = AtomicFileIO::readBoundedData(configFileURL, kMaxConfigFileBytes, /*allowSymlink=*/false);
  if (!bytes) return std::nullopt;
  auto account = decodeOAuthAccount(*bytes);
  if (!account) return std::nullopt;
  for (const auto* candidate : {&account->emailAddress, &account->organizationUuid}) {
    if (!*candidate) continue;
    std::string identifier = trimmingWhitespaceAndNewlines(**candidate);
    if (!identifier.empty()) return AccountHasher::fingerprint(fingerprintProvider, identifier, keyDirectory);
  }
  return std::nullopt;
}

Path bindingFileURL(std::string_view sessionID, const Path& sessionDirectory) {
  // The digest keeps an outside identifier from ever naming a path of its own.
  return sessionDirectory / AccountHasher::contentDigest(sessionID);
}

Outcome resolve(const std::optional<std::string>& sessionID, const std::optional<std::string>& currentFingerprint,
                const Path& sessionDirectory, const FileManager& fileManager) {
  if (!sessionID) return Outcome::account(currentFingerprint);
  const Path file = bindingFileURL(*sessionID, sessionDirectory);

  if (auto bound = readBinding(file)) {
    if (!currentFingerprint) return Outcome::account(std::move(bound));
    if (*currentFingerprint == *bound) return Outcome::account(currentFingerprint);
    return Outcome::conflict();
  }

  // Bound only at the first update with a known account.
  if (!currentFingerprint) return Outcome::account(std::nullopt);
  if (AtomicFileIO::writeAtomically(*currentFingerprint, file, 0600, 0700)) prune(sessionDirectory, fileManager);
  return Outcome::account(currentFingerprint);
}

}  // namespace ClaudeStatusLineIdentity
}  // namespace brelt
