// The reader's attachment commands: the paperclip drops the menu of
// attachment items that LoadMessage built; an item opens or saves its part.
#include <QMenu>
#include <QToolButton>

#include "windows/FRead.h"

void TfrmRead::cmdAttachmentClick(QObject*) {
  const QPoint corner(cmdAttachment->x(), cmdAttachment->y() + cmdAttachment->height());
  mnuAttachments->popup(pnlHeaders->mapToGlobal(corner));
  cmdAttachment->setDown(false);
}

// Stand-in: opening and saving attachments comes with the attachment prompt.
// The part to act on is the one AttachmentPart gives for Sender.
void TfrmRead::AttachmentClick(QObject* Sender) {
  TNVMessagePart part;
  if (!AttachmentPart(Sender, part)) return;
}
