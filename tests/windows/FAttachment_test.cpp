// The attachment command: the prompt, the remembered choices, opening
// through the run's private folder and saving, with the desktop and the
// message boxes behind their test seams and the prompt answered as a person
// would.
#include "windows/FAttachment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include "mail/UOptions.h"
#include "platform/Dialogs.h"
#include "tests/support/Processes.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpDirSetting.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "mail/UCustomIndy.h"
#include "platform/IniFiles.h"

namespace {

// Builds a part straight in memory, without the message parser, so a test can give a file name and
// contents that a parsed message might alter. The bytes are written by length, so NUL bytes in
// them are kept.
inline TNVMessagePart MakePart(const std::string& name, const std::string& bytes) {
  TNVMessagePart part;
  part.PartContentType = "application/octet-stream";
  part.PartDisposition = "attachment";
  part.PartFileName = name;
  part.PartData = std::make_shared<TNVPartStream>();
  part.PartData->Write(bytes.data(), bytes.size());
  return part;
}

// What a person does in the prompt, and what the test saw there.
struct PromptAnswer {
  bool Open = false;                            // else the save option stays checked
  bool Remember = false;                        // "Do not ask again"
  bool OK = true;                               // else Cancel
  std::function<void(TfrmAttachment*)> During;  // runs while the prompt is shown
  int Key = 0;                                  // a key pressed in the prompt in place of a click
};

// The defaults of SaveChecked and AskChecked are the opposite of what a fresh prompt shows. A test
// that expects the prompt's initial state therefore fails if no prompt appeared, instead of
// passing on untouched defaults.
struct PromptSeen {
  int Count = 0;
  QString FileText;
  bool SaveChecked = false;
  bool AskChecked = true;
  QWidget* Parent = nullptr;
};

// Answer(false, false, false) is the Cancel used where a test only wants to know whether the
// prompt came up. Remember is still ticked when ok is false, which lets CancelLeavesNoTrace check
// that a cancelled tick is not stored.
PromptAnswer Answer(bool open, bool remember = false, bool ok = true) {
  PromptAnswer a;
  a.Open = open;
  a.Remember = remember;
  a.OK = ok;
  return a;
}
// Takes and returns the answer by value, so it can wrap a call of Answer() in place. Once a key is
// set, Poll() ignores OK and sends the key instead of clicking a button.
PromptAnswer WithKey(PromptAnswer a, int key) {
  a.Key = key;
  return a;
}
PromptAnswer WithDuring(PromptAnswer a, std::function<void(TfrmAttachment*)> during) {
  a.During = std::move(during);
  return a;
}

// Answers prompts as they appear, in order, for as long as it lives; a
// prompt beyond the answers is cancelled and counted.
class PromptScript : public QObject {
 public:
  // The command does not return until the prompt is answered, so the answer has to come from a
  // timer that fires while the prompt runs its event loop. The script must exist before the
  // command is called.
  explicit PromptScript(std::vector<PromptAnswer> answers) : FAnswers(std::move(answers)) {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start();
  }
  // Count adds up over the prompts, while the other fields are overwritten and describe the latest
  // one.
  PromptSeen Seen;

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* prompt = qobject_cast<TfrmAttachment*>(w);
      // The mark keeps one prompt from using up two answers: it can still be visible at a later
      // tick, for instance when During runs an event loop of its own.
      if (!prompt || !prompt->isVisible() || prompt->property("answered").toBool()) continue;
      // Set before During and the click, since both can let the timer fire again.
      prompt->setProperty("answered", true);
      ++Seen.Count;
      // The state is noted before the answer touches the controls, so it is what the user would
      // first see.
      Seen.FileText = prompt->lblFile->text();
      Seen.SaveChecked = prompt->optSave->isChecked();
      Seen.AskChecked = prompt->chkAsk->isChecked();
      Seen.Parent = prompt->parentWidget();
      // With no answers left the prompt is cancelled. An unexpected prompt therefore shows up as a
      // Count of 1 where the test expects 0, and does not hang the run.
      PromptAnswer answer;
      if (FNext < FAnswers.size())
        answer = FAnswers[FNext++];
      else
        answer.OK = false;
      // Runs while the command is still waiting, so whatever it destroys is gone before the
      // command acts on the choice.
      if (answer.During) answer.During(prompt);
      // The save option is not set explicitly when Open is false, so the saving tests also depend
      // on it being the prompt's default.
      if (answer.Open) prompt->optOpen->setChecked(true);
      prompt->chkAsk->setChecked(answer.Remember);
      // The key goes to the prompt itself and not to a button, so it tests the dialog's own
      // handling of Enter and Escape.
      if (answer.Key)
        QTest::keyClick(prompt, static_cast<Qt::Key>(answer.Key));
      else
        (answer.OK ? prompt->cmdOK : prompt->cmdCancel)->click();
      // The click may end the prompt, so the loop stops here; a further prompt is picked up at a
      // later tick.
      return;
    }
  }

  std::vector<PromptAnswer> FAnswers;
  std::size_t FNext = 0;
  QTimer FTimer;
};

