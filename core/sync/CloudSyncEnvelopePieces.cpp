/*
 * Cuts an envelope into a head and named pieces of its two long lists, and puts those parts
 * together again while reusing work from the last round. The encoder compares new entries with
 * those of its last cut and rewrites only what differs. On the way back, the head decoder finds
 * the readings by scanning the raw JSON and decodes just the texts it does not know, falling back
 * to a whole decode when the scan gives up. The piece cache does the same for list entries; new
 * pieces are added before `keepOnly` drops the old ones, since the old ones supply the reusable
 * entries.
 */
#include "core/sync/CloudSyncEnvelopePieces.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/Sha256.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/CloudSyncTransportError.h"

namespace brelt {

namespace {

/// FNV-1a: the same on every machine, so that every machine cuts a list alike.
std::uint64_t stableHash(std::string_view text, std::uint64_t hash = 14'695'981'039'346'656'037ULL) {
  for (const char c : text) {
    // The cast keeps bytes above 127 from being sign-extended where `char` is signed, which would
    // give another hash there and so other piece ends.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1'099'511'628'211ULL;
  }
  return hash;
}

std::uint64_t identityHash(const CompletedUsageCycle& cycle) { return stableHash(cycle.id); }

std::uint64_t identityHash(const DailyUsageRecord& record) {
  // The day's hash is the starting value for the account's, so the result equals the hash of the
  // two keys written one after the other, day first.
  return stableHash(record.accountKey, stableHash(record.dayKey));
}

bool sameIdentity(const CompletedUsageCycle& a, const CompletedUsageCycle& b) { return a.id == b.id; }

bool sameIdentity(const DailyUsageRecord& a, const DailyUsageRecord& b) {
  return a.dayKey == b.dayKey && a.accountKey == b.accountKey;
}

bool endsPiece(std::uint64_t identity, std::size_t entries) {
  // `entries` counts the entry being judged. A hash of 31 ends a piece (31 % 16 is 15) and one of
  // 32 does not; without such a hash the 64th entry ends it. Changing either rule moves the ends
  // of pieces, and with them the texts and names of pieces already stored.
  return identity % 16 == 15 || entries >= CloudSyncEnvelopePieces::maxEntriesPerPiece;
}

/// "piece-" and the first 16 bytes of the text's SHA-256 in hexadecimal.
std::string pieceName(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Sha256::Digest digest = Sha256::digest(text);
  std::string name(CloudSyncEnvelopePieces::namePrefix);
  for (std::size_t i = 0; i < 16; ++i) {
    // High half first: a byte 0x3f becomes "3f". Sixteen bytes give 32 digits, so a name is 38
    // characters long with its prefix.
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0xf];
  }
  return name;
}

}  // namespace

std::string CloudSyncEnvelopePieces::nameFor(std::string_view text) { return pieceName(text); }

std::size_t CloudSyncEnvelopePieces::byteCount() const {
  std::size_t bytes = head.size();
  for (const auto& piece : cyclePieces) bytes += piece.text.size();
  for (const auto& piece : dailyRecordPieces) bytes += piece.text.size();
  return bytes;
}

std::string CloudSyncEnvelopePieces::nameList(const std::vector<Piece>& pieces) {
  std::string list;
  for (const auto& piece : pieces) {
    // A space can separate the names because neither the prefix nor the hexadecimal digits contain
    // one. No pieces give an empty string, which `splitNameList` turns back into no names.
    if (!list.empty()) list += ' ';
    list += piece.name;
  }
  return list;
}

std::vector<std::string> CloudSyncEnvelopePieces::splitNameList(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    // A space at position 0 means an empty name, which is dropped, so "a  b" with two spaces still
    // gives "a" and "b". At the last name `end` is npos, and `substr` then takes all that remains.
    if (end != 0) names.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return names;
}

namespace {

/// The name of a piece: that of the last cut's piece with the same text, looked for where it was
/// (where nearly all stay) and then among all of them, which mostly differ in length at once; a
/// new text is digested.
std::string nameOf(const std::string& text, const std::vector<CloudSyncEnvelopePieces::Piece>& last, std::size_t at) {
  // The whole text is compared, not a digest, so a name is reused only for identical text.
  if (at < last.size() && last[at].text == text) return last[at].name;
  const auto found = std::find_if(last.begin(), last.end(),
                                  [&](const CloudSyncEnvelopePieces::Piece& piece) { return piece.text == text; });
  return found != last.end() ? found->name : pieceName(text);
}

}  // namespace

