#include "bar/Norvane.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "bar/FMain.h"
#include "bar/MessageCache.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/SingleInstance.h"
#include "windows/FAttachment.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/URLLabel.h"

std::uint32_t NewInstanceMsg = 0;

namespace {

void ShowFailure(const std::string& text) {
  MessageBox(nullptr, text, "Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The program's own start-up (one instance, the settings, the skin, the
// cache folder, the windows), the window loop and the destruction of the
// windows. Returns the exit code.
int StartAndRun(TApplication& app, const std::string& optionsFailure,
                std::unique_ptr<TNamedMutex>& mutex) {
  NewInstanceMsg = RegisterWindowMessage("NorvaneNewInstance");

  mutex = std::make_unique<TNamedMutex>("Norvane");
  if (mutex->AlreadyExists()) {
    BroadcastRegisteredMessage(NewInstanceMsg, 0, 0);
    return 0;
  }

  // Nothing was saved from the partly read settings, and nothing will be.
  if (!optionsFailure.empty()) {
    ShowFailure("Norvane could not read its settings file\r\n" + SettingsFile + ":\r\n\r\n" +
                optionsFailure + "\r\n\r\nThe file was left as it is.");
    return 1;
  }

  if (SkinNames.empty()) {
    MessageBox(nullptr, "No skins were found, please re-install Norvane!", "Error", 0x10010);
    return 0;
  }

  // Exact comparison: a stored "default" picks the first listed skin even
  // beside a folder "Default".
  bool known = false;
  for (const auto& name : SkinNames) known = known || name == AppOptions.Skin;
  if (!known) AppOptions.Skin = SkinNames.front();
  try {
    SkinData->LoadSkin(AppOptions.Skin);
  } catch (const std::exception& e) {
    ShowFailure("Norvane could not load its skin \"" + AppOptions.Skin + "\":\r\n\r\n" + e.what());
    return 1;
  }

  // The application has no hidden window of its own here whose taskbar entry
  // would need hiding: each window asks for its own entry.

  std::error_code ignored;
  std::filesystem::create_directories(AppPath + "/cache", ignored);
  // What writes that a kill or a crash interrupted left behind (the
  // settings file's were removed when it was loaded).
  RemoveStaleCacheWrites(AppPath + "/cache");
  RemoveStaleAttachmentSaves();

  app.Initialize();
  app.HintHidePause = 15000;
  app.Title = "Norvane";

  app.CreateForm(frmMain);
  app.CreateForm(frmRead);
  app.CreateForm(frmMsgList);

  app.Run();

  // The worker stops while every window it reports to still exists.
  if (frmMain) frmMain->StopWorker();
  app.DestroyForms();
  frmMain = nullptr;
  return 0;
}

}  // namespace

int RunNorvane() {
  TApplication app;

  UGlobalInitialization();
  std::string optionsFailure;
  try {
    UOptionsInitialization();
  } catch (const std::exception& e) {
    optionsFailure = e.what();
    if (optionsFailure.empty()) optionsFailure = "Unknown error";
  }
  USkinInitialization();
  URLLabelInitialization();
  UPaintInitialization();

  // The lock stays held until the process ends, past the final save.
  std::unique_ptr<TNamedMutex> mutex;
  int exitCode = StartAndRun(app, optionsFailure, mutex);

  UPaintFinalization();
  URLLabelFinalization();
  USkinFinalization();
  try {
    UOptionsFinalization();
  } catch (const std::exception& e) {
    ShowFailure(std::string("Norvane could not save its settings:\r\n\r\n") + e.what());
    exitCode = 1;
  }
  AppPath.clear();
  return exitCode;
}
