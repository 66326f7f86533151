// The mail worker against a scripted POP3 server: exact bytes on the wire and
// the exact order of the worker's events.
#include "mail/UPOP3.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Log.h"
#include "tests/support/Loopback.h"
#include "tests/support/Processes.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkerWindow.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The login lines of "bob", and all the client writes to log in: the
// capability question first.
const std::string kUserPass = "USER bob\r\nPASS secret\r\n";
// In the tests here greet() takes care of the capability exchange, so scripts do not expect CAPA
// themselves, yet received() holds it. That is why the exact comparisons of received() start from
// kLogin, or from kCapa plus other login lines, and not from kUserPass alone.
const std::string kLogin = ScriptedServer::kCapa + kUserPass;

// The MessageId of each uid the scripts list: MD5 digests worked out apart
// from the code under test (md5sum of the uid's bytes).
std::string Id(const std::string& uid) {
  // Built once, on the first call, and shared by the tests after that.
  static const std::map<std::string, std::string> kIds = {
      {"uid-a", "b8e47e716ece25f8d2ec57dd8fef2008"}, {"uid-b", "47de23f91556dea6130e4f3541cef647"},
      {"uid-c", "721e626e9f6524aa9d771014a56a4119"}, {"uid-d", "07e3955a2336369a11cec89afc97a5f8"},
      {"uid-e", "4686d2291131873ff92fb98c6fa863ce"}, {"gone", "50c1f58be7f5e47e0f53d64c094783c2"},
      {"uid-z", "1c3dc8af1bc7dabc4fadbf4ebe9571f4"}, {"uid-4", "e12d50310a793715ebda031db2d86a07"},
      {"uid-7", "105f7687f291d81c4edaf1fb8c1d1a1f"}, {"uid-9", "ff5b724ed8af3a794c11d0a3c64c92b5"}};
  // at() throws std::out_of_range for a uid missing from the table, so a script that uses a new
  // uid here needs its digest added first. Listings too long for that go through QtId instead.
  return kIds.at(uid);
}

// Scripts one USER/PASS login, from the greeting to the accepted password. It covers one
// connection only: a script in which the worker reconnects needs accept() and then a second Login.
void Login(ScriptedServer& s, const std::string& password = "secret") {
  s.greet("+OK POP3 ready\r\n")
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect("PASS " + password + "\r\n")
      .send("+OK logged in\r\n");
}

// "UIDL n" answered with the line of uid: the worker makes sure of a number
// before it retrieves or deletes.
void Confirms(ScriptedServer& s, std::int32_t n, const std::string& uid) {
  // The reply's uid decides what happens next. If it is the uid the task means, the worker goes on
  // with n; if it is another one, the script must go on with a full UIDL listing, as the
  // WorkerNumbers cases do.
  s.expect("UIDL " + std::to_string(n) + "\r\n")
      .send("+OK " + std::to_string(n) + " " + uid + "\r\n");
}

// A retrieve of message n, the one listed as uid.
TNVTaskInfo RetrieveTask(const WorkerWindow& w, int port, std::int32_t n, const std::string& uid) {
  // Task() alone gives no MessageId, and a retrieve without one fails before it sends a command
  // about the message (see RetrieveWithoutMessageIdFails). The uid must be one that Id() knows.
  TNVTaskInfo t = w.Task(tkRetrieve, port, n);
  t.MessageIds = {Id(uid)};
  return t;
}

// Waits, running the worker's events, for the QUIT that ends every script,
// then for the script's end.
bool Finish(WorkerWindow&, ScriptedServer& server) {
  // qWaitFor keeps the event loop of this thread turning, which the worker's hand-offs need.
  // finish() is asked only after the QUIT has been seen; a time-out gives false. Just the end of
  // the bytes is looked at, so the QUIT of an earlier session matches too while nothing has
  // followed it: call this once the last session has begun.
  return QTest::qWaitFor(
             [&] {
               // One copy for each poll, so that the length test and the comparison see the same
               // bytes while the server goes on receiving. The test for 6 bytes, the length of
               // QUIT with CR LF, keeps size() - 6 from wrapping round.
               const std::string r = server.received();
               return r.size() >= 6 && r.compare(r.size() - 6, 6, "QUIT\r\n") == 0;
             },
             WorkerWindow::kWait) &&
         server.finish();
}

// ---- MessageId ------------------------------------------------------------

struct IdCase {
  // Becomes the last part of the test's name, as in the other case structs here, so it must be
  // unique within its list and made of letters and digits, or GoogleTest rejects the suite.
  const char* Name;
  std::string Line;
  std::string Expected;
};

class MessageIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(MessageIdTest, IsTheMd5OfWhatFollowsTheFirstBlank) {
  // "1 abc" is cut after its first blank and leaves "abc". "7  abc" is cut at the same place and
  // leaves " abc", which has another digest. A line without a blank is hashed whole.
  EXPECT_EQ(MessageIdOf(GetParam().Line), GetParam().Expected);
}

// The first two cases expect the same digest, since both end up hashing "abc". HighBytes gives its
// length, 4, explicitly: the digit, the blank and two bytes above 0x7f, which must reach the hash
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lines, MessageIdTest,
    ::testing::Values(IdCase{"NumberBlankId", "1 abc", "900150983cd24fb0d6963f7d28e17f72"},
                      IdCase{"NoBlankTakesTheWholeLine", "abc", "900150983cd24fb0d6963f7d28e17f72"},
                      // md5(" abc"): further blanks stay
                      IdCase{"TwoBlanksKeepOne", "7  abc", "12cfaf7fd98f33be8038b3d56c18f061"},
                      IdCase{"EmptyId", "3 ", "d41d8cd98f00b204e9800998ecf8427e"},
                      IdCase{"HighBytes", std::string("1 \xff\x80", 4),
                             "8a72eb04e26e12be58f5dee1e5280efd"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A plain TEST may share its name with the TEST_P fixture: the parameterized cases are registered
// under Lines/MessageIdTest, so GoogleTest does not see two fixture classes in one suite.
TEST(MessageIdTest, IsThirtyTwoLowerCaseHexDigits) {
  const std::string id = MessageIdOf("1 000000010000abcd");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Uids that differ only in letter case are different messages, so nothing may fold the case
  // before hashing.
  EXPECT_NE(MessageIdOf("1 a"), MessageIdOf("1 A"));
}

// ---- Check ----------------------------------------------------------------

TEST(WorkerCheck, NewAndKnownMessagesWithGapsInTheServerNumbers) {
  // The listing carries the numbers 1, 3 and 4, while the events count its lines: uid-b, on the
  // second line, is fetched with TOP 2 and reported as 2, and uid-c is reported as 3.
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n1 uid-a\r\n3 uid-b\r\n4 uid-c\r\n.\r\n")
      .expect("TOP 2 0\r\n")
      .send("+OK\r\nSubject: b\r\nFrom: x@y\r\n.\r\n")
      .expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  // The old list is in another order than the listing and holds an id the server no longer has. A
  // completed check has to replace it by the listing, so "gone" disappears, uid-b comes in and the
  // order becomes the server's.
  w.MailLists[0] = {Id("uid-c"), Id("gone"), Id("uid-a")};
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_THAT(w.Log,
              ElementsAre("status Connecting to 127.0.0.1...", "status Retrieving message list...",
                          "known " + Id("uid-a") + " 1", "status Retrieving message information...",
                          "result 2 " + Id("uid-b") + " lines=2", "known " + Id("uid-c") + " 3",
                          "done", "status "));
  // The next request stores Known as the account's list: the listing, in order.
  const int calls = w.GetTaskCalls;
  // RunAll may return before the worker has asked again, and it is that request which stores the
  // list. Reading MailLists without this wait would race with it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.GetTaskCalls > calls; }, WorkerWindow::kWait));
  EXPECT_THAT(w.MailLists[0], ElementsAre(Id("uid-a"), Id("uid-b"), Id("uid-c")));
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  EXPECT_EQ(server.received(), kLogin + "UIDL\r\nTOP 2 0\r\nQUIT\r\n");
  // One task, one removal. A second event that also counted as the end of the task would show up
  // here or in RemovedFromEmpty.
  EXPECT_EQ(w.Removed, 1);
  EXPECT_EQ(w.RemovedFromEmpty, 0);
}

// A well-formed -ERR to TOP is not a failure of the check. The message is still reported as new,
// with no header lines, and the check runs to its done event, unlike the unrecognised status line
// in WorkerCheckFailure, which ends it.
TEST(WorkerCheck, RefusedTopStillHandsOnAnEmptyHeader) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n1 uid-a\r\n.\r\n")
      .expect("TOP 1 0\r\n")
      .send("-ERR busy\r\n")
      .expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result"), std::vector<std::string>{"result 1 " + Id("uid-a") + " lines=0"});
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// The first request for a task fails in the handler, and the worker has to ask again rather than
// stop or run something. One "done" and one "Connecting" show that the queued check ran exactly
// once.
TEST(WorkerThread, GetTaskHandlerThatRaisesCountsAsNoTask) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  // Declared before the worker, and the hand-over held by value: the worker
  // may ask again while it is being stopped.
  int raised = 0;
  WorkerWindow w;
  // A copy of the window's own handler, taken before it is replaced, so that the new one can pass
  // the later requests on to it.
  TNVGetTaskEvent handOver = w.Worker->OnGetTask;
  w.Worker->OnGetTask = [&raised, handOver](TNVThread* s, bool& HasTask) {
    if (raised++ == 0) {
      // The flag is set before the throw on purpose of the test: a worker that looked at HasTask
      // after the exception would start a task that was not handed over.
      HasTask = true;
      throw Exception("queue busy");
    }
    handOver(s, HasTask);
  };
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_EQ(w.Only("status Connecting").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// A check that stops short must leave the queue through OnError kind 1, keep
// every id known before, and keep the ids it already reported as new.
struct CheckFailure {
  // One way for a check to stop short. The test runs it as the first of two checks and judges it
  // by what the second one finds: the connection in use and the ids handed over.
  const char* Name;
  // Script after the login; the worker has listed uid-a (known) and uid-b (new).
  std::function<void(ScriptedServer&)> Script;
  // Makes the window's result handler raise during the first check; the test switches it off again
  // before the second one.
  bool ThrowInResult;
  std::string ErrorLine;
  // The ids expected at the second hand-over, in order: those known before, then the new ones that
  // were reported before the failure.
  std::vector<std::string> KnownAfter;  // uids
  bool QuitThenReconnect;               // the worker ends the connection itself
  // Connections over both checks. It stays 1 where the failure leaves the stream in a known state,
  // as after a plain -ERR, and is 2 where the worker or the server ended the first connection.
  int Connections;
};

class WorkerCheckFailure : public ::testing::TestWithParam<CheckFailure> {};

// Two checks of one account are queued. The first fails as the case scripts it; the second gets an
// empty listing and shows whether the connection is usable and which ids survived.
TEST_P(WorkerCheckFailure, LeavesTheQueueAndKeepsTheKnownIds) {
  const CheckFailure& c = GetParam();
  ScriptedServer server;
  Login(server);
  c.Script(server);
  // Here the worker itself gives the connection up with QUIT and logs in anew. In the cases where
  // the server closes the connection, the case's own script already holds the accept() and the
  // second login.
  if (c.QuitThenReconnect) {
    server.expect("QUIT\r\n").accept();
    Login(server);
  }
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.ThrowInResult = c.ThrowInResult;
  // uid-z is in none of the scripted listings. Only a completed check may drop such an id, so it
  // must still be there after each of these failures.
  w.MailLists[0] = {Id("uid-a"), Id("uid-z")};
  // A second check of the same account follows at once: it must run on a
  // clean connection.
  w.Add(w.Task(tkCheck, server.port()));
  w.Add(w.Task(tkCheck, server.port()));
  // The worker is started by hand, rather than by RunAll, so that the test can step in between the
  // two tasks.
  w.Worker->Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.TasksDone == 1; }, WorkerWindow::kWait));
  w.ThrowInResult = false;
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("error"), std::vector<std::string>{c.ErrorLine});
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_EQ(w.RemovedFromEmpty, 0);
  std::vector<std::string> expected;
  for (const std::string& uid : c.KnownAfter) expected.push_back(Id(uid));
  ASSERT_EQ(w.KnownAtHandOver.size(), 2u);
  // Entry 0 was recorded when the first check was handed over, entry 1 when the second was. The
  // latter holds what the failed check left behind, before the second check's empty listing can
  // replace it.
  EXPECT_EQ(w.KnownAtHandOver[1], expected);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  EXPECT_EQ(server.connections(), c.Connections);
}

