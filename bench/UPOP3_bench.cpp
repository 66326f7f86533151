// A check of a large mailbox: the worker against Python's poplib doing the
// same POP3 work on the same Dovecot mailbox in the same run (the anchor), and
// a listing of a million known messages from a scripted server; what a
// retrieve's "UIDL n" costs against the same mailbox.
//
//   ./build/bench/UPOP3_bench
//
// Each round times the worker from the moment it has taken the task to the
// check's OnDone (connect, login, UIDL, the MessageIds, a TOP n 0 per new
// message and every event in the window thread), and poplib from its connect
// to the end of its last TOP. The figures are medians over the rounds;
// "ratio" is worker / poplib (the aims: at most 1.0 with every message
// known, at most 1.2 with 2,000 new).
//
// The TLS variants run the same checks over TLS from the first byte, against
// a second Dovecot with the same mailbox, in turns with the check in the
// clear: "ratio" is TLS / clear.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "bench/support/Bench.h"
#include "mail/UPOP3.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCA.h"
#include "tests/support/WorkerWindow.h"

namespace {

constexpr int kMailbox = 20000;
constexpr int kRounds = 5;

Dovecot& Filled(Dovecot& s) {
  for (int n = 1; n <= kMailbox; ++n)
    s.addMessage(s.user(), "From: a@example.org\r\nSubject: message " + std::to_string(n) +
                               "\r\n\r\nBody\r\n");
  s.start();
  return s;
}

Dovecot& Mailbox() {
  static std::unique_ptr<Dovecot> server = [] {
    auto s = std::make_unique<Dovecot>();
    Filled(*s);
    return s;
  }();
  return *server;
}

// The same mailbox behind TLS, and the CA its certificate comes from.
struct TlsMailbox {
  TestCA ca;
  Dovecot server;
};

TlsMailbox& TlsMailboxes() {
  static std::unique_ptr<TlsMailbox> box = [] {
    auto b = std::make_unique<TlsMailbox>();
    b->server.enableTls(b->ca.issue({"127.0.0.1"}));
    Filled(b->server);
    return b;
  }();
  return *box;
}

// The MessageIds of the whole mailbox, as a finished check leaves them.
std::vector<std::string> ListIds(Dovecot& server, const std::string& trustFile = "") {
  TNVPOP3 client;
  server.prepare(client);
  client.Socket.TrustFile = trustFile;
  client.Connect(30000);
  TNVLines lines;
  client.ListUniqueIds(lines, -1);
  client.Disconnect();
  std::vector<std::string> ids;
  for (std::string_view line : lines) ids.push_back(MessageIdOf(line));
  return ids;
}

// Seconds poplib takes; negative when it failed.
double Poplib(Dovecot& server, int firstNew) {
  return PoplibSeconds(server.host(), server.port(), server.user(), server.password(), firstNew,
                       kMailbox);
}

// Times one check of the worker: from the hand-over to OnDone.
class TimedWindow : public WorkerWindow {
 public:
  TimedWindow() : WorkerWindow(30000) {
    TNVGetTaskEvent handOver = Worker->OnGetTask;
    Worker->OnGetTask = [this, handOver](TNVThread* s, bool& HasTask) {
      handOver(s, HasTask);
      if (!HasTask) return;
      // Set here: every idle request stores the last listing as the
      // account's list.
      s->Known = NextKnown;
      Clock.start();
    };
    TNVDoneEvent done = Worker->OnDone;
    Worker->OnDone = [this, done](TNVThread* s) {
      Seconds = static_cast<double>(Clock.nsecsElapsed()) / 1e9;
      done(s);
    };
  }

  // Seconds of check t of an account with Known ids and a listing of
  // `listed` messages; negative on failure.
  double Check(const std::vector<std::string>& Known, const TNVTaskInfo& t, std::size_t listed) {
    NextKnown = Known;
    Log.clear();
    Add(t);
    Seconds = -1;
    if (!RunAll(600000) || Only("done").size() != 1) return -1;
    const int calls = GetTaskCalls;
    // The next request stores the listing.
    if (!QTest::qWaitFor([&] { return GetTaskCalls > calls; }, kWait)) return -1;
    const std::size_t reported = Only("result").size();
    return MailLists[0].size() == listed && reported == listed - Known.size() ? Seconds : -1;
  }