template <class T>
Result<std::vector<CloudSyncEnvelopePieces::Piece>, CloudSyncError> CloudSyncEnvelopePieceEncoder::cut(
    EncodedEntries<T>& encoded, Cut<T>& last, const std::vector<T>& items) {
  // Every entry where it was under the same identity (a reading updates one in place): the pieces
  // end where they ended, and only those holding a changed entry are written again.
  std::vector<std::size_t> changed;
  // Two empty lists also count as in place, and the kept pieces, then none, are returned. An
  // inserted, removed or reordered entry shows up as another size or another identity and leads to
  // the full cut below.
  bool inPlace = items.size() == last.items.size();
  for (std::size_t i = 0; inPlace && i < items.size(); ++i) {
    if (items[i] == last.items[i]) continue;
    // Piece ends depend on identities and counts alone, so a changed entry with the same identity
    // cannot move them. Another identity ends the loop, and `changed` is then not used.
    inPlace = sameIdentity(items[i], last.items[i]);
    changed.push_back(i);
  }
  if (inPlace) {
    // The kept pieces are updated in place and handed out as a copy.
    std::vector<CloudSyncEnvelopePieces::Piece>& pieces = last.pieces;
    auto next = changed.begin();
    for (std::size_t k = 0; k < pieces.size() && next != changed.end(); ++k) {
      auto& piece = pieces[k];
      // `changed` is in ascending order, so one pass over the pieces is enough. With pieces over
      // entries 0 to 15 and 16 to 40 and entry 20 changed, the first is passed over (20 >= 16) and
      // the second is rewritten (20 < 41).
      if (*next >= piece.first + piece.count) continue;
      const auto begin = items.begin() + static_cast<std::ptrdiff_t>(piece.first);
      const auto end = begin + static_cast<std::ptrdiff_t>(piece.count);
      std::string text = "[";
      for (auto item = begin; item != end; ++item) {
        auto entry = json::encode(*item);
        if (!entry) {
          // Earlier pieces may already hold new text while `last.items` is still old. Forgetting
          // the cut makes the next call with a non-empty list cut it afresh instead of building on
          // that mixture.
          last = Cut<T>{};
          return CloudSyncError(entry.error());
        }
        if (item != begin) text += ',';
        text += *entry;
      }
      text += ']';
      // The name is looked up before the text is moved: `pieces` is `last.pieces`, so piece `k`
      // still has its old text here to compare with.
      piece.name = nameOf(text, last.pieces, k);
      piece.text = std::move(text);
      while (next != changed.end() && *next < piece.first + piece.count) ++next;
    }
    // The kept entries follow only after their pieces are written, so that the next call compares
    // against what the pieces hold.
    for (const std::size_t i : changed) last.items[i] = items[i];
    return pieces;
  }

  EntryReuse reuse;
  if (auto done = encoded.encode(items, reuse); !done) return CloudSyncError(done.error());
  const auto& texts = encoded.texts();
  std::vector<CloudSyncEnvelopePieces::Piece> pieces;
  std::string text;
  std::size_t first = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += text.empty() ? '[' : ',';
    text += texts[i];
    // The last entry closes its piece whatever its hash, so no entries are left over. `i + 1 -
    // first` counts this entry: with `first` at 16 and `i` at 20 the piece has 5.
    if (i + 1 == items.size() || endsPiece(identityHash(items[i]), i + 1 - first)) {
      text += ']';
      // `pieces.size()` is the place this piece is about to take, which is where `nameOf` looks
      // first in the last cut.
      std::string name = nameOf(text, last.pieces, pieces.size());
      pieces.push_back(CloudSyncEnvelopePieces::Piece{std::move(name), std::move(text), first, i + 1 - first});
      text.clear();
      first = i + 1;
    }
  }
  last.items = items;
  last.pieces = pieces;
  return pieces;
}

