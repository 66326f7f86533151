#include "platform/StartUpdater.h"

#include <unistd.h>

#include "platform/Shell.h"

bool StartUpdater(const std::string& ProgramFolder, const std::string& SelfPath) {
  std::string updater = ProgramFolder.empty() ? std::string(".") : ProgramFolder;
  if (updater.back() != '/') updater += '/';
  updater += "pentrop";
  // The desktop would report a start that cannot happen only later, or not
  // at all: tell the caller now, while it can still say so.
  if (::access(updater.c_str(), X_OK) != 0) return false;
  return Desktop().StartProgram(updater, {SelfPath, "--wait-pid", std::to_string(::getpid())});
}
