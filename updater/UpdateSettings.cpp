/*
 * Fixes the build's macros as the constants that a TUpdateSettings starts from, and keeps the
 * single settings object that the window takes its copy from by default.
 */
#include "updater/UpdateSettings.h"

#include <unistd.h>

#include <climits>

namespace pentrop {

const char* const SProductName = NV_PRODUCT_NAME;
const char* const SProductExe = NV_PRODUCT_EXE;
const char* const SUpdateHost = NV_UPDATE_HOST;
const char* const SUpdatePath = NV_UPDATE_PATH;
const char* const SUpdatePublicKey = NV_UPDATE_PUBLIC_KEY;
const std::int64_t SUpdateMaxFileBytes = NV_UPDATE_MAX_FILE_BYTES;

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from n.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string file(path, static_cast<std::size_t>(n));
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/app/run" gives "/opt/app"; "/run" gives "/".
  return slash == 0 ? "/" : file.substr(0, slash);
}

TUpdateSettings& StartSettings() {
  static TUpdateSettings settings;
  return settings;
}

}  // namespace pentrop
