/*
 * Maps a picture's name to a .png path under NV_BUILD_DIR.
 */
#include "tests/support/Screenshots.h"

#include <filesystem>

std::string ScreenshotPath(const std::string& name) {
  const std::string folder = std::string(NV_BUILD_DIR) + "/screenshots";
  std::error_code ignored;
  // A failure here still returns the path.
  std::filesystem::create_directories(folder, ignored);
  return folder + "/" + name + ".png";
}
