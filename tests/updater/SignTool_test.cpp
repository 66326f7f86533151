// The publisher's tool (scripts/sign-update-list) makes what Pentrop accepts.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

#include <string>

#include "tests/support/TempDir.h"
#include "updater/UpdateList.h"
#include "updater/UpdateSignature.h"

namespace {

const std::string kTool = NV_TEST_DATA_DIR "/../../scripts/sign-update-list";

// Runs the tool inside dir, so relative names such as key.pem are read and written there. What it
// prints on standard output is returned; a caller that cares about failure passes exitCode and
// checks it, since a non-zero code is not reported here.
std::string Tool(const TempDir& dir, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(dir.path()));
  p.start(QString::fromStdString(kTool), args);
  EXPECT_TRUE(p.waitForFinished(30000));
  if (exitCode) *exitCode = p.exitCode();
  return p.readAllStandardOutput().toStdString();
}

// The tool's output ends in a newline, which would spoil the exact comparisons of the key and of
// the entry's last field.
std::string Line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SignToolTest, ItsKeysEntriesAndSignaturesAreAccepted) {
  TempDir dir;
  int code = -1;
  const std::string publicKey = Line(Tool(dir, {"genkey", "key.pem"}, &code));
  ASSERT_EQ(code, 0);
  ASSERT_EQ(publicKey.size(), 64u) << publicKey;
  EXPECT_EQ(Line(Tool(dir, {"pubkey", "key.pem"})), publicKey);
  Tool(dir, {"genkey", "key.pem"}, &code);
  EXPECT_NE(code, 0);  // an existing key is never overwritten

  std::filesystem::create_directory(dir.file("help"));
  WriteFileBytes(dir.file("help/norvane.chm"), "help text");
  const std::string entry = Line(Tool(dir, {"entry", "help/norvane.chm", "100625", "/files/help"}));
  const auto parsed = ParseEntry(entry);
  ASSERT_TRUE(parsed.has_value()) << entry;
  EXPECT_EQ(parsed->File, "help/norvane.chm");
  EXPECT_EQ(parsed->VersionText, "100625");
  EXPECT_EQ(parsed->Path, "/files/help");
  TSha256 hash;
  // Nine bytes, the count that the entry's size field must give as well.
  hash.Update("help text", 9);
  EXPECT_EQ(DecodeHex(parsed->Digest, 32), hash.Digest());
  EXPECT_EQ(parsed->SizeText, "9");
  // A dotted version is refused when the entry is made; the updater's list reader takes whole
  // numbers.
  Tool(dir, {"entry", "help/norvane.chm", "1.0", "/files/help"}, &code);
  EXPECT_NE(code, 0);

  const std::string list = "<value>" + entry + "\n</value>";
  WriteFileBytes(dir.file("norvane.xml"), list);
  Tool(dir, {"sign", "key.pem", "norvane.xml"}, &code);
  ASSERT_EQ(code, 0);
  const std::string signature = ReadFileBytes(dir.file("norvane.xml.sig"));
  EXPECT_EQ(CheckListSignature(publicKey, list, signature), TSignatureCheck::Valid);
  // The signature covers the list's exact bytes, tags and line ends included, so one added space
  // is enough for a mismatch.
  EXPECT_EQ(CheckListSignature(publicKey, list + " ", signature), TSignatureCheck::Mismatch);
}

}  // namespace
