#include "bar/FMain.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "bar/USkin.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain() : TForm("frmMain") {
  // Window settings of the bar; its controls join here as the bar grows.
  setWindowFlag(Qt::FramelessWindowHint);
  SetCaption("Norvane");
  setMinimumWidth(400);
  setAttribute(Qt::WA_AlwaysShowToolTips);

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
}

void TfrmMain::FormCreate(QObject*) {
  // Across the screen until the bar docks itself to an edge.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  setGeometry(area.left(), area.top(), std::max(area.width(), minimumWidth()), 1);
  SetClientHeight(SkinData->BarHeight);
}