const char* const kCheckFailed = "error 1 Server error: Mailbox could not be checked!";

// The last two values of each case go together: "true, 2" means that the worker sends QUIT and
// reconnects, "false, 2" that the server closed the connection, and "false, 1" that the second
// check runs on the first login.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerCheckFailure,
    ::testing::Values(
        CheckFailure{"UidlRefused",
                     [](ScriptedServer& s) { s.expect("UIDL\r\n").send("-ERR not now\r\n"); },
                     false,
                     kCheckFailed,
                     {"uid-a", "uid-z"},
                     false,
                     1},
        CheckFailure{"ConnectionLostInTheListing",
                     [](ScriptedServer& s) {
                       // The listing breaks off before its closing dot. Its two complete lines
                       // must not count: uid-b is not reported and the known ids stay as they
                       // were.
                       s.expect("UIDL\r\n").send("+OK\r\n1 uid-a\r\n2 uid-b\r\n").close().accept();
                       Login(s);
                     },
                     false,
                     kCheckFailed,
                     {"uid-a", "uid-z"},
                     false,
                     2},
        CheckFailure{"ConnectionLostAfterANewMessage",
                     [](ScriptedServer& s) {
                       // uid-b has been delivered in full, so it joins the known ids, after the
                       // old ones. The header of uid-c is cut in the middle of a line, so uid-c
                       // does not, and a later check can report it as new.
                       s.expect("UIDL\r\n")
                           .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n.\r\n")
                           .expect("TOP 2 0\r\n")
                           .send("+OK\r\nSubject: b\r\n.\r\n")
                           .expect("TOP 3 0\r\n")
                           .send("+OK\r\nSubj")
                           .close()
                           .accept();
                       Login(s);
                     },
                     false,
                     kCheckFailed,
                     {"uid-a", "uid-z", "uid-b"},
                     false,
                     2},
        CheckFailure{"LineOverTheLimit",
                     [](ScriptedServer& s) {
                       // A status line of 20,004 characters, although it starts with +OK. The
                       // worker gives up on the line and on the connection, and uid-b stays
                       // unreported.
                       s.expect("UIDL\r\n")
                           .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n")
                           .expect("TOP 2 0\r\n")
                           .send("+OK " + std::string(20000, 'x') + "\r\nSubject: b\r\n.\r\n");
                     },
                     false,
                     kCheckFailed,
                     {"uid-a", "uid-z"},
                     true,
                     2},
        CheckFailure{"UnrecognisedStatusLine",
                     [](ScriptedServer& s) {
                       // "+OKAY" begins with the bytes of +OK but is neither +OK nor -ERR. A test
                       // of the first three characters alone would take it for a success and hand
                       // on the header.
                       s.expect("UIDL\r\n")
                           .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n")
                           .expect("TOP 2 0\r\n")
                           .send("+OKAY\r\nSubject: b\r\n.\r\n");
                     },
                     false,
                     kCheckFailed,
                     {"uid-a", "uid-z"},
                     true,
                     2},
        CheckFailure{"ResultHandlerRaises",
                     [](ScriptedServer& s) {
                       // The server did all it should and the window's handler failed. uid-b is
                       // then not among the known ids, so the message is not lost: a later check
                       // reports it as new again.
                       s.expect("UIDL\r\n")
                           .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n")
                           .expect("TOP 2 0\r\n")
                           .send("+OK\r\nSubject: b\r\n.\r\n");
                     },
                     true,
                     kCheckFailed,
                     {"uid-a", "uid-z"},
                     true,
                     2}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Responses that never end ----------------------------------------------

struct EndlessTask {
  const char* Name;
  // Decides how the task is built: a retrieve needs a message number and a MessageId, a check
  // neither.
  std::uint8_t Kind;
  // Script after the login, up to the response that never ends.
  std::function<void(ScriptedServer&)> Script;
  // Both tasks fail with the same text, but the check reports error kind 1 and the retrieve kind
  // 0.
  std::string ErrorLine;
};

class WorkerEndlessResponse : public ::testing::TestWithParam<EndlessTask> {};

// A server that never ends its answer to TOP or RETR: the task fails with
// its error once the bound is passed, the connection is dropped, and the
// next task runs on a new one.
TEST_P(WorkerEndlessResponse, FailsTheTaskDropsTheConnectionAndGoesOn) {
  const EndlessTask& c = GetParam();
  // 64 << 20 is 67,108,864 bytes. The cap ends the test even if the worker has no bound of its
  // own; in that case endlessBytes() reaches the cap and the comparison below fails.
  constexpr long long kServerSendsAtMost = 64ll << 20;
  ScriptedServer server;
  Login(server);
  c.Script(server);
  // Each line is 8 + 990 + 2 = 1000 bytes and ends properly. The response fails by its total,
  // then, not by the length of a line, which would give another error text.
  server.sendEndlessly("X-Junk: " + std::string(990, 'j') + "\r\n", kServerSendsAtMost).accept();
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = {Id("uid-a")};
  // Peak memory only grows over the life of a process, so the value from before the task is taken
  // off afterwards and what remains is the growth during this test.
  const long long before = PeakMemoryKiB();
  w.Add(c.Kind == tkRetrieve ? RetrieveTask(w, server.port(), 1, "uid-a")
                             : w.Task(c.Kind, server.port()));
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("error"), std::vector<std::string>{c.ErrorLine});
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_EQ(w.RemovedFromEmpty, 0);
  ASSERT_EQ(w.KnownAtHandOver.size(), 2u);
  // uid-b was listed but its header did not end, so it was not reported and must not be counted as
  // known.
  EXPECT_EQ(w.KnownAtHandOver[1], std::vector<std::string>{Id("uid-a")});
  EXPECT_LT(server.endlessBytes(), kServerSendsAtMost) << "the worker took all there was";
  // Both values are in KiB, so the limit is 256 MiB.
  EXPECT_LT(PeakMemoryKiB() - before, 256 * 1024);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  EXPECT_EQ(server.connections(), 2);
}

const char* const kTooLarge = "Server error: The server sent more than it announced!";

// The check's reply has no announced size, the retrieve's has: LIST gives 2000. With the bound
// named at OneMessageOnItsWayAtATime, twice the size and 64 KiB, that allows 69,536 bytes, or
// about 70 of the endless lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerEndlessResponse,
    ::testing::Values(
        EndlessTask{"CheckWithAnEndlessHeader", tkCheck,
                    [](ScriptedServer& s) {
                      s.expect("UIDL\r\n")
                          .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n")
                          .expect("TOP 2 0\r\n")
                          .send("+OK\r\n");
                    },
                    std::string("error 1 ") + kTooLarge},
        EndlessTask{"RetrieveWithAnEndlessMessage", tkRetrieve,
                    [](ScriptedServer& s) {
                      Confirms(s, 1, "uid-a");
                      s.expect("LIST 1\r\n")
                          .send("+OK 1 2000\r\n")
                          .expect("RETR 1\r\n")
                          .send("+OK\r\n");
                    },
                    std::string("error 0 ") + kTooLarge}),
    [](const auto& info) { return std::string(info.param.Name); });

// A silent server is different from a closed connection: nothing arrives that could wake the read,
// so only the time-out ends the task. The script has no QUIT and the test does not look for one.
TEST(WorkerCheck, ServerThatStopsAnsweringFailsAfterTheReadTimeout) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n");  // and never answers
  server.start();
  WorkerWindow w;
  // In milliseconds, and set before RunAll starts the worker. With the starting value of 60000 the
  // test would take a minute.
  w.Worker->Client->ReadTimeout = 300;
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("error"), std::vector<std::string>{kCheckFailed});
  EXPECT_TRUE(w.Queue.empty());
}

// Looks at the values a worker has before it is started; no window or server is needed. The 30000
// given to the constructor does not change the read time-out, and an AccountIndex of -1 means that
// no account's task is loaded.
TEST(WorkerThread, ReadsWaitAtMostSixtySeconds) {
  TNVThread worker(30000);
  EXPECT_EQ(worker.Client->ReadTimeout, 60000);
  EXPECT_EQ(worker.Task.AccountIndex, -1);
  EXPECT_FALSE(worker.Finished);
}

// ---- Batches --------------------------------------------------------------

const std::vector<std::string> kFiveUids = {"uid-a", "uid-b", "uid-c", "uid-d", "uid-e"};

// Keeps the order, which matters: the results are compared with lists in the order of the server's
// listing.
std::vector<std::string> Ids(const std::vector<std::string>& uids) {
  std::vector<std::string> ids;
  for (const std::string& uid : uids) ids.push_back(Id(uid));
  return ids;
}

// Login and a listing of five messages, all known to the window side: their
// events go to the window thread in one hand-off, with the check's end.
void ListFive(ScriptedServer& s) {
  Login(s);
  s.expect("UIDL\r\n").send("+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n4 uid-d\r\n5 uid-e\r\n.\r\n");
}

// Numbers the uids from 1 by their position, so it fits only a run that starts with the first
// message: uid-a and uid-b give "known" lines ending in 1 and 2. It does not fit a run with new
// messages in between.
std::vector<std::string> KnownLog(const std::vector<std::string>& uids) {
  std::vector<std::string> log;
  for (std::size_t i = 0; i < uids.size(); ++i)
    log.push_back("known " + Id(uids[i]) + " " + std::to_string(i + 1));
  return log;
}

// Joins the pieces of an expected log, so that a test can name the common opening and the known
// run and spell out only what is special to it.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Runs then(s, MsgNum) after the window's own handler of each known message.
void AfterKnown(WorkerWindow& w, std::function<void(TNVThread*, std::int32_t)> then) {
  // The old handler is copied into the lambda before the assignment replaces it, so calls to this
  // function can be stacked. Since the window's handler runs first, the message is already in the
  // log when then() raises or cancels. To be called before the worker starts, as the handler is
  // not guarded against a change during a call.
  w.Worker->OnKnownMessage = [known = w.Worker->OnKnownMessage, then](
                                 TNVThread* s, const std::string& Id, std::int32_t MsgNum) {
    known(s, Id, MsgNum);
    then(s, MsgNum);
  };
}

// Runs then(Text) after the window's own handler of each status.
void AfterStatus(WorkerWindow& w, std::function<void(const std::string&)> then) {
  // Works like AfterKnown, with the old handler copied before it is replaced. The text is passed
  // on so that then() can pick the moment in the task it wants to act at.
  w.Worker->OnStatus = [status = w.Worker->OnStatus, then](TNVThread* s, const std::string& Text) {
    status(s, Text);
    then(Text);
  };
}

// The opening of the log for a check that has to connect first; a check that finds its connection
// open has no "Connecting" line.
const std::vector<std::string> kListing = {"status Connecting to 127.0.0.1...",
                                           "status Retrieving message list..."};

