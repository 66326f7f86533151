/*
 * Sets up a folder with a copy of the program, runs that copy through QProcess, and ends it or
 * waits for its end. Start() hands the process to the test, which passes it to StopProgram() or
 * FinishProgram() for the exit code. Failures to start or end are recorded as gtest expectations,
 * so the test goes on after them.
 */
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

namespace fs = std::filesystem;

ProgramFolder::ProgramFolder(const std::string& program) {
  fs::copy_file(program, FDir.file("norvane"));
  fs::create_directories(FDir.file("Skins"));
}

std::unique_ptr<QProcess> ProgramFolder::Start(
    const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment) {
  auto process = std::make_unique<QProcess>();
  auto env = QProcessEnvironment::systemEnvironment();
  // Set before the caller's variables, so a test can still override it.
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(FRuntime.path()));
  for (const auto& [name, value] : environment)
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  process->start(QString::fromStdString(FDir.file("norvane")), args);
  EXPECT_TRUE(process->waitForStarted(kPatienceMs)) << process->errorString().toStdString();
  return process;
}

std::vector<std::string> ProgramFolder::SkinsInSystemOrder() const {
  std::vector<std::string> names;
  DIR* d = opendir(FDir.file("Skins").c_str());
  if (!d) return names;
  // readdir's order is kept unsorted; a missing folder has already given an empty list.
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  return names;
}

std::string ProgramFolder::SettingsText() const {
  return fs::exists(File("norvane.ini")) ? ReadFileBytes(File("norvane.ini")) : std::string();
}

int StopProgram(QProcess& process) {
  process.terminate();
  EXPECT_TRUE(process.waitForFinished(ProgramFolder::kPatienceMs));
  // A program that dies of the SIGTERM instead of handling it counts as CrashExit and fails here.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return process.exitCode();
}

int FinishProgram(QProcess& process) {
  EXPECT_TRUE(process.waitForFinished(ProgramFolder::kPatienceMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return process.exitCode();
}
