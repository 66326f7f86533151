// The reader's text view: rows wrapped at blanks, line ends of every kind,
// the caret and the selection by keys and mouse, copying, and text that is
// shown exactly as the bytes stand.
#include "windows/TextView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_unique<TTextView>();
    view->resize(220, 120);
    view->show();
  }

  // The row a byte is drawn on, counted from the first row in view.
  int RowOf(std::size_t pos) {
    return (view->PointOf(pos).y() - view->PointOf(0).y()) / RowHeight();
  }
  int RowHeight() const { return view->RowHeight(); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view.get(), key, modifiers);
  }
  QPoint At(std::size_t pos) { return view->PointOf(pos) + QPoint(1, RowHeight() / 2); }

  std::unique_ptr<TTextView> view;
};

TEST_F(TextViewTest, LineEndsOfEveryKindStartARow) {
  struct Row {
    std::string Text;
    int Rows;
  };
  const Row rows[] = {
      {"", 1}, {"a", 1}, {"a\r\n", 2}, {"a\r\nb", 2}, {"a\nb\rc\r\nd", 4}, {"\r\n\r\n", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    view->SetText(row.Text);
    EXPECT_EQ(view->RowCount(), row.Rows);
  }
  view->SetText("a\nb\rc\r\nd");
  EXPECT_EQ(RowOf(2), 1);  // b
  EXPECT_EQ(RowOf(4), 2);  // c
  EXPECT_EQ(RowOf(7), 3);  // d
}

TEST_F(TextViewTest, WrapsAtBlanksWithinTheWidth) {
  std::string text;
  for (int k = 0; k < 40; ++k) text += "word" + std::to_string(k) + " ";
  view->SetText(text);
  const int rows = view->RowCount();
  EXPECT_GT(rows, 3);
  const int right = view->viewport()->width();
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == ' ') continue;
    const QPoint at = view->PointOf(pos);
    EXPECT_LT(at.x(), right) << pos;
    // Every row starts with a word, never inside one.
    if (pos > 0 && text[pos - 1] != ' ') {
      EXPECT_EQ(RowOf(pos), RowOf(pos - 1)) << pos;
    }
  }
  // Narrower: more rows; wider: fewer. The text is the same.
  view->resize(120, 120);
  EXPECT_GT(view->RowCount(), rows);
  view->resize(600, 120);
  EXPECT_LT(view->RowCount(), rows);
  EXPECT_EQ(view->Text(), text);
}

TEST_F(TextViewTest, AWordLongerThanTheRowBreaksInside) {
  const std::string text(400, 'x');
  view->SetText(text);
  EXPECT_GT(view->RowCount(), 1);
  for (std::size_t pos = 0; pos < text.size(); pos += 7)
    EXPECT_LT(view->PointOf(pos).x(), view->viewport()->width());
}

TEST_F(TextViewTest, ShowsTheBytesAsTheyStand) {
  const std::string text = "<b>not bold</b> &amp; \xe9t\xe9\x01\x7f";
  view->SetText(text);
  EXPECT_EQ(view->Text(), text);
  EXPECT_EQ(view->toPlainText(), QString::fromLatin1(text.data(), text.size()));
  view->SetText("a\r\nb\rc\nd");
  EXPECT_EQ(view->toPlainText(), "a\nb\nc\nd");
  view->setPlainText(QStringLiteral("caf\u00e9"));
  EXPECT_EQ(view->Text(), "caf\xe9");
  // Nothing of it is a link unless the view is asked to find them.
  view->SetText("http://example.com/");
  EXPECT_TRUE(view->Links().empty());
  view->SetAutoURLDetect(true);
  EXPECT_EQ(view->Links().size(), 1u);
}

TEST_F(TextViewTest, SettingTextPutsTheCaretAtTheStart) {
  std::string text;
  for (int k = 0; k < 200; ++k) text += "line " + std::to_string(k) + "\r\n";
  view->SetText(text);
  view->SetSelection(text.size() - 5, 3);
  EXPECT_GT(view->FirstVisibleRow(), 0);
  view->SetText(text);
  EXPECT_EQ(view->FirstVisibleRow(), 0);
  EXPECT_EQ(view->CaretPos(), 0u);
  EXPECT_EQ(view->SelLength(), 0u);
  view->SetSelection(text.size() - 5, 3);
  view->Home();
  EXPECT_EQ(view->FirstVisibleRow(), 0);
  EXPECT_EQ(view->CaretPos(), 0u);
}

TEST_F(TextViewTest, KeysMoveTheCaretOverLineBreaksAndExtendTheSelection) {
  view->SetText("ab\r\ncd");
  view->setFocus();
  Key(Qt::Key_End);
  EXPECT_EQ(view->CaretPos(), 2u);
  Key(Qt::Key_Right);  // over CR LF in one step
  EXPECT_EQ(view->CaretPos(), 4u);
  Key(Qt::Key_Left);
  EXPECT_EQ(view->CaretPos(), 2u);
  Key(Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(view->SelText(), "ab");
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(view->SelText(), "\r\ncd");  // the anchor stayed at 2
  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(view->SelText(), "ab\r\ncd");
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ab\ncd");
  Key(Qt::Key_Left);
  EXPECT_EQ(view->SelLength(), 0u);
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelLength(), 6u);
}

