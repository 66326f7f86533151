/*
 * Checks HttpGet() against real HTTP servers on the loopback interface, and EncodeHttpPath()
 * against a table of paths. A test registers routes on the fixture's server, sends a request built
 * by Request(), and then compares the result with what the callbacks gathered in body and progress
 * and, in places, with the requests the server recorded. Slow, silent and broken transfers are
 * made by route settings, and the tests for them use time limits wide enough for a loaded machine.
 */
#include "updater/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HttpTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// GoogleTest builds a new fixture for each test, so the server's routes, the body and the progress
// list do not carry over from one test to the next.
class HttpTest : public ::testing::Test {
 protected:
  // no_proxy is removed as well, since an inherited value could make the proxy test bypass its
  // proxy.
  void SetUp() override {
    // Requests go straight to the loopback server unless a test sets a proxy.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
      ::unsetenv(name);
  }

  // The callbacks write to this fixture, so the request must not outlive it. The body is appended
  // to, never reset here: a test that sends several requests clears it in between. A test may
  // replace any field before sending.
  THttpRequest Request(const std::string& path) {
    THttpRequest r;
    r.Host = "127.0.0.1";
    r.Port = server.Port();
    r.Path = path;
    r.Agent = "HarnvikSoftwareUpdate";
    r.OnData = [this](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    };
    r.OnProgress = [this](std::int64_t received, std::int64_t total) {
      progress.emplace_back(received, total);
    };
    return r;
  }

  HttpTestServer server;
  std::string body;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

TEST_F(HttpTest, SendsOneHttp11GetWithTheAgentAndDeliversTheBody) {
  server.Set("/update/norvane.xml", "<value>Error: closed</value>");
  const THttpResult r = HttpGet(Request("/update/norvane.xml"));
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(body, "<value>Error: closed</value>");
  const auto seen = server.Requests();
  // Has to be an ASSERT: with no recorded request, seen[0] below would be out of range.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "GET");
  EXPECT_EQ(seen[0].Target, "/update/norvane.xml");
  EXPECT_EQ(seen[0].Version, "HTTP/1.1");
  EXPECT_EQ(seen[0].Headers.at("user-agent"), "HarnvikSoftwareUpdate");
  // Without this header the request does not ask for compression, so the body can be compared byte
  // for byte.
  EXPECT_EQ(seen[0].Headers.count("accept-encoding"), 0u);
}

TEST_F(HttpTest, ReportsProgressPerPieceAgainstTheContentLength) {
  HttpTestServer::Route route;
  route.Body = std::string(100000, 'x');
  // 100000 bytes in pieces of 10000 make ten pieces. The test asks for only three reports, since
  // neighbouring pieces may be received together.
  route.PieceSize = 10000;
  route.PieceDelayMs = 5;
  server.Set("/big", route);
  ASSERT_TRUE(HttpGet(Request("/big")).Ok());
  ASSERT_GE(progress.size(), 3u);
  // Starts at the second report, so the total of the first one is not checked. The received count
  // may repeat but must not fall.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress[i].second, 100000);
  }
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t(100000), std::int64_t(100000)));
}

TEST_F(HttpTest, WithoutContentLengthTheTotalIsWhatArrivedSoFar) {
  HttpTestServer::Route route;
  route.Body = std::string(5000, 'y');
  route.SendContentLength = false;
  server.Set("/open", route);
  ASSERT_TRUE(HttpGet(Request("/open")).Ok());
  // Needed before the loop, which would pass on an empty list, and before back(), which must not
  // be called on one.
  ASSERT_FALSE(progress.empty());
  for (const auto& [received, total] : progress) EXPECT_EQ(received, total);
  EXPECT_EQ(progress.back().first, 5000);
}

TEST_F(HttpTest, OnlyStatus200CountsAndOtherBodiesAreDropped) {
  HttpTestServer::Route route;
  route.Status = 404;
  route.Body = "<html>gone</html>";
  server.Set("/gone", route);
  route.Status = 500;
  server.Set("/broken", route);
  for (const char* path : {"/gone", "/broken"}) {
    body.clear();
    const THttpResult r = HttpGet(Request(path));
    EXPECT_EQ(r.Outcome, THttpOutcome::BadStatus) << path;
    // Compares with the status in the result itself, so the number in the message and the field
    // have to agree.
    EXPECT_NE(r.Error.find(std::to_string(r.Status)), std::string::npos) << r.Error;
    EXPECT_EQ(body, "") << path;
  }
}

TEST_F(HttpTest, FollowsRedirectsOnTheSameOriginUpToFive) {
  auto redirect = [](const std::string& to) {
    HttpTestServer::Route r;
    r.Status = 302;
    r.Headers = {{"Location", to}};
    return r;
  };
  server.Set("/final", "done");
  // Each path leads to the one below it and /r1 leads to /final, so the number is the count of
  // redirects: /r5 takes exactly the five allowed, /r6 takes one more.
  for (int i = 1; i <= 6; ++i)
    server.Set("/r" + std::to_string(i),
               redirect(i == 1 ? "/final" : "/r" + std::to_string(i - 1)));

  body.clear();
  THttpResult r = HttpGet(Request("/r5"));
  EXPECT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(body, "done");

  body.clear();
  r = HttpGet(Request("/r6"));
  EXPECT_EQ(r.Outcome, THttpOutcome::Failed);
  EXPECT_NE(r.Error.find("redirected more than 5"), std::string::npos) << r.Error;
  EXPECT_EQ(body, "");
}

