#include "updater/Pentrop.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "resources/Globe.h"
#include "updater/FileReplacement.h"
#include "updater/UpdateList.h"
#include "updater/formMain.h"

namespace pentrop {

void ReadCommandLine(const std::vector<std::string>& Args, TUpdateSettings& Settings) {
  bool programSeen = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--wait-pid") {
      if (i + 1 < Args.size()) {
        const auto pid = ParseVersionNumber(Args[++i]);
        if (pid && *pid > 0) Settings.WaitPid = *pid;
      }
      continue;
    }
    if (arg.rfind("--", 0) == 0) continue;
    if (!programSeen) {
      Settings.RestartProgram = arg;
      programSeen = true;
    }
  }
}

int RunPentrop(const std::vector<std::string>& Args) {
  TUpdateSettings& settings = StartSettings();
  ReadCommandLine(Args, settings);
  settings.Folder = ProgramFolder();
  // What an earlier run that was killed while it placed files left behind.
  RemoveStaleReplacements(settings.Folder);

  const QImage globe = DrawGlobeStrip();
  QApplication::setWindowIcon(
      QIcon(QPixmap::fromImage(globe.copy(0, 0, GlobeFrameWidth, GlobeFrameHeight))));

  TApplication application;
  application.Initialize();
  application.Title = "Harnvik Software Update Utility";
  TfrmMain* frmMain = nullptr;
  application.CreateForm(frmMain);
  application.Run();
  if (frmMain->WorkerAbandoned()) {
    // The download did not stop in time: end here, before anything it may
    // still use is freed.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  application.DestroyForms();
  return 0;
}

}  // namespace pentrop
