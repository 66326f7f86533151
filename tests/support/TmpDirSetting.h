// The system's temporary folder for a test: the environment's TMPDIR, which
// Qt (QDir::tempPath) and the C library read.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <string>

// While it lives, TMPDIR is what Set last gave (untouched until then); at
// its end the value from before, or its absence, comes back.
class TTmpDirSetting {
 public:
  TTmpDirSetting() : FOld(qgetenv("TMPDIR")) {}
  ~TTmpDirSetting() {
    if (FOld.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", FOld);
  }
  TTmpDirSetting(const TTmpDirSetting&) = delete;
  TTmpDirSetting& operator=(const TTmpDirSetting&) = delete;

  void Set(const std::string& Path) { qputenv("TMPDIR", QByteArray::fromStdString(Path)); }

 private:
  QByteArray FOld;
};
