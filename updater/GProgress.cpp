#include "updater/GProgress.h"

#include <QLinearGradient>
#include <QPainter>

namespace pentrop {

TGProgress::TGProgress(QWidget* owner) : QWidget(owner) {}

void TGProgress::SetMaxValue(std::int64_t Max) {
  if (Max == FMax) return;
  FMax = Max;
  update();
}

void TGProgress::SetProgress(std::int64_t Position) {
  if (Position == FProgress) return;
  FProgress = Position;
  update();
}

void TGProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect();
  // A sunken frame: dark above and left, light below and right.
  p.fillRect(outer, palette().color(QPalette::Base));
  p.setPen(QColor(128, 128, 128));
  p.drawLine(outer.topLeft(), outer.topRight());
  p.drawLine(outer.topLeft(), outer.bottomLeft());
  p.setPen(QColor(255, 255, 255));
  p.drawLine(outer.bottomLeft(), outer.bottomRight());
  p.drawLine(outer.topRight(), outer.bottomRight());
  const QRect inner = outer.adjusted(2, 2, -2, -2);
  if (FMax <= 0 || FProgress <= 0) return;
  const std::int64_t shown = FProgress > FMax ? FMax : FProgress;
  const int width = static_cast<int>(inner.width() * static_cast<double>(shown) / FMax);
  if (width <= 0) return;
  // The gradient spans the whole bar, so the colour at a point does not
  // change as the bar fills.
  QLinearGradient gradient(inner.left(), 0, inner.right(), 0);
  gradient.setColorAt(0, ColorToQColor(ForeColor));
  gradient.setColorAt(1, ColorToQColor(BackColor));
  p.fillRect(QRect(inner.left(), inner.top(), width, inner.height()), gradient);
}

}  // namespace pentrop
