#include "mail/UGlobal.h"

#include <filesystem>
#include <system_error>

std::string AppPath;

std::string AppPathOf(const std::string& programFile) {
  const auto cut = programFile.find_last_of("/:");
  std::string folder = cut == std::string::npos ? std::string() : programFile.substr(0, cut + 1);
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
    folder.pop_back();
  return folder;
}

void UGlobalInitialization() {
  // /proc/self/exe names the program file even when started through a link
  // or a relative path.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  AppPath = AppPathOf(ec ? std::string() : exe.string());
}
