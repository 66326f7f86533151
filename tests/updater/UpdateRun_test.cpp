/*
 * Runs the whole update against a test server and a temporary program folder. Each update test
 * sets up files and a list, lets the download thread work and then looks at the files on disk, the
 * message boxes, the reported states or the server's request counts. The list and its signature
 * come first, and nothing is fetched from a list that fails that check; entries are then taken in
 * order and compared with the main program's version at that moment. Boxes, states and request
 * counts add up over the runs of a test, so a test with several runs clears what it compares as a
 * whole.
 */
#include "updater/UpdateRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/updater/UpdaterFixture.h"

namespace {

using pentrop::usChecking;
using pentrop::usDone;
using pentrop::usDownloading;
using pentrop::usFinish;
using Clock = std::chrono::steady_clock;

// States of a run that got as far as the entries, whatever became of them. A run that stops at the
// list skips usDownloading.
const std::vector<int> kWholeRun = {usChecking, usDownloading, usDone, usFinish};
const std::string kReplaced = "The lastest version of Norvane has been downloaded successfully!";
const std::string kUpToDate = "You already have the latest version of Norvane!";

// The mask drops the file type and leaves the permission bits, so the result compares with an
// octal mode such as 0750.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(UpdateRunTest, ANewerMainProgramReplacesTheInstalledOneAndKeepsItsMode) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}), 0750);
  const std::string fresh = ProgramBytes({0, 0, 1, 6}, "new");
  Publish("<value>" + Offer("norvane", "16", "/files/norvane", fresh) + "\n</value>");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), fresh);
  EXPECT_EQ(ModeOf(folder.file("norvane")), 0750u);
  EXPECT_TRUE(NoTemporaryLeft());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, kReplaced);
  EXPECT_EQ(boxes[0].Caption, "Success!");
  EXPECT_EQ(boxes[0].Flags, unsigned(MB_ICONINFORMATION));
  EXPECT_TRUE(boxes[0].InWindowThread);
  EXPECT_EQ(states, kWholeRun);
  // Progress of the file's download reached its whole size.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(),
            std::make_pair(std::int64_t(fresh.size()), std::int64_t(fresh.size())));
  EXPECT_EQ(server.Paths(),
            (std::vector<std::string>{"/update/norvane.xml", "/update/norvane.xml.sig",
                                      "/files/norvane"}));
}

TEST_F(UpdateRunTest, AnEqualOrOlderVersionDownloadsNothing) {
  struct Case {
    TFileVersion Installed;
    std::string Offered;
  };
  // 0.0.1.25 and 0.0.12.5 both fold to 125.
  const std::vector<Case> cases = {
      {{0, 0, 1, 5}, "15"}, {{0, 0, 1, 5}, "3"}, {{0, 0, 1, 25}, "125"}, {{0, 0, 12, 5}, "125"}};
  for (const auto& c : cases) {
    Install("norvane", ProgramBytes(c.Installed));
    Publish(Offer("norvane", c.Offered, "/files/norvane", "never fetched") + "\n");
    // Both lists grow from run to run, and states is compared as a whole below.
    boxes.clear();
    states.clear();
    Run();
    EXPECT_EQ(server.CountOf("/files/norvane"), 0) << c.Offered;
    EXPECT_EQ(LastBox().Text, kUpToDate) << c.Offered;
    EXPECT_EQ(states, kWholeRun);
  }
}

TEST_F(UpdateRunTest, WithoutAMainProgramEveryEntryAboveZeroIsDownloaded) {
  // With no main program installed the version to beat starts at 0, so skin.ini, offered at 0, is
  // not above it.
  Publish(Offer("norvane", "16", "/files/norvane", ProgramBytes({0, 0, 1, 6})) + "\n" +
          Offer("norvane.chm", "1", "/files/help", "help") + "\n" +
          Offer("skin.ini", "0", "/files/skin", "skin") + "\n");
  Run();
  // The main program came first, so the help file was compared with 16.
  EXPECT_TRUE(std::filesystem::exists(folder.file("norvane")));
  EXPECT_EQ(server.CountOf("/files/help"), 0);
  EXPECT_EQ(server.CountOf("/files/skin"), 0);
  EXPECT_EQ(LastBox().Text, kReplaced);
  // A new program file is made executable.
  EXPECT_NE(ModeOf(folder.file("norvane")) & 0100, 0u);

  // Without the main program entry the help file is fetched: 1 > 0.
  std::filesystem::remove(folder.file("norvane"));
  Publish(Offer("norvane.chm", "1", "/files/help", "help") + "\n" +
          Offer("skin.ini", "0", "/files/skin", "skin") + "\n");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane.chm")), "help");
  EXPECT_EQ(server.CountOf("/files/skin"), 0);
  // A new data file is not executable.
  EXPECT_EQ(ModeOf(folder.file("norvane.chm")) & 0111, 0u);
}

