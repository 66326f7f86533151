// Pentrop's one window: which product is updated, a turning globe, the two
// steps of the run with a mark each, the progress of the current download
// and Cancel. Shown once, it starts the update run (UpdateRun.h), follows
// the run's two posted messages and, when the run reports its end, starts
// the program named on the command line again and ends Pentrop.
//
// Not Norvane's bar window, whose class has the same name: Pentrop's
// classes live in namespace pentrop.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>

#include "platform/Forms.h"
#include "platform/Messages.h"
#include "updater/GProgress.h"
#include "updater/UpdateRun.h"

class QFrame;

namespace pentrop {

// A step's mark, drawn here rather than with a symbol font: Caption "i" (a
// step not done yet) shows a bullet, "b" (a step done) a check mark,
// anything else nothing.
class TStepMark : public QWidget {
  Q_OBJECT

 public:
  explicit TStepMark(QWidget* owner = nullptr);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string FCaption = "i";
};

class TfrmMain : public TForm {
  Q_OBJECT

 public:
  // The window of one update run with these settings (StartSettings() by
  // default: the build's settings and the command line).
  explicit TfrmMain(TUpdateSettings Settings = StartSettings());
  ~TfrmMain() override;

  QWidget* pnlTop;
  QLabel* imgGlobe;
  QLabel* lblUpdate;
  QLabel* lblName;
  QFrame* shpLine;
  TStepMark* lblCheck1;
  QLabel* lblItem1;
  TStepMark* lblCheck2;
  QLabel* lblItem2;
  QLabel* lblDL;
  TGProgress* pbProgress;
  QPushButton* cmdCancel;
  TTimer* tmrGlobe;

  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormClose(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void tmrGlobeTimer(QObject* Sender);
  void cmdCancelClick(QObject* Sender);
  void WMUpdateProgress(TMessage& Message);
  void WMUpdateState(TMessage& Message);

  // The handle that the run posts its messages to.
  HWND Handle() const { return FHandle; }
  // The frame of the globe shown, 0 to 10; -1 before the first.
  int GlobeIndex() const { return FGlobeIndex; }
  const QImage& GlobeFrame() const { return FGlobeFrame; }
  // The run, once the window has been shown; nullptr before.
  TDownloadThread* Worker() const { return FWorker.get(); }

  // True when closing the window gave up waiting for the run to stop; the
  // process must then end without freeing what the run may still use.
  bool WorkerAbandoned() const { return FAbandoned != nullptr; }

  // How long closing the window waits for a running download to stop.
  static constexpr int StopWaitMs = 5000;

 private:
  void StopWorker();

  TUpdateSettings FSettings;
  HWND FHandle = 0;
  QImage FGlobeStrip;
  QImage FGlobeFrame;
  int FGlobeIndex = -1;
  std::unique_ptr<TDownloadThread> FWorker;
  bool FFinishing = false;
  TDownloadThread* FAbandoned = nullptr;
};

// The text of lblDL for a progress of Received of Total bytes: kilobytes of
// 1024 bytes, rounded to the nearest.
std::string ProgressText(std::int64_t Received, std::int64_t Total);

}  // namespace pentrop
