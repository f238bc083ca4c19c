#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/BundleInfo.h"
#include "core/sync/CloudDatabase.h"
#include "core/sync/CloudSyncEnvelopePieces.h"
#include "core/sync/CloudSyncTransport.h"

namespace brelt {

/// The transport the application uses: the shared key, the envelope and the alert events as records
/// in the custom zone of the private cloud database, plus the two push subscriptions. The database
/// is made on first use by the factory given at creation (the embedded SQLite database in the
/// application) and kept.
///
/// The transport is provisioned when the build value "BreltSyncEnabled" is true and the
/// container is the one this build is entitled to (`CloudSyncSchema::containerIdentifier`); otherwise
/// every database operation fails with `unavailable(entitlementMissing)`.
///
/// Operations run on the caller's executor and give it up while the database works, so calls may
/// interleave; the zone may then be saved twice, which does no harm.
class CloudKitSyncTransport final : public CloudSyncTransport {
 public:
  static constexpr std::int64_t alertFetchLimit = 50;

  /// Opens the container's database; a failure is a text for the person.
  using DatabaseFactory = std::function<Result<std::shared_ptr<CloudDatabase>, std::string>()>;

  /// Takes the provisioning check once; touches no database.
  /// `now` stamps a key record that carries no dates at all.
  CloudKitSyncTransport(std::string containerIdentifier, const BundleInfo& bundle, DatabaseFactory databaseFactory,
                        std::function<Date()> now);

  /// The build value is a true Boolean and the container is the entitled one. Evaluated afresh.
  [[nodiscard]] static bool isCloudKitProvisioned(std::string_view containerIdentifier, const BundleInfo& bundle);

  [[nodiscard]] const std::string& containerIdentifier() const { return containerIdentifier_; }

  Task<CloudSyncAvailability> availability() override;
  Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() override;
  Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) override;
  Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() override;
  Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) override;
  Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) override;
  Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) override;
  std::optional<std::size_t> alertFetchPageSize() const override { return alertFetchLimit; }
  Task<Result<Ok, CloudSyncError>> ensureSubscriptions() override;
  /// Kept, and handed to the database once it is opened (at once when it is open).
  void setRemoteChangeHandler(std::function<void()> handler) override;

 private:
  Result<std::shared_ptr<CloudDatabase>, CloudSyncError> container();
  /// The database with the zone ensured. A container failure passes unchanged; a failed zone save
  /// reaches the caller as `transportFailure` with the database's description.
  Task<Result<std::shared_ptr<CloudDatabase>, CloudSyncError>> start();
  /// The envelope of an envelope record with its change tag, its pieces fetched where not held and
  /// each checked against its name and the size limit; a piece that is missing (while the record
  /// stands), damaged or over the limit is left out and reported as `unreadable`, as is a head that
  /// does not decode. None as the error when the record changed while it was read.
  Task<Result<StoredCloudSyncEnvelope, std::optional<CloudSyncError>>> readEnvelope(std::shared_ptr<CloudDatabase> db,
                                                                                    const CloudRecord& record);

  std::string containerIdentifier_;
  bool isProvisionedFlag_;
  bool zoneCreated_ = false;
  DatabaseFactory databaseFactory_;
  std::function<Date()> now_;
  std::shared_ptr<CloudDatabase> cachedContainer_;
  std::function<void()> remoteChangeHandler_;
  /// The envelope as this machine last encoded it, the entries of the pieces it holds, and the
  /// change tag of the envelope last read or saved with the pieces that envelope names (none when
  /// it is not known what the server holds).
  CloudSyncEnvelopePieceEncoder pieceEncoder_;
  CloudSyncEnvelopePieceCache pieceCache_;
  CloudSyncEnvelopeHeadDecoder headDecoder_;
  std::optional<std::string> knownTag_;
  std::set<std::string> knownPieces_;
  /// The envelope this machine saved under `knownTag_`: while the server still holds it, the next
  /// fetch takes it as it is instead of decoding it again. It is known by its tag together with its
  /// head and piece lists, as saved: a database replaced by an older copy may give a tag again.
  std::optional<CloudSyncEnvelope> savedEnvelope_;
  struct SavedHead {
    std::string head;
    std::string cyclePieces;
    std::string dailyRecordPieces;
  };
  SavedHead savedHead_;
  /// The change tags of the pieces of the envelope under `knownTag_` that were stored damaged: the
  /// next save writes them over.
  std::map<std::string, std::string> damagedPieceTags_;
  /// Forgets what the server holds.
  void forgetKnownEnvelope();
};

}  // namespace brelt