TEST_F(UpdateRunTest, AHelpFileAboveTheMainProgramsVersionIsFetchedOnEveryRun) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  // Entries other than the main program are measured against its version, here 15, and not against
  // anything kept about the file itself. Placing the help file leaves that at 15, so 20 is newer
  // on the second run too.
  Publish(Offer("norvane.chm", "20", "/files/help", "help text") + "\n");
  Run();
  Run();
  EXPECT_EQ(server.CountOf("/files/help"), 2);
  EXPECT_EQ(ReadFileBytes(folder.file("norvane.chm")), "help text");
  EXPECT_EQ(LastBox().Text, kReplaced);
}

TEST_F(UpdateRunTest, EntriesAfterTheMainProgramSeeItsNewVersion) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  // Replacing the program raises the version from 15 to 16, and the help file's 16 is no longer
  // above it. Against the old 15 it would have been fetched.
  Publish(Offer("norvane", "16", "/files/norvane", ProgramBytes({0, 0, 1, 6})) + "\n" +
          Offer("norvane.chm", "16", "/files/help", "help") + "\n");
  Run();
  EXPECT_EQ(server.CountOf("/files/norvane"), 1);
  EXPECT_EQ(server.CountOf("/files/help"), 0);
}

TEST_F(UpdateRunTest, LinesEndingInCrLfStillWork) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string fresh = ProgramBytes({0, 0, 1, 6});
  // The CR ends up behind the digest, where decoding tolerates it, and the note has no separator
  // and so is no entry.
  Publish(Offer("norvane", "16", "/files/norvane", fresh) + "\r\n" + "# a note\r\n");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), fresh);
  EXPECT_EQ(LastBox().Text, kReplaced);
}

TEST_F(UpdateRunTest, AServerErrorIsShownWholeAndNothingElseIsRead) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  // The second line is a complete entry with a high version, so a reader that went on past the
  // error would request the file and be caught by the count below.
  const std::string text =
      "Error: updates are paused.\nnorvane|99|/files/norvane|" + std::string(64, '0');
  Publish("<value>" + text + "</value>");
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, text);
  EXPECT_EQ(boxes[0].Caption, "Error");
  EXPECT_EQ(boxes[0].Flags, unsigned(MB_ICONERROR));
  EXPECT_EQ(server.CountOf("/files/norvane"), 0);
  EXPECT_EQ(states, kWholeRun);
}

TEST_F(UpdateRunTest, AListThatCannotBeHadShowsTheCheckErrorAndStillFinishes) {
  HttpTestServer::Route gone;
  gone.Status = 404;
  // The body reads like a list, so the box below shows that the status is judged before the
  // content.
  gone.Body = "norvane|99|/files/norvane";
  server.Set("/update/norvane.xml", gone);
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "There was an error while checking for updates!");
  EXPECT_EQ(boxes[0].Caption, "Error");
  // usDownloading is absent, yet usFinish comes: the updater still has to move on to its end.
  EXPECT_EQ(states, (std::vector<int>{usChecking, usDone, usFinish}));
}

