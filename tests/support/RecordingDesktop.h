// A stand-in for the desktop's services: notes every request in order and
// answers from what the test set beforehand. Install with
//   RecordingDesktop* desktop = RecordingDesktop::Install();
// and the real desktop comes back when the test's guard goes (Restore()).
#pragma once

#include <QColor>
#include <QUrl>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Shell.h"

class RecordingDesktop : public TDesktop {
 public:
  struct Request {
    std::string Kind;               // "url", "file", "program", "sound", "color", "open", "save"
    std::string Target;             // the link, path, program or dialog caption
    std::vector<std::string> Args;  // a program's arguments; a dialog's initial path and filter
  };

  // Installs a new recorder and returns it; the previous desktop is kept and
  // put back by Restore() or the recorder's guard.
  static RecordingDesktop* Install() {
    auto recorder = std::make_unique<RecordingDesktop>();
    RecordingDesktop* raw = recorder.get();
    raw->FPrevious = SetDesktop(std::move(recorder));
    return raw;
  }
  // Puts back the desktop that Install() replaced; the recorder is freed.
  static void Restore(RecordingDesktop* recorder) { SetDesktop(std::move(recorder->FPrevious)); }

  std::vector<Request> Requests;
  // Answers: what the calls return, in order for the dialogs.
  bool Succeeds = true;
  std::deque<QColor> Colors;      // empty: the colour dialog is cancelled
  std::deque<std::string> Paths;  // file dialogs; empty: cancelled
  std::int64_t NextPid = 4242;

  bool OpenUrl(const QUrl& url) override {
    Requests.push_back({"url", url.toString(QUrl::FullyEncoded).toStdString(), {}});
    return Succeeds;
  }
  bool OpenFile(const std::string& path) override {
    Requests.push_back({"file", path, {}});
    return Succeeds;
  }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                    std::int64_t* pid) override {
    Requests.push_back({"program", program, args});
    if (pid) *pid = Succeeds ? NextPid : 0;
    return Succeeds;
  }
  bool PlaySound(const std::string& path) override {
    Requests.push_back({"sound", path, {}});
    return Succeeds;
  }
  bool ChooseColor(QWidget*, QColor& color) override {
    Requests.push_back({"color", color.name().toStdString(), {}});
    if (Colors.empty()) return false;
    color = Colors.front();
    Colors.pop_front();
    return true;
  }
  std::string GetOpenFileName(QWidget*, const std::string& caption, const std::string& initialPath,
                              const std::string& filter) override {
    return Dialog("open", caption, initialPath, filter);
  }
  std::string GetSaveFileName(QWidget*, const std::string& caption, const std::string& initialPath,
                              const std::string& filter) override {
    return Dialog("save", caption, initialPath, filter);
  }

  // The requests of one kind, in order.
  std::vector<Request> Of(const std::string& kind) const {
    std::vector<Request> found;
    for (const auto& r : Requests)
      if (r.Kind == kind) found.push_back(r);
    return found;
  }

 private:
  std::string Dialog(const char* kind, const std::string& caption, const std::string& initialPath,
                     const std::string& filter) {
    Requests.push_back({kind, caption, {initialPath, filter}});
    if (Paths.empty()) return {};
    std::string path = Paths.front();
    Paths.pop_front();
    return path;
  }

  std::unique_ptr<TDesktop> FPrevious;
};

// Restores the real desktop at the end of a scope.
class DesktopGuard {
 public:
  DesktopGuard() : FRecorder(RecordingDesktop::Install()) {}
  ~DesktopGuard() { RecordingDesktop::Restore(FRecorder); }
  RecordingDesktop* operator->() const { return FRecorder; }
  RecordingDesktop& operator*() const { return *FRecorder; }

 private:
  RecordingDesktop* FRecorder;
};
