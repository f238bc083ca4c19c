#pragma once

#include <cstddef>
#include <string_view>

namespace brelt::InboxLimits {

/// The most envelope files an inbox holds: the bridge keeps no reading beyond it (and says so),
/// and Brelt writes its state before the files it keeps until then come near it.
inline constexpr std::size_t kFileBound = 10'000;
/// A hidden file in the inbox whose modification time says up to when the state file beside the
/// inbox holds the envelopes: Brelt sets it after each write of the state that follows a read of
/// the inbox in the same run. A write before Brelt's first read of the inbox (at start-up, say)
/// leaves it alone: such a state need not hold what arrived while no Brelt ran.
inline constexpr std::string_view kStateWrittenMarkerName = ".state-written";
/// An envelope file is known to be held by Brelt's state file only when it was written this long
/// before the marker's time: Brelt takes a file in about a second after it arrives, and even a
/// busy Brelt well within this.
inline constexpr double kSavedMarginSeconds = 30;

}  // namespace brelt::InboxLimits
