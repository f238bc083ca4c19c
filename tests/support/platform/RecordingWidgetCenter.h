#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/WidgetCenter.h"

namespace brelt {

/// A widget centre for tests: records every reload and registration, and lets the test press the
/// widget's refresh button (`postRefreshRequest` calls the live handlers at once).
class RecordingWidgetCenter final : public WidgetCenter {
 public:
  void reloadTimelines(std::string_view ofKind) override { reloadedKinds.emplace_back(ofKind); }
  void reloadAllTimelines() override { ++reloadAllCount; }
  std::optional<std::int32_t> observeRefreshRequests(Executor& executor, std::function<void()> handler) override;
  void cancelRefreshRequests(std::int32_t token) override;

  void postRefreshRequest() const;
  [[nodiscard]] std::size_t refreshObserverCount() const { return handlers_.size(); }

  std::vector<std::string> reloadedKinds;
  int reloadAllCount = 0;
  /// When false, registrations fail.
  bool registrationSucceeds = true;
  std::vector<std::int32_t> cancelledTokens;

 private:
  std::int32_t nextToken_ = 1;
  std::map<std::int32_t, std::function<void()>> handlers_;
};

}  // namespace brelt
