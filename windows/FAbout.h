// The about box: a header picture with the program's file version, a link to
// the maker's web site, and a "©" that hides a picture and a sound.
#pragma once

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

#include "platform/Forms.h"
#include "windows/URLLabel.h"

class QFrame;

// The maker's web site, a setting of the build: what lblSoftware shows and
// opens.
extern const char* const SiteAddress;

// The file version of the named program file as "major.minor.release build
// N" (from its version record, platform/VersionInfo.h); the empty text when
// the file has no record or cannot be read.
std::string GetVersionText(const std::string& FileName);

// Created for one showing (NewForm), shown modally, freed by the caller.
class TfrmAbout : public TForm {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* owner = nullptr);

  QLabel* imgAbout;
  QFrame* shpLine;
  QLabel* lblVersion;
  TURLLabel* lblSoftware;
  QLabel* lblEasterEgg;
  QLabel* imgCow;
  QPushButton* cmdOK;

  void FormCreate(QObject* Sender);
  void cmdOKClick(QObject* Sender);
  void FormClose(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void lblSoftwareClick(QObject* Sender);
  void lblEasterEggClick(QObject* Sender);
  // The shake: 50 steps of about 25 ms around the picture's place, handling
  // the window's messages between steps (so a click may start another shake
  // inside this one); the picture ends where it stood.
  void imgCowClick(QObject* Sender);

  // A whole random number from 0 to N - 1 (N >= 1). Seeded from the clock at
  // each shake; tests replace it.
  std::function<int(int N)> Random;

  // The offset of shake step N (50 down to 1): each part a Random of N div
  // 10 (0 when that is 0), negated when Negative.
  static QPoint ShakeOffset(int N, bool Negative, const std::function<int(int)>& Random);

  // The sound that lblEasterEgg plays.
  static constexpr const char* CowSound = ":/sounds/cow.wav";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