// The options, accounts, settings path, run choices and message box answerer are global to the
// process. They are reset around each test so that a choice remembered in one cannot answer a
// prompt in the next.
class AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is a subfolder of dir, so a listing of dir.path() that gives only "tmp"
    // proves that nothing was written beside it.
    tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
    FTmpDir.Set(tmp);
    // Comes after the temporary folder is set: a private folder left from before is dropped, and
    // the next one is made under tmp.
    RemoveAttachmentFolder();
    // Only the path is set; the file does not exist until a test writes it or calls SaveOptions().
    SettingsFile = dir.file("norvane.ini");
    AppOptions = TOptions();
    Accounts.clear();
    RunAttachmentChoices().clear();
    // Records each request and answers from the front of BoxAnswers. With no answer queued it says
    // No, so an overwrite question the test did not plan for leaves the file alone.
    SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      Boxes.push_back(r);
      if (BoxAnswers.empty()) return static_cast<int>(IDNO);
      const int answer = BoxAnswers.front();
      BoxAnswers.erase(BoxAnswers.begin());
      return answer;
    });
  }
  void TearDown() override {
    // The answerer captures this fixture, so it has to be removed before the fixture is destroyed.
    SetMessageBoxAnswerer({});
    RemoveAttachmentFolder();
    RunAttachmentChoices().clear();
    AppOptions = TOptions();
    SettingsFile.clear();
  }

  // Runs the command with the prompt answered as given; what the prompt
  // showed is in the returned record.
  PromptSeen Click(const std::string& caption, const TNVMessagePart& part,
                   std::vector<PromptAnswer> answers = {}, QWidget* owner = nullptr) {
    // Lives exactly as long as the command. When the command throws, the script is destroyed on
    // the way out and its timer stops, so it cannot answer a later prompt; what it saw is then
    // lost to the caller.
    PromptScript script(std::move(answers));
    OpenOrSaveAttachment(owner, caption, part);
    return script.Seen;
  }
  // Uses the part's own file name as the caption, so both carry the same unaltered name.
  PromptSeen Click(const TNVMessagePart& part, std::vector<PromptAnswer> answers = {}) {
    return Click(part.PartFileName, part, std::move(answers));
  }

  static bool IsLink(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the file it leads to.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    // Because lstat does not follow links, a link that leads nowhere also counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    // The mask keeps the permission bits and the set-id and sticky bits. 0xFFFF lies outside that
    // mask, so a missing file cannot match an expected mode.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
  }

  // Members are destroyed in reverse order: FTmpDir goes first and dir last, so the folder
  // outlives the members that may refer to it.
  TempDir dir;
  std::string tmp;  // the system's temporary folder during the test
  DesktopGuard desktop;
  std::vector<TMessageBoxRequest> Boxes;
  // Used from the front, one for each message box.
  std::vector<int> BoxAnswers;

 private:
  TTmpDirSetting FTmpDir;
};

std::string Text(const QString& s) {
  // Gives UTF-8, so non-ASCII characters in expected strings have to be written as UTF-8 bytes.
  return s.toStdString();
}

std::string PromptText(const std::string& name) {
  return "You have selected the attachment '" + name +
         "'. Do you want to open this attachment or save it to disk?";
}

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  // The folder must exist, since directory_iterator throws otherwise. Listing(AttachmentFolder())
  // is fine even when nothing was opened, because AttachmentFolder() makes the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A message of a text body and one attachment.
std::vector<std::string> MessageWith(const std::string& name, const std::string& line) {
  // One string for each line, without line ends, as LoadFromStrings takes them. The text body
  // comes first, so a test has to look the attachment up with AttachmentIndex().
  return {"From: Ann <ann@example.org>",
          "Subject: files",
          "MIME-Version: 1.0",
          "Content-Type: multipart/mixed; boundary=\"b\"",
          "",
          "--b",
          "Content-Type: text/plain",
          "",
          "body",
          "--b",
          "Content-Type: text/plain; name=\"" + name + "\"",
          "Content-Disposition: attachment; filename=\"" + name + "\"",
          "",
          line,
          "--b--"};
}

int AttachmentIndex(const TNVMessage& m) {
  for (int i = 0; i < m.PartCount(); ++i)
    if (m.GetPart(i).PartDisposition == "attachment") return i;
  // No attachment found; the caller has to check for this before using the index with GetPart().
  return -1;
}

// --- The prompt -----------------------------------------------------------------

