// The bar: the program's main window, a thin strip as high as the skin.
#pragma once

#include "platform/Forms.h"

class TfrmMain : public TForm {
  Q_OBJECT

 public:
  TfrmMain();

 private:
  void FormCreate(QObject* Sender);
};

// The bar, created by the start-up as the application's main form.
extern TfrmMain* frmMain;
