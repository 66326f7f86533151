/*
 * Tests the account dialog by running it as a user would: the steps are queued, ShowModal runs
 * them in its loop, and the test then looks at the result. The dialog's values reach the file in
 * two moves: GetAccount copies the fields into a TAccount, and AddAccount or SaveAccount writes
 * that to SettingsFile. Accounts and SettingsFile are globals, so the fixture sets them before the
 * dialog is made and clears them afterwards. Several tests empty Accounts and call LoadOptions, so
 * that they compare with what the file holds and not with memory.
 */
#include "windows/FAccount.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/IniFiles.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SampleAccount.h"
#include "tests/support/TempDir.h"

namespace {

class FAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a path so far: the file comes into being with the first save, so its absence shows that
    // nothing was written.
    SettingsFile = dir.file("norvane.ini");
    Accounts.clear();
    // Answers at once, since a real box would wait for a user; boxes keeps what was asked.
    previousAnswerer = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      boxes.push_back(r);
      return IDOK;
    });
    dlg = NewForm<TfrmAccount>();
  }
  void TearDown() override {
    // The dialog goes first, while the answerer and the globals it may use are still in place.
    dlg.reset();
    SetMessageBoxAnswerer(previousAnswerer);
    SettingsFile.clear();
    Accounts.clear();
  }

  // Runs the dialog modally; steps run inside its loop.
  int Run(std::function<void()> steps) {
    // ShowModal returns only when the dialog closes, so the steps have to be queued before it and
    // have to end by closing the dialog, or the test hangs.
    QTimer::singleShot(0, std::move(steps));
    return dlg->ShowModal();
  }

  TApplication app;
  DesktopGuard desktop;
  TempDir dir;
  TMessageBoxAnswerer previousAnswerer;
  std::vector<TMessageBoxRequest> boxes;
  std::unique_ptr<TfrmAccount> dlg;
};

// Mimics the options dialog's Add: the account reaches the settings file only
// after OK.
bool AddThroughDialog(TfrmAccount& dlg, int result) {
  // Cancel and the close box end here, before any field is read.
  if (result != mrOk) return false;
  TAccount account;
  dlg.GetAccount(account);
  AddAccount(account, true);
  return true;
}

void Retype(QWidget* field, const QString& text) {
  // Selects everything, deletes it and types, so that the text passes the field's own limits as a
  // user's typing does; setText would bypass a validator. An empty text leaves the field empty.
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

// Draws item index of the colour box into a picture of width x 16.
QImage DrawItem(TfrmAccount& dlg, int index, bool selected, int width = 140) {
  QImage image(width, 16, QImage::Format_RGB32);
  // Magenta shows wherever the drawing leaves a pixel out, where the checks expect the window or
  // highlight colour.
  image.fill(Qt::magenta);
  QPainter painter(&image);
  dlg.cmbColorDrawItem(painter, index, QRect(0, 0, width, 16), selected);
  return image;
}

}  // namespace