TEST_F(AttachmentTest, ThePromptHasEveryControlAndText) {
  auto prompt = NewForm<TfrmAttachment>();
  EXPECT_EQ(prompt->Caption(), "Open Attachment");
  EXPECT_EQ(prompt->size(), QSize(451, 289));
  // Without a close button in the title bar the prompt is left through OK, Cancel or the keyboard.
  EXPECT_FALSE(prompt->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(prompt->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(prompt->imgSide->pixmap().size(), QSize(132, 252));
  EXPECT_EQ(prompt->pnlSide->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(prompt->pnlSide->x(), 6);
  EXPECT_EQ(prompt->lblFile->size(), QSize(301, 49));
  EXPECT_EQ(prompt->lblVirus->width(), 301);
  EXPECT_GE(prompt->lblVirus->height(), 57);
  // The note is shown whole, whatever the font.
  EXPECT_LE(QFontMetrics(prompt->lblVirus->font())
                .boundingRect(QRect(0, 0, 301, 10000), Qt::TextWordWrap, prompt->lblVirus->text())
                .height(),
            prompt->lblVirus->height());
  EXPECT_TRUE(prompt->lblFile->wordWrap());
  EXPECT_TRUE(prompt->lblVirus->wordWrap());
  EXPECT_LT(prompt->lblFile->y(), prompt->lblVirus->y());
  // Until SetFileName() is called the label holds the unfilled format text.
  EXPECT_EQ(Text(prompt->lblFile->text()), TfrmAttachment::FileFormat);
  EXPECT_EQ(Text(prompt->lblVirus->text()),
            "Note: do not open attachments unless you are absolutely sure it's from a reliable "
            "source. If you are not sure about this, select the 'Save attachment to disk' option "
            "and let your virusscanner scan the file for potential threads.");
  EXPECT_EQ(Text(prompt->optSave->text()), "&Save attachment to disk");
  EXPECT_EQ(Text(prompt->optOpen->text()), "&Open attachment");
  QString ask = prompt->chkAsk->text();
  // U+202B and U+202C are invisible text direction marks. They are taken out so that the
  // comparison covers the visible words, whether or not the label carries the marks.
  ask.remove(QChar(0x202B)).remove(QChar(0x202C));
  EXPECT_EQ(Text(ask), "&Do not ask again for this type of file...");
  EXPECT_EQ(Text(prompt->cmdOK->text()), "&OK");
  EXPECT_EQ(Text(prompt->cmdCancel->text()), "&Cancel");
  EXPECT_TRUE(prompt->optSave->isChecked());
  EXPECT_FALSE(prompt->optOpen->isChecked());
  EXPECT_FALSE(prompt->chkAsk->isChecked());
  // Each control has to start below the bottom edge of the one above it, so a label that grows
  // with the font cannot cover the options.
  EXPECT_GT(prompt->optSave->y(), prompt->lblVirus->geometry().bottom());
  EXPECT_GT(prompt->optOpen->y(), prompt->optSave->geometry().bottom());
  EXPECT_GT(prompt->chkAsk->y(), prompt->optOpen->geometry().bottom());
  EXPECT_GT(prompt->cmdOK->y(), prompt->chkAsk->geometry().bottom());
  // Everything lies inside the window, right of the picture.
  for (QWidget* w : std::initializer_list<QWidget*>{
           prompt->lblFile, prompt->lblVirus, prompt->optSave, prompt->optOpen, prompt->chkAsk,
           prompt->cmdOK, prompt->cmdCancel}) {
    EXPECT_TRUE(prompt->rect().contains(w->geometry())) << Text(w->objectName());
    EXPECT_GT(w->x(), prompt->pnlSide->geometry().right()) << Text(w->objectName());
  }
}

TEST_F(AttachmentTest, TheFileNameIsShownAsPlainText) {
  auto prompt = NewForm<TfrmAttachment>();
  prompt->SetFileName("<b>bold</b> & <a href='x'>link</a>.txt");
  // In a rich text label the tags of a name would be acted on: bold letters and a link instead of
  // the name itself.
  EXPECT_EQ(prompt->lblFile->textFormat(), Qt::PlainText);
  EXPECT_EQ(Text(prompt->lblFile->text()), PromptText("<b>bold</b> & <a href='x'>link</a>.txt"));
  // Bytes are Latin-1 characters; control characters do not break the text.
  prompt->SetFileName("caf\xE9\nline%s.txt");
  // Byte E9 becomes U+00E9, in UTF-8 C3 A9. The line feed becomes U+FFFD, in UTF-8 EF BF BD. The
  // %s stays as it is, which shows that the name is not itself used as a format.
  EXPECT_EQ(prompt->lblFile->text(),
            QString::fromStdString(PromptText("caf\xC3\xA9\xEF\xBF\xBDline%s.txt")));
  // A name too long for the label keeps its start and its end.
  const std::string longName = std::string(400, 'n') + ".pdf";
  prompt->SetFileName(longName);
  const QString shown = prompt->lblFile->text();
  // 400 letters and ".pdf" make 404 characters, too many for the label, so an ellipsis stands for
  // the part left out. The end is kept because it shows the file type.
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_TRUE(shown.contains(QStringLiteral("nnn.pdf'")));
  // Measures the shortened text at the label's width with ample height, then checks it against the
  // label's 301 by 49 pixels.
  const QRect need = QFontMetrics(prompt->lblFile->font())
                         .boundingRect(QRect(0, 0, 301, 10000), Qt::TextWordWrap, shown);
  EXPECT_LE(need.width(), 301);
  EXPECT_LE(need.height(), 49);
}

TEST_F(AttachmentTest, ScreenshotForPeopleToLookAt) {
  const QString folder = QStringLiteral(NV_BUILD_DIR "/screenshots");
  QDir().mkpath(folder);
  for (const auto& [file, name] :
       {std::pair<const char*, std::string>{"FAttachment.png", "Quarterly report 2026-Q1.pdf"},
        {"FAttachment-long.png",
         "Minutes_of_the_board_meeting_held_on_the_fourteenth_of_"
         "March_with_all_appendices_and_the_final_budget.xlsx"}}) {
    auto prompt = NewForm<TfrmAttachment>();
    prompt->SetFileName(name);
    prompt->show();
    // The picture is taken once the window is really on screen, after its final layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt.get()));
    EXPECT_TRUE(prompt->grab().save(folder + "/" + file));
  }
}

TEST_F(AttachmentTest, ThePromptIsOwnedByTheReaderAndAnswersEnterAndEscape) {
  QWidget reader;
  reader.setGeometry(100, 100, 700, 500);
  reader.show();
  const auto part = MakePart("a.txt", "text");
  // Open is chosen and OK is true, yet the key replaces the click: Escape has to cancel, so no
  // request reaches the desktop.
  PromptSeen seen = Click("a.txt", part, {WithKey(Answer(true), Qt::Key_Escape)}, &reader);
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.Parent, &reader);
  EXPECT_TRUE(desktop->Requests.empty());
  seen = Click("a.txt", part, {WithKey(Answer(true), Qt::Key_Return)}, &reader);
  EXPECT_EQ(seen.Count, 1);
  // The desktop's record adds up over both clicks, so exactly one file means that Return opened it
  // and Escape did not.
  ASSERT_EQ(desktop->Of("file").size(), 1u);
}

// --- The file type and the remembered choices ------------------------------------

TEST(AttachmentNameTest, FileTypeAndLastComponent) {
  struct Case {
    const char* name;
    const char* ext;
    const char* base;
  };
  // The two functions cut at different characters. The base name starts after the last slash,
  // backslash or colon. The extension runs from the last dot unless a backslash or colon follows
  // it, but a slash does not stop it: "dir.d/file" gives ".d/file" and "file". A lone final dot
  // counts as an extension, so "dotted." gives ".".
  for (const Case& c : std::initializer_list<Case>{
           {"report.pdf", ".pdf", "report.pdf"},
           {"REPORT.PDF", ".PDF", "REPORT.PDF"},
           {"archive.tar.gz", ".gz", "archive.tar.gz"},
           {"README", "", "README"},
           {"dotted.", ".", "dotted."},
           {".profile", ".profile", ".profile"},
           {"C:\\dir.d\\file", "", "file"},
           {"dir.d/file", ".d/file", "file"},
           {"stream.txt:alt", "", "alt"},
           {"..\\..\\evil.exe", ".exe", "evil.exe"},
           {"../../evil.exe", ".exe", "evil.exe"},
           {"C:evil.txt", ".txt", "evil.txt"},
           {"folder/", "", ""},
           {"..", ".", ".."},
       }) {
    EXPECT_EQ(AttachmentExtension(c.name), c.ext) << c.name;
    EXPECT_EQ(AttachmentBaseName(c.name), c.base) << c.name;
  }
}

TEST_F(AttachmentTest, ARememberedOpenSkipsThePromptForThatTypeOnly) {
  // Open with "Do not ask again" ticked, the combination that stores a choice.
  PromptSeen seen = Click(MakePart("one.txt", "1"), {Answer(true, true)});
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(Text(seen.FileText), PromptText("one.txt"));
  EXPECT_TRUE(seen.SaveChecked);
  EXPECT_FALSE(seen.AskChecked);
  ASSERT_EQ(AppOptions.Attachments.size(), 1u);
  EXPECT_EQ(AppOptions.Attachments[0].Extension, ".txt");
  // Action 0 means open and 1 means save.
  EXPECT_EQ(AppOptions.Attachments[0].Action, 0);

  // No answers are given, so a prompt would be cancelled and counted; the remembered choice has to
  // do the work.
  seen = Click(MakePart("two.txt", "2"));
  EXPECT_EQ(seen.Count, 0);
  ASSERT_EQ(desktop->Of("file").size(), 2u);
  EXPECT_EQ(ReadFileBytes(desktop->Of("file")[1].Target), "2");

  // Other letter case, other type.
  for (const char* name : {"THREE.TXT", "four.Txt"}) {
    // The stored ".txt" does not match ".TXT" or ".Txt": types are compared with their letter
    // case, and each other spelling asks again.
    seen = Click(MakePart(name, "3"), {Answer(false, false, false)});
    EXPECT_EQ(seen.Count, 1) << name;
  }
  EXPECT_EQ(AppOptions.Attachments.size(), 1u);
}

TEST_F(AttachmentTest, WithoutAnExtensionTheTypeIsEmptyAndRememberedForTheRun) {
  EXPECT_EQ(Click(MakePart("README", "r"), {Answer(true, true)}).Count, 1);
  // "README" and "LICENSE" both have the empty type, so the choice made for one answers for the
  // other. The next click shows that the empty type does not match ".txt".
  EXPECT_EQ(Click(MakePart("LICENSE", "l")).Count, 0);
  EXPECT_EQ(desktop->Of("file").size(), 2u);
  EXPECT_EQ(Click(MakePart("notes.txt", "n"), {Answer(false, false, false)}).Count, 1);
  // The settings file cannot hold an empty key: after a restart it asks again.
  SaveOptions();
  // Stands for a restart. The run's choices are not cleared here, so the prompt for "INSTALL" also
  // shows that the empty type was remembered in AppOptions and not among them.
  AppOptions = TOptions();
  LoadOptions();
  EXPECT_TRUE(AppOptions.Attachments.empty());
  EXPECT_EQ(Click(MakePart("INSTALL", "i"), {Answer(false, false, false)}).Count, 1);
}

TEST_F(AttachmentTest, CancelLeavesNoTrace) {
  // Open and "Do not ask again" are both set before Cancel, and neither may have an effect.
  const PromptSeen seen = Click(MakePart("a.txt", "x"), {Answer(true, true, false)});
  EXPECT_EQ(seen.Count, 1);
  EXPECT_TRUE(AppOptions.Attachments.empty());
  EXPECT_TRUE(RunAttachmentChoices().empty());
  EXPECT_TRUE(desktop->Requests.empty());
  EXPECT_TRUE(Listing(AttachmentFolder()).empty());
  // And the save dialog's Cancel.
  EXPECT_EQ(Click(MakePart("a.txt", "x"), {{}}).Count, 1);
  // The list {{}} holds one default answer: save stays checked and OK is pressed. No path is
  // queued on the desktop, so the save dialog is reached and then counts as cancelled.
  EXPECT_EQ(desktop->Of("save").size(), 1u);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"tmp"}));
}

