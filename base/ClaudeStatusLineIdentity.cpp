#include "base/ClaudeStatusLineIdentity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/AccountHasher.h"
#include "base/Json.h"
#include "base/MappedFile.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt {
namespace ClaudeStatusLineIdentity {

namespace {

// Claude Code's configuration file carries every project's history and grows to hundreds of
// kilobytes, read on every status-line update for two short texts. `TopLevelMember` walks the
// document once, checking it is valid JSON throughout (as a full parse would) but building nothing:
// strings are stepped over, not decoded. It only notes where the value of one top-level member
// lies; that value alone is then parsed. Of duplicate members the last one counts.
class TopLevelMember {
 public:
  /// The bytes of the member's value; absent when the document is not a valid JSON object (or
  /// nests deeper than json::kMaxNestingDepth) or has no such member.
  static std::optional<std::string_view> find(std::string_view document, std::string_view name) {
    TopLevelMember scan(document, name);
    if (!scan.document()) return std::nullopt;
    return scan.found_;
  }

 private:
  TopLevelMember(std::string_view bytes, std::string_view name) : bytes_(bytes), name_(name) {}

  bool document() {
    skipSpace();
    if (at_ >= bytes_.size() || bytes_[at_] != '{') return false;
    if (!value()) return false;
    skipSpace();
    return at_ == bytes_.size();
  }

