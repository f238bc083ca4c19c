#pragma once

#include <cstddef>
#include <string_view>

namespace brelt::InboxLimits {

/// The most envelope files an inbox holds: the bridge keeps no reading beyond it (and says so),
/// and Brelt writes its state before the files it keeps until then come near it.
inline constexpr std::size_t kFileBound = 10'000;
/// A hidden file that Brelt once kept in the inbox for the bridge to prune by its time. Nothing
/// reads it any more; Brelt removes one it finds, so that a bridge of an earlier version, which
/// prunes only where it exists, removes nothing.
inline constexpr std::string_view kFormerStateWrittenMarkerName = ".state-written";

}  // namespace brelt::InboxLimits