TEST_F(UpdateRunTest, AnUnverifiedListChangesNothing) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string original = ReadFileBytes(folder.file("norvane"));
  const std::string list =
      Offer("norvane", "16", "/files/norvane", ProgramBytes({0, 0, 1, 6})) + "\n";
  struct Case {
    std::string Name, Signature, Key, Problem;
    bool ServeSignature;
  };
  TestKey other;
  // The first signature is made over the list without its last newline, so one byte is the whole
  // difference. The last case has a correct signature but no key, which must count as unverified
  // and not as nothing to check.
  const std::vector<Case> cases = {
      {"tampered", key.Sign(list.substr(0, list.size() - 1)), key.PublicHex(),
       "its signature does not match it", true},
      {"another key", other.Sign(list), key.PublicHex(), "its signature does not match it", true},
      {"missing", "", key.PublicHex(), "its signature is missing", false},
      {"garbled", "not hex at all", key.PublicHex(), "its signature is not readable", true},
      {"no key in the build", key.Sign(list), "", "this program carries no key to check it with",
       true},
  };
  for (const auto& c : cases) {
    server.Set("/update/norvane.xml", list);
    if (c.ServeSignature)
      server.Set("/update/norvane.xml.sig", c.Signature);
    else
      server.Remove("/update/norvane.xml.sig");
    settings.PublicKey = c.Key;
    boxes.clear();
    states.clear();
    Run();
    ASSERT_EQ(boxes.size(), 1u) << c.Name;
    EXPECT_EQ(boxes[0].Text, "The list of updates could not be verified: " + c.Problem +
                                 ".\r\n\r\nNothing was changed.")
        << c.Name;
    EXPECT_EQ(boxes[0].Caption, "Error");
    EXPECT_EQ(states, (std::vector<int>{usChecking, usDone, usFinish})) << c.Name;
    EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original) << c.Name;
  }
  EXPECT_EQ(server.CountOf("/files/norvane"), 0);
}

TEST_F(UpdateRunTest, FilesThatFailAreNamedAndLeftAsTheyWere) {
  // One run takes seven failing entries and a good one, so it also shows that a failure does not
  // stop the entries after it. No entry names norvane; it is installed to give the version, 15,
  // that the others are compared with.
  Install("norvane", ProgramBytes({0, 0, 1, 5}), 0755);
  Install("wrong.dat", "old wrong");
  Install("cut.dat", "old cut");
  Install("silent.dat", "old silent");
  Install("gone.dat", "old gone");
  Install("bad.dat", "old bad");
  Install("bare.dat", "old bare");
  const std::string original = ReadFileBytes(folder.file("norvane"));

  std::string list;
  // A digest that belongs to other content.
  server.Set("/files/wrong", "tampered content");
  list += "wrong.dat|99|/files/wrong|" + Sha256Hex("the real content") + "\n";
  // A download cut in the middle.
  HttpTestServer::Route cut;
  cut.Body = std::string(100000, 'c');
  cut.CutAfter = 30000;
  server.Set("/files/cut", cut);
  // The digest fits the whole body, so the missing 70000 bytes are the reason for this failure.
  list += "cut.dat|99|/files/cut|" + Sha256Hex(cut.Body) + "\n";
  // A server that stops answering.
  HttpTestServer::Route silent;
  silent.Silent = true;
  server.Set("/files/silent", silent);
  list += "silent.dat|99|/files/silent|" + Sha256Hex("x") + "\n";
  // Not on the server.
  list += "gone.dat|99|/files/gone|" + Sha256Hex("x") + "\n";
  // A version that is no number, an entry without a digest, and a file in a
  // folder that does not exist.
  list += Offer("bad.dat", "1.2", "/files/bad", "bad") + "\n";
  list += "bare.dat|99|/files/bare\n";
  list += Offer("missing/folder.dat", "99", "/files/folder", "folder") + "\n";
  // One that works.
  list += Offer("good.dat", "99", "/files/good", "good") + "\n";
  Publish(list);
  // Lowered so that the silent server is given up on soon; the run would otherwise wait out the
  // default.
  settings.LowSpeedTime = 2;
  Run();

  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original);
  EXPECT_EQ(ReadFileBytes(folder.file("wrong.dat")), "old wrong");
  EXPECT_EQ(ReadFileBytes(folder.file("cut.dat")), "old cut");
  EXPECT_EQ(ReadFileBytes(folder.file("silent.dat")), "old silent");
  EXPECT_EQ(ReadFileBytes(folder.file("gone.dat")), "old gone");
  EXPECT_EQ(ReadFileBytes(folder.file("bad.dat")), "old bad");
  EXPECT_EQ(ReadFileBytes(folder.file("bare.dat")), "old bare");
  EXPECT_EQ(ReadFileBytes(folder.file("good.dat")), "good");
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_EQ(ModeOf(folder.file("norvane")), 0755u);

  ASSERT_EQ(boxes.size(), 1u);
  const std::string& text = boxes[0].Text;
  EXPECT_EQ(boxes[0].Caption, "Error");
  EXPECT_EQ(text.find("downloaded successfully"), std::string::npos);
  EXPECT_EQ(text.rfind("These files of Norvane could not be updated", 0), 0u) << text;
  // The leading line break ties each name to the start of a line in the box.
  for (const char* named :
       {"\r\nwrong.dat: what was downloaded does not match its digest.",
        "\r\ncut.dat: the download failed", "\r\nsilent.dat: the download failed",
        "\r\ngone.dat: the download failed: the server answered with status 404",
        "\r\nbad.dat: the list gives \"1.2\" as its version",
        "\r\nbare.dat: the list gives no digest for it",
        "\r\nmissing/folder.dat: it could not be created"})
    EXPECT_NE(text.find(named), std::string::npos) << named << "\nin:\n" << text;
  EXPECT_EQ(text.find("good.dat"), std::string::npos);
  EXPECT_EQ(states, kWholeRun);
}