Result<std::string, CloudSyncError> CloudSyncEnvelopePieceEncoder::encodeHead(const CloudSyncEnvelope& envelope) {
  const SyncState& s = envelope.state;
  // A reading is encoded only when it is not among those of the last head, looked for where it was
  // and beside it (a list that gained or lost one reading before it).
  std::vector<EncodedObservation> observations;
  observations.reserve(s.observations.size());
  std::string observationsText = "[";
  for (std::size_t i = 0; i < s.observations.size(); ++i) {
    const UsageObservation& o = s.observations[i];
    std::string* known = nullptr;
    // For the first reading `i - 1` wraps round to the largest `std::size_t`, which the bounds
    // check below rejects. If a reading was put in front, old reading 0 is now at 1 and is found
    // through `i - 1`; if one was removed there, old reading 1 is now at 0 and is found through `i
    // + 1`.
    for (const std::size_t at : {i, i + 1, i - 1}) {
      if (at < observations_.size() && observations_[at].observation == o) {
        known = &observations_[at].text;
        break;
      }
    }
    std::string text;
    if (known != nullptr) {
      // The text is copied, not moved out: a neighbouring reading may match the same entry, and
      // `observations_` has to stay whole if this head fails later on.
      text = *known;
    } else {
      auto encoded = json::encode(o);
      if (!encoded) return CloudSyncError(encoded.error());
      text = std::move(encoded).value();
    }
    if (i > 0) observationsText += ',';
    observationsText += text;
    observations.push_back(EncodedObservation{o, std::move(text)});
  }
  observationsText += ']';

  // The state's members as `SyncState::encodeJson` writes them, the two long lists empty.
  std::string head;
  try {
    json::ObjectWriter state(json::ObjectWriter::Output::text);
    s.encodeJsonWithoutLongLists(state, std::move(observationsText));
    // The two lists are written as empty arrays, not left out, so the keys are present when the
    // head is read as an ordinary envelope.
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
  // Replaced only once the head is complete; after a failure the readings of the last good head
  // remain for reuse.
  observations_ = std::move(observations);
  return head;
}

Result<CloudSyncEnvelopePieces, CloudSyncError> CloudSyncEnvelopePieceEncoder::encode(
    const CloudSyncEnvelope& envelope) {
  CloudSyncEnvelopePieces out;
  auto head = encodeHead(envelope);
  if (!head) return head.error();
  out.head = std::move(head).value();
  auto cycles = cut(cycles_, cycleCut_, envelope.state.completedCycles);
  if (!cycles) return cycles.error();
  out.cyclePieces = std::move(cycles).value();
  auto dailyRecords = cut(dailyRecords_, dailyRecordCut_, envelope.state.dailyUsageRecords);
  if (!dailyRecords) return dailyRecords.error();
  out.dailyRecordPieces = std::move(dailyRecords).value();
  // The limit applies to the head and the pieces together. By now the kept cuts already describe
  // this envelope, so an envelope refused here still serves as the basis for comparison in the
  // next call.
  if (out.byteCount() > CloudSyncSchema::maxPayloadBytes) {
    return CloudSyncError(CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes));
  }
  return out;
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;
/// Deeper than any head this version writes; deeper ones are decoded whole.
constexpr int kMaxScannedDepth = 64;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

/// Past the string whose opening quote is at `at`, or kNone.
std::size_t skipString(std::string_view text, std::size_t at) {
  // From quote to quote: one after an odd number of backslashes is written within the string.
  for (at = text.find('"', at + 1); at != kNone; at = text.find('"', at + 1)) {
    // The count stops at the opening quote at the latest, so it cannot run off the front of the
    // text. In `"a\""` the first inner quote follows one backslash and is passed over; in `"a\\"`
    // the quote follows two, which are an escaped backslash, and ends the string.
    std::size_t backslashes = 0;
    while (text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at + 1;
  }
  return kNone;
}

/// Past the value that starts at `at`, or kNone when where it ends cannot be told. What is inside
/// is left to the decoder.
std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  if (text[at] == '"') return skipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      // Strings are skipped as a whole so that a bracket inside one does not count towards the
      // depth.
      if (c == '"') {
        at = skipString(text, at);
        if (at == kNone) return kNone;
        continue;
      }
      if (c == '{' || c == '[') {
        // The 64th nested opening is still followed and the 65th gives up. Both kinds of bracket
        // share one counter, so a mismatched pair such as `[1}` passes here.
        if (++depth > kMaxScannedDepth) return kNone;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return at + 1;
      }
      ++at;
    }
    return kNone;
  }
  // A number, `true`, `false` or `null` runs to the next delimiter. No characters at all, as after
  // the comma in `[1,]`, means that there is no value.
  const std::size_t start = at;
  while (at < text.size() && std::string_view(",]} \t\n\r").find(text[at]) == kNone) ++at;
  return at == start ? kNone : at;
}

