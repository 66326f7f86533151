// Speed of the POP3 client's capture over loopback, against a plain read()
// drain of the same bytes, and the cost of long lines and of many tiny ones.
//
//   ./build/bench/IdPOP3_bench
//
// RetrieveLargeMessage reports drain_MBps, capture_MBps and their ratio
// (capture / drain; the aim is 0.5 or more), and as parse_ratio the same for a
// capture that stores nothing: the rest is the cost of building the list.
// The first capture of a process also pays for memory fresh from the system,
// which later ones reuse: first_capture_ms is that capture's time, and
// warm_ratio the ratio of the rounds after it.
// RetrieveLargeMessageTLS captures the same message over TLS and in the
// clear, in turns: tls_MBps, plain_MBps and tls_ratio (TLS / plain).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/IdPOP3.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCA.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

// A RETR reply of about `bytes` bytes: 76-character lines as in Base64 bodies,
// every 50th one dot-stuffed, with its size announced as Dovecot does.
std::shared_ptr<const std::string> RetrReply(size_t bytes) {
  std::string body;
  body.reserve(bytes + 100);
  std::string line(76, 'A');
  for (size_t i = 0; body.size() < bytes; ++i) {
    line[i % 76] = static_cast<char>('A' + i % 26);
    if (i % 50 == 0) body += "..";
    body += line;
    body += "\r\n";
  }
  return std::make_shared<const std::string>("+OK " + std::to_string(body.size()) + " octets\r\n" +
                                             body + ".\r\n");
}

// The login; on the TLS port (tls) the client asks no capabilities.
ScriptedServer& Login(ScriptedServer& server, bool tls = false) {
  if (tls)
    server.send("+OK ready\r\n");
  else
    server.greet("+OK ready\r\n");
  return server.expect("USER u\r\n").send("+OK\r\n").expect("PASS p\r\n").send("+OK\r\n");
}