// An empty download never replaces the installed file, even when the list
// signs the digest of empty content: the run says the file was not updated.
TEST_F(UpdateRunTest, AnEmptyDownloadKeepsTheInstalledFile) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}), 0755);
  Install("help.dat", "old help");
  const std::string original = ReadFileBytes(folder.file("norvane"));
  // The digests, and for help.dat the size of 0 as well, match what is served, so neither check
  // can catch this; emptiness has to be refused by itself.
  Publish(Offer("norvane", "16", "/files/norvane", "") + "\n" +
          Offer("help.dat", "16", "/files/help", "") + "|0\n");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original);
  EXPECT_EQ(ModeOf(folder.file("norvane")), 0755u);
  EXPECT_EQ(ReadFileBytes(folder.file("help.dat")), "old help");
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_EQ(server.CountOf("/files/norvane"), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Error");
  EXPECT_EQ(boxes[0].Text.find("downloaded successfully"), std::string::npos);
  for (const char* named : {"\r\nnorvane: the server sent an empty file.",
                            "\r\nhelp.dat: the server sent an empty file."})
    EXPECT_NE(boxes[0].Text.find(named), std::string::npos) << named << "\nin:\n" << boxes[0].Text;
  EXPECT_EQ(states, kWholeRun);
}

// Every download is bounded: by the size the signed list gives for it, or,
// for a list written without sizes, by the build's cap. An endless stream is
// cut off as soon as more arrives, before the excess reaches the disk;
// entries with and without sizes that hold to them are put in place.
TEST_F(UpdateRunTest, EachDownloadIsBoundedByItsSizeOrTheCap) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  for (const char* name : {"endless.dat", "uncapped.dat", "short.dat", "odd.dat"})
    Install(name, std::string("old ") + name);
  settings.MaxFileBytes = 1 << 20;
  HttpTestServer::Route endless;
  endless.Body = std::string(64 * 1024, 'e');
  endless.Endless = true;
  server.Set("/files/endless", endless);
  // The digest fits the first 100000 bytes of the stream. An updater that quietly stopped reading
  // at the listed size would find it correct and place the file, so the test tells refusing from
  // cutting short.
  const std::string anyDigest = Sha256Hex(std::string(100000, 'e'));
  std::string list;
  list += "endless.dat|99|/files/endless|" + anyDigest + "|100000\n";
  list += "uncapped.dat|99|/files/endless|" + anyDigest + "\n";
  // Fewer bytes than the list gives, and a size that is no number.
  list += Offer("short.dat", "99", "/files/short", "ten bytes!") + "|1000\n";
  // An unreadable size fails the entry before any request; it does not fall back to the cap, as a
  // missing size does.
  list += Offer("odd.dat", "99", "/files/odd", "odd") + "|three\n";
  // Sizes that hold, given and left out.
  const std::string sized(200000, 's');
  list +=
      Offer("sized.dat", "99", "/files/sized", sized) + "|" + std::to_string(sized.size()) + "\r\n";
  list += Offer("unsized.dat", "99", "/files/unsized", "no size given") + "\n";
  Publish(list);
  const auto start = std::chrono::steady_clock::now();
  Run();
  // The stream has no end of its own, so the run can finish in time only if the bounds cut it off.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  for (const char* name : {"endless.dat", "uncapped.dat", "short.dat", "odd.dat"})
    EXPECT_EQ(ReadFileBytes(folder.file(name)), std::string("old ") + name) << name;
  EXPECT_EQ(ReadFileBytes(folder.file("sized.dat")), sized);
  EXPECT_EQ(ReadFileBytes(folder.file("unsized.dat")), "no size given");
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_EQ(server.CountOf("/files/odd"), 0);
  // No more than the cap was ever taken in.
  for (const auto& [received, total] : progress) EXPECT_LE(received, 1 << 20);

  ASSERT_EQ(boxes.size(), 1u);
  const std::string& text = boxes[0].Text;
  EXPECT_EQ(boxes[0].Caption, "Error");
  for (const char* named :
       {"\r\nendless.dat: the server sent more than the 100000 bytes that the list gives for it.",
        "\r\nuncapped.dat: the server sent more than 1048576 bytes, the most that a file without "
        "a size in the list may have.",
        "\r\nshort.dat: the server sent 10 bytes where the list gives 1000.",
        "\r\nodd.dat: the list gives an unreadable size for it."})
    EXPECT_NE(text.find(named), std::string::npos) << named << "\nin:\n" << text;
  // "unsized.dat:" ends in this text too, so one search covers both files that succeeded.
  EXPECT_EQ(text.find("sized.dat:"), std::string::npos) << text;
  EXPECT_EQ(states, kWholeRun);
}

