#pragma once

// Shared by the glue's tests: a started controller over temporary folders and a virtual clock
// (the controller tests' fixture), the Qt application, and the wiring the views get.

#include <QCoreApplication>
#include <functional>

#include "app/controller/ControllerTestSupport.h"
#include "app/entry/AppWiring.h"
#include "support/qt/QtTestApplication.h"

namespace brelt::testing {

/// Other defaults, counting how often a value is read (each read of the file defaults reads the file).
class CountingUserDefaults final : public UserDefaults {
 public:
  explicit CountingUserDefaults(UserDefaults& inner) : inner_(inner) {}

  [[nodiscard]] std::optional<DefaultsValue> object(std::string_view forKey) const override {
    ++reads;
    return inner_.object(forKey);
  }
  [[nodiscard]] Result<Ok, AtomicFileIOError> setObject(std::string_view forKey, DefaultsValue value) override {
    return inner_.setObject(forKey, std::move(value));
  }
  [[nodiscard]] Result<Ok, AtomicFileIOError> removeObject(std::string_view forKey) override {
    return inner_.removeObject(forKey);
  }
  [[nodiscard]] std::optional<DefaultsDomain> persistentDomain(std::string_view forName) const override {
    return inner_.persistentDomain(forName);
  }

  mutable int reads = 0;

 private:
  UserDefaults& inner_;
};

class EntryTest : public ControllerTest {
 protected:
  EntryTest() { qtTestApplication(); }

  /// Starts the controller (its first refresh included) and wires it.
  AppState& startWired() {
    AppState& state = start();
    wiring_.appState = state_;
    wiring_.executor = &executor_;
    wiring_.clock = &executor_;
    wiring_.userDefaults = &defaults_;
    wiring_.terminate = [this] { ++terminateRequests_; };
    return state;
  }

  /// Lets queued Qt work (view updates) and the controller's posted work run.
  void pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      executor_.runUntilIdle();
    }
  }

  AppWiring wiring_;
  /// Stands in for the application's window opener.
  std::function<void()> showDetailWindow_ = [this] { ++detailWindowShown_; };
  int detailWindowShown_ = 0;
  int terminateRequests_ = 0;
};

}  // namespace brelt::testing
