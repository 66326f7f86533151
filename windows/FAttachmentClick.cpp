// The reader's attachment commands: the paperclip drops the menu of
// attachment items that LoadMessage built; an item opens or saves its part.
#include <QMenu>
#include <QToolButton>

#include "windows/FAttachment.h"
#include "windows/FRead.h"

void TfrmRead::cmdAttachmentClick(QObject*) {
  const QPoint corner(cmdAttachment->x(), cmdAttachment->y() + cmdAttachment->height());
  mnuAttachments->popup(pnlHeaders->mapToGlobal(corner));
  cmdAttachment->setDown(false);
}

// The part is copied now: a reload while the prompt or the save dialog is
// open must not change what is written. The item's caption is the part's
// name as sent (the menu shows it escaped).
void TfrmRead::AttachmentClick(QObject* Sender) {
  TNVMessagePart part;
  if (!AttachmentPart(Sender, part)) return;
  OpenOrSaveAttachment(this, part.PartFileName, part);
}
