// One update run that downloads a large file from a loopback server, checks
// its SHA-256 and puts it in place: time, and the peak memory the run adds
// (which must not grow with the file: it is streamed to disk and hashed as
// it arrives).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fstream>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Messages.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/updater/UpdaterFixture.h"
#include "updater/UpdateRun.h"

namespace {

// kB from a line of /proc/self/status.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// Starts a new high-water mark of the resident memory from now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DownloadVerifyAndPlace(benchmark::State& state) {
  const std::int64_t size = state.range(0) << 20;
  TempDir content, folder;
  TestKey key;
  HttpTestServer server;

  // The offered file, written in pieces so that making it costs no memory.
  const std::string source = content.file("norvane");
  TSha256 hash;
  {
    std::ofstream out(source, std::ios::binary);
    std::string piece = ProgramBytes({0, 0, 1, 6});
    piece.resize(1 << 20, 'n');
    for (std::int64_t done = 0; done < size; done += piece.size()) {
      for (std::size_t i = 0; i < piece.size(); i += 4096) piece[i] = static_cast<char>(done >> 20);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      hash.Update(piece.data(), piece.size());
    }
  }
  HttpTestServer::Route route;
  route.BodyFile = source;
  server.Set("/files/norvane", route);
  const std::string list = "norvane|16|/files/norvane|" + EncodeHex(hash.Digest()) + "\n";
  server.Set("/update/norvane.xml", list);
  server.Set("/update/norvane.xml.sig", key.Sign(list));

  pentrop::TUpdateSettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = server.Port();
  settings.ListPath = "/update/norvane.xml";
  settings.PublicKey = key.PublicHex();
  settings.Folder = folder.path();
  settings.FinishDelayMs = 0;

  std::string lastBox;
  auto previous = SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
    lastBox = r.Text;
    return IDOK;
  });
  long messages = 0;
  HWND window = AllocateHWnd([&](TMessage&) { ++messages; });

  auto run = [&] {
    pentrop::TDownloadThread worker(window, nullptr, settings);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (worker.Finished()) loop.quit();
    });
    poll.start(1);
    loop.exec();
  };
  // One run first, so that what the first request sets up once (the HTTP
  // library, the resolver) is not counted as growth.
  WriteFileBytes(folder.file("norvane"), ProgramBytes({0, 0, 1, 5}));
  run();
  messages = 0;

  long peakGrowthKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(folder.file("norvane"), ProgramBytes({0, 0, 1, 5}));
    QCoreApplication::processEvents();
    const long before = StatusKb("VmRSS");
    ResetPeak();
    state.ResumeTiming();

    run();

    state.PauseTiming();
    peakGrowthKb = std::max(peakGrowthKb, StatusKb("VmHWM") - before);
    if (lastBox.find("downloaded successfully") == std::string::npos)
      state.SkipWithError(("the run failed: " + lastBox).c_str());
    state.ResumeTiming();
  }
  DeallocateHWnd(window);
  SetMessageBoxAnswerer(previous);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_growth_MB"] = double(peakGrowthKb) / 1024;
  state.counters["messages"] = double(messages) / double(state.iterations());
}

BENCHMARK(BM_DownloadVerifyAndPlace)
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
