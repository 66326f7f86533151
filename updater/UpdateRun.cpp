/*
 * Carries out one update run on a worker thread, from fetching the list to the closing message
 * box. Execute wraps Run, which fetches the list and its signature, checks them, and takes the
 * entries one by one through Replace; unless cancelled, a run ends in Finish, which posts the last
 * two states. The terminate flag is the shared stop signal: transfers, waits and boxes ask for it,
 * and Run asks again after each step that may have been cut short. FFinished tells the window
 * thread that the worker is through.
 */
#include "updater/UpdateRun.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/SysUtils.h"
#include "platform/VersionInfo.h"
#include "updater/FileReplacement.h"
#include "updater/UpdateList.h"
#include "updater/UpdateSignature.h"

namespace pentrop {

const char* const SCheckError = "There was an error while checking for updates!";

std::string SuccessText(const std::string& ProductName, bool Changed) {
  if (Changed)
    return "The lastest version of " + ProductName + " has been downloaded successfully!";
  return "You already have the latest version of " + ProductName + "!";
}

std::int32_t GetFileVersionNumber(const std::string& FileName) {
  const auto version = ReadFileVersion(FileName);
  // Without a version record the program counts as version 0, so an entry with any version above 0
  // is newer.
  if (!version) return 0;
  const auto folded = FoldVersion(*version);
  // Run catches this for each entry and lists it as a failure, so the loop goes on.
  if (!folded) throw Exception("the version of " + FileName + " does not fit a 32-bit number");
  return *folded;
}

namespace {

// A zombie has ended as far as anyone waiting for it is concerned.
bool ProcessGone(std::int64_t pid) {
  // Signal 0 sends nothing and only tests for the process. Other errors, such as EPERM for a
  // process of another user, mean that it still exists.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The line reads like "12 (name) S 1 ...", and the name may itself hold spaces and parentheses,
  // so the state letter is found two characters after the last ")".
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() &&
         (text[paren + 2] == 'Z' || text[paren + 2] == 'X');
}

}  // namespace

bool WaitForProcessEnd(std::int64_t Pid, int Ms, const std::function<bool()>& Cancelled) {
  if (Pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    // Asked before the deadline, so even a wait of 0 ms looks at the process once.
    if (ProcessGone(Pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A cancel gives the same false as a time-out; callers that must tell them apart ask
    // Terminated().
    if (Cancelled && Cancelled()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TDownloadThread::TDownloadThread(HWND Window, QWidget* BoxOwner, TUpdateSettings Settings)
    : FWindow(Window), FBoxOwner(BoxOwner), FSettings(std::move(Settings)) {
  // Everything the worker reads from FSettings must be filled in before Start, since it is read
  // there without a lock.
  if (FSettings.Folder.empty()) FSettings.Folder = ProgramFolder();
  Start();
}

TDownloadThread::~TDownloadThread() {
  // The wait belongs in this destructor: the worker uses the members of this class, which are gone
  // by the time the base class is destroyed.
  Terminate();
  WaitFor();
}

bool TDownloadThread::StopAndWait(int Ms) {
  Terminate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  // The worker may be waiting in a synchronised call: keep delivering them.
  while (!Finished() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  // On false the worker is still running and using this object, so it must not be freed yet.
  if (!Finished()) return false;
  // FFinished is set at the end of Execute, a moment before the thread itself ends; this waits for
  // that rest.
  WaitFor();
  return true;
}

void TDownloadThread::PostState(TUpdateState State) {
  if (!Terminated()) PostMessage(FWindow, WM_UPDATESTATE, State, 0);
}

void TDownloadThread::PostProgress(std::int64_t Received, std::int64_t Total) {
  PostMessage(FWindow, WM_UPDATEPROGRESS, static_cast<WPARAM>(Received),
              static_cast<LPARAM>(Total));
}

int TDownloadThread::Box(const std::string& Text, const std::string& Caption, unsigned Flags) {
  if (Terminated()) return IDCANCEL;
  int answer = IDCANCEL;
  // The references to locals hold because the worker stays here until the box is answered. The
  // owner is read in the window thread, and the QPointer gives null once the widget is gone.
  Synchronize([&] { answer = MessageBox(FBoxOwner.data(), Text, Caption, Flags); });
  return answer;
}

// Fills in all that transfers share; the caller adds OnData. The callbacks hold this, so a request
// must not outlive the thread object.
THttpRequest TDownloadThread::Request(const std::string& Path) {
  THttpRequest r;
  r.Host = FSettings.Host;
  r.Port = FSettings.Port;
  r.Path = Path;
  r.Agent = "HarnvikSoftwareUpdate";
  r.ConnectTimeoutMs = FSettings.ConnectTimeoutMs;
  r.LowSpeedLimit = FSettings.LowSpeedLimit;
  r.LowSpeedTime = FSettings.LowSpeedTime;
  r.MaxRedirects = FSettings.MaxRedirects;
  r.OnProgress = [this](std::int64_t received, std::int64_t total) {
    PostProgress(received, total);
  };
  r.Cancelled = [this] { return Terminated(); };
  return r;
}

std::string TDownloadThread::HttpGet(const std::string& Host, const std::string& Path) {
  THttpRequest r = Request(Path);
  r.Host = Host;
  std::string body;
  r.OnData = [&body](const char* data, std::size_t size) {
    // Refusing a piece makes the outcome WriteFailed, so a body that is too long ends up empty
    // like any other failure.
    if (body.size() + size > MaxListBytes) return false;
    body.append(data, size);
    return true;
  };
  // The "::" is needed, as the plain name would find this method. A partial body is dropped so
  // that no caller takes it for a whole one.
  if (!::HttpGet(r).Ok()) body.clear();
  return body;
}

std::string TDownloadThread::Replace(const std::string& Target, const std::string& Path,
                                     const std::string& Digest, bool Executable, std::int64_t Size,
                                     bool SizeGiven) {
  TFileReplacement file(Target, Executable);
  if (!file.Open()) return file.Error();
  THttpRequest r = Request(Path);
  // received never exceeds Size, so the difference tested below is never negative. With Size 1000
  // and 900 received, a piece of 100 bytes is taken and one of 101 is refused.
  std::int64_t received = 0;
  bool tooMuch = false;
  r.OnData = [&](const char* data, std::size_t size) {
    // Cut off before the excess reaches the disk: an endless stream must
    // not fill the program's folder before the digest could refuse it.
    if (static_cast<std::int64_t>(size) > Size - received) {
      tooMuch = true;
      return false;
    }
    received += static_cast<std::int64_t>(size);
    return file.Write(data, size);
  };
  const THttpResult got = ::HttpGet(r);
  // Must come before the WriteFailed test: both cases end the transfer by returning false, but
  // here no write failed and file has no error to report.
  if (tooMuch)
    return SizeGiven ? "the server sent more than the " + std::to_string(Size) +
                           " bytes that the list gives for it"
                     : "the server sent more than " + std::to_string(Size) +
                           " bytes, the most that a file without a size in the list may have";
  if (got.Outcome == THttpOutcome::WriteFailed) return file.Error();
  if (!got.Ok()) return "the download failed: " + got.Error;
  // An empty download replaces nothing, whatever digest it would match.
  if (received == 0) return "the server sent an empty file";
  // Only too few bytes can get here, as when the list gives 500 and the server sends a complete
  // body of 400.
  if (SizeGiven && received != Size)
    return "the server sent " + std::to_string(received) + " bytes where the list gives " +
           std::to_string(Size);
  // Comes last, so a download that was cut off, empty or of the wrong size is never put in place.
  if (!file.Commit(Digest)) return file.Error();
  return {};
}

bool TDownloadThread::StarterEnded() {
  // Waited for once: a starter that outlived the first wait is not waited
  // for again before the restart.
  if (!FStarterWaited) {
    FStarterWaited = true;
    // A cancel during the wait is stored as false too, which is why Run asks Terminated() before
    // it tells the user that the program still runs.
    FStarterEnded =
        WaitForProcessEnd(FSettings.WaitPid, FSettings.WaitPidMs, [this] { return Terminated(); });
  }
  return FStarterEnded;
}

void TDownloadThread::Finish() {
  // The program is started again only once the instance that started this
  // run has gone; otherwise the new start would meet the old one's guard.
  StarterEnded();
  PostState(usDone);
  // PostState looks at the terminate flag again after this delay, so a cancel in the meantime
  // holds back usFinish.
  Sleep(FSettings.FinishDelayMs);
  PostState(usFinish);
}

void TDownloadThread::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    Box(std::string("The update stopped because of an unexpected error:\r\n\r\n") + e.what(),
        "Error", MB_ICONERROR);
    // After a cancel there is nothing to post, and Finish would only add its delay.
    if (!Terminated()) Finish();
  }
  FFinished.store(true);
}

void TDownloadThread::Run() {
  const std::string& product = FSettings.ProductName;
  PostState(usChecking);

  const std::string body = HttpGet(FSettings.Host, FSettings.ListPath);
  // A cancelled transfer also gives an empty body and must not be taken for a failed check.
  if (Terminated()) return;
  if (body.empty()) {
    Box(SCheckError, "Error", MB_ICONERROR);
    return Finish();
  }
  // Nothing of the list is read before it is known to come from the maker.
  // Without a usable key no signature is asked for: the check fails anyway.
  std::string signature;
  if (DecodeHex(FSettings.PublicKey, 32))
    signature = HttpGet(FSettings.Host, FSettings.ListPath + ".sig");
  if (Terminated()) return;
  const TSignatureCheck check = CheckListSignature(FSettings.PublicKey, body, signature);
  if (check != TSignatureCheck::Valid) {
    Box("The list of updates could not be verified: " + SignatureProblem(check) +
            ".\r\n\r\nNothing was changed.",
        "Error", MB_ICONERROR);
    return Finish();
  }

  // Unwrapped only now, because the signature covers the body as it was sent, wrapper included.
  const std::string list = UnwrapValue(body);
  std::string dir = FSettings.Folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  PostState(usDownloading);

  // Standing after the signature check, this shows only messages that were signed like a list.
  if (IsServerError(list)) {
    Box(list, "Error", MB_ICONERROR);
    return Finish();
  }

  bool changed = false;
  // Problems with single entries are gathered here and shown in one box at the end, so one bad
  // entry does not stop the others.
  std::vector<TFailure> failures;
  for (const std::string& line : ListLines(list)) {
    if (Terminated()) return;
    const auto entry = ParseEntry(line);
    if (!entry) continue;
    if (!CheckEntryName(dir, entry->File).empty()) continue;
    const auto version = ParseVersionNumber(entry->VersionText);
    // Blanks are not allowed in a version, so " 12" ends here as well.
    if (!version) {
      failures.push_back({entry->File, "the list gives \"" + entry->VersionText +
                                           "\" as its version, which is not a whole number"});
      continue;
    }
    // Every entry is compared with the main program, read anew each time,
    // so an entry after the main program's sees the new version.
    std::int32_t installed;
    try {
      installed = GetFileVersionNumber(dir + FSettings.ProductExe);
    } catch (const Exception& e) {
      failures.push_back({entry->File, e.Message()});
      continue;
    }
    // With 1015 installed, an entry of 1015 is passed over and one of 1016 is fetched. Once the
    // main program is in place as 1016, later entries of 1016 are passed over too, so the order of
    // the list matters.
    if (installed >= *version) continue;
    // Set before the download, but read only when there are no failures; by then each entry that
    // set it has been put in place.
    changed = true;
    const auto digest = DecodeHex(entry->Digest, 32);
    if (!digest) {
      failures.push_back({entry->File, entry->Digest.empty()
                                           ? "the list gives no digest for it"
                                           : "the list gives an unreadable digest for it"});
      continue;
    }
    // Lists written before the size field are bounded by the build's cap.
    std::int64_t size = FSettings.MaxFileBytes;
    // Uses the same blanks as ParseFileSize. In a list with CR LF line ends, a size of "\r" counts
    // as left out and "500\r" as 500.
    const bool sized = entry->SizeText.find_first_not_of(" \t\r\n") != std::string::npos;
    if (sized) {
      const auto given = ParseFileSize(entry->SizeText);
      if (!given) {
        failures.push_back({entry->File, "the list gives an unreadable size for it"});
        continue;
      }
      size = *given;
    }
    // Asked only when a file is about to be replaced, and after the entry's digest and size have
    // been read, so a run without newer files does not wait here.
    if (!StarterEnded()) {
      if (Terminated()) return;
      Box(product + " is still running, so no file was replaced.\r\n\r\nClose " + product +
              " and check for updates again.",
          "Error", MB_ICONERROR);
      return Finish();
    }
    const bool executable = entry->File == FSettings.ProductExe;
    const std::string failed =
        Replace(dir + entry->File, entry->Path, *digest, executable, size, sized);
    // After a cancel the reason from Replace is only the broken transfer, so it is dropped.
    if (Terminated()) return;
    if (!failed.empty()) failures.push_back({entry->File, failed});
  }

  if (failures.empty()) {
    Box(SuccessText(product, changed), "Success!", MB_ICONINFORMATION);
  } else {
    std::string text =
        "These files of " + product + " could not be updated; they were left as they were:\r\n";
    // The full stop is added here, so reasons are written without one.
    for (const auto& f : failures) text += "\r\n" + f.File + ": " + f.Reason + ".";
    Box(text, "Error", MB_ICONERROR);
  }
  Finish();
}

}  // namespace pentrop