TEST_F(AttachmentTest, AnActionOtherThanOpenOrSaveDoesNothing) {
  // The stored value 2 is neither open nor save. It still counts as an answer, so there is no
  // prompt either.
  AppOptions.Attachments = {{".txt", 2}};
  EXPECT_EQ(Click(MakePart("a.txt", "x")).Count, 0);
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(AttachmentTest, FilesTheDesktopWouldRunAreNeverOpenedWithoutThePrompt) {
  const std::string entry = "[Desktop Entry]\nType=Application\nExec=sh -c 'echo gone'\n";
  // Stored "open" choices, as a settings file may hold them, do not answer
  // for a desktop entry, nor for a script named as text.
  AppOptions.Attachments = {{".desktop", 0}, {".txt", 0}, {".sh", 1}};
  // The stored 0 for ".desktop" would normally open without asking. The click after this one shows
  // that the contents count as well: a ".txt" that starts with "#!" also asks, although ".txt" is
  // stored as open.
  EXPECT_EQ(Click(MakePart("launch.desktop", entry), {Answer(false, false, false)}).Count, 1);
  EXPECT_EQ(
      Click(MakePart("notes.txt", "#!/bin/sh\necho gone\n"), {Answer(false, false, false)}).Count,
      1);
  EXPECT_TRUE(desktop->Requests.empty());
  // The same stored ".txt" choice does answer for ordinary text, so the prompt above came from the
  // contents and not from the type.
  EXPECT_EQ(Click(MakePart("plain.txt", "just text")).Count, 0);
  EXPECT_EQ(desktop->Of("file").size(), 1u);
  // A stored "save" still answers.
  EXPECT_EQ(Click(MakePart("x.sh", "#!/bin/sh\n")).Count, 0);
  EXPECT_EQ(desktop->Of("save").size(), 1u);

  // "Open" and "Do not ask again" hold for this run only.
  AppOptions.Attachments.clear();
  // The choice goes to RunAttachmentChoices() and not to AppOptions, which is why
  // AppOptions.Attachments is still empty further down.
  EXPECT_EQ(Click(MakePart("a.desktop", entry), {Answer(true, true)}).Count, 1);
  EXPECT_EQ(Click(MakePart("b.desktop", entry)).Count, 0);
  const auto opened = desktop->Of("file");
  // plain.txt, a.desktop and b.desktop; the cancelled clicks and the saved x.sh add none.
  ASSERT_EQ(opened.size(), 3u);
  // Mode 0600 has no execute bit.
  EXPECT_EQ(Mode(opened[2].Target), 0600u);
  EXPECT_TRUE(AppOptions.Attachments.empty());
  SaveOptions();
  EXPECT_EQ(ReadFileBytes(SettingsFile).find(".desktop"), std::string::npos);
  // Together with LoadOptions() this stands for a restart: the run's choices are gone and the
  // settings file has nothing to put in their place.
  RunAttachmentChoices().clear();
  LoadOptions();
  EXPECT_EQ(Click(MakePart("c.desktop", entry), {Answer(false, false, false)}).Count, 1);

  // "Save" and "Do not ask again" replace a stored "open" that could not answer.
  AppOptions.Attachments = {{".desktop", 0}};
  EXPECT_EQ(Click(MakePart("d.desktop", entry), {Answer(false, true)}).Count, 1);
  // Still one entry: the new choice took the place of the old 0 and was not added after it.
  ASSERT_EQ(AppOptions.Attachments.size(), 1u);
  EXPECT_EQ(AppOptions.Attachments[0].Action, 1);
}

// The attachment entries as LoadOptions gives them, the options reset first.
std::vector<std::pair<std::string, int>> LoadedEntries() {
  AppOptions = TOptions();
  LoadOptions();
  std::vector<std::pair<std::string, int>> entries;
  for (const auto& e : AppOptions.Attachments) entries.emplace_back(e.Extension, e.Action);
  return entries;
}

TEST_F(AttachmentTest, StoredValuesThatCannotBeReadMeanAsk) {
  WriteFileBytes(SettingsFile,
                 "[Attachments]\n.pdf=abc\n.txt=1\n.doc=0x1\n.zip=\n.exe=0\n.big=257\n.odt= 0\n");
  // "abc" and the empty value give no entry. 0x1 is read as hexadecimal, the space before 0 is
  // skipped, and 257 comes back as 1, the value of its low byte (257 - 256).
  EXPECT_EQ(LoadedEntries(), (std::vector<std::pair<std::string, int>>{
                                 {".txt", 1}, {".doc", 1}, {".exe", 0}, {".big", 1}, {".odt", 0}}));
  // With no entry for the type, the command falls back to asking.
  EXPECT_EQ(Click(MakePart("a.pdf", "%PDF-1.4\n"), {Answer(false, false, false)}).Count, 1);
  EXPECT_EQ(Click(MakePart("a.zip", "PK\x03\x04"), {Answer(false, false, false)}).Count, 1);
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(AttachmentTest, OnlyEntriesTheFileCanKeepApartAreStored) {
  AppOptions.Attachments = {
      {".PDF", 0},
      {".pdf", 1},  // disagree: neither stored
      {".Doc", 1},
      {".doc", 1},  // agree: stored once
      {"", 0},
      {".c++", 1},
      {".a=b", 1},
      {"[x", 0},
      {".tx\nt", 1},
      {"=", 1},
      {".abcdefghijklmnopq", 1},  // more than a few letters
      {".mp3", 1},
      {".7z", 0},
  };
  ASSERT_NO_THROW(SaveOptions());
  const TOptions before = AppOptions;
  // Ini keys ignore letter case, so ".PDF" and ".pdf" would be one key with two values, and both
  // are left out. ".Doc" and ".doc" agree, and the first spelling is kept. Of the rest, the empty
  // type, those with signs or a line break, and the overlong one are dropped.
  EXPECT_EQ(LoadedEntries(),
            (std::vector<std::pair<std::string, int>>{{".Doc", 1}, {".mp3", 1}, {".7z", 0}}));

  // A key that the file holds in another spelling takes the stored one's,
  // so it answers only for the spelling that was chosen.
  WriteFileBytes(SettingsFile, "[Attachments]\n.pdf=abc\n.txt=1\n");
  AppOptions = TOptions();
  LoadOptions();
  // The unreadable .pdf=abc gave no entry on loading, so ".PDF" is the only choice for that key
  // and replaces it in the file.
  AppOptions.Attachments.push_back({".PDF", 0});
  SaveOptions();
  // ".PDF" now follows ".txt", although ".pdf" stood first in the file: the old key is removed and
  // the new spelling added at the end.
  EXPECT_EQ(LoadedEntries(), (std::vector<std::pair<std::string, int>>{{".txt", 1}, {".PDF", 0}}));
  // A stored entry that a new one disagrees with stays as it was.
  AppOptions.Attachments.push_back({".TXT", 0});
  // LoadedEntries() has just loaded ".txt" with 1, so AppOptions now holds ".txt" with 1 and
  // ".TXT" with 0. They disagree, so neither is written and the line already in the file remains.
  SaveOptions();
  EXPECT_EQ(LoadedEntries(), (std::vector<std::pair<std::string, int>>{{".txt", 1}, {".PDF", 0}}));
}

// --- Opening --------------------------------------------------------------------

TEST_F(AttachmentTest, OpeningWritesIntoAPrivateFolderAndHandsTheFileToTheDesktop) {
  std::string bytes;
  // 7 is odd, so i * 7 runs through all 256 byte values before repeating. NUL, CR and LF are among
  // them, so a stop at NUL or a change of line ends would show in the comparison.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  EXPECT_EQ(Click(MakePart("report.bin", bytes), {Answer(true)}).Count, 1);
  const std::string folder = AttachmentFolder();
  EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), tmp);
  EXPECT_EQ(Mode(folder), 0700u);
  const auto opened = desktop->Of("file");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Target, folder + "/report.bin");
  EXPECT_EQ(ReadFileBytes(opened[0].Target), bytes);
  EXPECT_EQ(Mode(opened[0].Target), 0600u);
  // The private folder is the one entry in tmp; the attachment itself is not placed directly
  // there.
  EXPECT_EQ(Listing(tmp).size(), 1u);

  // Opened again: asked again, and the earlier file replaced.
  EXPECT_EQ(Click(MakePart("report.bin", "second"), {Answer(true)}).Count, 1);
  // The second contents are far shorter than the 300000 bytes before, so any rest of the old file
  // would show.
  EXPECT_EQ(ReadFileBytes(folder + "/report.bin"), "second");
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"report.bin"}));

  // The folder goes (and comes back when needed).
  RemoveAttachmentFolder();
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(Click(MakePart("again.bin", "3"), {Answer(true)}).Count, 1);
  // AttachmentFolder() is asked again instead of using the path kept above, since the folder made
  // anew need not have the same name.
  EXPECT_EQ(Mode(AttachmentFolder()), 0700u);
  EXPECT_EQ(ReadFileBytes(AttachmentFolder() + "/again.bin"), "3");
}

