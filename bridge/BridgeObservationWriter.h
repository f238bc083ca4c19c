#pragma once

#include <cstddef>
#include <string_view>

#include "base/BridgePathPolicy.h"
#include "base/Date.h"
#include "base/InboxLimits.h"
#include "bridge/BridgeArguments.h"

namespace brelt::BridgeObservationWriter {

/// Largest digest file read; a larger one counts as different.
inline constexpr std::int64_t kMaxDigestBytes = 4096;

/// Turns one status-line document into one envelope file in the inbox (several when one file would
/// exceed what the inbox reads, BridgeInboxEnvelope::kMaxFileBytes), remembers its
/// de-duplication key in "last-<provider>.digest". Nothing is written for no
/// provider, empty input, a document without limits, a Claude session bound to another account,
/// or content equal to the last envelope written for the provider. A reading that finds no room
/// (a full inbox, InboxLimits::kFileBound files, or a full disk) is not kept and is reported on
/// standard error; other failures are silent. A reading not kept leaves no digest, so the next
/// update tries again. No failure decides the program's exit status.
void writeObservation(std::string_view input, const BridgeArguments& arguments,
                      const BridgePathPolicy::ResolvedPaths& paths, Date now);

/// The number of envelope files ("<ms>-<uuid>.json") in the inbox; none when it cannot be listed.
/// Hidden entries, the atomic writer's ".tmp-" files among them, and folders are not counted.
/// The bridge removes no file: Brelt removes each one itself once a state file it wrote holds
/// the reading, which nothing the bridge can see (a file's time, the state file's time) proves.
std::size_t countInboxFiles(const Path& inbox);

}  // namespace brelt::BridgeObservationWriter
