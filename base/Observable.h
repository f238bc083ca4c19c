#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace brelt {

/// A list of change handlers. Handlers are called in the order they subscribed; a handler may
/// subscribe or cancel (itself or others) while the list is being called.
class ChangeHandlers {
 public:
  using Handler = std::function<void()>;

  /// Cancels its subscription when destroyed (or when `cancel` is called).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        cancel();
        list_ = std::move(other.list_);
        id_ = other.id_;
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
      if (auto list = list_.lock()) list->erase(id_);
      list_.reset();
    }

   private:
    friend class ChangeHandlers;
    Subscription(std::weak_ptr<std::map<std::size_t, Handler>> list, std::size_t id)
        : list_(std::move(list)), id_(id) {}
    std::weak_ptr<std::map<std::size_t, Handler>> list_;
    std::size_t id_ = 0;
  };

  [[nodiscard]] Subscription subscribe(Handler handler) {
    const std::size_t id = nextID_++;
    handlers_->emplace(id, std::move(handler));
    return Subscription(handlers_, id);
  }

  void notify() const {
    // Copy first: a handler may change the list.
    const auto handlers = *handlers_;
    for (const auto& [id, handler] : handlers) {
      if (handlers_->count(id) != 0) handler();
    }
  }

 private:
  std::shared_ptr<std::map<std::size_t, Handler>> handlers_ = std::make_shared<std::map<std::size_t, Handler>>();
  std::size_t nextID_ = 1;
};

/// An object whose observers learn that it is about to change: `objectWillChange` fires before any
/// of its published values is stored, so an observer reads the new values later (a view schedules
/// a repaint; it does not read inside the handler).
class ObservableObject {
 public:
  /// Which published value of the object a change is of.
  using ValueID = const void*;

  [[nodiscard]] ChangeHandlers::Subscription subscribeWillChange(ChangeHandlers::Handler handler) {
    return objectWillChange_.subscribe(std::move(handler));
  }
  /// The same, except that `handler` is not told of a change of one of the `ignored` values.
  [[nodiscard]] ChangeHandlers::Subscription subscribeWillChange(ChangeHandlers::Handler handler,
                                                                 std::vector<ValueID> ignored) {
    return objectWillChange_.subscribe([this, handler = std::move(handler), ignored = std::move(ignored)] {
      if (std::find(ignored.begin(), ignored.end(), changing_) == ignored.end()) handler();
    });
  }
  /// Tells every observer, as a change of no value in particular.
  void announceWillChange() const { announceWillChangeOf(nullptr); }

 protected:
  ObservableObject() = default;
  ~ObservableObject() = default;

 private:
  template <class T>
  friend class Published;

  void announceWillChangeOf(ValueID value) const {
    // A handler may set another value: the outer change is the current one again afterwards.
    const ValueID outer = std::exchange(changing_, value);
    objectWillChange_.notify();
    changing_ = outer;
  }

  ChangeHandlers objectWillChange_;
  mutable ValueID changing_ = nullptr;
};

/// One published value of an observable object. Every assignment announces the change to the
/// owner's observers and to this value's own observers before storing it; `assignIfChanged`
/// assigns (and announces) only when the value differs.
template <class T>
class Published {
 public:
  explicit Published(ObservableObject& owner, T initial = T{}) : owner_(&owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  [[nodiscard]] const T& get() const { return value_; }
  [[nodiscard]] const T& operator()() const { return value_; }
  /// What the owner's observers are told a change of this value is.
  [[nodiscard]] ObservableObject::ValueID id() const { return this; }

  void set(T value) {
    owner_->announceWillChangeOf(id());
    willChange_.notify();
    value_ = std::move(value);
  }

  /// True when the value changed (and observers were told).
  bool assignIfChanged(T value) {
    if (value_ == value) return false;
    set(std::move(value));
    return true;
  }

  [[nodiscard]] ChangeHandlers::Subscription subscribe(ChangeHandlers::Handler handler) {
    return willChange_.subscribe(std::move(handler));
  }

 private:
  ObservableObject* owner_;
  T value_;
  ChangeHandlers willChange_;
};

}  // namespace brelt
