// The desktop services a window asks for, behind one seam: opening a link or a
// file with the desktop's handler, starting a program, playing a sound, and
// the colour and file dialogs. The program uses the real desktop; tests
// install a recorder (SetDesktop) that notes each request and answers it.
// Call in the window thread.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

class TDesktop {
 public:
  virtual ~TDesktop();

  // Opens a link with the desktop's handler for its scheme. The caller
  // decides which schemes it lets through. False when nothing took it.
  virtual bool OpenUrl(const QUrl& url);
  // Opens a local file with the desktop's default handler for its type.
  virtual bool OpenFile(const std::string& path);
  // Starts a program detached from this one, with an argument list (never a
  // shell line). Pid, when given, receives its process id. False when it
  // could not be started.
  virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                            std::int64_t* pid = nullptr);
  // Plays a sound file (WAV) and returns at once; a path beginning with ":/"
  // names one of the program's own resources. A missing file or a machine
  // without sound plays nothing and reports nothing; false then.
  virtual bool PlaySound(const std::string& path);
  // The colour dialog, starting at Color. True with Color set when the user
  // chose one.
  virtual bool ChooseColor(QWidget* owner, QColor& color);
  // The open and save dialogs. Filter is in Qt's form ("Sounds (*.wav)").
  // Return the chosen path, or an empty string when cancelled. The save
  // dialog does not ask about overwriting: its caller does.
  virtual std::string GetOpenFileName(QWidget* owner, const std::string& caption,
                                      const std::string& initialPath, const std::string& filter);
  virtual std::string GetSaveFileName(QWidget* owner, const std::string& caption,
                                      const std::string& initialPath, const std::string& filter);
};

// The services in use: the real desktop unless a replacement is installed.
TDesktop& Desktop();
// Installs a replacement (nullptr restores the real desktop); returns the one
// it replaces.
std::unique_ptr<TDesktop> SetDesktop(std::unique_ptr<TDesktop> desktop);