  void skipSpace() {
    while (at_ < bytes_.size()) {
      const char c = bytes_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool consume(char expected) {
    skipSpace();
    if (at_ >= bytes_.size() || bytes_[at_] != expected) return false;
    ++at_;
    return true;
  }

  // Containers are walked with an explicit stack of their kinds, so that depth costs no recursion.
  // The stack is a fixed array: a scan owns nothing, so that it can be left at any point (see
  // `readWithoutBusErrors`).
  bool value() {
    ContainerStack open;
    for (;;) {
      skipSpace();
      if (at_ >= bytes_.size()) return false;
      const char c = bytes_[at_];
      if (c == '{' || c == '[') {
        if (open.size() >= json::kMaxNestingDepth) return false;
        open.push_back(c);
        ++at_;
        skipSpace();
        if (at_ < bytes_.size() && bytes_[at_] == (c == '{' ? '}' : ']')) {
          ++at_;
          open.pop_back();
        } else if (c == '{') {
          if (!member(open.size())) return false;
          continue;
        } else {
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma goes on in its container, a bracket closes it (maybe several).
      for (;;) {
        if (open.empty()) return true;
        if (open.size() == 1 && inWantedMember_) {
          found_ = bytes_.substr(memberStart_, at_ - memberStart_);
          inWantedMember_ = false;
        }
        skipSpace();
        if (at_ >= bytes_.size()) return false;
        const char next = bytes_[at_++];
        if (next == ',') {
          if (open.back() == '{' && !member(open.size())) return false;
          break;
        }
        if (next != (open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }

  // A member's name and colon; at the top level, notes whether it is the wanted one.
  bool member(std::size_t depth) {
    skipSpace();
    const std::size_t start = at_;
    if (!string()) return false;
    // The name as written: one spelled with escapes is not the wanted one.
    const std::string_view written = bytes_.substr(start + 1, at_ - start - 2);
    if (!consume(':')) return false;
    if (depth == 1) {
      inWantedMember_ = written == name_;
      skipSpace();
      memberStart_ = at_;
    }
    return true;
  }

  bool scalar() {
    const char c = bytes_[at_];
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }

  bool literal(std::string_view word) {
    if (bytes_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < bytes_.size() && isDigit(bytes_[at_])) ++at_;
    return at_ > start;
  }

  bool number() {
    if (at_ < bytes_.size() && bytes_[at_] == '-') ++at_;
    if (at_ >= bytes_.size()) return false;
    if (bytes_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < bytes_.size() && bytes_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < bytes_.size() && (bytes_[at_] == 'e' || bytes_[at_] == 'E')) {
      ++at_;
      if (at_ < bytes_.size() && (bytes_[at_] == '+' || bytes_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  // A string from its opening quote: valid UTF-8, no control character, only JSON's escapes. (A
  // byte from 0x80 up anywhere else is no JSON token, so the document's encoding is checked here.)
  bool string() {
    if (at_ >= bytes_.size() || bytes_[at_] != '"') return false;
    ++at_;
    while (at_ < bytes_.size()) {
      skipPlainCharacters();
      if (at_ >= bytes_.size()) return false;
      const auto c = static_cast<unsigned char>(bytes_[at_]);
      if (c >= 0x80) {
        if (!utf8Sequence()) return false;
        continue;
      }
      ++at_;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= bytes_.size()) return false;
      const char escaped = bytes_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_ >= bytes_.size() || !isHex(bytes_[at_])) return false;
          ++at_;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  // Steps over ASCII text without quote, backslash or control character: sixteen bytes at a time
  // where the processor compares them at once, eight at a time otherwise.
  void skipPlainCharacters() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (at_ + 16 <= bytes_.size()) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_.data() + at_));
      // Compared as signed bytes, those from 0x80 up are negative: "below a space" finds them too.
      const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                           _mm_cmplt_epi8(chunk, space));
      if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)); mask != 0) {
        at_ += static_cast<std::size_t>(__builtin_ctz(mask));
        return;
      }
      at_ += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (at_ + 8 <= bytes_.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes_.data() + at_, sizeof word);
      const std::uint64_t special = hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\')) |
                                    ((word - ones * 0x20) & ~word & highs) | (word & highs);
      if (special != 0) return;
      at_ += 8;
    }
  }

  // One multi-byte UTF-8 character, shortest form, no surrogate, at most U+10FFFF.
  bool utf8Sequence() {
    const auto lead = static_cast<unsigned char>(bytes_[at_]);
    std::size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes_.size() - at_ <= continuation) return false;
    for (std::size_t i = 1; i <= continuation; ++i) {
      const auto c = static_cast<unsigned char>(bytes_[at_ + i]);
      if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
    }
    at_ += continuation + 1;
    return true;
  }

  // '{' or '[' per open container.
  class ContainerStack {
   public:
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] char back() const { return kinds_[size_ - 1]; }
    void push_back(char kind) { kinds_[size_++] = kind; }
    void pop_back() { --size_; }

   private:
    std::array<char, json::kMaxNestingDepth> kinds_;
    std::size_t size_ = 0;
  };

  std::string_view bytes_;
  std::string_view name_;
  std::size_t at_ = 0;
  bool inWantedMember_ = false;
  std::size_t memberStart_ = 0;
  std::optional<std::string_view> found_;
};

struct OAuthAccount {
  std::optional<std::string> emailAddress;
  std::optional<std::string> organizationUuid;

  static OAuthAccount decodeJson(const json::ObjectReader& r) {
    return {r.optional<std::string>("emailAddress"), r.optional<std::string>("organizationUuid")};
  }
};

// The bytes of "oauthAccount" in Claude Code's large configuration file, read in place: the file is
// mapped, and another program may shorten it meanwhile (then it reads as unusable).
std::optional<std::string> oauthAccountMember(const MappedFile& file) {
  struct Search {
    std::string_view document;
    std::optional<std::string_view> found;
  } search{file.bytes(), std::nullopt};
  const auto scan = [](void* context) {
    auto& s = *static_cast<Search*>(context);
    s.found = TopLevelMember::find(s.document, "oauthAccount");
  };
  if (!readWithoutBusErrors(scan, &search) || !search.found) return std::nullopt;

  std::string member(search.found->size(), '\0');
  struct Copy {
    std::string_view from;
    char* to;
  } copy{*search.found, member.data()};
  const auto copyOut = [](void* context) {
    auto& c = *static_cast<Copy*>(context);
    std::memcpy(c.to, c.from.data(), c.from.size());
  };
  if (!readWithoutBusErrors(copyOut, &copy)) return std::nullopt;
  return member;
}

// Only "oauthAccount" is read; a value of the wrong type in it makes the whole file unusable.
std::optional<OAuthAccount> decodeOAuthAccount(std::string_view member) {
  auto account = json::parse(member);
  if (!account || account->is_null()) return std::nullopt;
  auto decoded = json::decodeFrom<OAuthAccount>(*account);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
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

namespace {

/// The account identifier of the configuration file, under the rules of `currentAccountFingerprint`.
std::optional<std::string> currentAccountIdentifier(const Path& configFileURL) {
  if (!ProcessSecurity::isSafeOwnedRegularFile(configFileURL.string(), /*requireStrictUserOnly=*/false))
    return std::nullopt;
  auto file = MappedFile::open(configFileURL, kMaxConfigFileBytes, /*allowSymlink=*/false);
  if (!file) return std::nullopt;
  const auto member = oauthAccountMember(*file);
  if (!member) return std::nullopt;
  auto account = decodeOAuthAccount(*member);
  if (!account) return std::nullopt;
  for (const auto* candidate : {&account->emailAddress, &account->organizationUuid}) {
    if (!*candidate) continue;
    std::string identifier = trimmingWhitespaceAndNewlines(**candidate);
    if (!identifier.empty()) return identifier;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> currentAccountFingerprint(const Path& configFileURL,
                                                     const std::optional<Path>& keyDirectory) {
  const auto identifier = currentAccountIdentifier(configFileURL);
  if (!identifier) return std::nullopt;
  return AccountHasher::fingerprint(fingerprintProvider, *identifier, keyDirectory);
}

std::optional<std::pair<std::string, std::string>> currentAccountFingerprints(const Path& configFileURL,
                                                                              const std::optional<Path>& keyDirectory) {
  const auto identifier = currentAccountIdentifier(configFileURL);
  if (!identifier) return std::nullopt;
  return std::pair{AccountHasher::fingerprint(fingerprintProvider, *identifier, keyDirectory),
                   AccountHasher::syncFingerprint(fingerprintProvider, *identifier, keyDirectory)};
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
