#pragma once

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <optional>
#include <utility>

namespace brelt {

/// A part of a widget drawn once into an image and shown from it for as long as what it shows
/// (`Key`) stays the same: the antialiased strokes of a chart cost far more to draw than the image
/// costs to show, and most repaints of a chart leave a part of it as it was.
///
/// The image covers `area` (in the widget's points, on whole points) at the painter's pixel ratio,
/// so the drawing lands on the same device pixels as when drawn straight onto the widget. An area
/// whose corner falls between device pixels (an odd point at a ratio of 1.5, say) cannot be shown
/// from an image without moving it by a part of a pixel: it is drawn straight onto the widget.
template <class Key>
class CachedDrawing {
 public:
  /// Shows the drawing of `key` in `area`, drawing it first with `draw` (given a painter in the
  /// widget's points, clipped to nothing) when the key, the area or the pixel ratio changed.
  template <class Draw>
  void paint(QPainter& painter, const QRect& area, const Key& key, Draw&& draw) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (const QPointF corner = QPointF(area.topLeft()) * ratio; corner != QPointF(corner.toPoint())) {
      painter.save();
      painter.setPen(QPen());
      painter.setBrush(Qt::NoBrush);
      painter.setRenderHint(QPainter::Antialiasing);
      std::forward<Draw>(draw)(painter);
      painter.restore();
      return;
    }
    if (!key_ || !(*key_ == key) || area != area_ || ratio != ratio_) {
      QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      QPainter onImage(&image);
      onImage.setRenderHint(QPainter::Antialiasing);
      onImage.translate(-area.topLeft());
      std::forward<Draw>(draw)(onImage);
      onImage.end();
      image_ = std::move(image);
      key_ = key;
      area_ = area;
      ratio_ = ratio;
    }
    painter.drawImage(area.topLeft(), image_);
  }

 private:
  std::optional<Key> key_;
  QRect area_;
  qreal ratio_ = 0;
  QImage image_;
};

}  // namespace brelt
