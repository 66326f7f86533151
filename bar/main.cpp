// Norvane, the mail ticker bar. It takes no command-line arguments.
#include "bar/Norvane.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
  TGuardedApplication qtApplication(argc, argv);
  return RunNorvane();
}