TEST_F(HttpTest, RefusesRedirectsToAnotherSchemeHostOrPort) {
  HttpTestServer other;
  other.Set("/x", "elsewhere");
  const std::string port = std::to_string(server.Port());
  // The first three targets each change one part of the origin: the scheme, the host name (though
  // localhost is the same machine) or the port. The last changes the scheme and names no port.
  const std::vector<std::string> targets = {
      "https://127.0.0.1:" + port + "/x",
      "http://localhost:" + port + "/x",
      "http://127.0.0.1:" + std::to_string(other.Port()) + "/x",
      "ftp://127.0.0.1/x",
  };
  for (const auto& target : targets) {
    HttpTestServer::Route r;
    r.Status = 301;
    r.Headers = {{"Location", target}};
    server.Set("/away", r);
    body.clear();
    const THttpResult result = HttpGet(Request("/away"));
    EXPECT_EQ(result.Outcome, THttpOutcome::Failed) << target;
    EXPECT_EQ(body, "") << target;
  }
  // Shows that the redirect to the second server was refused before any request was sent there,
  // not merely that its answer was dropped.
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(HttpTest, ASilentServerFailsAfterTheLowSpeedTime) {
  HttpTestServer::Route route;
  route.Silent = true;
  server.Set("/silent", route);
  THttpRequest r = Request("/silent");
  r.LowSpeedTime = 2;
  const auto start = Clock::now();
  const THttpResult result = HttpGet(r);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.Outcome, THttpOutcome::Failed);
  // The lower bound shows that the call waited instead of failing at once. It lies below the 2
  // seconds set above to allow for coarse timing.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(HttpTest, AServerThatStopsInTheMiddleFails) {
  HttpTestServer::Route route;
  route.Body = std::string(50000, 'z');
  // Only 20000 of the 50000 bytes are sent, and a body cut short must not pass as a complete one.
  route.CutAfter = 20000;
  server.Set("/cut", route);
  const THttpResult r = HttpGet(Request("/cut"));
  EXPECT_EQ(r.Outcome, THttpOutcome::Failed) << r.Error;
}

TEST_F(HttpTest, NoServerFailsAtOnce) {
  THttpRequest r = Request("/x");
  {
    // The inner scope destroys this server before the request is sent, so r.Port names a port that
    // has just been given up.
    HttpTestServer gone;
    r.Port = gone.Port();
  }
  const auto start = Clock::now();
  EXPECT_EQ(HttpGet(r).Outcome, THttpOutcome::Failed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpTest, CancelEndsARunningTransferPromptly) {
  HttpTestServer::Route route;
  // 1048576 bytes in pieces of 1024 make 1024 pieces, at 50 ms each about 51 seconds. The transfer
  // therefore cannot finish within the 2.5 seconds allowed below, and only the cancel can end it
  // in time.
  route.Body = std::string(1 << 20, 'c');
  route.PieceSize = 1024;
  route.PieceDelayMs = 50;
  server.Set("/slow", route);
  // Atomic because the canceller thread sets it while the transfer is running and polling it.
  std::atomic<bool> cancel{false};
  THttpRequest r = Request("/slow");
  r.Cancelled = [&] { return cancel.load(); };
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const auto start = Clock::now();
  const THttpResult result = HttpGet(r);
  // The thread must be joined before its object goes out of scope, or the program would be
  // terminated.
  canceller.join();
  EXPECT_EQ(result.Outcome, THttpOutcome::Cancelled);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(HttpTest, ASinkThatRefusesEndsTheRequest) {
  server.Set("/data", std::string(100000, 'd'));
  THttpRequest r = Request("/data");
  // Returning false refuses the data. The outcome differs from Cancelled and Failed, so a caller
  // can tell its own refusal from a network error.
  r.OnData = [](const char*, std::size_t) { return false; };
  EXPECT_EQ(HttpGet(r).Outcome, THttpOutcome::WriteFailed);
}

TEST_F(HttpTest, UsesTheDesktopsProxyVariable) {
  // The server stands in for a proxy: it receives the absolute target.
  server.Set("/update/norvane.xml", "via proxy");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
  ::setenv("http_proxy", proxy.c_str(), 1);
  THttpRequest r = Request("/update/norvane.xml");
  // Names under .example are reserved and do not resolve, so an answer can only have come through
  // the proxy. Port 80 is the default for http and so does not appear in the expected target.
  r.Host = "update.harnvik.example";
  r.Port = 80;
  // The variable is removed right after the call, before a failing ASSERT could leave the test
  // with it still set.
  const THttpResult result = HttpGet(r);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(result.Ok()) << result.Error;
  EXPECT_EQ(body, "via proxy");
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Target, "http://update.harnvik.example/update/norvane.xml");
}

TEST(HttpPathTest, EncodesWhatARequestLineCannotCarry) {
  // A missing leading slash is added, and control characters, spaces, quotes, "#" and bytes
  // outside ASCII become %XX. The query characters stay, and "%41" is not encoded a second time to
  // "%2541".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/update/norvane.xml", "/update/norvane.xml"},
      {"files/norvane", "/files/norvane"},
      {"16", "/16"},
      {"/files/norvane\r", "/files/norvane%0D"},
      {"/a b\"c#d", "/a%20b%22c%23d"},
      {"/x?y=1&z=%41", "/x?y=1&z=%41"},
      {"/\xC3\xA9", "/%C3%A9"},
      {"", "/"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(EncodeHttpPath(path), encoded) << path;
}

}  // namespace
