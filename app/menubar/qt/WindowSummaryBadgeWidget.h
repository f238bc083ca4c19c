#pragma once

#include <QWidget>

#include "app/menubar/SharedPickers.h"

namespace brelt {

/// A limit window's summary on a provider page: label and remaining value, then the reset, the
/// check time and the source, right-aligned.
class WindowSummaryBadgeWidget : public QWidget {
 public:
  explicit WindowSummaryBadgeWidget(const WindowSummaryBadge& badge, QWidget* parent = nullptr);
  /// The badge of a window at `now` in the current time zone.
  WindowSummaryBadgeWidget(const DisplayWindowSnapshot& window, Date now, ResolvedAppLanguage language,
                           QWidget* parent = nullptr);
};

}  // namespace brelt
