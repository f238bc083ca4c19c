#pragma once

#include <QLabel>
#include <string>

#include "app/dashboard/DashboardColor.h"
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

/// A label in one of the page's colours, darkened or lightened as far as needed to stay readable
/// on the window behind it and on the fills laid over it (cards, service-coloured rows, chips, up
/// to the text colour at 0.16); it follows the window's palette.
class DashboardLabel final : public QLabel {
 public:
  DashboardLabel(const QString& text, const DashboardColor& color, bool dark, QWidget* parent);

  /// A plain-text label of `text` in the page's font at `size` and `weight`.
  [[nodiscard]] static QLabel* make(const std::string& text, double size, TextWeight weight,
                                    const DashboardColor& color, bool dark, QWidget* parent = nullptr);

  /// Makes a one-line label (a figure that changes in place) keep the size of its text. A label
  /// that may change size lays out every part above it again on each new text; one of fixed size
  /// is only drawn again, and a new text of another size fixes it anew (laying the page out once).
  static void keepTextSize(QLabel& label);
  /// Shows `text` in a label made with `keepTextSize`.
  static void showFigure(QLabel& label, const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColour();

  DashboardColor color_;
  bool dark_;
};

}  // namespace brelt
