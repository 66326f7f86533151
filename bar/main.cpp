// Norvane, the mail ticker bar. It takes no command-line arguments.
#include <QApplication>

#include "bar/Norvane.h"

int main(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  return RunNorvane();
}
