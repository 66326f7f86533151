// Pentrop, the update program. Command line: see updater/Pentrop.h.
#include <QApplication>

#include <string>
#include <vector>

#include "updater/Pentrop.h"

int main(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return pentrop::RunPentrop(args);
}
