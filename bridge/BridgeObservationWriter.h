#pragma once

#include <cstddef>
#include <string_view>

#include "base/BridgePathPolicy.h"
#include "base/Date.h"
#include "base/InboxLimits.h"
#include "bridge/BridgeArguments.h"

namespace brelt::BridgeObservationWriter {

/// Inbox files kept after each write.
inline constexpr std::size_t kInboxFilesKept = 200;
/// Largest digest file read; a larger one counts as different.
inline constexpr std::int64_t kMaxDigestBytes = 4096;

/// Turns one status-line document into one envelope file in the inbox (several when one file would
/// exceed what the inbox reads, BridgeInboxEnvelope::kMaxFileBytes), remembers its
/// de-duplication key in "last-<provider>.digest" and prunes the inbox. Nothing is written for no
/// provider, empty input, a document without limits, a Claude session bound to another account,
/// or content equal to the last envelope written for the provider. A reading that finds no room
/// (a full inbox, InboxLimits::kFileBound files, or a full disk) is not kept and is reported on
/// standard error; other failures are silent. A reading not kept leaves no digest, so the next
/// update tries again. No failure decides the program's exit status.
void writeObservation(std::string_view input, const BridgeArguments& arguments,
                      const BridgePathPolicy::ResolvedPaths& paths, Date now);

/// Removes the oldest envelope files ("<ms>-<uuid>.json") beyond `keep`, by name order, but only
/// files that Brelt's state file beside the inbox is known to hold: written at least
/// InboxLimits::kSavedMarginSeconds before the time of the inbox's marker
/// (InboxLimits::kStateWrittenMarkerName). Without a marker nothing is removed. Hidden entries, the atomic writer's
/// ".tmp-" files among them, are neither counted nor removed; a folder is never removed. A failed listing ends the
/// pruning; a failed removal is skipped. Gives the number of envelope files left (none when the folder cannot be
/// listed).
std::size_t pruneInbox(const Path& inbox, std::size_t keep);

}  // namespace brelt::BridgeObservationWriter