/// The value of the member `key` of the object that starts at `at`; none when the object lacks it,
/// names it twice, has a key written with an escape, or cannot be read.
std::optional<Span> memberValue(std::string_view text, std::size_t at, std::string_view key) {
  at = skipSpace(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skipSpace(text, at + 1);
  std::optional<Span> found;
  for (;;) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t keyEnd = skipString(text, at);
    if (keyEnd == kNone) return std::nullopt;
    // `keyEnd` is past the closing quote, so two quotes come off the length: for `"state"` at 0 it
    // is 7, and the name is the 5 characters from 1.
    const std::string_view name = text.substr(at + 1, keyEnd - at - 2);
    if (name.find('\\') != kNone) return std::nullopt;
    at = skipSpace(text, keyEnd);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    const std::size_t valueBegin = skipSpace(text, at + 1);
    const std::size_t valueEnd = skipValue(text, valueBegin);
    if (valueEnd == kNone) return std::nullopt;
    if (name == key) {
      // The scan goes on to the closing brace after a match, since only then is it certain that
      // the key is not repeated and the answer is not ambiguous.
      if (found) return std::nullopt;
      found = Span{valueBegin, valueEnd};
    }
    at = skipSpace(text, valueEnd);
    if (at < text.size() && text[at] == ',') {
      at = skipSpace(text, at + 1);
    } else if (at < text.size() && text[at] == '}') {
      return found;
    } else {
      return std::nullopt;
    }
  }
}