TEST_F(AttachmentTest, OnlyTheLastComponentIsWrittenAndOnlyIntoThePrivateFolder) {
  // A choice for the run opens ".txt" without a prompt, so the loop can click each name without
  // answers.
  RunAttachmentChoices() = {{".txt", 0}};
  for (const char* name : {"..\\..\\evil.txt", "C:\\Windows\\evil.txt", "../../evil.txt",
                           "/etc/evil.txt", "C:evil.txt", "a/b\\c:evil.txt"}) {
    desktop->Requests.clear();
    // The name also serves as the contents. All the names end up in the same evil.txt, so this
    // shows that each round replaced what the round before wrote.
    EXPECT_EQ(Click(MakePart(name, name)).Count, 0);
    const auto opened = desktop->Of("file");
    ASSERT_EQ(opened.size(), 1u) << name;
    EXPECT_EQ(opened[0].Target, AttachmentFolder() + "/evil.txt");
    EXPECT_EQ(ReadFileBytes(opened[0].Target), name);
  }
  EXPECT_EQ(Listing(AttachmentFolder()), (std::vector<std::string>{"evil.txt"}));
  // The private folder lies in tmp, which lies in dir. "../../evil.txt" taken literally from the
  // private folder would land in dir, and one level up would land in tmp; both places are checked.
  EXPECT_FALSE(Exists(dir.file("evil.txt")));
  EXPECT_FALSE(Exists(tmp + "/evil.txt"));
}

