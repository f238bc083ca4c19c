#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/Executor.h"

namespace brelt {

/// The application's side of the desktop widgets: asking the widget hosts to read the snapshot
/// again, and hearing the widget's refresh button ("com.pellwick.brelt.refresh-request").
class WidgetCenter {
 public:
  /// The kind of the one widget the application offers.
  static constexpr std::string_view applicationWidgetKind = "OrvumLargeWidget";

  virtual ~WidgetCenter() = default;

  /// Asks the hosts of the widgets of `kind` to rebuild their timelines. Reports nothing.
  virtual void reloadTimelines(std::string_view ofKind) = 0;
  /// The same for every widget kind.
  virtual void reloadAllTimelines() = 0;

  /// Calls `handler` on `executor` after each refresh request of the widget, until cancelled;
  /// absent when the registration failed.
  [[nodiscard]] virtual std::optional<std::int32_t> observeRefreshRequests(Executor& executor,
                                                                           std::function<void()> handler) = 0;
  /// Ends a registration; an unknown token is ignored.
  virtual void cancelRefreshRequests(std::int32_t token) = 0;
};

/// The widget centre of a running session: reloads go out as `WidgetReloadSignal` datagrams, refresh
/// requests come in through `WidgetRefreshSignal`.
class SignalWidgetCenter final : public WidgetCenter {
 public:
  void reloadTimelines(std::string_view ofKind) override;
  /// The application has one widget kind, so this reloads that kind.
  void reloadAllTimelines() override;
  [[nodiscard]] std::optional<std::int32_t> observeRefreshRequests(Executor& executor,
                                                                   std::function<void()> handler) override;
  void cancelRefreshRequests(std::int32_t token) override;
};

}  // namespace brelt
