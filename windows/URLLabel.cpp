#include "windows/URLLabel.h"

#include <QPixmap>

#include "platform/Forms.h"
#include "resources/CustomHand.xpm"

void URLLabelInitialization() {
  SetScreenCursor(crHandPoint, QCursor(QPixmap(CustomHand_xpm), CustomHandHotX, CustomHandHotY));
}

void URLLabelFinalization() {}