TEST_F(FAccountTest, ANewAccountStartsWithTheStartValues) {
  EXPECT_EQ(dlg->Caption(), "Account Settings");
  for (QLineEdit* e : {dlg->txtAccount, dlg->txtName, dlg->txtEmail, dlg->txtPOPHost,
                       dlg->txtPOPUser, dlg->txtPOPPass, dlg->txtSMTPHost}) {
    EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_EQ(e->maxLength(), 255);
  }
  EXPECT_EQ(dlg->txtNoSpam->text(), "nospam@example.com");
  EXPECT_EQ(dlg->sePOPPort->value(), 110);
  EXPECT_EQ(dlg->seSMTPPort->value(), 25);
  EXPECT_TRUE(dlg->chkActive->isChecked());
  EXPECT_FALSE(dlg->chkSecure->isChecked());
  EXPECT_TRUE(dlg->chkRequireTLS->isChecked());
  EXPECT_EQ(dlg->chkRequireTLS->text(), "Send the password only over an &encrypted connection");
  EXPECT_EQ(dlg->chkActive->text(), "&Include account in synchronization");
  EXPECT_EQ(dlg->chkSecure->text(), "&Secure POP (unsupported by most servers)");
  EXPECT_EQ(dlg->gbPOP->title(), "POP3 (incoming mail)");
  EXPECT_EQ(dlg->gbSMTP->title(), "SMTP (outgoing mail)");
  EXPECT_TRUE(dlg->gbPOP->font().bold());
  // A group box hands its font down to its children, so the fields need a font of their own to
  // stay plain under a bold title.
  EXPECT_FALSE(dlg->txtPOPHost->font().bold());
  EXPECT_EQ(dlg->txtPOPPass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg->cmdOK->text(), "&OK");
  EXPECT_EQ(dlg->cmdCancel->text(), "&Cancel");
  EXPECT_EQ(dlg->GetColor(), clNone);

  // Takes only the labels tied to a field. The texts are looked for and not counted, so one Host:
  // label is enough here although there are two host fields.
  std::vector<std::string> labels;
  for (QLabel* l : dlg->findChildren<QLabel*>())
    if (l->buddy()) labels.push_back(l->text().toStdString());
  for (const char* expected : {"Account name:", "Name:", "Email:", "No-spam:", "Text color:",
                               "Host:", "Port:", "Username:", "Password:"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;

  // The order matters as well as the count: other tests reach Red as 10 and the custom entry as
  // 17.
  ASSERT_EQ(dlg->cmbColor->count(), 18);
  const char* names[] = {"Skin Default", "Black", "Maroon",  "Green",  "Olive", "Navy",
                         "Purple",       "Teal",  "Gray",    "Silver", "Red",   "Lime",
                         "Yellow",       "Blue",  "Fuchsia", "Aqua",   "White", "Custom..."};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(dlg->cmbColor->itemText(i), names[i]) << i;

  // Cancel at once: nothing reaches the file.
  EXPECT_FALSE(AddThroughDialog(*dlg, Run([&] { dlg->cmdCancel->click(); })));
  EXPECT_TRUE(Accounts.empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile));
}

struct ColorCase {
  // Also the end of the test's name, so it takes only letters, digits and underscores and has to
  // be unique in the list.
  const char* name;
  TColor color;
  int index;  // selected after SetColor
};

class FAccountColor : public FAccountTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(FAccountColor, SetColorSelectsTheEntryAndGetColorGivesItBack) {
  const auto& c = GetParam();
  dlg->SetColor(c.color);
  EXPECT_EQ(dlg->cmbColor->currentIndex(), c.index);
  EXPECT_EQ(dlg->GetColor(), c.color);
  // Only the user's choice opens the colour dialog.
  EXPECT_TRUE(desktop->Of("color").empty());
}

// A colour is 0xBBGGRR, so 0x0000FF is red. One that is not in the list selects the custom entry
// at 17 and comes back unchanged: clBtnFace stays a scheme colour and is not turned into red,
// green and blue, and even 0x7FFFFFFF is kept.
INSTANTIATE_TEST_SUITE_P(Colors, FAccountColor,
                         ::testing::Values(ColorCase{"SkinDefault", clNone, 0},
                                           ColorCase{"Black", 0x000000, 1},
                                           ColorCase{"Red", 0x0000FF, 10},
                                           ColorCase{"White", 0xFFFFFF, 16},
                                           ColorCase{"NotInTheTable", 0x3366CC, 17},
                                           ColorCase{"SchemeColour", clBtnFace, 17},
                                           ColorCase{"UnreadableValue", 0x7FFFFFFF, 17}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FAccountTest, ChoosingCustomOpensTheColourDialog) {
  dlg->show();
  dlg->cmbColor->setFocus();
  // Cancelled at once: the custom colour stays black, and OK stores black.
  QTest::keyClick(dlg->cmbColor, Qt::Key_End);
  // End moves to the last entry, which counts as the user's choice and so opens the colour dialog.
  EXPECT_EQ(dlg->cmbColor->currentIndex(), 17);
  ASSERT_EQ(desktop->Of("color").size(), 1u);
  EXPECT_EQ(desktop->Of("color")[0].Target, "#000000");
  EXPECT_EQ(dlg->GetColor(), clBlack);

  // Chosen again from the list: the dialog opens on the colour held and its
  // choice stays.
  dlg->SetColor(0x3366CC);
  // A queued colour is the recorder's answer; with none queued, as above, the dialog is cancelled.
  desktop->Colors.push_back(QColor(0x12, 0x34, 0x56));
  dlg->cmbColor->showPopup();
  QAbstractItemView* list = dlg->cmbColor->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  const QPoint custom = list->visualRect(list->model()->index(17, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, custom);
  QTRY_COMPARE(desktop->Of("color").size(), 2u);
  // 0x3366CC has blue 33, green 66 and red CC, and the recorded name turns them round to #cc6633.
  EXPECT_EQ(desktop->Of("color")[1].Target, "#cc6633");
  EXPECT_EQ(dlg->GetColor(), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(dlg->CustomColor(), RGB(0x12, 0x34, 0x56));

  // Another entry keeps the custom colour for later and opens nothing.
  QTest::keyClick(dlg->cmbColor, Qt::Key_Home);
  EXPECT_EQ(dlg->GetColor(), clNone);
  EXPECT_EQ(desktop->Of("color").size(), 2u);
  EXPECT_EQ(dlg->CustomColor(), RGB(0x12, 0x34, 0x56));
}

TEST_F(FAccountTest, ItemsAreDrawnWithTheirSwatch) {
  // Taken from the box's own palette, so the checks do not depend on the theme.
  const QColor window = ColorToQColor(clWindow, dlg->cmbColor->palette());
  const QColor highlight = ColorToQColor(clHighlight, dlg->cmbColor->palette());

  // "Skin Default": no swatch, its name 24 pixels from the left.
  const QImage skin = DrawItem(*dlg, 0, false);
  // Goes column by column from the left; the first pixel unlike the background is the leftmost ink
  // of the name.
  int firstInk = -1;
  for (int x = 0; x < skin.width() && firstInk < 0; ++x)
    for (int y = 0; y < 16; ++y)
      if (skin.pixelColor(x, y) != window) {
        firstInk = x;
        break;
      }
  EXPECT_GE(firstInk, 24);
  // A letter may start a little to the right of its position, hence up to 3 pixels of room.
  EXPECT_LE(firstInk, 27);

  // "Red": a 20 x 14 swatch framed in black, one pixel inside the item.
  const QImage red = DrawItem(*dlg, 10, false);
  EXPECT_EQ(red.pixelColor(0, 8), window);
  EXPECT_EQ(red.pixelColor(1, 0), window);
  // The frame's corners are (1, 1) and (20, 14): columns 1 to 20 make 20 pixels and rows 1 to 14
  // make 14. The points checked in columns 0 and 21 and in rows 0 and 15 lie just outside.
  EXPECT_EQ(red.pixelColor(1, 1), QColor(Qt::black));
  EXPECT_EQ(red.pixelColor(20, 14), QColor(Qt::black));
  EXPECT_EQ(red.pixelColor(21, 8), window);
  EXPECT_EQ(red.pixelColor(10, 15), window);
  EXPECT_EQ(red.pixelColor(10, 8), QColor(Qt::red));

  // A selected item is filled with the highlight; "Custom..." shows the
  // custom colour.
  dlg->SetColor(0x3366CC);
  const QImage custom = DrawItem(*dlg, 17, true);
  EXPECT_EQ(custom.pixelColor(0, 8), highlight);
  EXPECT_EQ(custom.pixelColor(139, 8), highlight);
  EXPECT_EQ(custom.pixelColor(10, 8), QColor(0xCC, 0x66, 0x33));

  // A narrow item draws what fits, without a failure.
  const QImage narrow = DrawItem(*dlg, 17, false, 10);
  // The swatch needs columns 1 to 20 but the item ends at 9; what lies inside is still filled.
  EXPECT_EQ(narrow.pixelColor(5, 8), QColor(0xCC, 0x66, 0x33));
}

struct NameCase {
  const char* name;
  std::string typed;
  const char* fault;  // part of the message; nullptr when the name is taken
  // The name as saved, without the blanks around it; empty when the name is refused.
  std::string stored;
};

class FAccountName : public FAccountTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FAccountName, ARefusedNameKeepsTheDialogOpenAndWritesNothing) {
  const auto& c = GetParam();
  AddAccount(SampleAccount("Work"), true);
  AddAccount(SampleAccount("\xE4rger"), true);
  const std::string before = ReadFileBytes(SettingsFile);

  bool stayed = false;
  std::string focused;
  const int result = Run([&] {
    dlg->txtAccount->setText(QString::fromLatin1(c.typed.data(), c.typed.size()));
    dlg->cmdOK->click();
    // Read inside the loop: a refused OK leaves the window open with mrNone.
    stayed = dlg->isVisible() && dlg->ModalResult() == mrNone;
    if (QWidget* f = dlg->focusWidget()) focused = f->objectName().toStdString();
    // A refused dialog stays open, so it needs Cancel for Run to return.
    if (stayed) dlg->cmdCancel->click();
  });
  const bool added = AddThroughDialog(*dlg, result);

  if (c.fault) {
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(added);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Owner, dlg.get());
    EXPECT_EQ(boxes[0].Caption, "Account Settings");
    EXPECT_NE(boxes[0].Text.find(c.fault), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(focused, "txtAccount");
    EXPECT_EQ(Accounts.size(), 2u);
    EXPECT_EQ(ReadFileBytes(SettingsFile), before);
  } else {
    EXPECT_TRUE(added);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(Accounts.size(), 3u);
    EXPECT_EQ(Accounts[2].AccountName, c.stored);
    // The name goes as it is into the section line: Home gives [Account=Home].
    EXPECT_NE(ReadFileBytes(SettingsFile).find("[Account=" + c.stored + "]"), std::string::npos);
  }
}

// Names are compared without regard to case or to blanks around them, also beyond ASCII: \xC4RGER
// clashes with \xE4rger. Blanks are dropped before the name is stored, so a padded Home is saved
// as Home. The string with \x01 is written in two parts because a hex escape would take the b
// after it as another digit.
INSTANTIATE_TEST_SUITE_P(
    Names, FAccountName,
    ::testing::Values(NameCase{"Empty", "", "enter a name", ""},
                      NameCase{"OnlyBlanks", "  \t ", "enter a name", ""},
                      NameCase{"OpeningBracket", "a[b", "cannot contain", ""},
                      NameCase{"ClosingBracket", "Home]", "cannot contain", ""},
                      NameCase{"EqualsSign", "a=b", "cannot contain", ""},
                      NameCase{"ControlCharacter",
                               std::string("a\x01"
                                           "b"),
                               "cannot contain", ""},
                      NameCase{"Tab", "a\tb", "cannot contain", ""},
                      NameCase{"Delete", "a\x7F", "cannot contain", ""},
                      NameCase{"SameName", "Work", "already an account named \"Work\"", ""},
                      NameCase{"OtherCase", "WORK", "already an account named \"Work\"", ""},
                      NameCase{"BlanksAround", " work ", "already an account named \"Work\"", ""},
                      NameCase{"Latin1OtherCase", "\xC4RGER", "already an account", ""},
                      NameCase{"NewName", "Home", nullptr, "Home"},
                      NameCase{"NewNameBlanksDropped", "  Home  ", nullptr, "Home"},
                      NameCase{"MarkupIsJustText", "<b>Home</b> & co", nullptr, "<b>Home</b> & co"},
                      NameCase{"Latin1", "Caf\xE9", nullptr, "Caf\xE9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountNameFault, NamesTheAccountItClashesWith) {
  std::vector<TAccount> existing(2);
  existing[0].AccountName = "Home";
  existing[1].AccountName = "Work";
  // The message quotes the name as it is stored, Work, and not as typed, work.
  EXPECT_EQ(AccountNameFault("work", existing),
            "There is already an account named \"Work\". Please choose another name.");
  EXPECT_EQ(AccountNameFault("Works", existing), "");
  EXPECT_EQ(AccountNameFault("Work", {}), "");
}

TEST_F(FAccountTest, AnAddedAccountReachesTheFileWithEveryField) {
  const int result = Run([&] {
    QTest::keyClicks(dlg->txtAccount, "Home");
    QTest::keyClicks(dlg->txtName, "Ann Example");
    QTest::keyClicks(dlg->txtEmail, "ann@example.org");
    // The no-spam address and the ports start with a value, so they are retyped; plain typing
    // would add to it.
    Retype(dlg->txtNoSpam, "ann.other@example.org");
    QTest::keyClicks(dlg->txtPOPHost, "pop.example.org");
    Retype(dlg->sePOPPort, "995");
    QTest::keyClicks(dlg->txtPOPUser, "ann");
    QTest::keyClicks(dlg->txtPOPPass, "s3cret");
    QTest::keyClicks(dlg->txtSMTPHost, "smtp.example.org");
    Retype(dlg->seSMTPPort, "587");
    // The clicks turn both boxes round from their start: Secure goes on, Active goes off.
    dlg->chkSecure->click();
    dlg->chkActive->click();
    dlg->SetColor(clTeal);
    // Enter in a field presses OK.
    QTest::keyClick(dlg->txtSMTPHost, Qt::Key_Return);
  });
  ASSERT_TRUE(AddThroughDialog(*dlg, result));
  ASSERT_EQ(Accounts.size(), 1u);
  const std::string file = ReadFileBytes(SettingsFile);
  EXPECT_EQ(file.find("s3cret"), std::string::npos) << "password stored in the clear";

  // Emptied so that the account checked below can only come from the file.
  Accounts.clear();
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 1u);
  const TAccount& a = Accounts[0];
  // The values entered above have to match this sample; a change to one needs the other.
  const TAccount want = SampleAccount("Home");
  EXPECT_EQ(a.AccountName, want.AccountName);
  EXPECT_EQ(a.Name, want.Name);
  EXPECT_EQ(a.Email, want.Email);
  EXPECT_EQ(a.NoSpam, want.NoSpam);
  EXPECT_EQ(a.POPHost, want.POPHost);
  EXPECT_EQ(a.POPPort, want.POPPort);
  EXPECT_EQ(a.POPUser, want.POPUser);
  EXPECT_EQ(a.POPPass, want.POPPass);
  EXPECT_EQ(a.SMTPHost, want.SMTPHost);
  EXPECT_EQ(a.SMTPPort, want.SMTPPort);
  EXPECT_EQ(a.Secure, want.Secure);
  EXPECT_EQ(a.Color, want.Color);
  EXPECT_EQ(a.Active, want.Active);
  // New accounts send their password only over an encrypted connection.
  EXPECT_TRUE(a.RequireTLS);
  EXPECT_FALSE(a.RequireTLSPending);
}

TEST_F(FAccountTest, ANewAccountMayAllowThePasswordInTheClear) {
  const int result = Run([&] {
    QTest::keyClicks(dlg->txtAccount, "Home");
    dlg->chkRequireTLS->click();
    dlg->cmdOK->click();
  });
  ASSERT_TRUE(AddThroughDialog(*dlg, result));
  EXPECT_FALSE(Accounts[0].RequireTLS);
  // The default is empty, so a missing key fails here: the choice must be written out as 0.
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Home", "RequireTLS", ""), "0");
}

// The box beside the port round-trips through the dialog and the file. An
// account whose setting is still pending (learned at its first login over
// TLS) stays pending unless the user changes the box; a setting learned
// while the dialog was open is not undone by an untouched box.
struct RequireTLSBoxCase {
  const char* name;
  bool on, pending;  // the account's setting when the dialog opens
  int clicks;
  bool learnedMeanwhile;
  bool wantOn, wantPending;
  std::string key;  // in the file after the save; "none" for no key
};

class FAccountRequireTLS : public FAccountTest,
                           public ::testing::WithParamInterface<RequireTLSBoxCase> {};

TEST_P(FAccountRequireTLS, RoundTrips) {
  const auto& c = GetParam();
  AddAccount(SampleAccount("Work"), true);
  Accounts[0].RequireTLS = c.on;
  Accounts[0].RequireTLSPending = c.pending;
  // AddAccount wrote the key above; a pending account is one whose key is absent from the file.
  if (c.pending) TIniFile(SettingsFile).DeleteKey("Account=Work", "RequireTLS");
  dlg->SetAccount(Accounts[0]);
  EXPECT_EQ(dlg->chkRequireTLS->isChecked(), c.on);
  const int result = Run([&] {
    for (int i = 0; i < c.clicks; ++i) dlg->chkRequireTLS->click();
    // Changes Accounts[0] behind the dialog, which still shows the value it got from SetAccount.
    if (c.learnedMeanwhile) LearnRequireTLS(0);
    dlg->cmdOK->click();
  });
  ASSERT_EQ(result, mrOk);
  // Writes into the account that may have learned meanwhile, so an untouched box must leave its
  // RequireTLS as it is now.
  dlg->GetAccount(Accounts[0]);
  SaveAccount(0);
  EXPECT_EQ(Accounts[0].RequireTLS, c.wantOn);
  EXPECT_EQ(Accounts[0].RequireTLSPending, c.wantPending);
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "RequireTLS", "none"), c.key);
  Accounts.clear();
  LoadOptions();
  // Loading turns a missing key into a pending setting and a present one into a settled one.
  EXPECT_EQ(Accounts[0].RequireTLS, c.wantOn);
  EXPECT_EQ(Accounts[0].RequireTLSPending, c.wantPending);
}

// What counts is whether the box differs from its state at opening, not how often it was clicked:
// two clicks bring it back, and the setting stays pending. In PendingLearnedMeanwhile the box
// still shows off, yet the save keeps the learned value and writes 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, FAccountRequireTLS,
    ::testing::Values(
        RequireTLSBoxCase{"OnUntouched", true, false, 0, false, true, false, "1"},
        RequireTLSBoxCase{"OffUntouched", false, false, 0, false, false, false, "0"},
        RequireTLSBoxCase{"OnCleared", true, false, 1, false, false, false, "0"},
        RequireTLSBoxCase{"OffTicked", false, false, 1, false, true, false, "1"},
        RequireTLSBoxCase{"PendingUntouched", false, true, 0, false, false, true, "none"},
        RequireTLSBoxCase{"PendingTicked", false, true, 1, false, true, false, "1"},
        RequireTLSBoxCase{"PendingClickedTwice", false, true, 2, false, false, true, "none"},
        RequireTLSBoxCase{"PendingLearnedMeanwhile", false, true, 0, true, true, false, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FAccountTest, EditingLocksTheNameAndKeepsTheLists) {
  TAccount account = SampleAccount("Work");
  account.ReadList = {"0123456789abcdef0123456789abcdef"};
  account.MailList = {"fedcba9876543210fedcba9876543210"};
  AddAccount(account, true);
  AddAccount(SampleAccount("Home"), true);
  // Set on the stored account itself, so that the checks below do not rest on what AddAccount does
  // with the lists.
  Accounts[0].ReadList = account.ReadList;
  Accounts[0].MailList = account.MailList;

  dlg->SetAccount(Accounts[0]);
  // The name is the account's section in the file and is fixed once the account exists.
  EXPECT_FALSE(dlg->txtAccount->isEnabled());
  EXPECT_EQ(dlg->txtAccount->palette().color(QPalette::Disabled, QPalette::Base),
            ColorToQColor(clBtnFace));
  EXPECT_EQ(dlg->txtPOPPass->text(), "s3cret");
  EXPECT_NE(dlg->txtPOPPass->displayText(), "s3cret");
  EXPECT_EQ(dlg->sePOPPort->value(), 995);
  EXPECT_EQ(dlg->cmbColor->currentText(), "Teal");
  EXPECT_FALSE(dlg->chkActive->isChecked());
  EXPECT_TRUE(dlg->chkSecure->isChecked());

  const int result = Run([&] {
    // The name field is disabled, so the focus starts in the next one.
    EXPECT_EQ(dlg->focusWidget(), dlg->txtName);
    Retype(dlg->txtPOPHost, "mail.example.net");
    dlg->cmdOK->click();
  });
  ASSERT_EQ(result, mrOk);
  // Work is already in Accounts, yet OK must not call it a clash: it is the account being edited.
  EXPECT_TRUE(boxes.empty());
  // Fills in the dialog's fields over the stored account and has to leave its lists alone.
  dlg->GetAccount(Accounts[0]);
  SaveAccount(0);
  EXPECT_EQ(Accounts[0].AccountName, "Work");
  EXPECT_EQ(Accounts[0].POPHost, "mail.example.net");
  EXPECT_EQ(Accounts[0].ReadList, account.ReadList);
  EXPECT_EQ(Accounts[0].MailList, account.MailList);

  Accounts.clear();
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].POPHost, "mail.example.net");
  EXPECT_EQ(Accounts[0].POPPass, "s3cret");
}

struct PortCase {
  const char* name;
  int32_t stored;
  // 0 means that the stored port is refused and each box shows its own start value.
  int shown;
};

class FAccountStoredPort : public FAccountTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(FAccountStoredPort, APortOutsideTheRangeShowsTheStartValue) {
  TAccount a = SampleAccount("Work");
  a.POPPort = GetParam().stored;
  a.SMTPPort = GetParam().stored;
  dlg->SetAccount(a);
  const bool valid = GetParam().shown != 0;
  EXPECT_EQ(dlg->sePOPPort->value(), valid ? GetParam().shown : 110);
  EXPECT_EQ(dlg->seSMTPPort->value(), valid ? GetParam().shown : 25);
}

// Both ends of the range are tested from either side: 0 and 1, 65535 and 65536. For -110 the SMTP
// box tells a refused port from a lost minus sign: it must show 25, not 110.
INSTANTIATE_TEST_SUITE_P(Ports, FAccountStoredPort,
                         ::testing::Values(PortCase{"Zero", 0, 0}, PortCase{"Negative", -110, 0},
                                           PortCase{"TooHigh", 65536, 0}, PortCase{"Lowest", 1, 1},
                                           PortCase{"Highest", 65535, 65535}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FAccountTest, APortMustBeANumberFrom1To65535) {
  // Digits beyond the range are not taken.
  Retype(dlg->sePOPPort, "70000");
  EXPECT_LE(dlg->sePOPPort->value(), 65535);

  bool stayed = false;
  std::string focused;
  const int result = Run([&] {
    QTest::keyClicks(dlg->txtAccount, "Home");
    // OK pressed while the field holds no port (a click or Alt+O leaves the
    // focus in the field).
    Retype(dlg->seSMTPPort, "0");
    dlg->cmdOK->click();
    stayed = dlg->isVisible();
    if (QWidget* f = dlg->focusWidget()) focused = f->objectName().toStdString();
    Retype(dlg->seSMTPPort, "");
    dlg->cmdOK->click();
    // Enter brings back the last port the field held, and presses OK.
    QTest::keyClick(dlg->seSMTPPort, Qt::Key_Return);
  });
  EXPECT_TRUE(stayed);
  // The spin box's own line edit holds the focus.
  EXPECT_TRUE(dlg->seSMTPPort->isAncestorOf(dlg->focusWidget()) ||
              dlg->focusWidget() == dlg->seSMTPPort)
      << focused;
  // One box for 0 and one for the empty field; the Enter after them passed, since it put 25 back
  // first.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "The SMTP port must be a number from 1 to 65535.");
  EXPECT_EQ(boxes[1].Text, boxes[0].Text);
  ASSERT_TRUE(AddThroughDialog(*dlg, result));
  EXPECT_EQ(Accounts[0].SMTPPort, 25);
}

TEST_F(FAccountTest, EscapeAndTheCloseBoxCancel) {
  EXPECT_EQ(Run([&] { QTest::keyClick(dlg->txtName, Qt::Key_Escape); }), mrCancel);
  EXPECT_EQ(Run([&] { dlg->close(); }), mrCancel);
  // Enter on the focused Cancel button cancels too.
  EXPECT_EQ(Run([&] {
              // With a name filled in OK would succeed, so mrCancel proves that Enter pressed
              // Cancel and not OK.
              dlg->txtAccount->setText("Home");
              dlg->cmdCancel->setFocus();
              QTest::keyClick(dlg->cmdCancel, Qt::Key_Return);
            }),
            mrCancel);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile));
}

