// Main of every GoogleTest program: a QApplication on the offscreen platform,
// so that tests may use timers, threads with synchronised calls and windows,
// and a runtime folder of the program's own, whatever the caller's
// environment holds.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  const PrivateRuntimeDir runtime;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
