// Any settings file: reading never fails, and a write changes only its own
// key; the file it leaves reads back the same everywhere else.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/IniFiles.h"

namespace {

// Writable arrays at file scope: mkdtemp fills in the X's in place, and the exit handler, which
// can capture nothing, still needs both names.
char FolderName[] = "/tmp/nvfuzz-ini-XXXXXX";
// sizeof FolderName already counts the ending zero, so the 12 characters of "/norvane.ini" fit
// exactly; a longer file name needs a larger number here.
char FileName[sizeof FolderName + 12];

// One private folder per fuzzing process, removed when it ends.
std::string Folder() {
  static const bool made = [] {
    if (!mkdtemp(FolderName)) std::abort();
    std::snprintf(FileName, sizeof FileName, "%s/norvane.ini", FolderName);
    // The file goes first because rmdir removes only an empty folder.
    std::atexit([] {
      std::remove(FileName);
      rmdir(FolderName);
    });
    return true;
  }();
  (void)made;
  return FolderName;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

using Snapshot =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Sections and values keep the order in which the reader lists them, so comparing two snapshots
// also catches a reordering. A value that is empty or over the length limit aborts at once.
Snapshot Read(const TIniFile& ini, const std::string& skip) {
  Snapshot all;
  for (const auto& section : ini.ReadSections()) {
    if (SameIniName(section, skip)) continue;
    auto values = ini.ReadSectionValues(section);
    for (const auto& [key, value] : values)
      if (value.empty() || value.size() > IniMaxValueLength) std::abort();
    all.emplace_back(section, std::move(values));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/norvane.ini";
  Put(path, data, size);
  TIniFile ini(path);
  const std::string section = "Account=Fuzz";
  // The input may already contain the section written below, so both snapshots leave it out whole.
  const Snapshot before = Read(ini, section);
  for (const auto& [name, values] : before)
    for (const auto& [key, value] : values) {
      int32_t n;
      (void)ParseProfileInteger(value, n);
      // An empty default cannot pass for a found value, since Read has aborted on empty ones.
      if (ini.ReadString(name, key, "") != value) std::abort();
    }

  ini.BeginUpdate();
  ini.WriteString(section, "X0", "value");
  ini.DeleteKey(section, "Name");
  ini.EndUpdate();
  if (ini.ReadString(section, "X0", "") != "value") std::abort();
  if (ini.ValueExists(section, "Name")) std::abort();
  if (Read(ini, section) != before) std::abort();
  return 0;
}
