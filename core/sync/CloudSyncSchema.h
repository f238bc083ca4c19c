#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brelt::CloudSyncSchema {

/// The cloud database shared by a person's devices, and the names of everything cloud sync keeps
/// there. The database itself is behind `CloudDatabase`; these names and field layouts are what
/// every device must agree on.
inline constexpr std::string_view containerIdentifier = "brelt-sync";
/// The embedded database's file in the data folder.
inline constexpr std::string_view databaseFileName = "sync.sqlite3";
/// Where versions before it kept that file (in a folder of the data folder); moved on start.
inline constexpr std::string_view earlierDatabaseFolder = "CloudSync";
inline constexpr std::string_view earlierDatabaseFileName = "iCloud.com.pellwick.brelt.sqlite3";
/// The custom zone that holds every record of cloud sync.
inline constexpr std::string_view zoneName = "BreltSyncZone";
inline constexpr std::string_view syncKeyRecordType = "BreltSyncKey";
inline constexpr std::string_view syncKeyRecordName = "shared-sync-key-v1";
inline constexpr std::string_view envelopeRecordType = "BreltSyncEnvelope";
inline constexpr std::string_view envelopeRecordName = "shared-sync-envelope-v1";
/// The pieces of the envelope's long lists, each named after a digest of its text.
inline constexpr std::string_view envelopePieceRecordType = "BreltSyncEnvelopePiece";
inline constexpr std::string_view alertEventRecordType = "BreltAlertEvent";
inline constexpr std::string_view databaseSubscriptionID = "brelt-private-db-changes";
inline constexpr std::string_view alertQuerySubscriptionID = "brelt-alert-event-push";
/// The envelope schema version written: 2, the envelope as a head and pieces that every reader
/// checks against their names. Versions before it read only version 1, so that they report an
/// envelope of this version as one they do not support instead of reading it in part.
inline constexpr std::int64_t currentEnvelopeSchemaVersion = 2;
/// The earliest version read: what earlier versions wrote, taken in and written again as the current one.
inline constexpr std::int64_t earliestReadableEnvelopeSchemaVersion = 1;
/// Largest encoded envelope written or read (2 MiB).
inline constexpr std::size_t maxPayloadBytes = 2'097'152;

}  // namespace brelt::CloudSyncSchema
