/*
 * Centres a dialog by its midpoint and passes Return and Escape on as button clicks, so keys and
 * mouse reach the same handlers.
 */
#include "windows/DialogPlacement.h"

#include <QAbstractButton>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "platform/Forms.h"

void CentreOverOwner(QWidget* dialog) {
  QRect over;
  if (QWidget* owner = dialog->parentWidget())
    over = owner->window()->frameGeometry();
  else if (QScreen* s = dialog->screen())
    over = s->availableGeometry();
  if (over.isValid())
    dialog->move(over.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

void ClickOkOrCancel(int& Key, QAbstractButton* ok, QAbstractButton* cancel) {
  if (Key == VK_RETURN) {
    // Cleared first, because click() runs the button's handlers before it returns.
    Key = 0;
    ok->click();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    cancel->click();
  }
}
