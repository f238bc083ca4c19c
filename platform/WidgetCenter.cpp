/*
 * Passes widget reloads and refresh requests straight on to the two signal classes and keeps no
 * state of its own.
 */
#include "platform/WidgetCenter.h"

#include <utility>

#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetReloadSignal.h"

namespace brelt {

void SignalWidgetCenter::reloadTimelines(std::string_view ofKind) { WidgetReloadSignal::post(ofKind); }

void SignalWidgetCenter::reloadAllTimelines() { WidgetReloadSignal::post(applicationWidgetKind); }

std::optional<std::int32_t> SignalWidgetCenter::observeRefreshRequests(Executor& executor,
                                                                       std::function<void()> handler) {
  return WidgetRefreshSignal::observe(executor, std::move(handler));
}

// The token is the value observeRefreshRequests returned; this class keeps no record of it, so the
// caller must.
void SignalWidgetCenter::cancelRefreshRequests(std::int32_t token) { WidgetRefreshSignal::cancel(token); }

}  // namespace brelt
