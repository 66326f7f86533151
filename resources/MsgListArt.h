// Pictures of the message list, drawn by code: the tool bar's images (a
// normal set and a brighter set for the button under the mouse), the row
// images and the inbox icon of the location strip.
#pragma once

#include <QImage>

#include <vector>

// The tool bar's 24 x 24 images, in button order: 0 mark as read (an opened
// envelope with a tick), 1 show all (two envelopes, one opened), 2 delete (a
// red cross over an envelope), 3 check for mail (an envelope with a down
// arrow). Hot: the set for the button under the mouse, in fuller colour.
std::vector<QImage> DrawMsgListToolImages(bool Hot);
// The rows' 16 x 16 images: 0 unread (a closed envelope), 1 junk (a closed
// envelope with a warning mark; no row uses it), 2 read (an opened envelope).
std::vector<QImage> DrawMsgListRowImages();
// The 24 x 24 inbox icon (a tray holding a letter).
QImage DrawInboxIcon();
