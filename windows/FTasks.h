// The tasks window: what the mail worker is doing. The queue of mail tasks
// (the running one marked), the errors with their times, the worker's status
// line and the progress of a message being retrieved. The bar fills its
// lists, chooses its page, shows and hides it; the worker posts the progress
// to its Handle.
#pragma once

#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Messages.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The animation control: plays the frames of one of the program's animation
// resources in a loop. Draws nothing while closed.
class TAnimate : public QWidget {
  Q_OBJECT

 public:
  explicit TAnimate(QWidget* parent);

  // The resource to open ("TASKS").
  std::string ResName;
  // Loads the frames of ResName; an unknown name gives none.
  void Open();
  void Close();
  // Plays frames FromFrame to ToFrame, Count times (0: without end).
  void Play(int FromFrame, int ToFrame, int Count);
  void Stop();
  bool Active() const { return FActive; }
  bool Opened() const { return !FFrames.empty(); }
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  int CurrentFrame() const { return FFrame; }
  // Milliseconds per frame.
  static constexpr int FrameTime = 66;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Step();

  std::vector<QImage> FFrames;
  QTimer FTimer;
  bool FActive = false;
  int FFrame = 0;
  int FFrom = 0;
  int FTo = 0;
  int FRepeats = 0;
  int FPlayed = 0;
};

class TfrmTasks : public TForm {
  Q_OBJECT

 public:
  TfrmTasks();
  ~TfrmTasks() override;

  QFrame* pnlTop = nullptr;
  QLabel* lblTasks = nullptr;
  TAnimate* aniMail = nullptr;
  QFrame* shpTopLine = nullptr;
  // Page 0 tsTasks "Tasks", page 1 tsErrors "Errors".
  QTabWidget* pcTasks = nullptr;
  QWidget* tsTasks = nullptr;
  QWidget* tsErrors = nullptr;
  // One row per queued task; row 0 (the running task) carries image 0.
  QTreeWidget* lvTasks = nullptr;
  // One row per error, oldest first: the text with image 1, and the time.
  QTreeWidget* lvErrors = nullptr;
  // The worker's status line (plain text).
  QLabel* lblStatus = nullptr;
  QProgressBar* pbProgress = nullptr;
  QPushButton* cmdClose = nullptr;
  QPushButton* cmdClear = nullptr;
  // 0 marks the running task, 1 an error row.
  std::vector<QIcon> ilsTasks;
  // Gives a row of either list image Image of ilsTasks; -1 (or any other
  // number) leaves the image's place empty, so that captions stay aligned.
  void SetRowImage(QTreeWidgetItem* Row, int Image);

  // Receives WM_TASKPROGRESS from the worker.
  HWND Handle = 0;

  void FormCreate(QObject* Sender);
  void cmdCloseClick(QObject* Sender);
  void cmdClearClick(QObject* Sender);
  // wParam bytes received so far, lParam the message's size; a negative size
  // changes nothing.
  void WMTaskProgress(TMessage& Message);

 private:
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);

  QIcon FNoImage;
};

// The one tasks window, created by the bar and owned by the application.
extern TfrmTasks* frmTasks;
