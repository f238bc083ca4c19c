#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelt {

/// The application's request that the widgets of a kind read the snapshot again (the reload of
/// their timelines). Every running widget host binds its own Unix datagram socket named
/// "<prefix><kind>.<pid>" in `$XDG_RUNTIME_DIR/brelt/` (a private folder of mode 0700); posting
/// sends one empty datagram to each socket of the kind and removes sockets nobody listens on.
namespace WidgetReloadSignal {

inline constexpr std::string_view notificationPrefix = "com.pellwick.brelt.widget-reload.";

/// A bound observer socket; closing it (and removing its file) ends the observation.
class Observer {
 public:
  Observer() = default;
  Observer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~Observer();
  Observer(Observer&& other) noexcept;
  Observer& operator=(Observer&& other) noexcept;
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  /// The descriptor to watch for readability (non-blocking, close-on-exec).
  [[nodiscard]] int fd() const { return fd_; }
  /// Reads every waiting datagram; true when at least one came from this user.
  [[nodiscard]] bool drain() const;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

/// Binds this process's socket for `kind`; absent without a runtime folder, when the folder is not
/// the user's own and private, or when binding fails.
[[nodiscard]] std::optional<Observer> observe(std::string_view kind);

/// Sends the reload request to every observer of `kind`; reports nothing.
void post(std::string_view kind);

}  // namespace WidgetReloadSignal
}  // namespace brelt