void Prepare(TNVPOP3& client, const ScriptedServer& server) {
  client.Host = "127.0.0.1";
  client.Port = server.port();
  client.Username = "u";
  client.Password = "p";
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void RetrieveLargeMessage(benchmark::State& state) {
  const auto reply = RetrReply(50u << 20);
  const double megabytes = static_cast<double>(reply->size()) / (1 << 20);

  // The drain asks for the bytes as the client asks for the message, so that
  // neither finds them already waiting in the socket.
  ScriptedServer drainServer;
  ScriptedServer pop3Server;
  Login(pop3Server);
  for (int i = 0; i < kRounds; ++i) {
    drainServer.expect("GO\r\n").send(reply);
    pop3Server.expect("RETR 1\r\n").send(reply).expect("RETR 1\r\n").send(reply);
  }
  drainServer.start();
  pop3Server.start();
  const int drain = ConnectLoopback(drainServer.port());
  TNVPOP3 client;
  Prepare(client, pop3Server);
  client.Connect(10000);

  double drainSeconds = 0;
  double captureSeconds = 0;
  double parseSeconds = 0;
  double firstDrainSeconds = 0;
  double firstCaptureSeconds = 0;
  std::vector<char> buf(65536);
  for (auto _ : state) {
    auto start = Clock::now();
    ::send(drain, "GO\r\n", 4, 0);
    size_t got = 0;
    while (got < reply->size()) {
      const ssize_t n = ::read(drain, buf.data(), buf.size());
      if (n <= 0) throw std::runtime_error("drain ended early");
      got += static_cast<size_t>(n);
    }
    const double d = Seconds(Clock::now() - start);
    drainSeconds += d;

    TNVLines lines;
    start = Clock::now();
    client.RetrieveMessage(1, lines);
    const double t = Seconds(Clock::now() - start);
    captureSeconds += t;
    if (firstCaptureSeconds == 0) {
      firstDrainSeconds = d;
      firstCaptureSeconds = t;
    }
    state.SetIterationTime(t);
    benchmark::DoNotOptimize(lines.size());

    start = Clock::now();
    client.SendCommand("RETR 1", -1);
    client.CaptureLines(nullptr, ".", true);
    parseSeconds += Seconds(Clock::now() - start);
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["drain_MBps"] = megabytes * rounds / drainSeconds;
  state.counters["capture_MBps"] = megabytes * rounds / captureSeconds;
  state.counters["ratio"] = drainSeconds / captureSeconds;
  state.counters["parse_ratio"] = drainSeconds / parseSeconds;
  state.counters["first_capture_ms"] = firstCaptureSeconds * 1e3;
  state.counters["warm_ratio"] =
      (drainSeconds - firstDrainSeconds) / (captureSeconds - firstCaptureSeconds);
  state.SetBytesProcessed(static_cast<int64_t>(reply->size()) * state.iterations());
  client.Disconnect();
  ::close(drain);
  drainServer.finish();
  pop3Server.finish();
}
BENCHMARK(RetrieveLargeMessage)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void RetrieveLargeMessageTLS(benchmark::State& state) {
  const auto reply = RetrReply(50u << 20);
  const double megabytes = static_cast<double>(reply->size()) / (1 << 20);
  TestCA ca;
  // TLS from the first byte, as on port 995.
  ScriptedServer tlsServer;
  ScriptedServer plainServer;
  Login(tlsServer.tls(ca.issue({"127.0.0.1"})), true);
  Login(plainServer);
  for (int i = 0; i < kRounds; ++i) {
    tlsServer.expect("RETR 1\r\n").send(reply);
    plainServer.expect("RETR 1\r\n").send(reply);
  }
  tlsServer.start();
  plainServer.start();
  TNVPOP3 tls;
  Prepare(tls, tlsServer);
  tls.ImplicitTLSPort = tlsServer.port();
  tls.Socket.TrustFile = ca.caFile();
  tls.Connect(10000);
  TNVPOP3 plain;
  Prepare(plain, plainServer);
  plain.Connect(10000);

  double tlsSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    TNVLines lines;
    auto start = Clock::now();
    plain.RetrieveMessage(1, lines);
    plainSeconds += Seconds(Clock::now() - start);
    lines = TNVLines();
    start = Clock::now();
    tls.RetrieveMessage(1, lines);
    const double t = Seconds(Clock::now() - start);
    tlsSeconds += t;
    state.SetIterationTime(t);
    benchmark::DoNotOptimize(lines.size());
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["tls_MBps"] = megabytes * rounds / tlsSeconds;
  state.counters["plain_MBps"] = megabytes * rounds / plainSeconds;
  state.counters["tls_ratio"] = plainSeconds / tlsSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(reply->size()) * state.iterations());
  tls.Disconnect();
  plain.Disconnect();
  tlsServer.finish();
  plainServer.finish();
}
BENCHMARK(RetrieveLargeMessageTLS)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Captures `reply` kRounds times, each arriving in pieces of `recvSize` bytes.
void Capture(benchmark::State& state, const std::shared_ptr<const std::string>& reply,
             size_t recvSize, int64_t n) {
  ScriptedServer server;
  Login(server);
  for (int i = 0; i < kRounds; ++i) server.expect("RETR 1\r\n").send(reply);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.MaxLineLength = 0;
  client.Connect(10000);
  client.Socket.RecvBufferSize = recvSize;
  for (auto _ : state) {
    TNVLines lines;
    client.RetrieveMessage(1, lines);
    benchmark::DoNotOptimize(lines.size());
  }
  state.SetComplexityN(n);
  state.SetBytesProcessed(static_cast<int64_t>(reply->size()) * state.iterations());
  client.Disconnect();
  server.finish();
}

// One line of N bytes, taken from the socket 16 bytes at a time: the search
// for its end must not start over with every piece.
void LongLine(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Capture(state, std::make_shared<const std::string>("+OK\r\n" + std::string(n, 'x') + "\r\n.\r\n"),
          16, state.range(0));
}
BENCHMARK(LongLine)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Iterations(kRounds)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// N lines of one byte each, in blocks as the socket gives them.
void OneByteLines(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  auto reply = std::make_shared<std::string>("+OK\r\n");
  reply->reserve(3 * n + 10);
  for (size_t i = 0; i < n; ++i) *reply += "x\r\n";
  *reply += ".\r\n";
  Capture(state, reply, 65536, state.range(0));
}
BENCHMARK(OneByteLines)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 22)
    ->Iterations(kRounds)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
