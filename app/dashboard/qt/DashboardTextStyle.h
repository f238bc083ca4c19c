#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace brelt {

/// The weights of the dashboard page's text.
enum class TextWeight { regular, medium, semibold, bold };

// Text styles of the page, in points.
inline constexpr double kHeadline = 12, kCaption = 10, kCaption2 = 9, kCallout = 12;

/// The page's font at `pointSize` and `weight`.
[[nodiscard]] QFont dashboardFont(double pointSize, TextWeight weight);

/// `color` as a style sheet colour, its alpha included.
[[nodiscard]] QString cssColor(const QColor& color);

}  // namespace brelt
