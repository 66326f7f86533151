// A check of a large mailbox on a real Dovecot server: time per listed
// message when every message is known (a hash look-up and one event each) and
// when every message is new (a TOP n 0 and one result each).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "mail/UPOP3.h"
#include "tests/support/Dovecot.h"
#include "tests/support/WorkerWindow.h"

namespace {

std::unique_ptr<Dovecot> Mailbox(int count) {
  auto server = std::make_unique<Dovecot>();
  for (int n = 1; n <= count; ++n)
    server->addMessage(server->user(), "From: a@example.org\r\nSubject: message " +
                                           std::to_string(n) + "\r\n\r\nBody\r\n");
  server->start();
  return server;
}

// The MessageIds of the whole mailbox, as a finished check leaves them.
std::vector<std::string> ListIds(Dovecot& server) {
  TNVPOP3 client;
  server.prepare(client);
  client.Connect(30000);
  std::vector<std::string> lines;
  client.ListUniqueIds(lines, -1);
  client.Disconnect();
  for (std::string& line : lines) line = MessageIdOf(line);
  return lines;
}

void RunCheck(benchmark::State& state, int count, bool known) {
  std::unique_ptr<Dovecot> server = Mailbox(count);
  const std::vector<std::string> ids = ListIds(*server);  // also warms Dovecot's index
  if (ids.size() != std::size_t(count)) {
    state.SkipWithError("listing incomplete");
    return;
  }
  WorkerWindow w(30000);
  for (auto _ : state) {
    w.MailLists[0] = known ? ids : std::vector<std::string>();
    w.Log.clear();
    TNVTaskInfo t = w.Task(tkCheck, server->port());
    server->prepare(t);
    w.Add(t);
    if (!w.RunAll(600000) || w.Only("done").size() != 1) {
      state.SkipWithError("check did not complete");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_message"] = benchmark::Counter(
      double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CheckKnown20000(benchmark::State& state) {
  RunCheck(state, 20000, true);
}
void BM_CheckNew2000(benchmark::State& state) {
  RunCheck(state, 2000, false);
}

BENCHMARK(BM_CheckKnown20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CheckNew2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
