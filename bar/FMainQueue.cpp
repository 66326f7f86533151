// The bar's mail task queue and the handlers of the worker's seven events.
#include "bar/FMain.h"

// Stand-in: timed checks queue nothing yet.
void TfrmMain::tmrCheckTimer(QObject*) {}

// Stand-in: a manual check queues nothing yet.
void TfrmMain::mnuMainCheckNowClick(QObject*) {}

// Stand-in: queues the task without a row in the tasks window.
void TfrmMain::AddTask(const TNVTaskInfo& Task) {
  FTaskQueue.push_back(Task);
}

// Stand-in: drops the task at Index.
void TfrmMain::RemoveTask(int Index) {
  if (Index >= 0 && Index < static_cast<int>(FTaskQueue.size()))
    FTaskQueue.erase(FTaskQueue.begin() + Index);
}

// Stand-in: deletions are not queued yet.
void TfrmMain::QueueDeleteMessage(int, HWND) {}

// Stand-in: deletions are not queued yet.
void TfrmMain::QueueDeleteMessages(const std::vector<int>&, int, HWND) {}

// Stand-in: copies the size limit settings into the worker.
void TfrmMain::ApplySizeLimit() {
  if (!FThread) return;
  FThread->SizeLimit = AppOptions.MaxWarning ? AppOptions.MaxSize : -1;
  FThread->TopLines = AppOptions.MaxLines;
}

// Stand-in: cancels the worker's running task.
void TfrmMain::CancelTask() {
  if (FThread) FThread->Cancel();
}

// Stand-in: hands the worker no task, so its loop idles and ends on request.
void TfrmMain::ThreadGetTask(TNVThread*, bool&) {}

// Stand-in: results are not used yet.
void TfrmMain::ThreadMessage(TNVThread*, std::vector<std::string>*, const std::string&,
                             std::int32_t) {}

// Stand-in: errors are not listed yet.
void TfrmMain::ThreadError(TNVThread*, std::int32_t, const std::string&) {}

// Stand-in: leaves the answer at 0 (the whole message).
void TfrmMain::ThreadAskSize(TNVThread*, std::int32_t, std::uint8_t&) {}

// Stand-in: the end of a check changes nothing yet.
void TfrmMain::ThreadCheckDone(TNVThread*) {}

// Stand-in: the status line is not shown yet.
void TfrmMain::ThreadStatus(TNVThread*, const std::string&) {}

// Stand-in: known messages are not renumbered yet.
void TfrmMain::ThreadKnownMessage(TNVThread*, const std::string&, std::int32_t) {}