TEST_F(FAccountTest, FieldsTakeOnlyWhatTheFileCanHold) {
  // Typed as a keyboard with these characters would.
  for (const QChar c : QString::fromUtf8("Jos\u00E9 \u20AC\u0416")) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(dlg->txtName, &press);
  }
  // The accented e exists in Latin-1; the euro sign and the Cyrillic letter do not and are
  // dropped.
  EXPECT_EQ(dlg->txtName->text(), QString::fromUtf8("Jos\u00E9 "));
  dlg->txtAccount->setText("Home");
  dlg->txtEmail->setText(QString(300, 'x'));
  TAccount a;
  dlg->GetAccount(a);
  // One byte per character, and the blank at the end is kept, unlike in an account's name.
  EXPECT_EQ(a.Name, "Jos\xE9 ");
  EXPECT_EQ(a.Email.size(), 255u);
}

TEST_F(FAccountTest, ScreenshotForPeopleToLookAt) {
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  const QString folder = QStringLiteral(NV_BUILD_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(dlg->grab().save(folder + "/FAccount.png"));
  dlg->SetAccount(SampleAccount("Work"));
  dlg->SetColor(0x3366CC);
  EXPECT_TRUE(dlg->grab().save(folder + "/FAccount-edit.png"));
  dlg->cmbColor->setCurrentIndex(10);
  dlg->cmbColor->showPopup();
  // The list is a window of its own and would be absent from a picture of the dialog.
  QWidget* popup = dlg->cmbColor->view()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  EXPECT_TRUE(popup->grab().save(folder + "/FAccount-colors.png"));
  dlg->cmbColor->hidePopup();
}