// What a handler can tell: the events of one hand-off run back to back, so an
// ordinary window event posted by the first handler runs after the last one.
TEST(WorkerBatch, NoOtherWindowEventRunsBetweenTheHandlersOfOneHandOff) {
  ScriptedServer server;
  ListFive(server);
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = Ids(kFiveUids);
  // The handler of message 1 posts an event to the application. If the five messages and the end
  // of the check were separate hand-offs, "posted" could land among them; it is expected after
  // "done" and before the empty status, which comes in a hand-off of its own.
  AfterKnown(w, [&](TNVThread*, std::int32_t MsgNum) {
    if (MsgNum == 1)
      QMetaObject::invokeMethod(
          qApp, [&w] { w.Log.push_back("posted"); }, Qt::QueuedConnection);
  });
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Log, Concat({kListing, KnownLog(kFiveUids), {"done", "posted", "status "}}));
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// The window's handler has logged message 3 before the exception, so three known lines appear.
// Messages 4 and 5 and the "done" of the same hand-off are dropped, and the error takes the place
// of "done" as the event that ends the task.
TEST(WorkerBatch, HandlerThatRaisesStopsTheBatchAtItsMessage) {
  ScriptedServer server;
  ListFive(server);
  // A failed handler leaves the connection in doubt: QUIT, nothing more read.
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = Ids(kFiveUids);
  AfterKnown(w, [](TNVThread*, std::int32_t MsgNum) {
    if (MsgNum == 3) throw Exception("no item for message 3");
  });
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Log, Concat({kListing,
                           KnownLog({"uid-a", "uid-b", "uid-c"}),
                           {"error 1 Server error: Mailbox could not be checked!", "status "}}));
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  // Known stays as it was: the next request stores it unchanged.
  EXPECT_EQ(w.MailLists[0], Ids(kFiveUids));
}