TEST_F(TextViewTest, AKeyHandlerComesFirstAndEscapeGoesToTheWindow) {
  view->SetText("abc");
  view->setFocus();
  int seen = 0;
  view->OnKeyDown = [&](QObject*, int& key, TShiftState) {
    seen = key;
    if (key == Qt::Key_Right) key = 0;
  };
  Key(Qt::Key_Right);
  EXPECT_EQ(seen, Qt::Key_Right);
  EXPECT_EQ(view->CaretPos(), 0u);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(view.get(), &escape);
  EXPECT_FALSE(escape.isAccepted());
}

TEST_F(TextViewTest, MouseSelectsByDragAndWordsByDoubleClick) {
  view->SetText("alpha beta gamma");
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->PointOf(0) + QPoint(0, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(At(10)),
                   view->viewport()->mapToGlobal(QPointF(At(10))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, At(10));
  EXPECT_EQ(view->SelText(), "alpha beta");
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, At(12));
  EXPECT_EQ(view->SelText(), "gamma");
  // A right button leaves the selection and reports its release.
  int ups = 0;
  view->OnMouseUp = [&](QObject*, TMouseButton button, TShiftState, int, int) {
    ups += button == TMouseButton::mbRight;
  };
  QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, At(2));
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(view->SelText(), "gamma");
}

TEST_F(TextViewTest, AHiddenViewLaysOutWhenShown) {
  TTextView hidden;
  hidden.resize(200, 100);
  std::string text;
  for (int k = 0; k < 50; ++k) text += "some words here ";
  hidden.SetText(text);
  hidden.show();
  EXPECT_GT(hidden.RowCount(), 5);
  EXPECT_LT(hidden.PointOf(text.size() - 1).x(), hidden.viewport()->width());
  EXPECT_EQ(hidden.verticalScrollBar()->maximum(), hidden.RowCount() - hidden.VisibleRowCount());
}

TEST_F(TextViewTest, ALargeTextLaysOutEveryRow) {
  std::string text;
  text.reserve(100000 * 12);
  for (int k = 0; k < 100000; ++k) text += "row " + std::to_string(k) + "\r\n";
  view->SetText(text);
  EXPECT_EQ(view->RowCount(), 100001);
  view->SetSelection(text.size() - 4, 0);
  EXPECT_EQ(view->FirstVisibleRow() + view->VisibleRowCount() - 1 >= 99999, true);
  EXPECT_EQ(view->grab().isNull(), false);
}

// A large text shows at once: what is in sight is laid out when the text is
// set, the rest in slices while the window loop runs, the scroll bar's
// range growing with it; every row stands where a layout in one go puts it,
// and a jump to the end lays out the way there at once.
TEST_F(TextViewTest, ALargeTextIsLaidOutInSlicesToTheSameRows) {
  std::string text;
  text.reserve(400000 * 30);
  for (int k = 0; k < 400000; ++k)
    text += k % 7 == 0 ? "a long line of words that wraps at the edge of the view " +
                             std::to_string(k) + "\n"
                       : "row " + std::to_string(k) + "\r\n";
  TTextView whole;
  whole.resize(view->size());
  whole.show();
  whole.SetText(text);
  const int rows = whole.RowCount();
  ASSERT_EQ(whole.viewport()->width(), view->viewport()->width());

  view->SetText(text);
  QScrollBar* bar = view->verticalScrollBar();
  const int last = rows - view->VisibleRowCount();
  EXPECT_LT(bar->maximum(), last);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == last; }, 20000))
      << bar->maximum() << " " << last;
  EXPECT_EQ(view->RowCount(), rows);
  for (std::size_t pos = 0; pos < text.size(); pos += text.size() / 97)
    EXPECT_EQ(view->PointOf(pos), whole.PointOf(pos)) << pos;

  auto jump = std::make_unique<TTextView>();
  jump->resize(view->size());
  jump->show();
  jump->SetText(text);
  jump->setFocus();
  QTest::keyClick(jump.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(jump->CaretPos(), text.size());
  EXPECT_EQ(jump->FirstVisibleRow(), rows - jump->VisibleRowCount());
  EXPECT_EQ(jump->RowCount(), rows);
}

// Links are looked for in the lines drawn or pointed at; all of them, when
// asked for, are those of the whole text.
TEST_F(TextViewTest, LinksAreFoundWhereNeededAndAllOfThemWhenAsked) {
  std::string text;
  for (int k = 0; k < 20000; ++k)
    text += "line " + std::to_string(k) + " see https://example.com/" + std::to_string(k) +
            " or mail ann" + std::to_string(k) + "@example.org\r\n";
  view->SetAutoURLDetect(true);
  view->SetText(text);
  const QPoint onFirst = view->PointOf(text.find("https")) + QPoint(2, RowHeight() / 2);
  const TTextLink* link = view->LinkAt(onFirst);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->URL, "https://example.com/0");
  const std::vector<TTextLink> all = FindLinks(text);
  const std::vector<TTextLink>& found = view->Links();
  ASSERT_EQ(found.size(), all.size());
  ASSERT_EQ(found.size(), 40000u);
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(found[k].Start, all[k].Start);
    EXPECT_EQ(found[k].URL, all[k].URL);
  }
}

}  // namespace
