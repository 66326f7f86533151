/*
 * Draws and measures popup menus through callbacks, on top of Qt's Fusion style. Qt first asks for
 * sizes, which go through OnMeasureItem, and later paints background and items through
 * OnDrawMenuWindow and OnAdvancedDrawItem. Each callback is optional: where one is not set, Fusion
 * does that part. The callbacks take a QAction, which Qt's style options do not carry, so it is
 * looked up by caption while measuring and by position while painting.
 */
#include "bar/MenuStyle.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

// The item an option draws: the one at its place once the menu is laid out.
QAction* ItemAt(const QStyleOptionMenuItem* option, const QWidget* widget) {
  const auto* menu = qobject_cast<const QMenu*>(widget);
  return menu ? menu->actionAt(option->rect.center()) : nullptr;
}

// While the menu is laid out nothing has a place yet: the item by caption.
QAction* ItemWithCaption(const QStyleOptionMenuItem* option, const QWidget* widget) {
  const auto* menu = qobject_cast<const QMenu*>(widget);
  if (!menu) return nullptr;
  // The option's text carries a shortcut after a tab; the menus here have
  // none, so the whole text is the caption.
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->text() == option->text) return action;
  return nullptr;
}

// The platform's part of an owner-drawn item: the arrow of a submenu.
void DrawSubmenuArrow(QPainter* painter, const QRect& rect) {
  // For an item at 0,0 that is 200 wide and 24 high, right() is 199, so x is 187 and y is 8; the
  // tip lies at 191, 11.5.
  const int h = 7;
  const int w = 4;
  const int x = rect.right() - 8 - w;
  const int y = rect.top() + (rect.height() - h) / 2;
  QPainterPath arrow;
  arrow.moveTo(x, y);
  arrow.lineTo(x + w, y + h / 2.0);
  arrow.lineTo(x, y + h);
  arrow.closeSubpath();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(arrow, painter->pen().color());
  painter->restore();
}

}  // namespace

// The proxy style takes ownership of the Fusion style created here.
TMenuStyle::TMenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int TMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
  switch (metric) {
    case PM_MenuPanelWidth:
      return FrameWidth;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
      return 0;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize TMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // Separators keep Fusion's size, as ItemWithCaption skips them and would have no action to pass.
  if (type != CT_MenuItem || !item || !OnMeasureItem ||
      item->menuItemType == QStyleOptionMenuItem::Separator)
    return result;
  // Fusion's size is the starting value; what the callback leaves in the two variables becomes the
  // item's size.
  int width = result.width();
  int height = result.height();
  OnMeasureItem(ItemWithCaption(item, widget), nullptr, width, height);
  return {width, height};
}

void TMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element == CE_MenuEmptyArea && OnDrawMenuWindow && widget) {
    OnDrawMenuWindow(painter, widget->rect());
    return;
  }
  if (element != CE_MenuItem || !item || !OnAdvancedDrawItem) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  unsigned state = 0;
  if (item->state & State_Selected) state |= odSelected;
  // A disabled item carries both flags, so a callback may test either.
  if (!(item->state & State_Enabled)) state |= odGrayed | odDisabled;
  // The arrow is drawn before the restore, so it takes the pen colour the callback left, and the
  // next item starts with a clean painter.
  painter->save();
  OnAdvancedDrawItem(ItemAt(item, widget), painter, item->rect, state);
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) DrawSubmenuArrow(painter, item->rect);
  painter->restore();
}

void TMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  if ((element == PE_PanelMenu || element == PE_FrameMenu) && OnDrawMenuWindow) {
    // Without a widget, the option's rectangle is the only area known.
    OnDrawMenuWindow(painter, widget ? widget->rect() : option->rect);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int TMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  switch (hint) {
    // The menus appear and go at once, without fading.
    case SH_Menu_FadeOutOnHide:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}
