#pragma once

#include <QFrame>

class QVBoxLayout;

namespace brelt {

/// A card: the page's faint rounded background behind padded content.
class DashboardCard : public QFrame {
 public:
  explicit DashboardCard(bool dark, QWidget* parent = nullptr);
  [[nodiscard]] QVBoxLayout* content() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
  QVBoxLayout* layout_;
};

}  // namespace brelt
