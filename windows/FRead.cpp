#include "windows/FRead.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfrmRead* frmRead = nullptr;

// Stand-in: the controls the bar sets, and the source view.
TfrmRead::TfrmRead() : TForm("frmRead") {
  SetCaption("No Subject");
  const auto action = [this](const char* name, bool enabled) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    return a;
  };
  tbFirst = action("tbFirst", true);
  tbLast = action("tbLast", true);
  tbDownload = action("tbDownload", false);
  mnuViewFirst = action("mnuViewFirst", true);
  mnuViewLast = action("mnuViewLast", true);
  mnuToolsDownload = action("mnuToolsDownload", false);
  rtfSource = Control<QPlainTextEdit>("rtfSource");
  rtfSource->setReadOnly(true);
  (new QVBoxLayout(this))->addWidget(rtfSource);
}

TfrmRead::~TfrmRead() {
  if (frmRead == this) frmRead = nullptr;
}

// Stand-in: the caption and the source view only.
void TfrmRead::ClearMessage() {
  rtfSource->clear();
  SetCaption("Retrieving message...");
}

// Stand-in: parses the message; nothing is shown.
void TfrmRead::LoadMessage(std::istream& Stream) {
  FMessage.reset();
  FMessage = std::make_unique<TNVMessage>();
  FMessage->LoadFromStream(Stream);
}

// Stand-in: the source view is the only text view.
void TfrmRead::EnableToolbar(bool Enabled) {
  if (!Enabled) rtfSource->clear();
}
