#include "platform/Dialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <vector>

TEST(MessageBoxAnswerer, AnswersInPlaceOfAPersonUntilRemoved) {
  std::vector<TMessageBoxRequest> asked;
  SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "Delete it?", "Delete message", MB_YESNO | MB_ICONQUESTION), IDNO);
  const auto previous = SetMessageBoxAnswerer({});
  EXPECT_TRUE(previous);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Owner, nullptr);
  EXPECT_EQ(asked[0].Text, "Delete it?");
  EXPECT_EQ(asked[0].Caption, "Delete message");
  EXPECT_EQ(asked[0].Flags, unsigned(MB_YESNO | MB_ICONQUESTION));
}

struct DefaultCase {
  const char* name;
  unsigned flags;
  int expected;
};

class DefaultButtonTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultButtonTest, FirstButtonUnlessAnotherIsNamed) {
  EXPECT_EQ(DefaultButton(GetParam().flags), GetParam().expected);
}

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
    if (!box) return;
    presser.stop();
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

TEST(RealBox, ShowsOutsideTextAsPlainText) {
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