  std::vector<std::string> NextKnown;
  QElapsedTimer Clock;
  double Seconds = -1;
};

void AgainstPoplib(benchmark::State& state, int newMessages) {
  Dovecot& server = Mailbox();
  const std::vector<std::string> all = ListIds(server);  // also warms Dovecot's index
  if (all.size() != std::size_t(kMailbox)) {
    state.SkipWithError("listing incomplete");
    return;
  }
  const std::vector<std::string> known(all.begin(), all.end() - newMessages);
  TimedWindow w;
  TimedAgainstAnchor(state, newMessages, "worker", "poplib", [&](double& seconds, double& anchor) {
    anchor = Poplib(server, kMailbox - newMessages + 1);
    TNVTaskInfo t = w.Task(tkCheck, server.port());
    server.prepare(t);
    seconds = w.Check(known, t, all.size());
    if (anchor < 0) return "poplib failed";
    return seconds < 0 ? "check did not complete" : nullptr;
  });
}

void BM_Known20000(benchmark::State& state) {
  AgainstPoplib(state, 0);
}
void BM_New2000Of20000(benchmark::State& state) {
  AgainstPoplib(state, 2000);
}
// Every message new, as at every start: what the worker and the hand-over of
// each header to the window thread cost, without the bar's handlers.
void BM_New20000Of20000(benchmark::State& state) {
  AgainstPoplib(state, kMailbox);
}
BENCHMARK(BM_Known20000)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_New2000Of20000)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_New20000Of20000)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void TlsAgainstPlain(benchmark::State& state, int newMessages) {
  Dovecot& plain = Mailbox();
  TlsMailbox& tls = TlsMailboxes();
  const std::vector<std::string> plainIds = ListIds(plain);
  const std::vector<std::string> tlsIds = ListIds(tls.server, tls.ca.caFile());
  if (plainIds.size() != std::size_t(kMailbox) || tlsIds.size() != std::size_t(kMailbox)) {
    state.SkipWithError("listing incomplete");
    return;
  }
  const std::vector<std::string> plainKnown(plainIds.begin(), plainIds.end() - newMessages);
  const std::vector<std::string> tlsKnown(tlsIds.begin(), tlsIds.end() - newMessages);
  TimedWindow wPlain, wTls;
  wTls.Worker->Client->Socket.TrustFile = tls.ca.caFile();
  wTls.Worker->Client->ImplicitTLSPort = tls.server.tlsPort();
  TimedAgainstAnchor(state, newMessages, "tls", "plain", [&](double& t, double& p) {
    TNVTaskInfo tp = wPlain.Task(tkCheck, plain.port());
    plain.prepare(tp);
    p = wPlain.Check(plainKnown, tp, plainIds.size());
    TNVTaskInfo tt = wTls.Task(tkCheck, tls.server.tlsPort());
    tls.server.prepare(tt);
    tt.Port = tls.server.tlsPort();
    t = wTls.Check(tlsKnown, tt, tlsIds.size());
    return p < 0 || t < 0 ? "check did not complete" : nullptr;
  });
}