TEST_F(UpdateRunTest, NamesThatLeadOutOfTheFolderArePassedOver) {
  TempDir outside;
  // The link lies in the folder but points out of it, so the name link/through has to be resolved
  // before it can be refused.
  std::filesystem::create_directory_symlink(outside.path(), folder.file("link"));
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  Publish(Offer("../escaped", "99", "/files/a", "a") + "\n" +
          Offer(outside.file("absolute"), "99", "/files/b", "b") + "\n" +
          Offer("link/through", "99", "/files/c", "c") + "\n" +
          Offer("help/../../up", "99", "/files/d", "d") + "\n");
  Run();
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  for (const char* path : {"/files/a", "/files/b", "/files/c", "/files/d"})
    EXPECT_EQ(server.CountOf(path), 0) << path;
  // Such entries count as passed over, not as failed: the box names none of them.
  EXPECT_EQ(LastBox().Text, kUpToDate);
  EXPECT_EQ(states, kWholeRun);
}

TEST_F(UpdateRunTest, RedirectsOnTheSameServerAreFollowed) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string fresh = ProgramBytes({0, 0, 1, 6});
  HttpTestServer::Route moved;
  moved.Status = 302;
  moved.Headers = {{"Location", "/mirror/norvane"}};
  server.Set("/files/norvane", moved);
  server.Set("/mirror/norvane", fresh);
  // Written by hand, since Offer would serve the file at the entry's own path, where the redirect
  // has to stand. The digest is that of the content at the end of the redirect.
  Publish("norvane|16|/files/norvane|" + Sha256Hex(fresh) + "\n");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), fresh);
}

