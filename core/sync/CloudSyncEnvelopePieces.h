#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/store/EncodedEntries.h"
#include "core/sync/CloudSyncEnvelope.h"
#include "core/sync/CloudSyncError.h"

namespace brelt {

/// The envelope as the database keeps it: a head (the envelope with its two long lists, the
/// completed cycles and the daily records, left empty) and those lists cut into pieces of a few
/// entries, each stored as a record of its own and named after a digest of its text. A reading
/// changes one or two entries, so a save sends the head and the one or two pieces that changed, and
/// a machine that fetches takes only the pieces it does not hold yet.
///
/// A piece ends after an entry whose identity (a cycle's id, a record's day and account) hashes to
/// a sixteenth of the values, or after `maxEntriesPerPiece` entries: an entry that changes leaves
/// the other pieces as they were, and one added at the end changes only the last piece.
struct CloudSyncEnvelopePieces {
  static constexpr std::size_t maxEntriesPerPiece = 64;
  static constexpr std::string_view namePrefix = "piece-";

  struct Piece {
    std::string name;
    std::string text;  // a JSON array of entries
    /// The entries' place in their list.
    std::size_t first = 0;
    std::size_t count = 0;
  };

  std::string head;
  std::vector<Piece> cyclePieces;
  std::vector<Piece> dailyRecordPieces;

  /// The head and every piece.
  [[nodiscard]] std::size_t byteCount() const;
  /// The names of a list's pieces, in order, separated by spaces (as the envelope record keeps them).
  [[nodiscard]] static std::string nameList(const std::vector<Piece>& pieces);
  [[nodiscard]] static std::vector<std::string> splitNameList(std::string_view list);
  /// The name of a piece holding `text`: "piece-" and the first 16 bytes of its SHA-256 in
  /// hexadecimal. A fetched piece is taken in only when its text has the name it is stored under.
  [[nodiscard]] static std::string nameFor(std::string_view text);
};

/// Cuts envelopes into pieces, keeping the text of every entry and the name of every piece of the
/// last encoding: an unchanged entry is not encoded again, an unchanged piece not digested again.
class CloudSyncEnvelopePieceEncoder {
 public:
  /// Longer than `CloudSyncSchema::maxPayloadBytes` in all: `payloadTooLarge`.
  [[nodiscard]] Result<CloudSyncEnvelopePieces, CloudSyncError> encode(const CloudSyncEnvelope& envelope);

 private:
  /// A list as last cut: its entries and its pieces.
  template <class T>
  struct Cut {
    std::vector<T> items;
    std::vector<CloudSyncEnvelopePieces::Piece> pieces;
  };
  template <class T>
  Result<std::vector<CloudSyncEnvelopePieces::Piece>, CloudSyncError> cut(EncodedEntries<T>& encoded, Cut<T>& last,
                                                                          const std::vector<T>& items);
  /// The head's JSON; its readings' texts are kept.
  Result<std::string, CloudSyncError> encodeHead(const CloudSyncEnvelope& envelope);
  EncodedEntries<CompletedUsageCycle> cycles_;
  EncodedEntries<DailyUsageRecord> dailyRecords_;
  struct EncodedObservation {
    UsageObservation observation;
    std::string text;
  };
  /// The readings of the last head, in order.
  std::vector<EncodedObservation> observations_;
  Cut<CompletedUsageCycle> cycleCut_;
  Cut<DailyUsageRecord> dailyRecordCut_;
};

/// Decodes heads as `CloudSyncEnvelope::decodedJSON` does, keeping the readings of the last head
/// by their text: a reading that comes again unchanged is not decoded again. A head whose readings
/// cannot be told apart without decoding it is decoded whole.
class CloudSyncEnvelopeHeadDecoder {
 public:
  [[nodiscard]] Result<CloudSyncEnvelope, CloudSyncEnvelope::DecodeFailure> decode(std::string_view head);

 private:
  [[nodiscard]] std::optional<CloudSyncEnvelope> decodeKeepingReadings(std::string_view head);
  std::unordered_map<std::string, UsageObservation> observations_;
  /// The state of the last head without its readings, with its text before and after them: a head
  /// whose state differs only in its readings decodes its own members alone.
  std::optional<SyncState> state_;
  std::string stateBefore_;
  std::string stateAfter_;
};

/// The entries of the pieces a machine holds, by piece name: those of the envelope it last fetched
/// or saved. An envelope is put together from them and the pieces it lacks.
class CloudSyncEnvelopePieceCache {
 public:
  [[nodiscard]] bool holds(const std::string& name) const {
    return cycles_.contains(name) || dailyRecords_.contains(name);
  }
  /// The length of a held piece's text; none when it is not held.
  [[nodiscard]] std::optional<std::size_t> heldBytes(const std::string& name) const;
  /// Reads a fetched piece's text into the cache: false when it is not a list of such entries. `at`
  /// is its place in its list: an entry whose text is one of the piece held there is not decoded again.
  bool addCycles(const std::string& name, std::string_view text, std::size_t at);
  bool addDailyRecords(const std::string& name, std::string_view text, std::size_t at);
  /// Takes the pieces of an envelope this machine encoded, their entries from its lists.
  void addEncoded(const CloudSyncEnvelopePieces& pieces, const SyncState& state);
  /// The lists for the named pieces, which must all be held.
  [[nodiscard]] std::vector<CompletedUsageCycle> cycles(const std::vector<std::string>& names) const;
  [[nodiscard]] std::vector<DailyUsageRecord> dailyRecords(const std::vector<std::string>& names) const;
  /// Forgets every piece but the named ones, which are the lists' pieces in order.
  void keepOnly(const std::vector<std::string>& cycleNames, const std::vector<std::string>& dailyRecordNames);

  /// A piece's entries with its text.
  template <class T>
  struct Held {
    std::vector<T> entries;
    std::string text;
  };

 private:
  std::unordered_map<std::string, Held<CompletedUsageCycle>> cycles_;
  std::unordered_map<std::string, Held<DailyUsageRecord>> dailyRecords_;
  /// The names given to `keepOnly` last.
  std::vector<std::string> cycleNames_;
  std::vector<std::string> dailyRecordNames_;
};

}  // namespace brelt
