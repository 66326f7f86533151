// The reader's attachment items reach the attachment command: the part of the
// clicked item is the one written, also when the reader loads another
// message while the prompt is open, and a file that cannot be made reaches
// the application's exception box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mail/UOptions.h"
#include "platform/Forms.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpDirSetting.h"
#include "windows/FAttachment.h"
#include "windows/FRead.h"

namespace {

std::string Message(const std::string& subject,
                    const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text =
      "From: Ann <ann@example.org>\r\nSubject: " + subject +
      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
  for (const auto& [name, line] : files)
    text += "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
            "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + line +
            "\r\n";
  return text + "--b--\r\n";
}

// Runs Act on the attachment prompt once it shows, then presses its OK
// with "Open attachment" chosen.
class OpenInPrompt : public QObject {
 public:
  explicit OpenInPrompt(std::function<void()> act) : FAct(std::move(act)) {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* prompt = qobject_cast<TfrmAttachment*>(w);
        if (!prompt || !prompt->isVisible()) continue;
        FTimer.stop();
        ++Shown;
        if (FAct) FAct();
        prompt->optOpen->setChecked(true);
        prompt->cmdOK->click();
        return;
      }
    });
    FTimer.start();
  }
  int Shown = 0;

 private:
  std::function<void()> FAct;
  QTimer FTimer;
};

// Notes what reaches the application's exception box.
class RecordingSink : public TFormsSink {
 public:
  RecordingSink() : FPrevious(SetFormsSink(this)) {}
  ~RecordingSink() override { SetFormsSink(FPrevious); }
  void HandleException(QObject*, const std::exception& E) override { Errors.push_back(E.what()); }
  void FormClosed(TForm*) override {}
  std::vector<std::string> Errors;

 private:
  TFormsSink* FPrevious;
};

class ReaderAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTmpDir.Set(dir.path());
    RemoveAttachmentFolder();
    AppOptions = TOptions();
    RunAttachmentChoices().clear();
    form = NewForm<TfrmRead>();
  }
  void TearDown() override {
    form.reset();
    RemoveAttachmentFolder();
    AppOptions = TOptions();
  }
  void Load(const std::string& text) {
    std::istringstream stream(text);
    form->LoadMessage(stream);
  }
  QAction* Item(const QString& caption) {
    for (QAction* a : form->mnuAttachments->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }

  TempDir dir;
  DesktopGuard desktop;
  std::unique_ptr<TfrmRead> form;

 private:
  TTmpDirSetting FTmpDir;
};

TEST_F(ReaderAttachmentTest, AnItemOpensItsOwnPartEvenWhenTheReaderReloadsMeanwhile) {
  Load(Message("first", {{"a.txt", "first A"}, {"b.txt", "first B"}}));
  QAction* item = Item(QStringLiteral("b.txt"));
  ASSERT_NE(item, nullptr);
  // "Download all" brings the same message again, with other bytes.
  OpenInPrompt prompt([&] {
    Load(Message("again", {{"a.txt", "second A"}, {"b.txt", "second B"}}));
  });
  item->trigger();
  EXPECT_EQ(prompt.Shown, 1);
  const auto opened = desktop->Of("file");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Target, AttachmentFolder() + "/b.txt");
  EXPECT_EQ(ReadFileBytes(opened[0].Target), "first B\r\n");
  // The reloaded items act on the reloaded message.
  RunAttachmentChoices() = {{".txt", 0}};
  Item(QStringLiteral("a.txt"))->trigger();
  EXPECT_EQ(ReadFileBytes(AttachmentFolder() + "/a.txt"), "second A\r\n");
}

TEST_F(ReaderAttachmentTest, ANameThatCannotBeAFileReachesTheApplicationsBox) {
  RecordingSink sink;
  Load(Message("bad", {{"..", "x"}}));
  QAction* item = Item(QStringLiteral(".."));
  ASSERT_NE(item, nullptr);
  OpenInPrompt prompt(nullptr);
  item->trigger();
  EXPECT_EQ(prompt.Shown, 1);
  ASSERT_EQ(sink.Errors.size(), 1u);
  EXPECT_EQ(sink.Errors[0], "Cannot create file " + AttachmentFolder() + "/..");
  EXPECT_TRUE(desktop->Of("file").empty());
}

}  // namespace
