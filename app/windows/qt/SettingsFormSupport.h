#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>

namespace brelt::SettingsFormSupport {

[[nodiscard]] inline QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The system's orange and green as the pages use them for warnings and good states.
[[nodiscard]] inline QColor orange() { return QColor(255, 149, 0); }
[[nodiscard]] inline QColor green() { return QColor(52, 199, 89); }

/// A wrapping label in the caption size and the secondary colour.
[[nodiscard]] QLabel* captionLabel(const std::string& text, QWidget* parent = nullptr);
/// A label in the secondary colour at the callout size.
[[nodiscard]] QLabel* secondaryLabel(const std::string& text, QWidget* parent = nullptr);
/// A short text on a capsule filled with `color` at `fillOpacity`, the text in `color`.
[[nodiscard]] QLabel* badgeLabel(const std::string& text, const QColor& color, double fillOpacity, bool semibold,
                                 QWidget* parent = nullptr);
/// Replaces the widget's content holder: the old one is hidden and deleted later (it may be the
/// sender of the signal that caused the rebuild), a new empty one takes its place.
QWidget* replaceContent(QWidget* host, QWidget*& current);
/// Takes a caller's widget out of a holder about to be deleted, so it survives a rebuild.
void rescue(QWidget* supplied, QWidget* keeper);

}  // namespace brelt::SettingsFormSupport
