#include "core/sync/CloudSyncEnvelopePieces.h"

#include <cstdint>
#include <utility>

#include "base/Sha256.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/CloudSyncTransportError.h"

namespace brelt {

namespace {

/// FNV-1a: the same on every machine, so that every machine cuts a list alike.
std::uint64_t stableHash(std::string_view text, std::uint64_t hash = 14'695'981'039'346'656'037ULL) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1'099'511'628'211ULL;
  }
  return hash;
}

std::uint64_t identityHash(const CompletedUsageCycle& cycle) { return stableHash(cycle.id); }

std::uint64_t identityHash(const DailyUsageRecord& record) {
  return stableHash(record.accountKey, stableHash(record.dayKey));
}

bool endsPiece(std::uint64_t identity, std::size_t entries) {
  return identity % 16 == 15 || entries >= CloudSyncEnvelopePieces::maxEntriesPerPiece;
}

/// "piece-" and the first 16 bytes of the text's SHA-256 in hexadecimal.
std::string pieceName(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Sha256::Digest digest = Sha256::digest(text);
  std::string name(CloudSyncEnvelopePieces::namePrefix);
  for (std::size_t i = 0; i < 16; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0xf];
  }
  return name;
}

/// The envelope's JSON with the two long lists empty.
Result<std::string, CloudSyncError> encodeHead(const CloudSyncEnvelope& envelope) {
  std::string head;
  try {
    json::ObjectWriter state(json::ObjectWriter::Output::text);
    envelope.state.encodeJsonWithoutLongLists(state);
    state.writtenText(SyncState::kCompletedCyclesKey, "[]");
    state.writtenText(SyncState::kDailyUsageRecordsKey, "[]");
    std::string stateText;
    state.writeTo(stateText);
    json::ObjectWriter writer(json::ObjectWriter::Output::text);
    writer.required("schemaVersion", envelope.schemaVersion);
    writer.required("updatedAt", envelope.updatedAt);
    writer.required("sourceDeviceID", envelope.sourceDeviceID);
    writer.required("syncKeyID", envelope.syncKeyID);
    writer.writtenText("state", std::move(stateText));
    writer.writeTo(head);
  } catch (const json::EncodingFailure& failure) {
    return CloudSyncError(failure.error);
  }
  return head;
}

template <class T>
bool addPiece(std::unordered_map<std::string, std::vector<T>>& cache, const std::string& name, std::string_view text) {
  auto entries = json::decode<std::vector<T>>(text);
  if (!entries) return false;
  cache.insert_or_assign(name, std::move(entries).value());
  return true;
}

template <class T>
std::vector<T> joined(const std::unordered_map<std::string, std::vector<T>>& cache,
                      const std::vector<std::string>& names) {
  std::size_t count = 0;
  for (const auto& name : names) count += cache.at(name).size();
  std::vector<T> out;
  out.reserve(count);
  for (const auto& name : names) {
    const auto& entries = cache.at(name);
    out.insert(out.end(), entries.begin(), entries.end());
  }
  return out;
}

template <class T>
void addSlices(std::unordered_map<std::string, std::vector<T>>& cache,
               const std::vector<CloudSyncEnvelopePieces::Piece>& pieces, const std::vector<T>& items) {
  for (const auto& piece : pieces) {
    if (cache.contains(piece.name)) continue;
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(piece.first);
    cache.emplace(piece.name, std::vector<T>(first, first + static_cast<std::ptrdiff_t>(piece.count)));
  }
}

template <class T>
void keepNamed(std::unordered_map<std::string, std::vector<T>>& cache, const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::vector<T>> kept;
  for (const auto& name : names) {
    if (auto found = cache.find(name); found != cache.end()) kept.insert(cache.extract(found));
  }
  cache = std::move(kept);
}

}  // namespace

std::size_t CloudSyncEnvelopePieces::byteCount() const {
  std::size_t bytes = head.size();
  for (const auto& piece : cyclePieces) bytes += piece.text.size();
  for (const auto& piece : dailyRecordPieces) bytes += piece.text.size();
  return bytes;
}

std::string CloudSyncEnvelopePieces::nameList(const std::vector<Piece>& pieces) {
  std::string list;
  for (const auto& piece : pieces) {
    if (!list.empty()) list += ' ';
    list += piece.name;
  }
  return list;
}

