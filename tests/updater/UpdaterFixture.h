// What the tests of an update run share: a program folder, a loopback update
// server that publishes a signed list, a key pair made for the test, a
// stand-in for Pentrop's window that records the run's messages, and an
// answerer that records the run's boxes.
#pragma once

#include <gtest/gtest.h>
#include <nettle/eddsa.h>
#include <sys/stat.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Classes.h"
#include "platform/Dialogs.h"
#include "platform/Messages.h"
#include "platform/VersionInfo.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateSignature.h"

// An Ed25519 key pair made for one test.
struct TestKey {
  std::string Private, Public;

  TestKey() {
    std::random_device random;
    Private.resize(ED25519_KEY_SIZE);
    for (char& c : Private) c = static_cast<char>(random());
    Public.resize(ED25519_KEY_SIZE);
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(Public.data()),
                              reinterpret_cast<const uint8_t*>(Private.data()));
  }
  std::string PublicHex() const { return EncodeHex(Public); }
  // The signature file's text for Body.
  std::string Sign(const std::string& Body) const {
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(Public.data()),
                        reinterpret_cast<const uint8_t*>(Private.data()), Body.size(),
                        reinterpret_cast<const uint8_t*>(Body.data()),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return EncodeHex(signature) + "\n";
  }
};

inline std::string Sha256Hex(const std::string& Bytes) {
  TSha256 hash;
  hash.Update(Bytes.data(), Bytes.size());
  return EncodeHex(hash.Digest());
}

// The bytes of a program file of the given version (some code around a
// record).
inline std::string ProgramBytes(TFileVersion Version, const std::string& Tag = "") {
  return "\x7f"
         "ELF program " +
         Tag + std::string(3000, '\x90') + MakeVersionRecord(Version) + std::string(500, '\0');
}

struct RecordedBox {
  std::string Text, Caption;
  unsigned Flags;
  bool InWindowThread;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  static constexpr int kWait = 30000;

  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    previousAnswerer = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      boxes.push_back({r.Text, r.Caption, r.Flags, IsWindowThread()});
      return IDOK;
    });
    window = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == pentrop::WM_UPDATESTATE) states.push_back(static_cast<int>(m.WParam));
      if (m.Msg == pentrop::WM_UPDATEPROGRESS)
        progress.emplace_back(static_cast<std::int64_t>(m.WParam), m.LParam);
    });
    settings.Host = "127.0.0.1";
    settings.Port = server.Port();
    settings.ListPath = "/update/norvane.xml";
    settings.PublicKey = key.PublicHex();
    settings.Folder = folder.path();
    settings.ProductName = "Norvane";
    settings.ProductExe = "norvane";
    settings.FinishDelayMs = 50;
  }

  void TearDown() override {
    worker.reset();
    DeallocateHWnd(window);
    SetMessageBoxAnswerer(previousAnswerer);
  }

  // Publishes Body as the list with a valid signature.
  void Publish(const std::string& Body) {
    server.Set("/update/norvane.xml", Body);
    server.Set("/update/norvane.xml.sig", key.Sign(Body));
  }
  // Serves Content at Path and returns the list entry for it.
  std::string Offer(const std::string& File, const std::string& Version, const std::string& Path,
                    const std::string& Content) {
    server.Set(Path, Content);
    return File + "|" + Version + "|" + Path + "|" + Sha256Hex(Content);
  }

  void Install(const std::string& Name, const std::string& Bytes, mode_t Mode = 0755) {
    WriteFileBytes(folder.file(Name), Bytes);
    ::chmod(folder.file(Name).c_str(), Mode);
  }

  // An installed norvane 0.0.1.5 and a list that offers a newer one of
  // 4 MiB, sent 4 KiB every 20 ms: a download that runs long enough to be
  // stopped half-way.
  void OfferSlowDownload() {
    Install("norvane", ProgramBytes({0, 0, 1, 5}));
    HttpTestServer::Route slow;
    slow.Body = std::string(4 << 20, 's');
    slow.PieceSize = 4096;
    slow.PieceDelayMs = 20;
    server.Set("/files/norvane", slow);
    Publish("norvane|16|/files/norvane|" + Sha256Hex(slow.Body) + "\n");
  }

  // Runs one update and waits until its worker has ended.
  void Run() {
    worker = std::make_unique<pentrop::TDownloadThread>(window, nullptr, settings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return worker->Finished(); }, kWait));
    // Let the last posted messages arrive.
    QTest::qWait(20);
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
      names.push_back(std::filesystem::relative(e.path(), folder.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool NoTemporaryLeft() const {
    for (const auto& name : FilesInFolder()) {
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return false;
      if (IsTemporaryName(std::filesystem::path(name).filename().string())) return false;
    }
    return true;
  }
  const RecordedBox& LastBox() const {
    static const RecordedBox none{};
    return boxes.empty() ? none : boxes.back();
  }

  TempDir folder;
  HttpTestServer server;
  TestKey key;
  pentrop::TUpdateSettings settings;
  HWND window = 0;
  std::vector<int> states;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<RecordedBox> boxes;
  std::unique_ptr<pentrop::TDownloadThread> worker;
  TMessageBoxAnswerer previousAnswerer;
};
