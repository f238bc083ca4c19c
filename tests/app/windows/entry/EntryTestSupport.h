#pragma once

// Shared by the glue's tests: a started controller over temporary folders and a virtual clock
// (the controller tests' fixture), the Qt application, and the wiring the views get.

#include <QCoreApplication>

#include "app/controller/ControllerTestSupport.h"
#include "app/windows/entry/AppWiring.h"
#include "app/windows/qt/QtTestApplication.h"

namespace brelt::testing {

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
    wiring_.showDetailWindow = [this] { ++detailWindowShown_; };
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
  int detailWindowShown_ = 0;
  int terminateRequests_ = 0;
};

}  // namespace brelt::testing