std::vector<std::string> CloudSyncEnvelopePieces::splitNameList(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (end != 0) names.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return names;
}

template <class T>
Result<std::vector<CloudSyncEnvelopePieces::Piece>, CloudSyncError> CloudSyncEnvelopePieceEncoder::cut(
    EncodedEntries<T>& encoded, const std::vector<T>& items) {
  EntryReuse reuse;
  if (auto done = encoded.encode(items, reuse); !done) return CloudSyncError(done.error());
  const auto& texts = encoded.texts();
  std::vector<CloudSyncEnvelopePieces::Piece> pieces;
  std::string text;
  std::size_t first = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += text.empty() ? '[' : ',';
    text += texts[i];
    if (i + 1 == items.size() || endsPiece(identityHash(items[i]), i + 1 - first)) {
      text += ']';
      pieces.push_back(CloudSyncEnvelopePieces::Piece{std::string(), std::move(text), first, i + 1 - first});
      text.clear();
      first = i + 1;
    }
  }
  return pieces;
}

Result<CloudSyncEnvelopePieces, CloudSyncError> CloudSyncEnvelopePieceEncoder::encode(
    const CloudSyncEnvelope& envelope) {
  CloudSyncEnvelopePieces out;
  auto head = encodeHead(envelope);
  if (!head) return head.error();
  out.head = std::move(head).value();
  auto cycles = cut(cycles_, envelope.state.completedCycles);
  if (!cycles) return cycles.error();
  out.cyclePieces = std::move(cycles).value();
  auto dailyRecords = cut(dailyRecords_, envelope.state.dailyUsageRecords);
  if (!dailyRecords) return dailyRecords.error();
  out.dailyRecordPieces = std::move(dailyRecords).value();

  // Only pieces not in the last encoding are digested. A piece is looked for where it was in the
  // last encoding (where nearly all stay), and only when it is not there among all of them.
  std::unordered_map<std::string_view, const std::string*> lastByText;
  std::vector<NamedPiece> named;
  named.reserve(out.cyclePieces.size() + out.dailyRecordPieces.size());
  for (auto* pieces : {&out.cyclePieces, &out.dailyRecordPieces}) {
    for (auto& piece : *pieces) {
      const std::size_t at = named.size();
      const std::string* known = nullptr;
      if (at < lastPieces_.size() && lastPieces_[at].text == piece.text) {
        known = &lastPieces_[at].name;
      } else {
        if (lastByText.empty()) {
          for (const auto& last : lastPieces_) lastByText.emplace(last.text, &last.name);
        }
        if (const auto found = lastByText.find(piece.text); found != lastByText.end()) known = found->second;
      }
      piece.name = known != nullptr ? *known : pieceName(piece.text);
      named.push_back(NamedPiece{piece.text, piece.name});
    }
  }
  lastPieces_ = std::move(named);
  if (out.byteCount() > CloudSyncSchema::maxPayloadBytes) {
    return CloudSyncError(CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes));
  }
  return out;
}

bool CloudSyncEnvelopePieceCache::addCycles(const std::string& name, std::string_view text) {
  return addPiece(cycles_, name, text);
}

bool CloudSyncEnvelopePieceCache::addDailyRecords(const std::string& name, std::string_view text) {
  return addPiece(dailyRecords_, name, text);
}

void CloudSyncEnvelopePieceCache::addEncoded(const CloudSyncEnvelopePieces& pieces, const SyncState& state) {
  addSlices(cycles_, pieces.cyclePieces, state.completedCycles);
  addSlices(dailyRecords_, pieces.dailyRecordPieces, state.dailyUsageRecords);
}

std::vector<CompletedUsageCycle> CloudSyncEnvelopePieceCache::cycles(const std::vector<std::string>& names) const {
  return joined(cycles_, names);
}

std::vector<DailyUsageRecord> CloudSyncEnvelopePieceCache::dailyRecords(const std::vector<std::string>& names) const {
  return joined(dailyRecords_, names);
}

void CloudSyncEnvelopePieceCache::keepOnly(const std::vector<std::string>& cycleNames,
                                           const std::vector<std::string>& dailyRecordNames) {
  keepNamed(cycles_, cycleNames);
  keepNamed(dailyRecords_, dailyRecordNames);
}

}  // namespace brelt
