// The real program at the size of real mail: norvane runs as a process on a
// private X server with openbox, against a Dovecot mailbox of 20,000
// messages that are all new to it (as at every start).
//
//   ./build/bench/Norvane_bench
//   NV_BENCH_NORVANE=/other/norvane ./build/bench/Norvane_bench   # another build
//
// BM_FirstCheck20000 starts the program once with the account inactive
// (rest_MB: its resident size once it has settled) and then, each round,
// with the account active, beside Python's poplib doing the same 20,000
// "TOP n 0". check_ms runs from the start of the process to the QUIT that
// ends its check (the check's last work in the window thread comes before
// it); ratio is check / poplib; rss_MB the resident size once the check is
// done and the program has settled; per_item_B (rss - rest) / 20,000.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Bench.h"
#include "mail/UOptions.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

constexpr int kMailbox = 20000;

std::string Program() {
  const QByteArray other = qgetenv("NV_BENCH_NORVANE");
  return other.isEmpty() ? std::string(NV_NORVANE) : other.toStdString();
}

// The resident size of a process, in MiB; 0 once it has gone.
double ResidentMB(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Waits while the resident size still moves: until two readings a second
// apart differ by less than 0.2 MiB (at most TimeoutMs); returns the last.
double SettledMB(qint64 pid, int TimeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  double last = ResidentMB(pid);
  while (clock.elapsed() < TimeoutMs) {
    QTest::qWait(1000);
    const double now = ResidentMB(pid);
    if (std::abs(now - last) < 0.2) return now;
    last = now;
  }
  return last;
}

int LoggedOut(const Dovecot& server) {
  const std::string log = server.log();
  int count = 0;
  for (std::size_t at = log.find("Logged out"); at != std::string::npos;
       at = log.find("Logged out", at + 1))
    ++count;
  return count;
}

class Run {
 public:
  Run() {
    x.start();
    for (int n = 1; n <= kMailbox; ++n)
      server.addMessage(server.user(),
                        "From: \"Ann Example\" <ann@example.org>\r\n"
                        "To: \"Bob\" <bob@example.com>\r\n"
                        "Subject: Quarterly figures of the north office, number " +
                            std::to_string(n) +
                            "\r\nDate: Tue, 4 Mar 2025 10:20:30 +0000\r\n"
                            "Message-ID: <" +
                            std::to_string(n) + "@example.org>\r\n\r\nBody\r\n");
    server.start();
    for (const char* sub : {"/home", "/config", "/data", "/cache"})
      std::filesystem::create_directories(home.path() + sub);
  }

  // A fresh program folder whose one account is the mailbox.
  void Prepare(bool Active) {
    folder = std::make_unique<ProgramFolder>(Program());
    CopyShippedSkin(folder->Path(), "Default", "Default");
    SettingsFile = folder->File("norvane.ini");
    Accounts.clear();
    LoadOptions();  // the defaults
    AppOptions.IntervalCheck = false;
    AppOptions.PlaySound = false;
    AppOptions.Skin = "Default";
    TAccount account;
    account.AccountName = "Harbour";
    account.POPHost = server.host();
    account.POPPort = server.port();
    account.POPUser = server.user();
    account.POPPass = server.password();
    account.Color = clNoAccountColor;
    account.Active = Active;
    SaveOptions();
    AddAccount(account, true);
    Accounts.clear();
    SettingsFile.clear();
  }

  std::unique_ptr<QProcess> Start() {
    return folder->Start({}, {{"DISPLAY", x.display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"HOME", home.path() + "/home"},
                              {"XDG_CONFIG_HOME", home.path() + "/config"},
                              {"XDG_DATA_HOME", home.path() + "/data"},
                              {"XDG_CACHE_HOME", home.path() + "/cache"}});
  }

  XServer x;
  Dovecot server;
  TempDir home;
  std::unique_ptr<ProgramFolder> folder;
};

void BM_FirstCheck20000(benchmark::State& state) {
  Run run;
  // Dovecot builds its index at the first listing.
  PoplibSeconds(run.server.host(), run.server.port(), run.server.user(), run.server.password(),
                kMailbox + 1, kMailbox);
  run.Prepare(false);
  double rest = 0;
  {
    std::unique_ptr<QProcess> norvane = run.Start();
    if (!norvane->waitForStarted(30000)) {
      state.SkipWithError("norvane did not start");
      return;
    }
    QTest::qWait(2000);
    rest = SettledMB(norvane->processId());
    StopProgram(*norvane);
  }
  std::vector<double> rss;
  TimedAgainstAnchor(state, kMailbox, "check", "poplib", [&](double& seconds, double& anchor) {
    anchor = PoplibSeconds(run.server.host(), run.server.port(), run.server.user(),
                           run.server.password(), 1, kMailbox);
    run.Prepare(true);
    const int before = LoggedOut(run.server);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> norvane = run.Start();
    if (!QTest::qWaitFor([&] { return LoggedOut(run.server) > before; }, 600000)) {
      const std::string log = run.server.log();
      std::fprintf(stderr, "%s\n", log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
      return "the check did not end";
    }
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    rss.push_back(SettledMB(norvane->processId()));
    StopProgram(*norvane);
    return anchor < 0 ? "poplib failed" : nullptr;
  });
  state.counters["rest_MB"] = rest;
  state.counters["rss_MB"] = Median(rss);
  state.counters["per_item_B"] = (Median(rss) - rest) * 1024 * 1024 / kMailbox;
}
BENCHMARK(BM_FirstCheck20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
