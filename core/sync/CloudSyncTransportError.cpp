/*
 * Builds, words and compares the transport's errors. Each factory starts from a default error,
 * sets the kind and fills only the fields that kind uses; the description and the comparison then
 * switch on the kind and read those same fields. A field that does not belong to the kind has no
 * meaning, so a case that gains a payload needs its factory, its text and its comparison changed
 * together.
 */
#include "core/sync/CloudSyncTransportError.h"

#include "base/NumberFormat.h"
#include "core/sync/CloudSyncEnvelope.h"

namespace brelt {

// Keeps the whole availability, because the description of this case is delegated to it.
CloudSyncTransportError CloudSyncTransportError::unavailable(CloudSyncAvailability availability) {
  CloudSyncTransportError e;
  e.kind = Case::unavailable;
  e.availability = std::move(availability);
  return e;
}

CloudSyncTransportError CloudSyncTransportError::conflict(CloudSyncEnvelope remoteEnvelope,
                                                          std::optional<std::string> remoteChangeTag) {
  CloudSyncTransportError e;
  e.kind = Case::conflict;
  // This needs the full envelope type, which the header only declares. The object is const because
  // copies of the error point to the same envelope.
  e.remoteEnvelope = std::make_shared<const CloudSyncEnvelope>(std::move(remoteEnvelope));
  // A conditional save succeeds only while the stored envelope still carries the expected tag, so
  // the tag travels with the envelope it belongs to.
  e.remoteChangeTag = std::move(remoteChangeTag);
  return e;
}

// The limit is the permitted number of bytes, not the size that exceeded it.
CloudSyncTransportError CloudSyncTransportError::payloadTooLarge(std::size_t limit) {
  CloudSyncTransportError e;
  e.kind = Case::payloadTooLarge;
  e.limit = limit;
  return e;
}

CloudSyncTransportError CloudSyncTransportError::unsupportedSchemaVersion(std::int64_t version) {
  CloudSyncTransportError e;
  e.kind = Case::unsupportedSchemaVersion;
  e.schemaVersion = version;
  return e;
}

// The message is kept as given and follows a translated prefix in the description, so it appears
// in the same words in both languages.
CloudSyncTransportError CloudSyncTransportError::transportFailure(std::string message) {
  CloudSyncTransportError e;
  e.kind = Case::transportFailure;
  e.message = std::move(message);
  return e;
}

CloudSyncTransportError CloudSyncTransportError::invalidPayload() {
  CloudSyncTransportError e;
  e.kind = Case::invalidPayload;
  return e;
}

CloudSyncTransportError CloudSyncTransportError::invalidSyncKey() {
  CloudSyncTransportError e;
  e.kind = Case::invalidSyncKey;
  return e;
}

// The piece's name goes into the field that a transport failure uses for its text; the kind tells
// the two uses apart.
CloudSyncTransportError CloudSyncTransportError::missingPiece(std::string name) {
  CloudSyncTransportError e;
  e.kind = Case::missingPiece;
  e.message = std::move(name);
  return e;
}

CloudSyncTransportError CloudSyncTransportError::damagedPiece(std::string name) {
  CloudSyncTransportError e;
  e.kind = Case::damagedPiece;
  e.message = std::move(name);
  return e;
}

CloudSyncTransportError CloudSyncTransportError::earlierVersionWriter() {
  CloudSyncTransportError e;
  e.kind = Case::earlierVersionWriter;
  return e;
}

std::string CloudSyncTransportError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::unavailable:
      return availability.description(language);
    case Case::conflict:
      return text(language, "다른 기기의 최신 변경과 충돌해 다시 병합합니다.",
                  "Conflict with a newer change from another device; merging again.");
    case Case::payloadTooLarge: {
      // The cast gives the signed type used for formatting; a limit such as 2,097,152 bytes is far
      // below its maximum.
      const std::string n = formatInteger(static_cast<std::int64_t>(limit));
      return text(language, "동기화 데이터가 허용 크기(" + n + "바이트)를 초과했습니다.",
                  "Sync payload exceeds the " + n + "-byte limit.");
    }
    case Case::unsupportedSchemaVersion: {
      const std::string n = formatInteger(schemaVersion);
      return text(language, "지원하지 않는 동기화 스키마 버전(" + n + ")입니다.",
                  "Unsupported sync schema version (" + n + ").");
    }
    case Case::transportFailure:
      return text(language, "동기화 데이터베이스 통신 오류: " + message, "Sync database error: " + message);
    case Case::invalidPayload:
      return text(language, "원격 동기화 데이터를 읽을 수 없습니다.", "Could not read the remote sync payload.");
    case Case::invalidSyncKey:
      return text(language, "동기화 키 형식이 올바르지 않습니다.", "The sync key is not valid.");
    case Case::missingPiece:
      return text(language, "동기화 데이터의 조각 " + message + "이(가) 데이터베이스에 없습니다.",
                  "The sync data's piece " + message + " is missing from the database.");
    case Case::damagedPiece:
      return text(language, "동기화 데이터의 조각 " + message + "이(가) 손상되었습니다.",
                  "The sync data's piece " + message + " is damaged.");
    case Case::earlierVersionWriter:
      return text(language, "다른 기기가 이전 버전의 Brelt로 동기화하고 있습니다. 그 기기의 Brelt를 업데이트하세요.",
                  "Another device syncs with an earlier version of Brelt; update Brelt there.");
  }
  return {};
}

bool operator==(const CloudSyncTransportError& a, const CloudSyncTransportError& b) {
  // With equal kinds established, the switch can look at one side's kind alone, and differences in
  // fields that the kind does not use are ignored.
  if (a.kind != b.kind) return false;
  using Case = CloudSyncTransportError::Case;
  switch (a.kind) {
    case Case::unavailable:
      return a.availability == b.availability;
    case Case::conflict:
      // The same pointer, or two nulls, settles the envelope without comparing contents. Different
      // pointers are compared by content only when both are set, so an envelope never equals a
      // null.
      return a.remoteChangeTag == b.remoteChangeTag &&
             (a.remoteEnvelope == b.remoteEnvelope ||
              (a.remoteEnvelope && b.remoteEnvelope && *a.remoteEnvelope == *b.remoteEnvelope));
    case Case::payloadTooLarge:
      return a.limit == b.limit;
    case Case::unsupportedSchemaVersion:
      return a.schemaVersion == b.schemaVersion;
    case Case::transportFailure:
    case Case::missingPiece:
    case Case::damagedPiece:
      return a.message == b.message;
    case Case::invalidPayload:
    case Case::invalidSyncKey:
    case Case::earlierVersionWriter:
      // These kinds carry no payload, so the kind alone decides.
      return true;
  }
  return false;
}

}  // namespace brelt