// Through the command, after the prompt: the failure goes to the caller (the
// reader lets it reach the application's box) and nothing opens.
TEST_F(AttachmentTest, ANameThatCannotBeAFileFailsTheCommandAndOpensNothing) {
  // The last component of ".." is ".." itself, which names a folder, so the file cannot be
  // created. The error comes after the prompt was answered with Open.
  EXPECT_THROW(Click(MakePart("..", "x"), {Answer(true)}), EFCreateError);
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(AttachmentTest, ALinkAtTheWouldBePathIsNeverFollowed) {
  const std::string victim = dir.file("victim");
  WriteFileBytes(victim, "precious");
  const std::string folder = AttachmentFolder();
  // The link sits exactly where the attachment will be written; writing through it would change
  // the victim file.
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/a.txt").c_str()), 0);
  // The same name in the shared temporary folder, where the command has no business; at the end
  // this link must still be there.
  ASSERT_EQ(::symlink(victim.c_str(), (tmp + "/a.txt").c_str()), 0);
  // This link leads to a file that does not exist. Creating b.txt through it would make that file
  // outside the private folder.
  ASSERT_EQ(::symlink(dir.file("made-through-link").c_str(), (folder + "/b.txt").c_str()), 0);
  RunAttachmentChoices() = {{".txt", 0}};
  Click(MakePart("a.txt", "attached"));
  Click(MakePart("b.txt", "attached"));
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_FALSE(Exists(dir.file("made-through-link")));
  for (const char* name : {"/a.txt", "/b.txt"}) {
    // The link is replaced by a regular file of its own, with the mode of any opened attachment.
    EXPECT_FALSE(IsLink(folder + name));
    EXPECT_EQ(ReadFileBytes(folder + name), "attached");
    EXPECT_EQ(Mode(folder + name), 0600u);
  }
  EXPECT_TRUE(IsLink(tmp + "/a.txt"));
}

TEST_F(AttachmentTest, AReloadDuringThePromptWritesTheClickedPart) {
  auto message = std::make_unique<TNVMessage>();
  message->LoadFromStrings(MessageWith("first.txt", "FIRST"));
  const int index = AttachmentIndex(*message);
  ASSERT_GE(index, 0);
  // What the reader hands over at the click; the reload takes it away.
  auto clicked = std::make_unique<TNVMessagePart>(message->GetPart(index));
  // Taken before the reload destroys the part. It comes from the parsed part instead of the
  // literal "FIRST", so it does not matter how the parser treats the line end.
  const std::string expected = clicked->PartData->ToString();
  const auto reload = [&](TfrmAttachment*) {
    // Click() hands the part on by reference, so this destroys the very object the command was
    // given while its prompt is open. The test passes only if the command took what it needs
    // before showing the prompt.
    clicked.reset();
    message = std::make_unique<TNVMessage>();
    message->LoadFromStrings(MessageWith("second.txt", "SECOND"));
  };
  EXPECT_EQ(Click("first.txt", *clicked, {WithDuring(Answer(true), reload)}).Count, 1);
  ASSERT_EQ(desktop->Of("file").size(), 1u);
  EXPECT_EQ(desktop->Of("file")[0].Target, AttachmentFolder() + "/first.txt");
  EXPECT_EQ(ReadFileBytes(AttachmentFolder() + "/first.txt"), expected);
  EXPECT_EQ(Listing(AttachmentFolder()), (std::vector<std::string>{"first.txt"}));
}

// --- Saving ---------------------------------------------------------------------

TEST_F(AttachmentTest, SavingWritesTheWholePartWhereTheUserSays) {
  std::string bytes;
  // 13 is odd as well, so all 256 byte values occur here too.
  for (int i = 0; i < 500000; ++i) bytes += static_cast<char>(i * 13);
  const std::string target = dir.file("saved.bin");
  // Paths holds the answers of the save dialog, one for each time it opens.
  desktop->Paths = {target};
  EXPECT_EQ(Click(MakePart("..\\..\\Windows\\data.bin", bytes), {{}}).Count, 1);
  const auto saves = desktop->Of("save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].Target, "Save As");
  // The dialog starts with the last component of the name only.
  const std::string initial = saves[0].Args[0];
  // The text before the last slash is the starting folder, which is not fixed here; only the name
  // after it is.
  EXPECT_EQ(initial.substr(initial.rfind('/')), "/data.bin");
  EXPECT_EQ(initial.find(".."), std::string::npos);
  EXPECT_EQ(saves[0].Args[1], "All files (*)");
  EXPECT_EQ(ReadFileBytes(target), bytes);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_TRUE(desktop->Of("file").empty());
  // Nothing is left beside the saved file, such as a half-written file under another name.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"saved.bin", "tmp"}));
  // The next save starts where this one went.
  desktop->Paths.clear();
  // With no path queued the dialog is cancelled, but the desktop has still recorded the path it
  // started with.
  Click(MakePart("next.bin", "n"), {{}});
  EXPECT_EQ(desktop->Of("save")[1].Args[0], dir.file("next.bin"));
}

TEST_F(AttachmentTest, SavingOverAFileAsksFirstAndKeepsItsPermissions) {
  const std::string old = dir.file("old.txt");
  WriteFileBytes(old, "old");
  // 0640 differs from the 0600 of opened attachments, so a file replaced without taking over the
  // old mode is noticed.
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  AppOptions.Attachments = {{".txt", 1}};
  desktop->Paths = {old, old};
  // No to the first question brings the dialog back, and Yes to the second lets the save go on.
  // That is why two paths are queued for one click.
  BoxAnswers = {IDNO, IDYES};
  EXPECT_EQ(Click(MakePart("new.txt", "new contents")).Count, 0);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, old + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(Boxes[0].Caption, "Confirm Save As");
  EXPECT_EQ(Boxes[0].Flags, static_cast<unsigned>(MB_YESNO | MB_ICONWARNING));
  const auto saves = desktop->Of("save");
  ASSERT_EQ(saves.size(), 2u);
  // The second dialog starts at the path that was just refused, not at the attachment's name.
  EXPECT_EQ(saves[1].Args[0], old);
  EXPECT_EQ(ReadFileBytes(old), "new contents");
  EXPECT_EQ(Mode(old), 0640u);

  // No, then Cancel in the dialog: the file stays.
  desktop->Paths = {old};
  // One path and one No: the dialog that comes back finds no path queued and counts as cancelled.
  BoxAnswers = {IDNO};
  Click(MakePart("other.txt", "other"));
  EXPECT_EQ(ReadFileBytes(old), "new contents");

  // A link chosen in the dialog: the file it leads to is replaced, the link stays.
  const std::string link = dir.file("link.txt");
  ASSERT_EQ(::symlink(old.c_str(), link.c_str()), 0);
  desktop->Paths = {link};
  BoxAnswers = {IDYES};
  Click(MakePart("third.txt", "third"));
  EXPECT_TRUE(IsLink(link));
  // The new contents are read through the old path, so they reached the file behind the link.
  EXPECT_EQ(ReadFileBytes(old), "third");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"link.txt", "old.txt", "tmp"}));
}

