// What the modal dialogs opened from other windows share: where they open,
// and their Return and Escape keys.
#pragma once

class QAbstractButton;
class QWidget;

// Moves dialog so that it is centred over its owner's window, or over the
// screen's free area without an owner.
void CentreOverOwner(QWidget* dialog);

// Return clicks ok, Escape clicks cancel; either key is taken (set to 0),
// any other is left alone.
void ClickOkOrCancel(int& Key, QAbstractButton* ok, QAbstractButton* cancel);