// Unlike an exception, a cancel does not spoil the message it comes in: message 2 is handled to
// its end and message 3 is not started. The task ends with an error of its own text.
TEST(WorkerBatch, CancelInAHandlerStopsTheBatchBeforeTheNextMessage) {
  ScriptedServer server;
  ListFive(server);
  // The cancel closes the connection without QUIT; the next task logs in anew.
  server.expectClosed().accept();
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = Ids(kFiveUids);
  AfterKnown(w, [](TNVThread* s, std::int32_t MsgNum) {
    if (MsgNum == 2) s->Cancel();
  });
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Log, Concat({kListing,
                           KnownLog({"uid-a", "uid-b"}),
                           {"error 1 The task was cancelled.", "status "}}));
  EXPECT_TRUE(w.Queue.empty());
  // Emptied so that the second check's log can be judged alone.
  w.Log.clear();
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// The MessageId of a uid, worked out with Qt's MD5 rather than the code under
// test, for listings too long to write out.
std::string QtId(const std::string& uid) {
  // toHex() gives lower-case digits, the form MessageIdOf gives too. Uses the uid alone, without
  // the number and blank of a listing line.
  return QCryptographicHash::hash(QByteArray::fromStdString(uid), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// A long run of known messages goes over in several hand-offs; the tasks
// window's Cancel, handled between two of them, stops the run there.
TEST(WorkerBatch, CancelBetweenTwoHandOffsOfALongRun) {
  // Three times the most calls one hand-off carries, so that the run cannot fit into one and at
  // least one gap between hand-offs exists. The number follows the constant if that is changed.
  constexpr int kCount = 3 * TThread::kMaxBatchCalls;
  std::string listing = "+OK\r\n";
  std::vector<std::string> ids;
  for (int n = 1; n <= kCount; ++n) {
    listing += std::to_string(n) + " uid-" + std::to_string(n) + "\r\n";
    ids.push_back(QtId("uid-" + std::to_string(n)));
  }
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n").send(listing + ".\r\n").expectClosed();
  server.start();
  WorkerWindow w;
  w.MailLists[0] = ids;
  // The cancel is posted, not called, so it cannot run inside the hand-off that message 1 belongs
  // to. It gets its turn when that hand-off is over, as a click in a window would.
  AfterKnown(w, [&](TNVThread*, std::int32_t MsgNum) {
    if (MsgNum == 1)
      QMetaObject::invokeMethod(
          qApp, [&w] { w.Worker->Cancel(); }, Qt::QueuedConnection);
  });
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  // How many messages the first hand-off holds is left open; it must be at least one and at most
  // kMaxBatchCalls. More would mean that a second hand-off ran after the cancel.
  const std::size_t handled = w.Only("known").size();
  EXPECT_GT(handled, 0u);
  EXPECT_LE(handled, TThread::kMaxBatchCalls);
  EXPECT_EQ(w.Log.back(), "status ");
  EXPECT_EQ(w.Log[w.Log.size() - 2], "error 1 The task was cancelled.");
  EXPECT_TRUE(w.Only("done").empty());
  // finish() is called directly, since a cancelled connection is closed without the QUIT that
  // Finish waits for.
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// The window thread sits in a modal dialog (the options dialog, say) while a
// check runs: the check's hand-offs are delivered inside the dialog's loop.
TEST(WorkerBatch, RunsInsideAModalDialog) {
  ScriptedServer server;
  ListFive(server);
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = Ids(kFiveUids);
  QDialog dialog;
  // Records for each known message whether the dialog was the active modal window at that moment.
  // All five must be true, which proves that the handlers ran inside the dialog's own loop and not
  // after it had closed.
  std::vector<bool> inDialog;
  AfterKnown(w, [&](TNVThread*, std::int32_t) {
    inDialog.push_back(QApplication::activeModalWidget() == &dialog);
  });
  TNVDoneEvent done = w.Worker->OnDone;
  // The end of the check closes the dialog, which lets exec() return. The window's own handler
  // goes first, so the log has its "done" by then.
  w.Worker->OnDone = [&](TNVThread* s) {
    done(s);
    dialog.accept();
  };
  // Without the guard a check that does not finish would leave exec() waiting for good. On the
  // time-out the dialog is rejected, exec() returns something other than Accepted, and the test
  // fails instead of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &dialog, &QDialog::reject);
  guard.start(WorkerWindow::kWait);
  w.Add(w.Task(tkCheck, server.port()));
  // A timer of 0 ms fires only when an event loop runs, and the next one to run is that of exec().
  // The worker therefore starts with the dialog already open.
  QTimer::singleShot(0, [&] { w.Worker->Start(); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(inDialog, std::vector<bool>(5, true));
  // The dialog closes at "done", before the empty status has been handled; RunAll sees the rest of
  // the task through.
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Log, Concat({kListing, KnownLog(kFiveUids), {"done", "status "}}));
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// New messages: the status and the result of each go over together, once its
// header has been fetched, with the known messages that follow it.
TEST(WorkerBatch, NewMessagesKeepTheirEventsAndOrder) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n4 uid-d\r\n.\r\n")
      .expect("TOP 1 0\r\n")
      .send("+OK\r\nSubject: a\r\n.\r\n")
      .expect("TOP 3 0\r\n")
      .send("+OK\r\nSubject: c\r\nFrom: x\r\n.\r\n")
      .expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  // Known and new messages alternate, so each known one has to wait for the header before it. The
  // log must still be in the order of the listing, although TOP is sent only for messages 1 and 3.
  w.MailLists[0] = {Id("uid-b"), Id("uid-d")};
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Log, Concat({kListing,
                           {"status Retrieving message information...",
                            "result 1 " + Id("uid-a") + " lines=1", "known " + Id("uid-b") + " 2",
                            "status Retrieving message information...",
                            "result 3 " + Id("uid-c") + " lines=2", "known " + Id("uid-d") + " 4",
                            "done", "status "}}));
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// The next new header is asked for before the window thread handles the one
// just fetched, so that the server works meanwhile: while the handler of
// message 1 runs, "TOP 3 0" (message 2 is known) reaches the server.
TEST(WorkerBatch, TheNextHeaderIsAskedForWhileTheWindowHandlesOne) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n.\r\n")
      .expect("TOP 1 0\r\n")
      .send("+OK\r\nSubject: a\r\n.\r\n")
      .expect("TOP 3 0\r\n")
      .send("+OK\r\nSubject: c\r\n.\r\n")
      .expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = {Id("uid-b")};
  std::vector<bool> askedAhead;
  TNVTaskResultEvent result = w.Worker->OnTaskResult;
  // Holds the window thread inside the result handler and watches what reaches the server
  // meanwhile. If the worker asked for a header only after the handler had returned, "TOP 3 0"
  // could not arrive during message 1.
  w.Worker->OnTaskResult = [&](TNVThread* s, TNVLines* Lines, const std::string& Id,
                               std::int32_t MsgNum) {
    // The worker waits for this handler: the command is on its way already
    // or never comes.
    bool asked = false;
    // Up to 500 rounds of 10 ms, so about 5 seconds before the command counts as missing. The loop
    // ends at once when it is found.
    for (int k = 0; k < 500 && !asked; ++k) {
      asked = server.received().find("TOP 3 0\r\n") != std::string::npos;
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    askedAhead.push_back(asked);
    result(s, Lines, Id, MsgNum);
  };
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  // The first entry is the proof. When message 3 is handled its command has long been received, so
  // the second entry is true without any waiting.
  EXPECT_EQ(askedAhead, (std::vector<bool>{true, true}));
  EXPECT_EQ(w.Only("result"), (std::vector<std::string>{"result 1 " + Id("uid-a") + " lines=1",
                                                        "result 3 " + Id("uid-c") + " lines=1"}));
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// A handler that raises while the next header's reply is on its way ends
// the check; the reply is never read, so the connection is dropped rather
// than used again, and the next task logs in anew.
TEST(WorkerBatch, AFailingHandlerWithTheNextHeaderOnItsWayDropsTheConnection) {
  // Message 1 is fetched and TOP 2 is already sent when the handler of message 1 raises. Compare
  // ResultHandlerRaises, where no reply is pending and the worker can still end the connection
  // with QUIT.
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n")
      .expect("TOP 1 0\r\n")
      .send("+OK\r\nSubject: a\r\n.\r\n")
      .expect("TOP 2 0\r\n")
      .send("+OK\r\nSubject: b\r\n.\r\n")
      .expectClosed()
      .accept();
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  // Stays on for both checks. It does not touch the second one, whose listing is empty and brings
  // no result event.
  w.ThrowInResult = true;
  w.Add(w.Task(tkCheck, server.port()));
  TNVTaskInfo next = w.Task(tkCheck, server.port());
  // Another account with the same login data. The data would allow the connection to be shared, so
  // the second login can only come from the connection having been dropped.
  next.AccountIndex = 1;
  w.Add(next);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result"), std::vector<std::string>{"result 1 " + Id("uid-a") + " lines=1"});
  EXPECT_EQ(w.Only("error"),
            std::vector<std::string>{"error 1 Server error: Mailbox could not be checked!"});
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// ---- Retrieve -------------------------------------------------------------

struct RetrieveCase {
  const char* Name;
  // In bytes. A message larger than this makes the worker ask the window first; -1 switches the
  // question off.
  std::int32_t SizeLimit;
  std::string ListReply;
  // What the window answers when asked: 0 fetches the whole message, 1 only its first lines, 2
  // nothing. In the cases where no question is expected the value must have no effect.
  std::uint8_t Answer;
  bool ThrowInResult;
  std::string Command;  // the fetch command expected, empty for none
  std::string Reply;    // its reply
  // The events between the "Retrieving message size..." status and the closing empty status, both
  // of which the test adds itself.
  std::vector<std::string> Log;
  // The most progress messages there may be, one for each line after the status line, the closing
  // dot included; 0 means that there must be none.
  std::size_t ProgressCount;
};

// Four lines of text and the closing dot. "..dot" is sent with its leading dot doubled, as POP3
// demands for lines that start with one, so it must come out as ".dot".
const std::string kMessage = "+OK\r\nSubject: s\r\n\r\nbody\r\n..dot\r\n.\r\n";

class WorkerRetrieve : public ::testing::TestWithParam<RetrieveCase> {};

// Covers the whole course of a retrieve: confirm the number, ask for the size, perhaps ask the
// user, fetch. Each case says which command follows the size, if one does, and what the window
// gets to see.
TEST_P(WorkerRetrieve, EventsAndCommands) {
  const RetrieveCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  Confirms(server, 3, "uid-c");
  server.expect("LIST 3\r\n").send(c.ListReply);
  if (!c.Command.empty()) server.expect(c.Command).send(c.Reply);
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.SizeAnswer = c.Answer;
  w.ThrowInResult = c.ThrowInResult;
  w.Worker->SizeLimit = c.SizeLimit;
  // Shows up in the command when only the first lines are wanted: "TOP 3 20".
  w.Worker->TopLines = 20;
  w.Add(RetrieveTask(w, server.port(), 3, "uid-c"));
  ASSERT_TRUE(w.RunAll());
  std::vector<std::string> expected = {"status Connecting to 127.0.0.1...",
                                       "status Retrieving message size..."};
  expected.insert(expected.end(), c.Log.begin(), c.Log.end());
  expected.push_back("status ");
  EXPECT_EQ(w.Log, expected);
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_EQ(w.RemovedFromEmpty, 0);
  ASSERT_TRUE(w.WaitReceived(server, "QUIT\r\n"));
  // The bytes must match exactly, so a fetch command that was not expected fails the case. An
  // empty Command adds nothing: QUIT follows LIST directly.
  EXPECT_EQ(server.received(), kLogin + "UIDL 3\r\nLIST 3\r\n" + c.Command + "QUIT\r\n");
  // A result names the message retrieved.
  for (const std::string& id : w.ResultIds) EXPECT_EQ(id, Id("uid-c"));
  // Lines fetched: one progress message each at most, one message at a time.
  if (c.ProgressCount == 0) {
    // The exact number depends on how fast the window thread takes the messages, so beyond none or
    // some only an upper bound can be tested.
    EXPECT_TRUE(w.Progress.empty());
  } else {
    EXPECT_FALSE(w.Progress.empty());
    EXPECT_LE(w.Progress.size(), c.ProgressCount);
  }
}

// A size of 5000 under a limit of 5000 is fetched without a question; under 4999 it is not. The
// first three cases carry answer 2, which would fetch nothing, so the RETR they expect shows that
// the user was not asked. A +OK without a readable size counts as no reason to ask, even with a
// limit of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerRetrieve,
    ::testing::Values(
        RetrieveCase{"NoLimit",
                     -1,
                     "+OK 3 5000\r\n",
                     2,
                     false,
                     "RETR 3\r\n",
                     kMessage,
                     {"status Retrieving message...", "result 3 lines=4 answer=0"},
                     5},
        RetrieveCase{"EqualToTheLimit",
                     5000,
                     "+OK 3 5000\r\n",
                     2,
                     false,
                     "RETR 3\r\n",
                     kMessage,
                     {"status Retrieving message...", "result 3 lines=4 answer=0"},
                     5},
        RetrieveCase{"UnreadableSize",
                     10,
                     "+OK\r\n",
                     2,
                     false,
                     "RETR 3\r\n",
                     kMessage,
                     {"status Retrieving message...", "result 3 lines=4 answer=0"},
                     5},
        RetrieveCase{"LargerAnswerWhole",
                     4999,
                     "+OK 3 5000\r\n",
                     0,
                     false,
                     "RETR 3\r\n",
                     kMessage,
                     {"asksize 5000", "status Retrieving message...", "result 3 lines=4 answer=0"},
                     5},
        RetrieveCase{"LargerAnswerFirstLines",
                     4999,
                     "+OK 3 5000\r\n",
                     1,
                     false,
                     "TOP 3 20\r\n",
                     kMessage,
                     {"asksize 5000", "status Retrieving message...", "result 3 lines=4 answer=1"},
                     5},
        RetrieveCase{"LargerAnswerNothing",
                     4999,
                     "+OK 3 5000\r\n",
                     2,
                     false,
                     "",
                     "",
                     {"asksize 5000", "status Retrieving message..."},
                     0},
        RetrieveCase{"SizeRefused",
                     -1,
                     "-ERR no such message\r\n",
                     0,
                     false,
                     "",
                     "",
                     {"error 0 Server error: Message size could not be retrieved!"},
                     0},
        RetrieveCase{"RetrRefused",
                     -1,
                     "+OK 3 5000\r\n",
                     0,
                     false,
                     "RETR 3\r\n",
                     "-ERR gone\r\n",
                     {"status Retrieving message...",
                      "error 0 Server error: Message could not be retrieved!"},
                     0},
        RetrieveCase{"ResultHandlerRaises",
                     -1,
                     "+OK 3 5000\r\n",
                     0,
                     true,
                     "RETR 3\r\n",
                     kMessage,
                     {"status Retrieving message...", "result 3 lines=4 answer=0",
                      "error 0 Server error: Message could not be retrieved!"},
                     5}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WorkerRetrieveProgress, CountsTheBytesOfEveryLineAndCarriesTheSize) {
  ScriptedServer server;
  Login(server);
  Confirms(server, 1, "uid-a");
  server.expect("LIST 1\r\n").send("+OK 1 1234\r\n").expect("RETR 1\r\n").send(kMessage);
  server.start();
  WorkerWindow w;
  w.Add(RetrieveTask(w, server.port(), 1, "uid-a"));
  ASSERT_TRUE(w.RunAll());
  // "Subject: s", "", "body", "..dot", "." with CR LF each: the first line's
  // count, maybe some of the others (one message is on its way at a time),
  // and always the last.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w.Progress.empty() && w.Progress.back() == std::make_pair(30L, 1234L); },
      WorkerWindow::kWait));
  // The counts follow from the raw lines, CR LF included: 12 for "Subject: s", then 2, 6, 7 and 3
  // for the dot, which makes 30. The second value is the size from LIST and need not agree with
  // that sum.
  EXPECT_EQ(w.Progress.front(), std::make_pair(12L, 1234L));
  EXPECT_LE(w.Progress.size(), 5u);
  // Strictly rising: a count is not reported twice and an older one does not overtake a newer one.
  for (std::size_t i = 1; i < w.Progress.size(); ++i)
    EXPECT_LT(w.Progress[i - 1].first, w.Progress[i].first);
  // The text has the doubled dot removed, while the byte count above includes it.
  EXPECT_THAT(w.Retrieved, ElementsAre("Subject: s", "", "body", ".dot"));
}

// A window thread busy while a large message arrives finds one progress
// message waiting, not one per line; the count never passes the size.
TEST(WorkerRetrieveProgress, OneMessageOnItsWayAtATime) {
  // A line has 20 characters, the number and CR LF. With the 88,890 digits of the numbers 0 to
  // 19999 that makes 528,890 bytes, and 3 more for the dot. This is above the announced 300000 and
  // below the bound of 2 * 300000 + 65,536 = 665,536, so the retrieve succeeds.
  std::string message = "+OK\r\n";
  for (int i = 0; i < 20000; ++i) message += "line of the message " + std::to_string(i) + "\r\n";
  message += ".\r\n";
  ScriptedServer server;
  Login(server);
  Confirms(server, 1, "uid-a");
  // The message is larger than LIST says, though within the bound that
  // size sets (twice it and 64 KiB).
  server.expect("LIST 1\r\n").send("+OK 1 300000\r\n").expect("RETR 1\r\n").send(message);
  server.start();
  WorkerWindow w;
  // The sleep runs from a timer after the status handler has returned. Sleeping in the handler
  // itself would hold the worker up too, and no lines would pile up while the window is busy.
  AfterStatus(w, [](const std::string& Text) {
    // Busy right after the handler, while the worker reads the message.
    if (Text == "Retrieving message...")
      QTimer::singleShot(0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  });
  w.Add(RetrieveTask(w, server.port(), 1, "uid-a"));
  ASSERT_TRUE(w.RunAll());
  // The last count is capped at the announced size, so it is 300000 and not the 528,893 bytes
  // received. It may arrive after the task's end, hence the wait.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !w.Progress.empty() && w.Progress.back().first == 300000; },
                      WorkerWindow::kWait));
  // Far below the 20000 lines of the message: the lines read while one progress message is waiting
  // do not each add another.
  EXPECT_LT(w.Progress.size(), 100u);
  for (const auto& [received, size] : w.Progress) {
    EXPECT_LE(received, 300000);
    EXPECT_EQ(size, 300000);
  }
  // Capping the count and leaving out progress messages must not cost any text.
  EXPECT_EQ(w.Retrieved.size(), 20000u);
}

// The options dialog applies the size settings whenever the user presses OK,
// also while the worker is between two events of a retrieve.
TEST(WorkerRetrieveProgress, SizeSettingsMayChangeWhileARetrieveRuns) {
  ScriptedServer server;
  Login(server);
  Confirms(server, 1, "uid-a");
  server.expect("LIST 1\r\n").send("+OK 1 1234\r\n").expect("RETR 1\r\n").send(kMessage);
  server.start();
  WorkerWindow w;
  w.Worker->SizeLimit = -1;
  // The settings change from the window thread after the size status, while the worker may be at
  // any point of the retrieve. The message has 1234 bytes, which needs no question under -1 or
  // under 2000, so the outcome is the same whichever value the worker reads.
  AfterStatus(w, [&w](const std::string& Text) {
    if (Text == "Retrieving message size...")
      QTimer::singleShot(0, [&w] {
        w.Worker->SizeLimit = 2000;
        w.Worker->TopLines = 5;
      });
  });
  w.Add(RetrieveTask(w, server.port(), 1, "uid-a"));
  ASSERT_TRUE(w.RunAll());
  EXPECT_TRUE(w.Only("error").empty());
  EXPECT_EQ(w.Only("result"), std::vector<std::string>{"result 1 lines=4 answer=0"});
}

// With a limit of 100 and a size of 900 the question has to be asked, and the handler raises. The
// worker must not take the unanswered question for a yes: no RETR is sent, and the error ends the
// task.
TEST(WorkerRetrieveFailure, SizeHandlerThatRaisesFailsTheRetrieve) {
  ScriptedServer server;
  Login(server);
  Confirms(server, 2, "uid-b");
  server.expect("LIST 2\r\n").send("+OK 2 900\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Worker->SizeLimit = 100;
  w.Worker->OnAskSize = [](TNVThread*, std::int32_t, std::uint8_t&) {
    throw Exception("no window");
  };
  w.Add(RetrieveTask(w, server.port(), 2, "uid-b"));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("error"),
            std::vector<std::string>{"error 0 Server error: Message could not be retrieved!"});
  EXPECT_TRUE(w.Only("result").empty());
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// ---- Delete ---------------------------------------------------------------

struct DeleteOneCase {
  // The replies of the server to the three steps of a single deletion. Deleted is true only if all
  // of them went well.
  const char* Name;
  std::string UidlReply;
  std::string DeleReply;  // empty: no DELE expected
  std::string QuitReply;  // whether the server confirms the removal
  bool Deleted;
};

class WorkerDeleteOne : public ::testing::TestWithParam<DeleteOneCase> {};

// A POP3 server removes marked messages when it answers QUIT, so the worker has to finish the
// session before it can report anything. The result therefore depends on QuitReply as much as on
// DeleReply.
TEST_P(WorkerDeleteOne, DeletesOnlyWhenTheServerStillListsTheMessage) {
  const DeleteOneCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  server.expect("UIDL 4\r\n").send(c.UidlReply);
  if (!c.DeleReply.empty()) server.expect("DELE 4\r\n").send(c.DeleReply);
  // Part of the task here, not the clean-up of an idle worker: the reply is needed for the result.
  server.expect("QUIT\r\n").send(c.QuitReply);
  server.start();
  WorkerWindow w;
  TNVTaskInfo t = w.Task(tkDeleteOne, server.port(), 4);
  t.MessageIds = {Id("uid-4")};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_THAT(w.Log, ElementsAre("status Connecting to 127.0.0.1...", "status Removing message...",
                                 std::string("result 4 task=4 ") + (c.Deleted ? "deleted" : "kept"),
                                 "status "));
  // QUIT right after the task, so that the deletion takes effect before any
  // later task uses message numbers.
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  EXPECT_EQ(server.received(),
            kLogin + "UIDL 4\r\n" + (c.DeleReply.empty() ? "" : "DELE 4\r\n") + "QUIT\r\n");
  EXPECT_TRUE(w.Queue.empty());
  // The result names its message whether it was deleted or kept, so the window can find the entry
  // in both cases.
  EXPECT_EQ(w.ResultIds, std::vector<std::string>{Id("uid-4")});
}

// The second case fails at DELE and the third only at QUIT; for the window both look the same,
// "kept".
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerDeleteOne,
    ::testing::Values(
        DeleteOneCase{"Matches", "+OK 4 uid-4\r\n", "+OK deleted\r\n", "+OK bye\r\n", true},
        DeleteOneCase{"DeleRefused", "+OK 4 uid-4\r\n", "-ERR locked\r\n", "+OK bye\r\n", false},
        // RFC 1939: the marked message stays when the server cannot remove it.
        DeleteOneCase{"RemovalRefusedAtQuit", "+OK 4 uid-4\r\n", "+OK deleted\r\n",
                      "-ERR some deleted messages not removed\r\n", false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct DeleteSeveralCase {
  const char* Name;
  // In rising order, as they go into the task. The test pairs each number n with the uid "uid-n",
  // so only numbers whose digest Id() has can be used.
  std::vector<std::string> Numbers;
  std::function<void(ScriptedServer&)> Script;
  // The result lines in the order they come: "result 0" for a single message and "result 1
  // task=-1" for the end of the whole task. The list must not be empty, since the test takes the
  // last line off.
  std::vector<std::string> Results;
  bool EndsWithQuit = true;  // false: the connection is dropped without QUIT
};

class WorkerDeleteSeveral : public ::testing::TestWithParam<DeleteSeveralCase> {};

// The worker goes through the entries from the last to the first and keeps the outcomes until the
// server has answered QUIT. Only then do the results go to the window.
TEST_P(WorkerDeleteSeveral, FromTheHighestNumberDown) {
  const DeleteSeveralCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  c.Script(server);
  server.start();
  WorkerWindow w;
  TNVTaskInfo t = w.Task(tkDeleteSeveral, server.port(), 0);
  // ExtraList and MessageIds belong together entry by entry: the number where the message was last
  // seen and the id that tells which message is meant.
  t.ExtraList = c.Numbers;
  for (const std::string& n : c.Numbers) t.MessageIds.push_back(Id("uid-" + n));
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result"), c.Results);
  // Each result names its message, the entries from the last; the final
  // result none.
  std::vector<std::string> ids(t.MessageIds.rbegin(), t.MessageIds.rend());
  // Cuts the ids to the messages that have a result. For RefusedDeleStops there are three result
  // lines, so two ids stay, those of 9 and 7; the empty one for the final line is added after
  // that.
  ids.resize(c.Results.size() - 1);
  ids.push_back("");
  EXPECT_EQ(w.ResultIds, ids);
  EXPECT_TRUE(w.Queue.empty());
  // Several results, but one task: only the final result may take it from the queue.
  EXPECT_EQ(w.Removed, 1);
  if (c.EndsWithQuit) {
    EXPECT_TRUE(Finish(w, server)) << server.errorText();
  } else {
    // Finish would wait for a QUIT that cannot come here, as the server has closed the connection.
    EXPECT_TRUE(server.finish()) << server.errorText();
    EXPECT_EQ(server.received().find("QUIT"), std::string::npos);
  }
}

// Unlike the bare expect("QUIT\r\n") elsewhere, this one answers. A deletion needs the +OK to
// count.
void Quits(ScriptedServer& s) {
  s.expect("QUIT\r\n").send("+OK bye\r\n");
}

// The regular course for one message: the number still names the uid, so DELE follows. Once the
// worker has taken a listing in the same task, Dele alone fits, because no UIDL n is sent any
// more.
void Deletes(ScriptedServer& s, const std::string& n) {
  s.expect("UIDL " + n + "\r\n")
      .send("+OK " + n + " uid-" + n + "\r\n")
      .expect("DELE " + n + "\r\n")
      .send("+OK\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerDeleteSeveral,
    ::testing::Values(
        DeleteSeveralCase{"AllDeleted",
                          {"4", "7", "9"},
                          [](ScriptedServer& s) {
                            // Each number is confirmed by a UIDL of its own; while they all hold,
                            // no listing is needed.
                            Deletes(s, "9");
                            Deletes(s, "7");
                            Deletes(s, "4");
                            Quits(s);
                          },
                          {"result 0 task=9 deleted", "result 0 task=7 deleted",
                           "result 0 task=4 deleted", "result 1 task=-1 kept"}},
        // Another client removed messages: 7 names another one, and the
        // listing (9, marked, left out) numbers the rest without more UIDL n.
        DeleteSeveralCase{"MovedNumbersTakeOneListing",
                          {"4", "7", "9"},
                          [](ScriptedServer& s) {
                            // UIDL 7 answers with uid-8, so the numbers have moved. In the listing
                            // uid-7 has number 5 and uid-4 has number 2; these go into DELE and
                            // into the results as "task=5" and "task=2", while the ids still name
                            // the messages the user chose.
                            Deletes(s, "9");
                            s.expect("UIDL 7\r\n").send("+OK 7 uid-8\r\n");
                            s.expect("UIDL\r\n").send(
                                "+OK\r\n1 uid-2\r\n2 uid-4\r\n5 uid-7\r\n6 uid-8\r\n.\r\n");
                            s.expect("DELE 5\r\n").send("+OK\r\n");
                            s.expect("DELE 2\r\n").send("+OK\r\n");
                            Quits(s);
                          },
                          {"result 0 task=9 deleted", "result 0 task=5 deleted",
                           "result 0 task=2 deleted", "result 1 task=-1 kept"}},
        // What the user asked for has happened: a message no longer listed
        // counts as deleted.
        DeleteSeveralCase{"GoneCountsAsDeleted",
                          {"4", "7"},
                          [](ScriptedServer& s) {
                            // The refusal alone does not prove that the message is gone; its
                            // absence from the listing does. The result keeps the old number 7, as
                            // there is no new one. uid-4 is found in the same listing and needs no
                            // UIDL 4.
                            s.expect("UIDL 7\r\n").send("-ERR no such message\r\n");
                            s.expect("UIDL\r\n").send("+OK\r\n1 uid-2\r\n4 uid-4\r\n.\r\n");
                            s.expect("DELE 4\r\n").send("+OK\r\n");
                            Quits(s);
                          },
                          {"result 0 task=7 deleted", "result 0 task=4 deleted",
                           "result 1 task=-1 kept"}},
        DeleteSeveralCase{
            "RefusedDeleStops",
            {"4", "7", "9"},
            [](ScriptedServer& s) {
              // After the refusal of message 7 the task stops: message 4 is neither tried nor
              // reported. Message 9 was marked before that, and since QUIT is answered with +OK it
              // counts as deleted.
              Deletes(s, "9");
              s.expect("UIDL 7\r\n")
                  .send("+OK 7 uid-7\r\n")
                  .expect("DELE 7\r\n")
                  .send("-ERR locked\r\n");
              Quits(s);
            },
            {"result 0 task=9 deleted", "result 0 task=7 kept", "result 1 task=-1 kept"}},
        // Without a confirmed QUIT the server keeps what was
        // marked, so nothing may be reported deleted.
        DeleteSeveralCase{"ConnectionLostBeforeQuit",
                          {"4", "7", "9"},
                          [](ScriptedServer& s) {
                            // Message 9 was marked, but the session ends without QUIT and the mark
                            // is void, so it is reported as kept. The task stops at 7, where the
                            // connection broke, and 4 gets no result.
                            Deletes(s, "9");
                            s.expect("UIDL 7\r\n").close();
                          },
                          {"result 0 task=9 kept", "result 0 task=7 kept", "result 1 task=-1 kept"},
                          false},
        DeleteSeveralCase{
            "RemovalRefusedAtQuit",
            {"4", "9"},
            [](ScriptedServer& s) {
              // Both DELE commands succeeded. One -ERR to QUIT turns all the results to "kept",
              // because it does not say which messages remained.
              Deletes(s, "9");
              Deletes(s, "4");
              s.expect("QUIT\r\n").send("-ERR not removed\r\n");
            },
            {"result 0 task=9 kept", "result 0 task=4 kept", "result 1 task=-1 kept"}},
        DeleteSeveralCase{
            "EmptyList", {}, [](ScriptedServer& s) { Quits(s); }, {"result 1 task=-1 kept"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Which message a number names -----------------------------------------

// A retrieve or a deletion of message 3 (uid-c) acts on the message its
// MessageId names: "UIDL 3" confirms the number; when it names another
// message or is refused, the task's one listing gives the number the message
// has now (the server's own, not the line's position), and a message no
// longer listed is gone.
struct NumberCase {
  const char* Name;
  std::uint8_t Kind;  // tkRetrieve or tkDeleteOne
  // The script after the login, up to the QUIT.
  std::function<void(ScriptedServer&)> Script;
  // The result lines first and then the error lines, whatever their order in the log. Each of
  // these cases has exactly one line.
  std::vector<std::string> Outcome;  // the result and error lines
};

class WorkerNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WorkerNumbers, ActOnTheMessageMeant) {
  const NumberCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  c.Script(server);
  server.expect("QUIT\r\n");
  // A deletion waits for the answer to QUIT before it reports; a retrieve has reported by then,
  // and its script sends none.
  if (c.Kind == tkDeleteOne) server.send("+OK bye\r\n");
  server.start();
  WorkerWindow w;
  TNVTaskInfo t = w.Task(c.Kind, server.port(), 3);
  t.MessageIds = {Id("uid-c")};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  std::vector<std::string> outcome = w.Only("result");
  for (const std::string& e : w.Only("error")) outcome.push_back(e);
  EXPECT_EQ(outcome, c.Outcome);
  // Whatever number the message has now, each result must name uid-c. With no result, in the error
  // cases, both sides are empty.
  EXPECT_EQ(w.ResultIds, std::vector<std::string>(w.Only("result").size(), Id("uid-c")));
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// "LIST n" and "RETR n" answered with kMessage.
void Fetches(ScriptedServer& s, int n) {
  s.expect("LIST " + std::to_string(n) + "\r\n")
      .send("+OK " + std::to_string(n) + " 40\r\n")
      .expect("RETR " + std::to_string(n) + "\r\n")
      .send(kMessage);
}

// Each of the given lines has to end with CR LF, since the closing dot is put directly behind
// them.
void Lists(ScriptedServer& s, const std::string& lines) {
  s.expect("UIDL\r\n").send("+OK\r\n" + lines + ".\r\n");
}

// DELE without a UIDL n before it, as after a listing that has just given the number.
void Dele(ScriptedServer& s, int n) {
  s.expect("DELE " + std::to_string(n) + "\r\n").send("+OK\r\n");
}

// The mailbox after uid-b has been removed: uid-c went from 3 to 2, and number 3 now names uid-d.
// Acting on the old number would hit the wrong message.
const std::string kMovedDown = "1 uid-a\r\n2 uid-c\r\n3 uid-d\r\n";
// Here uid-c itself is gone, and number 3 is still in use for another message.
const std::string kWithoutC = "1 uid-a\r\n2 uid-b\r\n3 uid-d\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerNumbers,
    ::testing::Values(
        NumberCase{"RetrieveConfirmed", tkRetrieve,
                   [](ScriptedServer& s) {
                     Confirms(s, 3, "uid-c");
                     Fetches(s, 3);
                   },
                   {"result 3 lines=4 answer=0"}},
        NumberCase{"RetrieveMovedDown", tkRetrieve,
                   [](ScriptedServer& s) {
                     Confirms(s, 3, "uid-d");
                     Lists(s, kMovedDown);
                     Fetches(s, 2);
                   },
                   {"result 2 lines=4 answer=0"}},
        NumberCase{"RetrieveConfirmRefused", tkRetrieve,
                   [](ScriptedServer& s) {
                     s.expect("UIDL 3\r\n").send("-ERR no such message\r\n");
                     Lists(s, kMovedDown);
                     Fetches(s, 2);
                   },
                   {"result 2 lines=4 answer=0"}},
        NumberCase{"RetrieveTakesTheServersNumber", tkRetrieve,
                   [](ScriptedServer& s) {
                     // uid-c is on the second line and has number 5. The retrieve must use 5;
                     // counting lines would fetch message 2, which this listing calls uid-a.
                     Confirms(s, 3, "uid-d");
                     Lists(s, "2 uid-a\r\n5 uid-c\r\n");
                     Fetches(s, 5);
                   },
                   {"result 5 lines=4 answer=0"}},
        NumberCase{"RetrieveGone", tkRetrieve,
                   [](ScriptedServer& s) {
                     // The listing is complete and lacks uid-c, so the message is known to be
                     // gone. The error says so in its own text, and neither LIST nor RETR is sent.
                     Confirms(s, 3, "uid-d");
                     Lists(s, kWithoutC);
                   },
                   {"error 0 Server error: The message is no longer on the server! (gone)"}},
        NumberCase{"RetrieveListingRefused", tkRetrieve,
                   [](ScriptedServer& s) {
                     // Without a listing nothing is known about the message, so the general error
                     // is used and not the one for a message that is gone.
                     Confirms(s, 3, "uid-d");
                     s.expect("UIDL\r\n").send("-ERR busy\r\n");
                   },
                   {"error 0 Server error: Message could not be retrieved!"}},
        NumberCase{"DeleteMovedDown", tkDeleteOne,
                   [](ScriptedServer& s) {
                     Confirms(s, 3, "uid-d");
                     Lists(s, kMovedDown);
                     Dele(s, 2);
                   },
                   {"result 2 task=2 deleted"}},
        NumberCase{"DeleteConfirmRefused", tkDeleteOne,
                   [](ScriptedServer& s) {
                     s.expect("UIDL 3\r\n").send("-ERR no such message\r\n");
                     Lists(s, kMovedDown);
                     Dele(s, 2);
                   },
                   {"result 2 task=2 deleted"}},
        NumberCase{"DeleteGone", tkDeleteOne,
                   [](ScriptedServer& s) {
                     // For a deletion the missing message is a success, with no DELE sent. The
                     // result carries the number from the task, 3, because the listing has none
                     // for it.
                     Confirms(s, 3, "uid-d");
                     Lists(s, kWithoutC);
                   },
                   {"result 3 task=3 deleted"}},
        NumberCase{"DeleteListingRefused", tkDeleteOne,
                   [](ScriptedServer& s) {
                     // The number is known to be wrong and there is no listing to correct it, so
                     // nothing is deleted and the message is reported as kept.
                     Confirms(s, 3, "uid-d");
                     s.expect("UIDL\r\n").send("-ERR busy\r\n");
                   },
                   {"result 3 task=3 kept"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without its MessageId a retrieve cannot be sure of its message: it fetches
// nothing.
TEST(WorkerNumbersMissing, RetrieveWithoutMessageIdFails) {
  ScriptedServer server;
  Login(server);
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkRetrieve, server.port(), 3));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("error"),
            std::vector<std::string>{"error 0 Server error: Message could not be retrieved!"});
  EXPECT_TRUE(w.Only("result").empty());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  // The worker has logged in and then sent nothing about the message, not even UIDL 3 or LIST 3.
  EXPECT_EQ(server.received(), kLogin + "QUIT\r\n");
}

// ---- Connection -----------------------------------------------------------

// Two checks with equal connection data share one login; a third task whose
// data differ in any of the five values (compared byte for byte) gets a login
// of its own on a new connection, after QUIT on the old one.
struct ReuseCase {
  const char* Name;
  // Changes one value of the third task; the first two keep the data that w.Task() gives them.
  std::function<void(TNVTaskInfo&)> Change;
  std::string SecondLogin;  // login lines; empty: the third task keeps the connection
  bool OtherServer;         // the third task goes to another port
};

class WorkerConnectionReuse : public ::testing::TestWithParam<ReuseCase> {};

// Part of each greeting in these tests, so that only the account's APOP setting decides how the
// login goes. The cases with USER and PASS show that a timestamp alone does not bring about APOP.
const std::string kStamp = "<1896.697170952@dbc.mtview.ca.us>";

// A greeting with an APOP timestamp, then "+OK" to each line of Login.
void Greet(ScriptedServer& s, const std::string& Login) {
  // Cuts Login into lines, each with its CR LF, and gives each its own +OK. For the login of bob
  // the cuts fall at 10 and 23. Each line must end with CR LF, since the next start is worked out
  // from it.
  s.greet("+OK POP3 ready " + kStamp + "\r\n");
  for (std::size_t at = 0; at < Login.size();) {
    const std::size_t end = Login.find("\r\n", at) + 2;
    s.expect(Login.substr(at, end - at)).send("+OK\r\n");
    at = end;
  }
}

TEST_P(WorkerConnectionReuse, OneLoginWhileAllFiveValuesAreEqual) {
  const ReuseCase& c = GetParam();
  // An empty SecondLogin is the sign that the third task is to stay on the open connection.
  const bool kept = c.SecondLogin.empty();
  ScriptedServer server, other;
  Greet(server, kUserPass);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("UIDL\r\n").send("+OK\r\n.\r\n");
  // The server that gets the third task, which is the first one again unless the case goes to
  // another port. Everything scripted for the third task goes through this reference.
  ScriptedServer& second = c.OtherServer ? other : server;
  if (!kept) {
    // The worker must take leave of the old connection before it opens the new one. If both go to
    // the same port, the script has to accept a second connection there.
    server.expect("QUIT\r\n");
    if (!c.OtherServer) server.accept();
    Greet(second, c.SecondLogin);
  }
  second.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  if (c.OtherServer) other.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  w.Add(w.Task(tkCheck, server.port()));
  TNVTaskInfo t = w.Task(tkCheck, c.OtherServer ? other.port() : server.port());
  c.Change(t);
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 3u);
  // The status comes once for each connect, so it counts the logins from the window's side;
  // connections() below counts them from the server's.
  EXPECT_EQ(w.Only("status Connecting").size(), kept ? 1u : 2u);
  EXPECT_TRUE(Finish(w, second)) << second.errorText();
  if (c.OtherServer) {
    EXPECT_TRUE(server.finish()) << server.errorText();
    EXPECT_EQ(server.received(), kLogin + "UIDL\r\nUIDL\r\nQUIT\r\n");
    EXPECT_EQ(other.received(), ScriptedServer::kCapa + c.SecondLogin + "UIDL\r\nQUIT\r\n");
  } else {
    EXPECT_EQ(server.connections(), kept ? 1 : 2);
    EXPECT_EQ(server.received(),
              kLogin + "UIDL\r\nUIDL\r\n" +
                  (kept ? "" : "QUIT\r\n" + ScriptedServer::kCapa + c.SecondLogin) +
                  "UIDL\r\nQUIT\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerConnectionReuse,
    ::testing::Values(ReuseCase{"EqualData", [](TNVTaskInfo&) {}, "", false},
                      ReuseCase{"PasswordDiffers", [](TNVTaskInfo& t) { t.Password = "other"; },
                                "USER bob\r\nPASS other\r\n", false},
                      ReuseCase{"PasswordLetterCase", [](TNVTaskInfo& t) { t.Password = "Secret"; },
                                "USER bob\r\nPASS Secret\r\n", false},
                      ReuseCase{"UserLetterCase", [](TNVTaskInfo& t) { t.User = "Bob"; },
                                "USER Bob\r\nPASS secret\r\n", false},
                      ReuseCase{"HostNamedOtherwise", [](TNVTaskInfo& t) { t.Host = "localhost"; },
                                kUserPass, false},
                      ReuseCase{"ApopSwitchedOn", [](TNVTaskInfo& t) { t.APOP = true; },
                                "APOP bob " + APOPDigest(kStamp, "secret") + "\r\n", false},
                      ReuseCase{"OtherPort", [](TNVTaskInfo&) {}, kUserPass, true}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ConnectFailure {
  const char* Name;
  bool Apop;
  // Scripts the server and says which port to use. It runs before the server is started.
  std::function<int(ScriptedServer&)> Setup;  // returns the port
};

class WorkerConnectFailure : public ::testing::TestWithParam<ConnectFailure> {};

// The task fails before a session exists. It must still go through the same ending as others: one
// error, the empty status, one task done and an empty queue, or the window would wait for it for
// good.
TEST_P(WorkerConnectFailure, ReportsKindOneAndStillSendsTaskDone) {
  ScriptedServer server;
  const int port = GetParam().Setup(server);
  server.start();
  WorkerWindow w;
  TNVTaskInfo t = w.Task(tkCheck, port);
  t.APOP = GetParam().Apop;
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_THAT(w.Log, ElementsAre("status Connecting to 127.0.0.1...",
                                 "error 1 Could not connect to the mail server!", "status "));
  EXPECT_EQ(w.TasksDone, 1);
  EXPECT_TRUE(w.Queue.empty());
}

// Three stages of a connect that can fail: the socket, the password, and an APOP login for which
// the greeting has no timestamp. In the last case the script has nothing ready for a USER, so
// falling back to the plain login is not an option.
INSTANTIATE_TEST_SUITE_P(Cases, WorkerConnectFailure,
                         ::testing::Values(ConnectFailure{"NothingListens", false,
                                                          [](ScriptedServer&) {
                                                            return FreeLoopbackPort();
                                                          }},
                                           ConnectFailure{"PasswordRefused", false,
                                                          [](ScriptedServer& s) {
                                                            s.greet("+OK hi\r\n")
                                                                .expect("USER bob\r\n")
                                                                .send("+OK\r\n")
                                                                .expect("PASS secret\r\n")
                                                                .send("-ERR wrong\r\n");
                                                            return s.port();
                                                          }},
                                           ConnectFailure{"ApopWithoutTimestamp", true,
                                                          [](ScriptedServer& s) {
                                                            s.greet("+OK hi\r\n");
                                                            return s.port();
                                                          }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Why a connect failed --------------------------------------------------

struct CauseCase {
  const char* Name;
  std::function<void()> Raise;
  // Empty if there is nothing useful to tell the user; the general error text then stands alone.
  std::string Cause;
};

class ConnectCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(ConnectCause, InTheWordsOfAUser) {
  // Stays null if Raise does not throw, as in the case "Nothing". ConnectFailureCause has to
  // accept that and return an empty text.
  std::exception_ptr failure;
  try {
    GetParam().Raise();
  } catch (...) {
    failure = std::current_exception();
  }
  // The two numbers are the connect and the read time-out in milliseconds. They differ so that the
  // texts, 30 and 60 seconds, show which of them was used.
  EXPECT_EQ(ConnectFailureCause(failure, 30000, 60000), GetParam().Cause);
}

const std::string kNoTLS =
    "The server offers no encrypted connection, and the account sends its password only over "
    "one. To send it unprotected all the same, clear \"Send the password only over an encrypted "
    "connection\" under Options, Accounts, Edit.";

// The server's own words are not passed on: " [AUTH] secret is wrong" becomes a fixed sentence.
// The certificate case is the one that adds a detail, the second argument of its exception. Failed
// name look-ups arrive as EIdSocketError too, with an EAI_ code where the others have an errno
// value.
INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectCause,
    ::testing::Values(
        CauseCase{
            "CertificateRefused",
            [] { throw EIdCertificateError("The certificate is NOT trusted.", "it has expired"); },
            "The server's certificate was refused: it has expired."},
        CauseCase{"NoTLSOffered",
                  [] { throw EIdTLSNotOffered("The server offers no TLS: it refused CAPA"); },
                  kNoTLS},
        CauseCase{"STLSRefused", [] { throw EIdTLSError("The server refused STLS: busy"); },
                  "No encrypted connection could be set up with the server."},
        CauseCase{"LoginRefused", [] { throw EIdLoginRefused(2, " [AUTH] secret is wrong\r\n"); },
                  "The server refused the login: check the user name and password."},
        CauseCase{"GreetingRefused", [] { throw EIdProtocolReplyError(2, " too many\r\n"); },
                  "The server turned the connection away."},
        CauseCase{"ConnectTimedOut", [] { throw EIdConnectTimeout(); },
                  "The server did not answer within 30 seconds."},
        CauseCase{"ReadTimedOut", [] { throw EIdReadTimeout(); },
                  "The server did not answer within 60 seconds."},
        CauseCase{"ServerClosed", [] { throw EIdConnClosedGracefully(); },
                  "The server closed the connection."},
        CauseCase{"ConnectionRefused",
                  [] { throw EIdSocketError(ECONNREFUSED, "Connection refused"); },
                  "The server refused the connection: check the host name and port."},
        CauseCase{"NameNotFound",
                  [] { throw EIdSocketError(EAI_NONAME, "Name or service not known"); },
                  "The server's name could not be found: check the host name."},
        CauseCase{"NetworkUnreachable",
                  [] { throw EIdSocketError(ENETUNREACH, "Network is unreachable"); },
                  "The server cannot be reached: check the network connection."},
        CauseCase{"OtherSocketError", [] { throw EIdSocketError(EPIPE, "Broken pipe"); }, ""},
        CauseCase{"ApopWithoutTimestamp",
                  [] { throw EIdAPOPNotOffered("Server do not support APOP (no timestamp)"); },
                  "The server does not take Secure POP (APOP) logins."},
        CauseCase{"UnrecognisedReply",
                  [] { throw EIdException("Unrecognized POP3 Response Header:\n\"x\""); }, ""},
        CauseCase{"NotAConnectionFailure", [] { throw Exception("no memory"); }, ""},
        CauseCase{"Nothing", [] {}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ConnectCause, TimeOutsInWholeSeconds) {
  // The auto parameter keeps the exact type of the exception, which make_exception_ptr needs;
  // taking it as a base class would slice it. Both time-outs get the same value, so only the
  // rounding is tested here.
  const auto cause = [](auto error, std::int32_t ms) {
    return ConnectFailureCause(std::make_exception_ptr(error), ms, ms);
  };
  // Part seconds are rounded up: 300 ms gives 1 second, with the singular, and 1500 ms gives 2.
  // Rounding down would tell the user "0 seconds".
  EXPECT_EQ(cause(EIdReadTimeout(), 300), "The server did not answer within 1 second.");
  EXPECT_EQ(cause(EIdConnectTimeout(), 1500), "The server did not answer within 2 seconds.");
}

// ---- The password only over TLS -----------------------------------------------

// Nothing of a login: no command of one, no password.
bool NoLoginByteIn(const std::string& Received) {
  // Searches for the words anywhere in the bytes, so a command that was cut short after its first
  // word is found too. "secret" is the password of the test account.
  for (const char* word : {"USER", "PASS", "APOP", "AUTH", "secret"})
    if (Received.find(word) != std::string::npos) return false;
  return true;
}

// One session over STLS, then the same account's next session with STLS
// stripped: left out of the capabilities, or CAPA refused. With the task's
// RequireTLS on, the second session hears CAPA and QUIT only and the task
// fails with the cause; with it off, the login goes in the clear as before.
struct StripCase {
  const char* Name;
  // Either a list without STLS or an outright refusal; the worker has to treat both as "no
  // encryption offered".
  std::string Capabilities;  // the second session's reply to CAPA
  bool Required;
};

class WorkerStripping : public ::testing::TestWithParam<StripCase> {};

TEST_P(WorkerStripping, TheNextSessionAfterSTLS) {
  const StripCase& c = GetParam();
  ScriptedServer server;
  // The second session is spelled out with send() and expect() instead of greet(), because its
  // reply to CAPA is what the cases vary.
  server.greetOverSTLS("+OK POP3 ready\r\n", LoopbackCertificate())
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect("PASS secret\r\n")
      .send("+OK\r\n")
      .expect("UIDL\r\n")
      .send("+OK\r\n.\r\n")
      .expect("QUIT\r\n")
      .accept()
      .send("+OK POP3 ready\r\n")
      .expect("CAPA\r\n")
      .send(c.Capabilities);
  if (!c.Required) {
    server.expect("USER bob\r\n").send("+OK\r\n").expect("PASS secret\r\n").send("+OK\r\n");
    server.expect("UIDL\r\n").send("+OK\r\n.\r\n");
  }
  server.expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  // The server's certificate comes from the test's own authority, so the worker has to be told to
  // trust it before the first connect; otherwise the first session would fail already.
  w.Worker->Client->Socket.TrustFile = SharedTestCA().caFile();
  TNVTaskInfo t = w.Task(tkCheck, server.port());
  t.RequireTLS = c.Required;
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_TRUE(w.Worker->SecureLogin);
  // The idle worker ends the session; the next check opens a new one.
  ASSERT_TRUE(w.WaitReceived(server, "QUIT\r\n"));
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  // The flag follows the latest session. It must not stay true from the first one once the second
  // has run without encryption.
  EXPECT_FALSE(w.Worker->SecureLogin);
  const std::string first = ScriptedServer::kCapaSTLS + kUserPass + "UIDL\r\nQUIT\r\n";
  const std::string received = server.received();
  // An ASSERT, because the substr() below throws if fewer bytes than the first session's have been
  // received.
  ASSERT_EQ(received.substr(0, first.size()), first);
  const std::string second = received.substr(first.size());
  if (c.Required) {
    EXPECT_EQ(second, "CAPA\r\nQUIT\r\n");
    EXPECT_TRUE(NoLoginByteIn(second)) << second;
    EXPECT_EQ(w.Only("error"),
              std::vector<std::string>{"error 1 Could not connect to the mail server!"});
    // One entry for the one error, with the text that tells the user which setting stands in the
    // way.
    EXPECT_EQ(w.Causes, std::vector<std::string>{kNoTLS});
    EXPECT_EQ(w.Only("done").size(), 1u);
  } else {
    EXPECT_EQ(second, kLogin + "UIDL\r\nQUIT\r\n");
    EXPECT_TRUE(w.Only("error").empty());
    EXPECT_EQ(w.Only("done").size(), 2u);
  }
}

// Each way of taking STLS out is run with the requirement on and off; what the server sends is the
// same, and only RequireTLS decides between stopping and logging in.
INSTANTIATE_TEST_SUITE_P(
    Sessions, WorkerStripping,
    ::testing::Values(StripCase{"NoSTLSRequired", ScriptedServer::kCapabilities, true},
                      StripCase{"CapaRefusedRequired", "-ERR what?\r\n", true},
                      StripCase{"NoSTLSNotRequired", ScriptedServer::kCapabilities, false},
                      StripCase{"CapaRefusedNotRequired", "-ERR what?\r\n", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A connection in the clear, open from the task before, does not carry the
// next task's work when that task requires TLS: it gets a new connection,
// which finds no TLS and logs in to nothing.
TEST(WorkerRequiredTLS, AConnectionInTheClearIsNotReused) {
  // Host, port, user and password are the same for both tasks, which would normally keep the
  // connection. RequireTLS alone forces the QUIT, and the new connection gets as far as CAPA, with
  // no login line after it.
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n")
      .send("+OK\r\n.\r\n")
      .expect("QUIT\r\n")
      .accept()
      .greet("+OK POP3 ready\r\n")
      .expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  TNVTaskInfo required = w.Task(tkCheck, server.port());
  required.RequireTLS = true;
  w.Add(required);
  ASSERT_TRUE(w.RunAll());
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  EXPECT_EQ(server.received(), kLogin + "UIDL\r\nQUIT\r\nCAPA\r\nQUIT\r\n");
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_EQ(w.Only("error"),
            std::vector<std::string>{"error 1 Could not connect to the mail server!"});
  EXPECT_EQ(w.Causes, std::vector<std::string>{kNoTLS});
}

// The cause belongs to a failed connect only: a later failure of the same
// kind of task leaves it empty.
TEST(WorkerRequiredTLS, OnlyAFailedConnectHasACause) {
  // The first task fails in its login, the second one after it, at UIDL. Causes has an entry for
  // each error, so a cause left over from the first would show in the second.
  ScriptedServer server;
  server.greet("+OK hi\r\n").expect("USER bob\r\n").send("-ERR who?\r\n").expect("QUIT\r\n");
  server.accept();
  Login(server);
  server.expect("UIDL\r\n").send("-ERR locked\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Causes, (std::vector<std::string>{
                          "The server refused the login: check the user name and password.", ""}));
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

// ---- The end of a task ----------------------------------------------------

struct EndCase {
  std::uint8_t Kind;
  TNVEvent Event;
  // Its meaning depends on the event: the kind for an error, the answer for a size question, the
  // message number for most results. For the deletion of several messages it is 0 for a single
  // message and 1 for the end.
  std::int32_t Value;
  bool Ends;
};

// The window side's table of which event takes a task from its queue.
TEST(EndsTaskTest, TheLastEventOfEachKind) {
  // Two entries need care. The answer 2 to a size question ends a retrieve, because no result will
  // follow it. An error ends its task whatever its kind, which the two retrieve lines check for
  // ekServer and ekTask.
  const EndCase cases[] = {
      {tkCheck, TNVEvent::Done, 0, true},
      {tkCheck, TNVEvent::TaskResult, 2, false},
      {tkCheck, TNVEvent::KnownMessage, 2, false},
      {tkCheck, TNVEvent::Status, 0, false},
      {tkCheck, TNVEvent::Error, ekTask, true},
      {tkRetrieve, TNVEvent::TaskResult, 3, true},
      {tkRetrieve, TNVEvent::Error, ekServer, true},
      {tkRetrieve, TNVEvent::Error, ekTask, true},
      {tkRetrieve, TNVEvent::AskSize, 0, false},
      {tkRetrieve, TNVEvent::AskSize, 1, false},
      {tkRetrieve, TNVEvent::AskSize, 2, true},
      {tkDeleteOne, TNVEvent::TaskResult, 4, true},
      {tkDeleteOne, TNVEvent::Error, ekTask, true},
      {tkDeleteSeveral, TNVEvent::TaskResult, 0, false},
      {tkDeleteSeveral, TNVEvent::TaskResult, 1, true},
      {tkDeleteSeveral, TNVEvent::Error, ekTask, true},
      {tkCheck, TNVEvent::GetTask, 0, false},
  };
  // Kind is a std::uint8_t, which a stream would print as a character; int() makes it a number in
  // the message.
  for (const EndCase& c : cases)
    EXPECT_EQ(EndsTask(c.Kind, c.Event, c.Value), c.Ends)
        << "kind " << int(c.Kind) << " event " << int(c.Event) << " value " << c.Value;
}

// A handler that raises in its task's last event has not ended the task: the
// worker ends it with OnError, and the queue loses exactly that one task.
struct LastHandlerRaises {
  const char* Name;
  std::uint8_t Kind;
  std::function<void(ScriptedServer&)> Script;  // after the login
  // Makes the handler of the task's last event fail the first time; it is applied before the
  // worker starts.
  std::function<void(WorkerWindow&)> Raise;
  std::vector<std::string> Log;  // after "status Connecting to 127.0.0.1..."
};

class WorkerLastHandlerRaises : public ::testing::TestWithParam<LastHandlerRaises> {};

// The failing task is followed by a check on another account. If the first task were taken from
// the queue twice, the second would be lost with it; if not at all, it would run again.
TEST_P(WorkerLastHandlerRaises, TaskLeavesTheQueueOnce) {
  const LastHandlerRaises& c = GetParam();
  ScriptedServer server;
  Login(server);
  c.Script(server);
  server.start();
  WorkerWindow w;
  c.Raise(w);
  TNVTaskInfo t = w.Task(c.Kind, server.port(), c.Kind == tkCheck ? -1 : 4);
  t.MessageIds = {Id("uid-4")};
  w.Add(t);
  TNVTaskInfo next = w.Task(tkCheck, server.port());
  next.AccountIndex = 1;
  w.Add(next);
  ASSERT_TRUE(w.RunAll());
  std::vector<std::string> expected = {"status Connecting to 127.0.0.1..."};
  expected.insert(expected.end(), c.Log.begin(), c.Log.end());
  expected.push_back("status ");
  // Guards the iterator arithmetic in the next line. Only the start of the log is compared, since
  // the second task adds its own lines behind it.
  ASSERT_GE(w.Log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(w.Log.begin(), w.Log.begin() + expected.size()), expected);
  EXPECT_EQ(w.Removed, 2);
  EXPECT_EQ(w.RemovedFromEmpty, 0);
  // For the check the "done" that raised is in the log as well, next to that of the second task.
  EXPECT_EQ(w.Only("done").size(), c.Kind == tkCheck ? 2u : 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerLastHandlerRaises,
    ::testing::Values(
        LastHandlerRaises{"CheckDone",
                          tkCheck,
                          [](ScriptedServer& s) {
                            s.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n").accept();
                            Login(s);
                            s.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
                          },
                          [](WorkerWindow& w) {
                            // Logs the event itself and then raises on the first call, so the log
                            // shows that the handler was reached. Later calls go to the window's
                            // own handler.
                            TNVDoneEvent done = w.Worker->OnDone;
                            w.Worker->OnDone = [&w, done](TNVThread* s) {
                              if (w.Only("done").empty()) {
                                w.Log.push_back("done");
                                throw Exception("no room for the list");
                              }
                              done(s);
                            };
                          },
                          {"status Retrieving message list...", "done",
                           "error 1 Server error: Mailbox could not be checked!"}},
        LastHandlerRaises{"DeleteResult",
                          tkDeleteOne,
                          [](ScriptedServer& s) {
                            // The server has confirmed the removal by the time the handler raises.
                            // The log therefore holds "deleted" and then an error: the latter
                            // concerns the report to the window, and it is what ends the task.
                            s.expect("UIDL 4\r\n")
                                .send("+OK 4 uid-4\r\n")
                                .expect("DELE 4\r\n")
                                .send("+OK\r\n")
                                .expect("QUIT\r\n")
                                .send("+OK\r\n")
                                .accept();
                            Login(s);
                            s.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
                          },
                          [](WorkerWindow& w) { w.ThrowInResult = true; },
                          {"status Removing message...", "result 4 task=4 deleted",
                           "error 1 Server error: Message could not be removed!"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The log --------------------------------------------------------------

// Collects the program's log lines while it lives.
class LogCapture {
 public:
  // SetLogSink puts the new sink in place and returns the old one, which is kept for the
  // destructor. From that moment the sink may be called, and it uses FLock and FLines; both are
  // declared before FPrevious and so exist already. Keep that order of the members.
  LogCapture()
      : FPrevious(SetLogSink([this](const std::string& Line) {
          std::lock_guard<std::mutex> guard(FLock);
          FLines.push_back(Line);
        })) {}
  // The old sink goes back before the members are destroyed, so that no later log line reaches a
  // dead object through the captured pointer.
  ~LogCapture() { SetLogSink(FPrevious); }
  std::vector<std::string> Lines() const {
    // Returns a copy made under the lock, since the worker thread may be adding lines at the same
    // time.
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }

 private:
  // Mutable so that the const Lines() can lock it.
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
  TLogSink FPrevious;
};

// Each failure reaches the window side with its text and the log with its
// real cause, in one line that never holds the password.
struct LogCase {
  const char* Name;
  std::function<int(ScriptedServer&)> Script;  // returns the port to use
  std::function<void(WorkerWindow&)> Setup;
  std::string Error;  // the error event; empty for none
  // The name of the exception's class and its text, as they stand in the log. Not used when Error
  // is empty.
  std::string Cause;  // what the log line holds besides the error text
};

class WorkerLog : public ::testing::TestWithParam<LogCase> {};

// A check whose listing holds one known message.
int ListUidA(ScriptedServer& s) {
  Login(s);
  s.expect("UIDL\r\n").send("+OK\r\n1 uid-a\r\n.\r\n");
  return s.port();
}

TEST_P(WorkerLog, OneLineWithTheCauseAndNoPassword) {
  const LogCase& c = GetParam();
  // Created before the window and so still in place while the worker is being stopped.
  LogCapture log;
  ScriptedServer server;
  const int port = c.Script(server);
  server.start();
  {
    // The window, and the worker with it, is gone at the end of this block, before the lines are
    // read. A line logged during the shut-down is therefore counted as well.
    WorkerWindow w;
    w.MailLists[0] = {Id("uid-a")};
    if (c.Setup) c.Setup(w);
    w.Add(w.Task(tkCheck, port));
    ASSERT_TRUE(w.RunAll());
    EXPECT_EQ(w.Only("error"),
              c.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Error});
  }
  const std::vector<std::string> lines = log.Lines();
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  if (c.Error.empty()) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix: the kind of task,
  // the account and the port.
  EXPECT_EQ(lines[0].rfind("worker: check on bob@127.0.0.1:" + std::to_string(port) + ": ", 0), 0u)
      << lines[0];
  // Takes the text out of the expected event: in "error 1 Could not..." the search from 6 finds
  // the blank at 7, and the text starts at 8. The log must have the same text, then a colon and
  // the cause.
  EXPECT_NE(lines[0].find(c.Error.substr(c.Error.find(' ', 6) + 1) + ": " + c.Cause),
            std::string::npos)
      << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerLog,
    ::testing::Values(LogCase{"CompleteCheck", ListUidA, nullptr, "", ""},
                      LogCase{"NothingListens", [](ScriptedServer&) { return FreeLoopbackPort(); },
                              nullptr, "error 1 Could not connect to the mail server!",
                              "EIdSocketError: Connection refused"},
                      LogCase{"PasswordEchoedInARefusal",
                              [](ScriptedServer& s) {
                                // A server may repeat the line it got. In the log the password
                                // becomes eight asterisks, whatever its length, and the escape
                                // character becomes a blank, so that the line cannot control a
                                // terminal.
                                s.greet("+OK hi\r\n")
                                    .expect("USER bob\r\n")
                                    .send("+OK\r\n")
                                    .expect("PASS secret\r\n")
                                    .send("-ERR PASS secret\x1b[2J is wrong\r\n");
                                return s.port();
                              },
                              nullptr, "error 1 Could not connect to the mail server!",
                              "EIdLoginRefused: PASS ******** [2J is wrong"},
                      LogCase{"ListingCutOff",
                              [](ScriptedServer& s) {
                                Login(s);
                                s.expect("UIDL\r\n").send("+OK\r\n1 uid-a\r\n").close();
                                return s.port();
                              },
                              nullptr, "error 1 Server error: Mailbox could not be checked!",
                              "EIdConnClosedGracefully: Connection Closed Gracefully."},
                      LogCase{"UidlRefused",
                              [](ScriptedServer& s) {
                                Login(s);
                                s.expect("UIDL\r\n").send("-ERR mailbox locked\r\n");
                                return s.port();
                              },
                              nullptr, "error 1 Server error: Mailbox could not be checked!",
                              "EIdProtocolReplyError: mailbox locked"},
                      LogCase{"HandlerRaisesWithThePassword", ListUidA,
                              [](WorkerWindow& w) {
                                // The text comes from a handler of the program this time, not from
                                // the server; the password is masked there too.
                                w.Worker->OnKnownMessage = [](TNVThread*, const std::string&,
                                                              std::int32_t) {
                                  throw Exception("cannot show secret");
                                };
                              },
                              "error 1 Server error: Mailbox could not be checked!",
                              "Exception: cannot show ********"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Cancel ---------------------------------------------------------------

TEST(WorkerCancel, CancelAndTerminateWhileWaitingForAReplyEndWithinOnePass) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n");  // and never answers
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  w.Worker->Start();
  // Only when the command has arrived is the worker known to be waiting for the reply, which is
  // the state to be interrupted.
  ASSERT_TRUE(w.WaitReceived(server, "UIDL\r\n"));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(w.Stop());
  // Well below the 60 seconds of the read time-out, so a stop that merely waited for the time-out
  // would fail here. The margin leaves room for a slow machine.
  EXPECT_LT(clock.elapsed(), 10000);
  // The shut-down's cancel reports nothing.
  EXPECT_TRUE(w.Only("error").empty());
}

TEST(WorkerCancel, CancelledTaskLeavesTheQueueAndTheNextTaskRuns) {
  ScriptedServer server;
  Login(server);
  // The server expects the connection to close with no QUIT: a reply to UIDL is still outstanding,
  // so the session cannot be used again. The next task gets a login of its own.
  server.expect("UIDL\r\n").expectClosed().accept();
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n1 uid-a\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.MailLists[0] = {Id("uid-a")};
  w.Add(w.Task(tkCheck, server.port()));
  w.Worker->Start();
  ASSERT_TRUE(w.WaitReceived(server, "UIDL\r\n"));
  // Called from this thread while the worker is waiting in a read, unlike the cancels above, which
  // run inside a handler or between two hand-offs.
  w.Worker->Cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.TasksDone == 1; }, WorkerWindow::kWait));
  EXPECT_EQ(w.Only("error"), std::vector<std::string>{"error 1 The task was cancelled."});
  EXPECT_TRUE(w.Queue.empty());
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_EQ(w.Only("known").size(), 1u);
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  // The cancelled check had no listing, so uid-a stayed known; the second check reports it as
  // known and not as new.
  EXPECT_EQ(w.MailLists[0], std::vector<std::string>{Id("uid-a")});
}

TEST(WorkerThread, IdleWorkerSendsQuitOnceTheQueueIsEmpty) {
  ScriptedServer server;
  Login(server);
  server.expect("UIDL\r\n").send("+OK\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  WorkerWindow w;
  w.Add(w.Task(tkCheck, server.port()));
  ASSERT_TRUE(w.RunAll());
  // The test adds no further task, so the QUIT comes from the worker finding the queue empty. A
  // worker that kept the session open would hold the mailbox locked for other clients.
  EXPECT_TRUE(Finish(w, server)) << server.errorText();
  ASSERT_TRUE(w.Stop());
}

}  // namespace
