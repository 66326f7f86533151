// Owner-drawn popup menus on Qt: a style, set on each QMenu that its owner
// draws, that hands the measuring and drawing of every item, and the drawing
// of the menu window's ground and frame, to the owner's handlers.
#pragma once

#include <QProxyStyle>

#include <functional>

class QAction;
class QMenu;

class TMenuStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Flags of the State an item is drawn in, combined with "or".
  enum : unsigned { odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4 };

  // Pixels of the menu window's frame on each side; items lie inside it.
  static constexpr int FrameWidth = 3;

  // Measures and draws on Qt's Fusion style, whatever the desktop's style,
  // so that the items' sizes do not depend on the desktop.
  TMenuStyle();

  // Adjusts an item's size, which starts as the platform's for its caption
  // in the menu's font. Not called for separators, which keep the
  // platform's size. Item is the menu's item with that caption (the first,
  // when several share it).
  std::function<void(QAction* Item, QPainter* Canvas, int& Width, int& Height)> OnMeasureItem;
  // Draws the whole item into Rect. Afterwards the style draws a submenu's
  // arrow in the colour of the pen the handler left. Without a handler the
  // platform draws the item.
  std::function<void(QAction* Item, QPainter* Canvas, const QRect& Rect, unsigned State)>
      OnAdvancedDrawItem;
  // Draws the menu window's ground and frame; Rect is the whole window.
  std::function<void(QPainter* Canvas, const QRect& Rect)> OnDrawMenuWindow;

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};
