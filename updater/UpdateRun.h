// The update run: one worker thread fetches the signed version list, compares
// each entry with the installed main program's version, downloads every
// newer file, checks its digest and puts it in place, tells the user the
// outcome and reports to Pentrop's window by two posted messages.
//
// The worker never touches a widget: its message boxes are shown by the
// window thread (a synchronised call) while it waits for the answer, modal
// to the window. Cancel (Terminate) ends a running transfer within about a
// second, removes a partly written file and ends the run without further
// boxes or messages.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Messages.h"
#include "updater/Http.h"
#include "updater/UpdateSettings.h"

namespace pentrop {

// Posted to the window: wParam the bytes of the current response so far,
// lParam its Content-Length (the bytes so far when it has none).
constexpr std::uint32_t WM_UPDATEPROGRESS = 0x3400;
// Posted to the window: wParam the state below, lParam 0.
constexpr std::uint32_t WM_UPDATESTATE = 0x3401;

enum TUpdateState : WPARAM { usChecking = 0, usDownloading = 1, usDone = 2, usFinish = 3 };

// The largest version list or signature taken; a longer body fails.
constexpr std::size_t MaxListBytes = 8 << 20;

// The box texts of a run.
extern const char* const SCheckError;  // "There was an error while checking for updates!"
std::string SuccessText(const std::string& ProductName, bool Changed);

class TDownloadThread : public TThread {
 public:
  // Starts the run at once. Window receives the messages; BoxOwner, a widget
  // of the window thread, owns the message boxes (nullptr: none).
  TDownloadThread(HWND Window, QWidget* BoxOwner, TUpdateSettings Settings);
  ~TDownloadThread() override;

  // Asks the run to stop and waits at most Ms milliseconds for it to end,
  // delivering its synchronised calls meanwhile; call in the window thread.
  // True when it ended.
  bool StopAndWait(int Ms);
  // True once Execute has returned.
  bool Finished() const { return FFinished.load(); }

  // One GET of Path on the update server: the body, or an empty string on
  // any failure (a status other than 200 included). Posts progress.
  std::string HttpGet(const std::string& Host, const std::string& Path);

 protected:
  void Execute() override;

 private:
  struct TFailure {
    std::string File;
    std::string Reason;
  };

  void Run();
  void PostState(TUpdateState State);
  void PostProgress(std::int64_t Received, std::int64_t Total);
  // Shows a box in the window thread and waits; nothing while cancelled.
  int Box(const std::string& Text, const std::string& Caption, unsigned Flags);
  THttpRequest Request(const std::string& Path);
  // Downloads one entry into a replacement and puts it in place; empty on
  // success, else why it failed. The download stops as soon as more than
  // Size bytes arrive; with SizeGiven (the list's size, not the build's cap)
  // it must bring exactly Size bytes. An empty download places nothing.
  std::string Replace(const std::string& Target, const std::string& Path, const std::string& Digest,
                      bool Executable, std::int64_t Size, bool SizeGiven);
  // Waits, the first time it is asked, for the process that started Pentrop
  // to end; true when it has.
  bool StarterEnded();
  void Finish();

  HWND FWindow;
  QPointer<QWidget> FBoxOwner;
  TUpdateSettings FSettings;
  std::atomic<bool> FFinished{false};
  bool FStarterWaited = false;
  bool FStarterEnded = false;
};

// The folded file version of FileName (see FoldVersion), 0 when it has no
// version record. Raises Exception when the folded version does not fit a
// signed 32-bit number.
std::int32_t GetFileVersionNumber(const std::string& FileName);

// Waits until process Pid has ended (also when it is left as a zombie), at
// most Ms milliseconds, or until Cancelled returns true. True when it ended
// (at once for Pid <= 0).
bool WaitForProcessEnd(std::int64_t Pid, int Ms, const std::function<bool()>& Cancelled);

}  // namespace pentrop
