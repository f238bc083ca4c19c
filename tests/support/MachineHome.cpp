/*
 * Prepares the home folder of a simulated machine and the bridge readings dropped into its inbox.
 * Activating a home redirects the environment of the whole process, so with several machines the
 * last one activated is in effect until another takes over. Readings are built in memory first and
 * then written as separate inbox files, and a failed write throws, so a test does not run on with
 * a missing file.
 */
#include "support/MachineHome.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "base/ContainerLocator.h"
#include "base/Json.h"
#include "base/Text.h"

namespace brelt::testing {

// The modes are set in a second step because create_directories applies the umask; owner_all makes
// them exactly 0700. Existing folders are accepted, so a home can be opened again.
MachineHome::MachineHome(std::filesystem::path root) : root_(std::move(root)) {
  for (const char* sub : {".local/share", ".config", "run"}) {
    std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / sub, std::filesystem::perms::owner_all);
  }
}

void MachineHome::activate() const {
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
}

void MachineHome::signInToClaude(std::string_view email) const {
  const std::string config = R"({"oauthAccount":{"emailAddress":")" + std::string(email) + R"("}})";
  if (!AtomicFileIO::writeAtomically(config, root_ / ".claude.json", 0600, 0700)) {
    throw std::runtime_error("Claude Code's configuration cannot be written into " + root_.string());
  }
}

// Each call draws a new event id, so two readings with equal values remain separate events. The
// window's 300 minutes are its five hours.
BridgeInboxEnvelope claudeFiveHourReading(std::optional<std::string> fingerprint,
                                          std::optional<std::string> syncFingerprint, double remaining, Date observedAt,
                                          Date resetsAt) {
  BridgeInboxEnvelope e;
  e.eventId = makeUUIDString();
  e.provider = BridgeProvider::claude;
  e.observedAt = observedAt;
  e.accountFingerprint = std::move(fingerprint);
  e.accountSyncFingerprint = std::move(syncFingerprint);
  e.planLabel = "max";
  BridgeObservationItem item;
  item.bucketId = "plan-all-models";
  item.windowKey = "five_hour";
  item.windowDurationMinutes = 300;
  item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, remaining, std::string("%")};
  item.resetsAt = resetsAt;
  item.resetBasis = BridgeResetBasis::absolute;
  e.items.push_back(item);
  return e;
}

// Passes no sync fingerprint, so such a reading is tied to its account by the local fingerprint
// alone.
BridgeInboxEnvelope claudeStatusLineReading(std::string_view email, const std::filesystem::path& appSupport,
                                            double remaining, Date observedAt, Date resetsAt) {
  return claudeFiveHourReading(AccountHasher::fingerprint("anthropic", email, appSupport), std::nullopt, remaining,
                               observedAt, resetsAt);
}

void dropIntoInbox(const BridgeInboxEnvelope& envelope, const std::filesystem::path& appSupport) {
  const std::filesystem::path inbox = ContainerLocator::inboxDirectoryURL(appSupport);
  std::filesystem::create_directories(inbox);
  // A reading at 1700000000.25 s gets the prefix 1700000000250. Names sort by time as text while
  // the prefixes have equal length, and the UUID keeps readings of the same millisecond apart.
  const auto milliseconds = static_cast<std::int64_t>(std::llround(envelope.observedAt.secondsSince1970 * 1000));
  const std::string name = std::to_string(milliseconds) + "-" + asciiLowercased(makeUUIDString()) + ".json";
  auto encoded = json::encode(envelope);
  if (!encoded) throw std::runtime_error("the reading cannot be encoded");
  if (!AtomicFileIO::writeAtomically(*encoded, inbox / name, 0600, 0700)) {
    throw std::runtime_error("the reading cannot be written into " + inbox.string());
  }
}

}  // namespace brelt::testing
