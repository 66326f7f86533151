/*
 * Checks that a path is opened only when it leads to a regular file, and that a pipe, device,
 * socket or folder is refused with a reason instead of a wait. Each row of a table puts one kind
 * of thing at a path; the test then reads it and, for a refusal, also tries to open it and
 * compares both reasons. Two more tests look at the state of the descriptor handed out and at
 * IsRegularFileOrMissing, which also accepts a path where nothing lies yet.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tests/support/TempDir.h"

namespace {

// The function is a plain pointer, so the table's lambdas capture nothing and get the folder and
// the path as arguments.
struct OpenCase {
  const char* name;
  // Makes what lies at path; true when it is a file to read.
  void (*arrange)(const TempDir& dir, const std::string& path);
  const char* why;  // nullptr: read, holding "text"
};

class RegularFileOpen : public ::testing::TestWithParam<OpenCase> {};

// Whatever lies there, the call returns at once.
TEST_P(RegularFileOpen, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
  const auto& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("f");
  c.arrange(dir, path);
  // Old content, so that a read has to replace it and a refusal has to clear it.
  std::string bytes = "stale", why;
  // A plain open of a pipe for reading waits until someone opens the other end, and reading
  // /dev/zero never comes to an end.
  const auto start = std::chrono::steady_clock::now();
  const bool read = ReadRegularFile(path, bytes, why);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  if (!c.why) {
    EXPECT_TRUE(read) << why;
    EXPECT_EQ(bytes, "text");
    return;
  }
  EXPECT_FALSE(read);
  EXPECT_EQ(why, c.why);
  EXPECT_TRUE(bytes.empty());
  std::string openWhy;
  EXPECT_EQ(OpenRegularFile(path, openWhy), -1);
  EXPECT_EQ(openWhy, c.why);
}

// What a link leads to decides, not the link itself. A missing file and a folder get the system's
// own error text, while the other refusals share SNotRegularFile. The device is reached through a
// link because making a device node takes special rights.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegularFileOpen,
    ::testing::Values(
        OpenCase{"File", [](const TempDir&, const std::string& p) { WriteFileBytes(p, "text"); },
                 nullptr},
        OpenCase{"LinkToAFile",
                 [](const TempDir& d, const std::string& p) {
                   WriteFileBytes(d.file("real"), "text");
                   // The target is a relative name, which is looked up in the folder that holds
                   // the link.
                   ASSERT_EQ(symlink("real", p.c_str()), 0);
                 },
                 nullptr},
        OpenCase{"Missing", [](const TempDir&, const std::string&) {}, std::strerror(ENOENT)},
        OpenCase{"Folder",
                 [](const TempDir&, const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
                 std::strerror(EISDIR)},
        OpenCase{"Pipe",
                 [](const TempDir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                 SNotRegularFile},
        OpenCase{"LinkToAPipe",
                 [](const TempDir& d, const std::string& p) {
                   ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
                   ASSERT_EQ(symlink("pipe", p.c_str()), 0);
                 },
                 SNotRegularFile},
        OpenCase{"Device",
                 [](const TempDir&, const std::string& p) {
                   ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0);
                 },
                 SNotRegularFile},
        OpenCase{"Socket",
                 [](const TempDir&, const std::string& p) { MakeSocketFile(p); },
                 SNotRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFile, TheDescriptorReadsAndBlocksAsUsual) {
  TempDir dir;
  WriteFileBytes(dir.file("f"), "abc");
  std::string why;
  const int fd = OpenRegularFile(dir.file("f"), why);
  ASSERT_GE(fd, 0) << why;
  // Opening without blocking is the usual way past a pipe, but the flag must not stay on the
  // descriptor that the caller gets.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Programs started later through exec do not inherit the descriptor.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char buffer[8];
  // All three bytes come back, so opening the file has not moved the read position.
  EXPECT_EQ(read(fd, buffer, sizeof buffer), 3);
  close(fd);
}

TEST(RegularFile, WhatMayBeOpenedOrMadeWithoutWaiting) {
  TempDir dir;
  WriteFileBytes(dir.file("file"), "x");
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", dir.file("link").c_str()), 0);
  EXPECT_TRUE(IsRegularFileOrMissing(dir.file("file")));
  EXPECT_TRUE(IsRegularFileOrMissing(dir.file("missing")));
  // A path below a missing folder and one below a plain file both count as missing: nothing lies
  // there that could be waited on.
  EXPECT_TRUE(IsRegularFileOrMissing(dir.file("missing/deeper")));
  EXPECT_TRUE(IsRegularFileOrMissing(dir.file("file/deeper")));
  EXPECT_FALSE(IsRegularFileOrMissing(dir.file("pipe")));
  EXPECT_FALSE(IsRegularFileOrMissing(dir.file("link")));
  EXPECT_FALSE(IsRegularFileOrMissing(dir.path()));
  // Opening this would not wait, but it is a device and so refused like the rest.
  EXPECT_FALSE(IsRegularFileOrMissing("/dev/null"));
}

}  // namespace
