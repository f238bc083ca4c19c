#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/Executor.h"

namespace brelt {

/// The widget's wake-up call to the running application, "com.pellwick.brelt.refresh-request".
/// Nothing travels with it; the refresh gate decides what it is worth.
///
/// Carried by a Unix datagram socket named after the notification in `$XDG_RUNTIME_DIR/brelt/`
/// (a folder of mode 0700): posting sends one empty datagram; observing binds the socket and
/// watches it. A send that fails means that nobody observes.
namespace WidgetRefreshSignal {

inline constexpr std::string_view notificationName = "com.pellwick.brelt.refresh-request";

/// Posts the notification; reports nothing.
void post();

/// True when a live observer (the running application) takes the notification.
[[nodiscard]] bool hasObserver();

/// Calls `handler` on the executor after each delivery (deliveries that arrive together are
/// coalesced), until cancelled. Datagrams from other users are ignored. Gives nothing when the
/// registration fails: no runtime folder, a folder that is not the user's own and private, or
/// another live observer. Any thread.
[[nodiscard]] std::optional<std::int32_t> observe(Executor& executor, std::function<void()> handler);

/// Ends a registration: no handler call starts after this returns on the executor's thread.
/// An unknown token is ignored.
void cancel(std::int32_t token);

}  // namespace WidgetRefreshSignal

}  // namespace brelt