// A child process that the test ends when it likes; it stays a zombie until
// reaped, as a Norvane whose parent is slow to reap it would.
struct Child {
  // The fork runs before the constructor's body, in which the child finds 0 here and stays until
  // it is killed. It must not return from the constructor, or a second copy of the test would run
  // on; _exit leaves without the destructors and exit handlers that belong to the parent.
  pid_t Pid = ::fork();
  Child() {
    if (Pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  // Kills without reaping, which is what leaves the zombie. The check on Pid matters when fork
  // failed: kill with -1 would signal every process that the user may signal.
  void End() {
    if (Pid > 0) ::kill(Pid, SIGKILL);
  }
  // End may have run before. Killing again does no harm, because an id is not given to another
  // process until its zombie is reaped, which happens here last.
  ~Child() {
    End();
    if (Pid > 0) ::waitpid(Pid, nullptr, 0);
  }
};

TEST_F(UpdateRunTest, WaitsForTheStarterToEndBeforeReplacing) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string fresh = ProgramBytes({0, 0, 1, 6});
  Publish(Offer("norvane", "16", "/files/norvane", fresh) + "\n");
  Child starter;
  ASSERT_GT(starter.Pid, 0);
  settings.WaitPid = starter.Pid;
  worker = std::make_unique<pentrop::TDownloadThread>(window, nullptr, settings);
  // The file is downloaded only after the starter has gone.
  QTest::qWait(600);
  EXPECT_FALSE(worker->Finished());
  EXPECT_EQ(server.CountOf("/files/norvane"), 0);
  starter.End();  // a zombie from here on
  // A zombie still has its id, so a plain test for the id's existence would wait on; the worker
  // has to see that the process has ended.
  ASSERT_TRUE(QTest::qWaitFor([this] { return worker->Finished(); }, kWait));
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), fresh);
  EXPECT_EQ(LastBox().Text, kReplaced);
}

TEST_F(UpdateRunTest, AStarterThatDoesNotEndLeavesEverythingInPlace) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string original = ReadFileBytes(folder.file("norvane"));
  Publish(Offer("norvane", "16", "/files/norvane", ProgramBytes({0, 0, 1, 6})) + "\n");
  Child starter;
  settings.WaitPid = starter.Pid;
  settings.WaitPidMs = 500;
  // Two waits of 500 ms would take at least 1000 ms, so the bound of 950 below tells one from two.
  const auto start = Clock::now();
  Run();
  // Waited for once, not again before the restart.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original);
  EXPECT_EQ(server.CountOf("/files/norvane"), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text,
            "Norvane is still running, so no file was replaced.\r\n\r\n"
            "Close Norvane and check for updates again.");
  EXPECT_EQ(states, kWholeRun);
}

TEST(WaitForProcessEndTest, EndedMissingAndRunningProcesses) {
  // 0 is the id that the settings carry when no process was named, and there is nothing to wait
  // for.
  EXPECT_TRUE(pentrop::WaitForProcessEnd(0, 10, {}));
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  EXPECT_TRUE(pentrop::WaitForProcessEnd(gone, 10, {}));
  const auto start = Clock::now();
  // The test's own process cannot end meanwhile, so the wait must use up its 200 ms and report
  // false.
  EXPECT_FALSE(pentrop::WaitForProcessEnd(::getpid(), 200, {}));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  // The callback asks for a stop, which gives false early; if it were ignored, this line would
  // take a minute.
  EXPECT_FALSE(pentrop::WaitForProcessEnd(::getpid(), 60000, [] { return true; }));
}

TEST_F(UpdateRunTest, CancelStopsADownloadPromptlyAndLeavesNoTrace) {
  OfferSlowDownload();
  const std::string original = ReadFileBytes(folder.file("norvane"));
  worker = std::make_unique<pentrop::TDownloadThread>(window, nullptr, settings);
  // More than ten progress reports and a temporary on disk show that the download is under way, so
  // the stop has something to interrupt and to remove.
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return progress.size() > 10 && !NoTemporaryLeft(); }, kWait));
  const auto start = Clock::now();
  EXPECT_TRUE(worker->StopAndWait(5000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  // Gives a late box or state the chance to arrive before the checks that there is none.
  QTest::qWait(50);
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original);
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_TRUE(boxes.empty());
  // A cancelled run goes no further: neither usDone nor usFinish follows.
  EXPECT_EQ(states, (std::vector<int>{usChecking, usDownloading}));
}

TEST_F(UpdateRunTest, ABigFileIsStreamedAndPlaced) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  std::string big = ProgramBytes({0, 0, 1, 6});
  // Filler behind the program bytes brings the size to 3 MiB, enough for many progress reports,
  // and the whole filled content is what gets offered and compared.
  big.resize(3 << 20, 'b');
  Publish(Offer("norvane", "16", "/files/norvane", big) + "\n");
  Run();
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), big);
  // Progress came in pieces, never past the total.
  EXPECT_GT(progress.size(), 10u);
  for (const auto& [received, total] : progress) EXPECT_LE(received, total);
}

}  // namespace
