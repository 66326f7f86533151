/*
 * Checks MessageBox along two paths: answered by an installed function that records each request,
 * and answered by pressing a button on a real QMessageBox. The answerer is shared by the whole
 * process, so each test that installs one takes it out again before ending; left in place, it
 * would answer the real box tests too. Those tests start a repeating timer before the call,
 * because MessageBox returns only once the box is answered and the timer has to fire while it
 * waits. DefaultButton is checked on its own from a table of flags.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "platform/Forms.h"
#include "tests/support/Screenshots.h"

TEST(MessageBoxAnswerer, AnswersInPlaceOfAPersonUntilRemoved) {
  std::vector<TMessageBoxRequest> asked;
  SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "Delete it?", "Delete message", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Installing an empty function removes the answerer, and the call hands back the one it
  // replaces. The lambda holds a reference to the local list, so it must not stay installed after
  // this test.
  const auto previous = SetMessageBoxAnswerer({});
  EXPECT_TRUE(previous);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Owner, nullptr);
  EXPECT_EQ(asked[0].Text, "Delete it?");
  EXPECT_EQ(asked[0].Caption, "Delete message");
  EXPECT_EQ(asked[0].Flags, unsigned(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(asked[0].Shown, "Delete it?");
}

// Bytes reach the box as Latin-1; a text made for the screen (a file's name
// decoded as the system names files) as it is, and as UTF-8 for the answerer.
TEST(MessageBoxAnswerer, SeesTheTextAsGivenAndAsShown) {
  std::vector<TMessageBoxRequest> asked;
  const auto previous = SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
    asked.push_back(r);
    return IDYES;
  });
  // C3 A9 is one é in UTF-8, but a std::string is shown as Latin-1, so Shown holds two characters
  // for it while Text keeps the bytes.
  MessageBox(nullptr, std::string("caf\xC3\xA9 exists"), "Bytes", MB_YESNO);
  // This text is already decoded, so Shown has the single character U+00E9. Text is its UTF-8
  // form, which makes it equal to the first request's Text; the two requests differ in Shown.
  MessageBox(nullptr, FileNameText("caf\xC3\xA9") + QStringLiteral(" exists"), "Screen", MB_YESNO);
  SetMessageBoxAnswerer(previous);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Text, "caf\xC3\xA9 exists");
  EXPECT_EQ(asked[0].Shown, QString::fromLatin1("caf\xC3\xA9 exists"));
  EXPECT_EQ(asked[1].Text, "caf\xC3\xA9 exists");
  EXPECT_EQ(asked[1].Shown, QStringLiteral(u"caf\u00E9 exists"));
}

struct DefaultCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold just letters,
  // digits or underscores.
  const char* name;
  unsigned flags;
  int expected;
};

class DefaultButtonTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultButtonTest, FirstButtonUnlessAnotherIsNamed) {
  EXPECT_EQ(DefaultButton(GetParam().flags), GetParam().expected);
}

// MB_DEFBUTTON2 names the second button: IDNO in a yes/no box, IDCANCEL with OK and Cancel. A box
// with OK alone has no second button, so the answer falls back to IDOK.
INSTANTIATE_TEST_SUITE_P(
    Styles, DefaultButtonTest,
    ::testing::Values(DefaultCase{"Ok", MB_OK | MB_ICONERROR | MB_SETFOREGROUND, IDOK},
                      DefaultCase{"YesNo", MB_YESNO | MB_ICONQUESTION, IDYES},
                      DefaultCase{"YesNoSecond", MB_YESNO | MB_DEFBUTTON2, IDNO},
                      DefaultCase{"OkCancelSecond", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      DefaultCase{"OkWithSecondNamed", MB_OK | MB_DEFBUTTON2, IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

// A real box on the offscreen screen, answered by pressing its button.
struct RealBoxCase {
  const char* name;
  unsigned flags;
  // Must be a button that the flags put on the box: button() returns null for one that is not
  // there.
  QMessageBox::StandardButton press;
  QMessageBox::Icon icon;
  int expected;
};

class RealBox : public ::testing::TestWithParam<RealBoxCase> {};

TEST_P(RealBox, ReturnsThePressedButton) {
  const auto& c = GetParam();
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A tick that comes before the box is up finds no modal widget and leaves the timer running,
    // so the next one tries again 10 ms later.
    if (!box) return;
    presser.stop();
    // Everything is read before the click, since the click ends the box.
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(c.press)->click();
  });
  presser.start(10);
  EXPECT_EQ(MessageBox(nullptr, "Are you sure?\r\n\r\nIt cannot be undone.", "Check \xe9", c.flags),
            c.expected);
  EXPECT_EQ(caption, QString::fromLatin1("Check \xe9"));
  EXPECT_EQ(text, "Are you sure?\r\n\r\nIt cannot be undone.");
  EXPECT_EQ(icon, c.icon);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, RealBox,
    ::testing::Values(RealBoxCase{"Ok", MB_OK | MB_ICONERROR | MB_SETFOREGROUND, QMessageBox::Ok,
                                  QMessageBox::Critical, IDOK},
                      RealBoxCase{"No", MB_YESNO | MB_ICONQUESTION, QMessageBox::No,
                                  QMessageBox::Question, IDNO},
                      RealBoxCase{"Yes", MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes,
                                  QMessageBox::Question, IDYES},
                      RealBoxCase{"Cancel", MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::Cancel,
                                  QMessageBox::Warning, IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RealBox, ShowsAFileNameAsTheSystemNamesFiles) {
  QString text;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Being modal is not enough here: the box is also grabbed as a picture, so the tick waits
    // until it is visible.
    if (!box || !box->isVisible()) return;
    presser.stop();
    text = box->text();
    box->grab().save(QString::fromStdString(ScreenshotPath("box-file-name")));
    box->button(QMessageBox::Yes)->click();
  });
  presser.start(10);
  const std::string path =
      "/home/j\xC3\xB6rg/r\xC3\xA9sum\xC3\xA9 \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
  EXPECT_EQ(MessageBox(
                nullptr,
                FileNameText(path) + QStringLiteral(" already exists.\nDo you want to replace it?"),
                "Confirm Save As", MB_YESNO | MB_ICONWARNING),
            IDYES);
  EXPECT_EQ(text,
            QStringLiteral(u"/home/j\u00F6rg/r\u00E9sum\u00E9 \u041E\u0442\u0447\u0451\u0442.txt "
                           u"already exists.\nDo you want to replace it?"));
}

TEST(RealBox, ShowsOutsideTextAsPlainText) {
  // Starts at a value other than the expected one, so the test cannot pass without having read a
  // box.
  Qt::TextFormat format = Qt::AutoText;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    presser.stop();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  presser.start(10);
  MessageBox(nullptr, "<b>Subject</b> &lt;x&gt;", "Error", MB_OK);
  EXPECT_EQ(format, Qt::PlainText);
}