// The question names the file as the system names files (UTF-8); the file
// replaced is the one of the path's own bytes, also where they are no UTF-8.
TEST_F(AttachmentTest, TheOverwriteQuestionShowsThePathAsTheSystemNamesFiles) {
  struct Row {
    const char* Name;
    std::string File;
    QString Shown;
  };
  // The lone byte E9 is not valid UTF-8, so the question shows U+FFFD for it. In the prompt the
  // same byte shows as U+00E9, because attachment names are read as Latin-1 and paths as UTF-8.
  const Row rows[] = {
      {"UTF-8", "r\xC3\xA9sum\xC3\xA9 \xE5\xB1\xA5\xE6\xAD\xB4.txt",
       QStringLiteral(u"r\u00E9sum\u00E9 \u5C65\u6B74.txt")},
      {"bytes that are no UTF-8", "caf\xE9.txt", QStringLiteral(u"caf\uFFFD.txt")},
  };
  AppOptions.Attachments = {{".txt", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string path = dir.file(row.File);
    WriteFileBytes(path, "old");
    // The fixture keeps adding to Boxes, so it is cleared for each row to make Boxes[0] that row's
    // question.
    Boxes.clear();
    desktop->Paths = {path};
    BoxAnswers = {IDYES};
    Click(MakePart("new.txt", "new"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Shown, QString::fromStdString(dir.path()) + "/" + row.Shown +
                                  " already exists.\nDo you want to replace it?");
    // Reads by the path's own bytes: a file written under the name as shown would leave this one
    // with "old".
    EXPECT_EQ(ReadFileBytes(path), "new");
  }
}

TEST_F(AttachmentTest, ASaveThatFailsHalfWayLeavesTheOldFileWhole) {
  const std::string old = dir.file("keep.dat");
  WriteFileBytes(old, "the old contents");
  // 1 << 20 is 1048576 bytes, about ten times the limit below, so the write fails after part of
  // the data and not at the start.
  const auto part = MakePart("keep.dat", std::string(1 << 20, 'n'));
  AppOptions.Attachments = {{".dat", 1}};
  desktop->Paths = {old};
  BoxAnswers = {IDYES};
  {
    // Holds for this block only, so the checks after it run without the limit.
    TFileSizeLimit limit(100000);
    // The user has already agreed to replace the file, so its survival does not come from the
    // question: the old file must stay untouched until the new data is written in full.
    EXPECT_THROW(Click(part), EWriteError);
    // Opening: no half file is handed to the desktop.
    RunAttachmentChoices() = {{".big", 0}};
    EXPECT_THROW(Click(MakePart("part.big", std::string(1 << 20, 'b'))), EWriteError);
  }
  EXPECT_EQ(ReadFileBytes(old), "the old contents");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"keep.dat", "tmp"}));
  EXPECT_TRUE(desktop->Of("file").empty());
  // The failed opening has removed its partial file as well.
  EXPECT_TRUE(Listing(AttachmentFolder()).empty());
}

}  // namespace
