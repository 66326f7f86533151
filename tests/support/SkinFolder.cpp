/*
 * Fills skin folders under a test's program folder by copying files out of the shipped skins,
 * which are found from the compiled-in NV_TEST_DATA_DIR.
 */
#include "tests/support/SkinFolder.h"

#include <filesystem>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// Goes two steps up from the data folder and down again: /src/tests/data gives /src, then
// /src/resources/Skins.
std::string ShippedSkinsFolder() {
  // The data folder is <source>/tests/data, whether it exists or not.
  return fs::path(NV_TEST_DATA_DIR).parent_path().parent_path().string() + "/resources/Skins";
}

void MakeSkin(const std::string& programFolder, const std::string& name, const char* iniText) {
  const fs::path folder = fs::path(programFolder) / "Skins" / name;
  fs::create_directories(folder);
  for (const char* bitmap :
       {"background.bmp", "arrows.bmp", "menubutton.bmp", "button.bmp", "error.bmp"})
    fs::copy_file(fs::path(ShippedSkinsFolder()) / "Default" / bitmap, folder / bitmap,
                  fs::copy_options::overwrite_existing);
  // An empty text still makes an empty skin.ini, unlike nullptr.
  if (iniText) WriteFileBytes((folder / "skin.ini").string(), iniText);
}

void CopyShippedSkin(const std::string& programFolder, const std::string& shipped,
                     const std::string& name) {
  const fs::path folder = fs::path(programFolder) / "Skins" / name;
  fs::create_directories(folder);
  // Files already in the folder under other names stay.
  fs::copy(fs::path(ShippedSkinsFolder()) / shipped, folder,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}
