#pragma once

#include <cstddef>

namespace brelt::InboxLimits {

/// The most envelope files an inbox holds: the bridge keeps no reading beyond it (and says so),
/// and Brelt writes its state before the files it keeps until then come near it.
inline constexpr std::size_t kFileBound = 10'000;
/// An envelope file is known to be held by Brelt's state file, in the folder above the inbox, only
/// when it was written this long before the state file: Brelt takes a file in about a second after
/// it arrives, and even a busy Brelt well within this.
inline constexpr double kSavedMarginSeconds = 30;

}  // namespace brelt::InboxLimits