void BM_Known20000TLS(benchmark::State& state) {
  TlsAgainstPlain(state, 0);
}
void BM_New2000Of20000TLS(benchmark::State& state) {
  TlsAgainstPlain(state, 2000);
}
BENCHMARK(BM_Known20000TLS)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_New2000Of20000TLS)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What making sure of a message's number costs a retrieve, against the same
// 20,000-message Dovecot mailbox, on one logged-in connection: the commands
// of a retrieve as before ("LIST n", "RETR n": plain), with the "UIDL n" in
// front that every retrieve now sends (confirmed), and with the listing a
// retrieve takes when "UIDL n" names another message (listed: the worker's
// MessageId of every line, then "LIST m", "RETR m"). They alternate within
// each round; the figures are medians. For scale: a new session's connect
// and login (session_ms), which a retrieve after an idle queue pays too.
void BM_RetrieveConfirmed(benchmark::State& state) {
  Dovecot& server = Mailbox();
  const std::vector<std::string> ids = ListIds(server);
  if (ids.size() != std::size_t(kMailbox)) {
    state.SkipWithError("listing incomplete");
    return;
  }
  constexpr std::int32_t n = kMailbox / 2;
  constexpr int kPerRound = 50;
  TNVPOP3 client;
  server.prepare(client);
  client.Connect(30000);
  QElapsedTimer clock;
  const auto seconds = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; };
  const auto fetch = [&](std::int32_t num) {
    TNVLines lines;
    return client.RetrieveMessageSize(num) > 0 && client.RetrieveMessage(num, lines) &&
           !lines.empty();
  };
  std::vector<double> plain, confirmed, listed, session;
  for (auto _ : state) {
    bool ok = true;
    double round = 0;
    for (int i = 0; i < kPerRound; ++i) {
      clock.start();
      ok = ok && fetch(n);
      plain.push_back(seconds());
      clock.start();
      TNVLines reply;
      ok = ok && client.ListUniqueIds(reply, n) && !reply.empty() &&
           MessageIdOf(reply.front()) == ids[n - 1] && fetch(n);
      confirmed.push_back(seconds());
      round += confirmed.back();
    }
    clock.start();
    TNVLines reply;
    ok = ok && client.ListUniqueIds(reply, n + 1);
    std::int32_t position = 0;
    std::int32_t found = 0;
    ok = ok && client.ListUniqueIds([&](std::string_view Line) {
      ++position;
      if (MessageIdOf(Line) == ids[n - 1]) found = position;
    });
    ok = ok && found == n && fetch(found);
    listed.push_back(seconds());
    TNVPOP3 fresh;
    server.prepare(fresh);
    clock.start();
    fresh.Connect(30000);
    session.push_back(seconds());
    fresh.Disconnect();
    if (!ok) {
      state.SkipWithError("a retrieve failed");
      return;
    }
    state.SetIterationTime(round / kPerRound);
  }
  client.Disconnect();
  state.counters["plain_us"] = Median(plain) * 1e6;
  state.counters["confirmed_us"] = Median(confirmed) * 1e6;
  state.counters["extra_us"] = (Median(confirmed) - Median(plain)) * 1e6;
  state.counters["listed_ms"] = Median(listed) * 1e3;
  state.counters["session_ms"] = Median(session) * 1e3;
}
BENCHMARK(BM_RetrieveConfirmed)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A million known messages; the aim is under 2 s.
void BM_Known1000000Scripted(benchmark::State& state) {
  constexpr int kCount = 1000000;
  auto listing = std::make_shared<std::string>("+OK\r\n");
  std::vector<std::string> ids;
  ids.reserve(kCount);
  for (int n = 1; n <= kCount; ++n) {
    const std::string line = std::to_string(n) + " " + std::to_string(100000000 + n) + "x";
    *listing += line + "\r\n";
    ids.push_back(MessageIdOf(line));
  }
  *listing += ".\r\n";
  TimedWindow w;
  std::vector<double> worker;
  for (auto _ : state) {
    ScriptedServer server;
    server.greet("+OK ready\r\n")
        .expect("USER bob\r\n")
        .send("+OK\r\n")
        .expect("PASS secret\r\n")
        .send("+OK\r\n")
        .expect("UIDL\r\n")
        .send(listing)
        .expect("QUIT\r\n");
    server.start();
    const double seconds = w.Check(ids, w.Task(tkCheck, server.port()), ids.size());
    if (seconds < 0 || !server.finish()) {
      state.SkipWithError("check did not complete");
      return;
    }
    worker.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worker_ms"] = Median(worker) * 1e3;
}
BENCHMARK(BM_Known1000000Scripted)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
