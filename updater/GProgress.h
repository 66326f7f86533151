// The gradient progress bar of Pentrop's window: a sunken frame whose filled
// part runs from one colour at the left to another at the right.
#pragma once

#include <QWidget>

#include <cstdint>

#include "platform/Graphics.h"

namespace pentrop {

class TGProgress : public QWidget {
  Q_OBJECT

 public:
  explicit TGProgress(QWidget* owner = nullptr);

  // Range and position in any unit (bytes here). A position outside 0..Max
  // is drawn at the nearer end.
  std::int64_t MaxValue() const { return FMax; }
  void SetMaxValue(std::int64_t Max);
  std::int64_t Progress() const { return FProgress; }
  void SetProgress(std::int64_t Position);

  TColor ForeColor = RGB(56, 91, 126);    // 8280888, the left end
  TColor BackColor = RGB(140, 171, 202);  // 13282188, the right end

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t FMax = 100;
  std::int64_t FProgress = 0;
};

}  // namespace pentrop
