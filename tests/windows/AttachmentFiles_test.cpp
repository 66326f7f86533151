// The files of attachments, called directly: whether the desktop would run
// a file, the names that cannot be written, the run's private folder going
// when the program ends, and a save that fails half-way.
#include "windows/AttachmentFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mail/UCustomIndy.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpDirSetting.h"

namespace {

// A part's data holding Bytes.
std::shared_ptr<TNVPartStream> PartData(const std::string& bytes) {
  auto data = std::make_shared<TNVPartStream>();
  data->Write(bytes.data(), bytes.size());
  return data;
}

// The system's temporary folder is one of the test's own, and the private
// folder of the run is made afresh in it.
class AttachmentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
    tmpDir.Set(tmp);
    RemoveAttachmentFolder();
  }
  void TearDown() override { RemoveAttachmentFolder(); }

  TempDir dir;
  std::string tmp;  // the system's temporary folder during the test
  TTmpDirSetting tmpDir;
};

TEST(DesktopWouldRunTest, ByTheTypesOfNameAndContent) {
  struct Case {
    const char* name;
    std::string bytes;
    bool runs;
  };
  const std::string elf = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(57, '\0');
  for (const Case& c : std::initializer_list<Case>{
           {"launch.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", true},
           {"LAUNCH.DESKTOP", "[Desktop Entry]\n", true},
           {"install.sh", "echo hi\n", true},
           {"install", "#!/bin/sh\necho hi\n", true},
           {"notes.txt", "#!/usr/bin/env python3\nprint(1)\n", true},
           {"tool", elf, true},
           {"libx.so", "", true},
           {"setup.exe", "MZ\x90", true},
           {"app.jar", "PK\x03\x04", true},
           {"script.py", "print(1)\n", true},
           {"run.pl", "print 1;\n", true},
           {"app.AppImage", "", true},
           {"notes.txt", "just some text\n", false},
           {"photo.jpg", "\xFF\xD8\xFF\xE0", false},
           {"report.pdf", "%PDF-1.7\n", false},
           {"README", "Read me.\n", false},
           {"sheet.xlsx", "PK\x03\x04", false},
       }) {
    const auto data = PartData(c.bytes);
    EXPECT_EQ(DesktopWouldRun(c.name, data.get()), c.runs) << c.name;
  }
}

// --- Opening --------------------------------------------------------------------

TEST_F(AttachmentFilesTest, NamesThatCannotBeAFileRaiseCannotCreateFile) {
  const auto data = PartData("data");
  for (const std::string& name : std::vector<std::string>{
           "", ".", "..", "dir/..", "C:\\..", "a\nb.txt", "tab\there.txt",
           std::string("nul\0.txt", 8), "del\x7f.txt", "folder/", std::string(300, 'n')}) {
    try {
      WriteAttachmentToTemp(name, data.get());
      ADD_FAILURE() << "written: " << name;
    } catch (const EFCreateError& e) {
      // (The message ends at a NUL byte.)
      const std::string path = AttachmentFolder() + "/" + AttachmentBaseName(name);
      EXPECT_EQ(e.Message(), "Cannot create file " + std::string(path.c_str()));
    }
  }
  EXPECT_TRUE(FolderEntries(AttachmentFolder()).empty());

  // No temporary folder to make the private one in.
  tmpDir.Set(dir.file("missing"));
  RemoveAttachmentFolder();
  try {
    WriteAttachmentToTemp("a.txt", data.get());
    ADD_FAILURE() << "written without a folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + dir.file("missing") + "/a.txt");
  }
}

// The folder of a run goes when the program ends: a child run of this test
// program opens an attachment and ends; its folder must be gone.
TEST(AttachmentFolderChild, OpensAnAttachmentAndEnds) {
  if (!qEnvironmentVariableIsSet("NV_ATTACHMENT_CHILD")) GTEST_SKIP() << "run by the test below";
  const auto data = PartData("left behind?");
  const std::string path = WriteAttachmentToTemp("left.txt", data.get());
  std::printf("folder=%s\n", AttachmentFolder().c_str());
  std::fflush(stdout);
  EXPECT_EQ(ReadFileBytes(path), "left behind?");
}

TEST(AttachmentFolderAtExit, IsRemovedWhenTheProgramEnds) {
  if (qEnvironmentVariableIsSet("NV_ATTACHMENT_CHILD")) GTEST_SKIP();
  TempDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NV_ATTACHMENT_CHILD"), QStringLiteral("1"));
  env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(dir.path()));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=AttachmentFolderChild.*")});
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  const std::string out = child.readAllStandardOutput().toStdString();
  const auto at = out.find("folder=");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string folder = out.substr(at + 7, out.find('\n', at) - at - 7);
  EXPECT_EQ(folder.rfind(dir.path() + "/", 0), 0u) << folder;
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --- Saving ---------------------------------------------------------------------

TEST_F(AttachmentFilesTest, ASaveThatFailsHalfWayRaisesAWriteErrorAndLeavesTheOldFileWhole) {
  const std::string old = dir.file("keep.dat");
  WriteFileBytes(old, "the old contents");
  const auto data = PartData(std::string(1 << 20, 'n'));
  {
    TFileSizeLimit limit(100000);
    try {
      SaveAttachmentToFile(old, data.get());
      ADD_FAILURE() << "a failed write was taken for success";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message().rfind("Cannot write file " + old + ": ", 0), 0u) << e.Message();
    }
  }
  EXPECT_EQ(ReadFileBytes(old), "the old contents");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"keep.dat", "tmp"}));
}

}  // namespace