/// The elements of the array that `array` spans; none when it cannot be read.
std::optional<std::vector<Span>> elements(std::string_view text, Span array) {
  if (text[array.begin] != '[') return std::nullopt;
  std::vector<Span> out;
  std::size_t at = skipSpace(text, array.begin + 1);
  // An empty array is settled here, because the loop below expects a value first and would take
  // the closing bracket for a missing one.
  if (at + 1 == array.end && text[at] == ']') return out;
  for (;;) {
    const std::size_t end = skipValue(text, at);
    // An element has to end before the array's own closing bracket. That bracket is the span's
    // last character, so the `skipSpace` after an element stops within the span.
    if (end == kNone || end >= array.end) return std::nullopt;
    out.push_back(Span{at, end});
    at = skipSpace(text, end);
    if (text[at] == ',') {
      at = skipSpace(text, at + 1);
    } else if (at + 1 == array.end && text[at] == ']') {
      return out;
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace

Result<CloudSyncEnvelope, CloudSyncEnvelope::DecodeFailure> CloudSyncEnvelopeHeadDecoder::decode(
    std::string_view head) {
  if (auto decoded = decodeKeepingReadings(head)) return std::move(*decoded);
  // The attempt may have moved readings out of `observations_` or replaced the kept state before
  // it gave up, so both are dropped. The whole decode then supplies the result or the error, so a
  // caller sees the decoder's own reason and not that the scan failed.
  observations_.clear();
  state_.reset();
  return CloudSyncEnvelope::decodedJSON(head);
}

std::optional<CloudSyncEnvelope> CloudSyncEnvelopeHeadDecoder::decodeKeepingReadings(std::string_view head) {
  // Checked on the full head, since the shortened text decoded below could fit the limit when the
  // head does not.
  if (head.size() > CloudSyncSchema::maxPayloadBytes) return std::nullopt;
  const auto state = memberValue(head, 0, "state");
  if (!state) return std::nullopt;
  const auto list = memberValue(head, state->begin, "observations");
  if (!list) return std::nullopt;
  const auto items = elements(head, *list);
  if (!items) return std::nullopt;
  // The head without its readings goes through the envelope's own decoding and checks; when the
  // rest of its state is the last head's, with an empty state in its place.
  const std::string_view stateBefore = head.substr(state->begin, list->begin - state->begin);
  const std::string_view stateAfter = head.substr(list->end, state->end - list->end);
  // The comparison is on raw text, so a mere change of spacing makes the state decode again.
  const bool stateKept = state_ && stateBefore == stateBefore_ && stateAfter == stateAfter_;
  std::string rest;
  if (stateKept) {
    static const std::string emptyState = json::encode(SyncState{}).value();
    rest.reserve(head.size() - (state->end - state->begin) + emptyState.size());
    // Swapping in an empty state leaves the envelope's other members to be parsed and its version
    // to be checked as usual, while the state itself is copied from the last head afterwards.
    rest.append(head.substr(0, state->begin)).append(emptyState).append(head.substr(state->end));
  } else {
    rest.reserve(head.size() - (list->end - list->begin) + 2);
    rest.append(head.substr(0, list->begin)).append("[]").append(head.substr(list->end));
  }
  auto decoded = CloudSyncEnvelope::decodedJSON(rest);
  if (!decoded) return std::nullopt;
  if (stateKept) {
    decoded->state = *state_;
  } else {
    // Taken before the readings are filled in at the end, so the kept state has none. The texts
    // around the list are copied into strings because `head` is only a view of the caller's bytes.
    state_ = decoded->state;
    stateBefore_ = stateBefore;
    stateAfter_ = stateAfter;
  }
  std::unordered_map<std::string, UsageObservation> kept;
  std::vector<UsageObservation> observations;
  observations.reserve(items->size());
  for (const Span& item : *items) {
    std::string text(head.substr(item.begin, item.end - item.begin));
    // A text met earlier in this head has already left `observations_`, so `kept` is asked first.
    // For readings A, A, B with A known from the last head, the first A is extracted, the second
    // is found in `kept`, and B is decoded.
    if (const auto again = kept.find(text); again != kept.end()) {
      observations.push_back(again->second);
    } else if (auto known = observations_.extract(text)) {
      // The reading is copied out before its map node is handed over to `kept`.
      observations.push_back(known.mapped());
      kept.insert(std::move(known));
    } else {
      auto observation = json::decode<UsageObservation>(text);
      if (!observation) return std::nullopt;
      observations.push_back(*observation);
      kept.emplace(std::move(text), std::move(observation).value());
    }
  }
  // Readings that this head lacks are forgotten here, so the map does not grow from head to head.
  observations_ = std::move(kept);
  decoded->state.observations = std::move(observations);
  return std::move(decoded).value();
}

namespace {

template <class T>
using HeldPieces = std::unordered_map<std::string, CloudSyncEnvelopePieceCache::Held<T>>;

/// The elements of a text that is one JSON array; none when it cannot be read.
std::optional<std::vector<Span>> arrayElements(std::string_view text) {
  const std::size_t begin = skipSpace(text, 0);
  // Trailing space is trimmed so that the span ends right after the closing bracket, which is how
  // `elements` recognises the end of the array.
  std::size_t end = text.size();
  while (end > begin && std::string_view(" \t\n\r").find(text[end - 1]) != kNone) --end;
  if (end - begin < 2 || text[begin] != '[' || text[end - 1] != ']') return std::nullopt;
  return elements(text, Span{begin, end});
}

/// The entries of a piece, each of the same text as an entry of `before` taken from it and the
/// others decoded alone; none when the text cannot be cut into entries or one does not decode.
template <class T>
std::optional<std::vector<T>> decodedKeeping(std::string_view text,
                                             const CloudSyncEnvelopePieceCache::Held<T>& before) {
  const auto items = arrayElements(text);
  if (!items) return std::nullopt;
  auto known = arrayElements(before.text);
  // Spans and entries are matched by index, so unequal counts would pair a text with the wrong
  // entry. An empty list takes the spans' place then, and the new entries are decoded one by one.
  if (!known || known->size() != before.entries.size()) known.emplace();
  const std::string_view beforeText = before.text;
  const auto textOf = [](std::string_view in, Span span) { return in.substr(span.begin, span.end - span.begin); };
  std::unordered_map<std::string_view, std::size_t> byText;
  std::vector<T> entries;
  entries.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::string_view item = textOf(text, (*items)[i]);
    if (i < known->size() && textOf(beforeText, (*known)[i]) == item) {
      entries.push_back(before.entries[i]);
      continue;
    }
    // The index is built at the first entry that is not at its old place, so a piece that matches
    // place by place costs no hashing. Its keys are views into `before.text`, which outlives them.
    if (byText.empty()) {
      for (std::size_t k = 0; k < known->size(); ++k) byText.emplace(textOf(beforeText, (*known)[k]), k);
    }
    if (const auto found = byText.find(item); found != byText.end()) {
      entries.push_back(before.entries[found->second]);
      continue;
    }
    auto entry = json::decode<T>(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

template <class T>
bool addPiece(HeldPieces<T>& cache, const std::vector<std::string>& lastNames, const std::string& name,
              std::string_view text, std::size_t at) {
  std::optional<std::vector<T>> entries;
  if (at < lastNames.size()) {
    // The piece last held at the same place is the likeliest to share entries with the new one. It
    // may be absent, since `keepOnly` records names without requiring them to be held.
    if (const auto before = cache.find(lastNames[at]); before != cache.end()) {
      entries = decodedKeeping(text, before->second);
    }
  }
  if (!entries) {
    // Without a usable earlier piece, or when the entry by entry way fails, the array is decoded
    // as a whole, and this decides whether the piece is accepted. On failure the cache is
    // unchanged.
    auto whole = json::decode<std::vector<T>>(text);
    if (!whole) return false;
    entries = std::move(whole).value();
  }
  cache.insert_or_assign(name, CloudSyncEnvelopePieceCache::Held<T>{std::move(*entries), std::string(text)});
  return true;
}

template <class T>
std::vector<T> joined(const HeldPieces<T>& cache, const std::vector<std::string>& names) {
  std::size_t count = 0;
  // `at` throws for a name that is not held, so a missing piece cannot silently shorten the list.
  // Adding up the counts first lets the result be allocated once.
  for (const auto& name : names) count += cache.at(name).entries.size();
  std::vector<T> out;
  out.reserve(count);
  for (const auto& name : names) {
    const auto& entries = cache.at(name).entries;
    out.insert(out.end(), entries.begin(), entries.end());
  }
  return out;
}

template <class T>
void addSlices(HeldPieces<T>& cache, const std::vector<CloudSyncEnvelopePieces::Piece>& pieces,
               const std::vector<T>& items) {
  for (const auto& piece : pieces) {
    // Names come from the text, so a piece already held under this name needs no second copy of
    // its entries. For the others `first` and `count` index into `items`, which must be the very
    // list the pieces were cut from: 16 and 10 take entries 16 to 25.
    if (cache.contains(piece.name)) continue;
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(piece.first);
    cache.emplace(piece.name, CloudSyncEnvelopePieceCache::Held<T>{
                                  std::vector<T>(first, first + static_cast<std::ptrdiff_t>(piece.count)), piece.text});
  }
}

template <class T>
void keepNamed(HeldPieces<T>& cache, const std::vector<std::string>& names) {
  HeldPieces<T> kept;
  for (const auto& name : names) {
    // Nodes are moved across without copying entries. A name given twice is no longer in `cache`
    // the second time, and one that is not held is passed over.
    if (auto found = cache.find(name); found != cache.end()) kept.insert(cache.extract(found));
  }
  cache = std::move(kept);
}

}  // namespace

std::optional<std::size_t> CloudSyncEnvelopePieceCache::heldBytes(const std::string& name) const {
  if (const auto found = cycles_.find(name); found != cycles_.end()) return found->second.text.size();
  if (const auto found = dailyRecords_.find(name); found != dailyRecords_.end()) return found->second.text.size();
  return std::nullopt;
}

bool CloudSyncEnvelopePieceCache::addCycles(const std::string& name, std::string_view text, std::size_t at) {
  return addPiece(cycles_, cycleNames_, name, text, at);
}

bool CloudSyncEnvelopePieceCache::addDailyRecords(const std::string& name, std::string_view text, std::size_t at) {
  return addPiece(dailyRecords_, dailyRecordNames_, name, text, at);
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
  // The order matters as much as the names: `addCycles` and `addDailyRecords` use a fetched
  // piece's place to find its predecessor in these lists.
  cycleNames_ = cycleNames;
  dailyRecordNames_ = dailyRecordNames;
}

}  // namespace brelt
