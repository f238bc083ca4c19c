/*
 * Keeps refresh handlers under increasing tokens so a test can fire them or see them cancelled.
 */
#include "support/platform/RecordingWidgetCenter.h"

#include <utility>

namespace brelt {

std::optional<std::int32_t> RecordingWidgetCenter::observeRefreshRequests(Executor& /*executor*/,
                                                                          std::function<void()> handler) {
  if (!registrationSucceeds) return std::nullopt;
  const std::int32_t token = nextToken_++;
  handlers_.emplace(token, std::move(handler));
  return token;
}

void RecordingWidgetCenter::cancelRefreshRequests(std::int32_t token) {
  cancelledTokens.push_back(token);
  handlers_.erase(token);
}

void RecordingWidgetCenter::postRefreshRequest() const {
  // Iterating a copy lets a handler register or cancel observers without invalidating the loop;
  // such changes count from the next post.
  const auto copy = handlers_;
  for (const auto& [token, handler] : copy) handler();
}

}  // namespace brelt
