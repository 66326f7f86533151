// The extended list view: its own sorting (header clicks, rows added at
// their place, rows others add), the checked rows it counts, rows replaced
// with the highlight kept, tips of cells too narrow, and the column settings
// it keeps in the user's settings store (read with validation).
#include "platform/ListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using Texts = std::vector<std::string>;

// The row is built without a parent, so it belongs to the caller until a view takes it in. Setting
// a check state gives column 0 its check box.
QTreeWidgetItem* NewRow(const QString& A, const QString& B = QString()) {
  auto* row = new QTreeWidgetItem(QStringList{A, B});
  row->setCheckState(0, Qt::Unchecked);
  return row;
}

// Reads the top-level rows from top to bottom, so comparing the result with a list checks the
// order of the rows as well as their texts.
Texts Column(const QTreeWidget& View, int Column = 0) {
  Texts texts;
  for (int r = 0; r < View.topLevelItemCount(); ++r)
    texts.push_back(View.topLevelItem(r)->text(Column).toStdString());
  return texts;
}

// Clicks the header of Column.
void ClickHeader(TdfsExtListView& View, int Column) {
  // The section's position is asked of the header because columns can be moved and scrolled. The
  // middle of the section is hit because a press near its edge would start a resize. The click
  // goes to the viewport, the widget inside a scroll area that receives the mouse.
  QHeaderView* h = View.header();
  const int x = h->sectionViewportPosition(Column) + h->sectionSize(Column) / 2;
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store folder belongs to the class, not to one view, so it is pointed at the temporary
    // folder before a test sets a SettingsKey and loads or saves. A second view made inside a test
    // then uses the same store.
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
    // These widths, 120 and 80, are what the view keeps when the store gives it nothing, as the
    // pipe test expects.
    FView.SetColumns({{"Name", 120, Qt::AlignLeft}, {"Size", 80, Qt::AlignRight}});
  }

  // A missing key gives an empty string. So does a value that QSettings reads as a list of several
  // entries, because such a list has no single text. An expected "1,0" therefore also proves that
  // the view stored one string and not a list.
  QString Stored(const QString& Key) const {
    return QSettings(TdfsExtListView::StoreFile(), QSettings::IniFormat)
        .value(Key)
        .toString();
  }

  // Declared before the view so that it is destroyed after it: a view with a SettingsKey writes
  // its columns while it is being destroyed and needs the folder to be there still.
  TempDir FStore;
  TdfsExtListView FView{nullptr};
};

TEST_F(ListView, HeaderClicksSortAndASecondClickReverses) {
  for (const char* name : {"pear", "Apple", "fig", "banana"}) FView.AddItem(NewRow(name));
  // Sorted by column 0 ascending from the start, without regard to case.
  EXPECT_EQ(Column(FView), (Texts{"Apple", "banana", "fig", "pear"}));
  // The header has to be laid out on screen before ClickHeader can work out where a section lies.
  FView.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
  ClickHeader(FView, 0);
  EXPECT_FALSE(FView.SortAscending());
  EXPECT_EQ(Column(FView), (Texts{"pear", "fig", "banana", "Apple"}));
  EXPECT_EQ(FView.header()->sortIndicatorSection(), 0);
  EXPECT_EQ(FView.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(FView, 0);
  EXPECT_TRUE(FView.SortAscending());
  EXPECT_EQ(Column(FView), (Texts{"Apple", "banana", "fig", "pear"}));
  // Another column starts ascending.
  FView.topLevelItem(0)->setText(1, "3");
  // The texts of column 1 can be set by row number because the sort is still on column 0, so no
  // row moves meanwhile. Apple gets 3, banana 1, fig 2 and pear 0, which makes pear, banana, fig,
  // Apple the ascending order.
  FView.topLevelItem(1)->setText(1, "1");
  FView.topLevelItem(2)->setText(1, "2");
  FView.topLevelItem(3)->setText(1, "0");
  ClickHeader(FView, 1);
  EXPECT_EQ(FView.SortColumn(), 1);
  EXPECT_TRUE(FView.SortAscending());
  EXPECT_EQ(Column(FView), (Texts{"pear", "banana", "fig", "Apple"}));
  EXPECT_EQ(FView.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(FView.header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(ListView, RowsGoToTheirPlaceAndEqualOnesAfterTheOthers) {
  FView.SetSort(0, false);
  for (const char* name : {"b", "d", "a", "c"}) FView.AddItem(NewRow(name));
  EXPECT_EQ(Column(FView), (Texts{"d", "c", "b", "a"}));
  // "B" equals "b" when case is ignored. The rows become d, c, b, B, a, so "second" stands at
  // index 3: even in a descending sort an equal row goes after the one already there.
  FView.AddItem(NewRow("B", "second"));
  EXPECT_EQ(Column(FView, 1), (Texts{"", "", "", "second", ""}));
  // Without a sort column rows stay where they are put.
  FView.SetSort(-1, true);
  FView.AddItem(NewRow("z"));
  EXPECT_EQ(Column(FView).back(), "z");
  EXPECT_EQ(FView.header()->sortIndicatorSection(), -1);
}

TEST_F(ListView, RowsOthersAppendAreSortedInAtTheNextTurn) {
  for (const char* name : {"b", "d"}) FView.AddItem(NewRow(name));
  // addTopLevelItem goes past AddItem, so the row lands at the end, and the order is put right
  // once the event loop runs.
  FView.addTopLevelItem(NewRow("a"));
  FView.addTopLevelItem(NewRow("c"));
  EXPECT_EQ(Column(FView), (Texts{"b", "d", "a", "c"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Column(FView) == Texts{"a", "b", "c", "d"}; }));
  // Rows put back whole in their order stay unsorted if they were (and are
  // not sorted later); the next added row sorts them all.
  QList<QTreeWidgetItem*> rows = FView.Rows();
  // The sorted a, b, c, d becomes d, b, c, a, an order that a sort by column 0 would visibly
  // change.
  std::swap(rows[0], rows[3]);
  FView.ReplaceRows(rows, false);
  // Taking all the rows out and adding the same ones again reaches the view as a removal and an
  // insertion. It must not be mistaken for new rows appended by others, which would be sorted in.
  QList<QTreeWidgetItem*> taken = FView.invisibleRootItem()->takeChildren();
  FView.invisibleRootItem()->addChildren(taken);
  // Lets the event loop run, so that a sort wrongly put off to the next turn would show in the
  // order checked below.
  QTest::qWait(20);
  EXPECT_EQ(Column(FView), (Texts{"d", "b", "c", "a"}));
  // A place for "e" can't be found among rows that are out of order, so adding it has to sort the
  // whole list.
  FView.AddItem(NewRow("e"));
  EXPECT_EQ(Column(FView), (Texts{"a", "b", "c", "d", "e"}));
}

TEST_F(ListView, WhileRowsKeepComingTheViewIsDrawnOncePerHold) {
  FView.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
  FView.AddItem(NewRow("a"));
  EXPECT_TRUE(FView.updatesEnabled());  // a lone row shows at once
  QApplication::processEvents();
  FView.AddItem(NewRow("b"));
  EXPECT_FALSE(FView.updatesEnabled());
  // Removing a row during the hold must not switch drawing on again early; the hold ends by
  // itself, which the wait below checks.
  delete FView.topLevelItem(0);
  EXPECT_FALSE(FView.updatesEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return FView.updatesEnabled(); }, 2000));
  // Hidden views hold nothing.
  FView.hide();
  QTest::qWait(250);
  FView.AddItem(NewRow("c"));
  FView.AddItem(NewRow("d"));
  // Two rows in quick succession would have switched updates off on a visible view, as above.
  EXPECT_TRUE(FView.updatesEnabled());
}

// Rows arriving one per turn on screen, the view drawn only now and then:
// in the turn after the last one every row is in place for the keys, the
// mouse, a selection of all and the checked count, a row taken out before
// the view was drawn again leaves no trace, and rows nobody asks about show
// once the arrivals stop.
TEST_F(ListView, RowsArrivingOnScreenAreInPlaceForEveryQuestionInTheSameTurn) {
  // Small enough that 300 rows don't fit, so the End key has to scroll and the scroll bar has a
  // range.
  FView.resize(300, 200);
  FView.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
  // 7919 shares no factor with 1000, so the names stay distinct for any i below 1000: 0 gives
  // r0000, 1 gives r0919, 2 gives r0838. Four padded digits make the order of the texts the order
  // of the numbers. Events are processed after each row, so that the rows arrive one per turn and
  // not in a single batch.
  const auto arrive = [&](int First, int Count) {
    for (int i = First; i < First + Count; ++i) {
      // Distinct names in a scrambled order; every third row checked.
      QTreeWidgetItem* row = NewRow(QString("r%1").arg(i * 7919 % 1000, 4, 10, QChar('0')));
      if (i % 3 == 0) row->setCheckState(0, Qt::Checked);
      FView.AddItem(row);
      QApplication::processEvents();
    }
  };
  arrive(0, 300);
  Texts sorted = Column(FView);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Column(FView), sorted);
  // The checked rows are i = 0, 3, ... 297, which makes 100.
  EXPECT_EQ(FView.CheckedCount(), 100);
  QTest::keyClick(&FView, Qt::Key_Down);  // the first key makes the top row current
  EXPECT_EQ(FView.currentItem(), FView.topLevelItem(0));
  QTest::keyClick(&FView, Qt::Key_End);
  QTreeWidgetItem* last = FView.topLevelItem(299);
  EXPECT_EQ(FView.currentItem(), last);
  // The rectangle is right only if the layout already covers the last row and the view has
  // scrolled to it; itemAt then checks the opposite way, from point to row.
  const QRect cell = FView.visualItemRect(last);
  ASSERT_TRUE(FView.viewport()->rect().contains(cell.center()));
  EXPECT_EQ(FView.itemAt(cell.center()), last);
  QTreeWidgetItem* above = FView.topLevelItem(298);
  QTest::mouseClick(FView.viewport(), Qt::LeftButton, {}, FView.visualItemRect(above).center());
  EXPECT_EQ(FView.currentItem(), above);
  FView.selectAll();
  EXPECT_EQ(FView.selectedItems().size(), 300);
  FView.clearSelection();

  // A checked row in and out again before the next turn, and a row added
  // at the top then taken out.
  QTreeWidgetItem* gone = NewRow("r0000a");
  // "r0000a" sorts just after r0000, so this row goes in near the top and not at the end.
  gone->setCheckState(0, Qt::Checked);
  FView.AddItem(gone);
  EXPECT_EQ(FView.CheckedCount(), 101);
  delete gone;
  QTreeWidgetItem* first = NewRow("a");
  FView.AddItem(first);
  // A turn passes with "a" as the top row before it is deleted, unlike the row above, which came
  // and went within one turn.
  QApplication::processEvents();
  delete first;
  EXPECT_EQ(FView.topLevelItemCount(), 300);
  EXPECT_EQ(FView.CheckedCount(), 100);
  QTest::keyClick(&FView, Qt::Key_Home);
  EXPECT_EQ(FView.currentItem(), FView.topLevelItem(0));
  EXPECT_EQ(FView.itemAt(FView.visualItemRect(FView.topLevelItem(1)).center()),
            FView.topLevelItem(1));
  EXPECT_EQ(Column(FView), sorted);

  // More rows while nothing asks: the scroll range follows by itself.
  const int range = FView.verticalScrollBar()->maximum();
  // Numbers 300 to 399 continue the series, so no name repeats an earlier one.
  arrive(300, 100);
  EXPECT_TRUE(QTest::qWaitFor([&] { return FView.verticalScrollBar()->maximum() > range; }, 5000));
  const int shown = FView.verticalScrollBar()->maximum();
  // Forces a complete layout. If the maximum stays the same, the range that had grown by itself
  // already covered the rows.
  FView.doItemsLayout();
  EXPECT_EQ(FView.verticalScrollBar()->maximum(), shown);
}

TEST_F(ListView, ReplacingRowsKeepsTheHighlightAndTheCurrentRow) {
  FView.SetSort(-1, true);
  for (const char* name : {"a", "b", "c", "d", "e"}) FView.AddItem(NewRow(name));
  const QList<QTreeWidgetItem*> rows = FView.Rows();
  rows[1]->setSelected(true);
  rows[2]->setSelected(true);
  rows[4]->setSelected(true);
  // NoUpdate makes the row current without touching the selection, which would otherwise shrink to
  // this row.
  FView.setCurrentItem(rows[2], 0, QItemSelectionModel::NoUpdate);
  QTreeWidgetItem* fresh = NewRow("x");
  // Row "d" is left out and "x" is new. The highlight has to follow the row objects to their new
  // places: "e" moves from index 4 to 0 and stays selected, while "x" doesn't inherit the
  // highlight of the row that stood at index 1.
  FView.ReplaceRows({rows[4], fresh, rows[2], rows[0], rows[1]}, false);
  EXPECT_EQ(Column(FView), (Texts{"e", "x", "c", "a", "b"}));
  EXPECT_EQ(FView.currentItem(), rows[2]);
  EXPECT_TRUE(rows[4]->isSelected());
  EXPECT_TRUE(rows[2]->isSelected());
  EXPECT_TRUE(rows[1]->isSelected());
  EXPECT_FALSE(fresh->isSelected());
  EXPECT_FALSE(rows[0]->isSelected());
  EXPECT_EQ(rows[3]->treeWidget(), nullptr);  // taken out, not deleted
  // A row left out by ReplaceRows belongs to the caller again, so the test frees it.
  delete rows[3];
}

TEST_F(ListView, CountsTheCheckedRowsWhateverChangesThem) {
  FView.SetSort(-1, true);
  for (const char* name : {"a", "b", "c"}) FView.AddItem(NewRow(name));
  EXPECT_EQ(FView.CheckedCount(), 0);
  FView.topLevelItem(0)->setCheckState(0, Qt::Checked);
  FView.topLevelItem(2)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(FView.CheckedCount(), 2);
  EXPECT_TRUE(FView.IsChecked(FView.topLevelItem(2)));
  delete FView.topLevelItem(2);
  EXPECT_EQ(FView.CheckedCount(), 1);
  QTreeWidgetItem* checked = NewRow("d");
  checked->setCheckState(0, Qt::Checked);
  FView.AddItem(checked);
  EXPECT_EQ(FView.CheckedCount(), 2);
  // The rows keep their check states while outside the view. "a" and "d" are checked at this
  // point, so the count drops to 0 and returns to 2 when they come back.
  QList<QTreeWidgetItem*> all = FView.invisibleRootItem()->takeChildren();
  EXPECT_EQ(FView.CheckedCount(), 0);
  FView.invisibleRootItem()->addChildren(all);
  EXPECT_EQ(FView.CheckedCount(), 2);
  FView.topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(FView.CheckedCount(), 1);
  FView.clear();
  EXPECT_EQ(FView.CheckedCount(), 0);
}

TEST_F(ListView, ACellTooNarrowShowsItsWholeTextAsPlainText) {
  FView.AddItem(NewRow("<b>not bold</b> & a subject far too long for its narrow column"));
  // In the ascending sort "ok" comes after the text that begins with "<", so the long text is row
  // 0 and this one row 1.
  FView.AddItem(NewRow("ok"));
  FView.header()->resizeSection(0, 60);
  FView.resize(300, 200);
  FView.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
  const QRect cell = FView.visualRect(FView.model()->index(0, 0));
  // Sent straight to the viewport, so the test needs neither a resting mouse nor the usual delay
  // before a tip.
  QHelpEvent help(QEvent::ToolTip, cell.center(), FView.viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(FView.viewport(), &help);
  ASSERT_TRUE(QToolTip::isVisible());
  // QToolTip shows a text that looks like markup as rich text. Without the escaping, the tags
  // would vanish and the words turn bold.
  EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;not bold&lt;/b&gt; &amp; a subject"));
  EXPECT_FALSE(QToolTip::text().contains("<b>"));
  // A text that fits has no tip.
  const QRect fits = FView.visualRect(FView.model()->index(1, 0));
  QHelpEvent none(QEvent::ToolTip, fits.center(), FView.viewport()->mapToGlobal(fits.center()));
  QApplication::sendEvent(FView.viewport(), &none);
  // Qt may hide a tip a little later than asked, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
}

TEST_F(ListView, StoresTheColumnsInTheirTextFormatsAndReadsThemBack) {
  FView.SettingsKey = "Probe";
  FView.header()->moveSection(1, 0);
  // resizeSection counts columns by their logical index, whatever their place on screen. The sizes
  // are stored in that same order: 140 for Name comes first although Size is now shown first.
  FView.header()->resizeSection(0, 140);
  FView.header()->resizeSection(1, 70);
  FView.SetSort(1, false);
  FView.SaveSettings();
  EXPECT_EQ(Stored("Probe/Columns/Order"), "1,0");
  EXPECT_EQ(Stored("Probe/Columns/Sizes"), "140,70");
  EXPECT_EQ(Stored("Probe/Sort/Ascending"), "0");
  EXPECT_EQ(Stored("Probe/Sort/SortCol"), "1");

  {
    TdfsExtListView next(nullptr);
    next.SetColumns({{"Name", 120, Qt::AlignLeft}, {"Size", 80, Qt::AlignRight}});
    next.SettingsKey = "Probe";
    next.LoadSettings();
    EXPECT_EQ(next.header()->logicalIndex(0), 1);
    EXPECT_EQ(next.header()->sectionSize(0), 140);
    EXPECT_EQ(next.header()->sectionSize(1), 70);
    EXPECT_EQ(next.SortColumn(), 1);
    EXPECT_FALSE(next.SortAscending());
    // Nothing calls SaveSettings after this, so the 90 read below can have been written only when
    // the view was destroyed at the end of the block.
    next.header()->resizeSection(1, 90);
  }
  // A view saves its columns when it goes.
  EXPECT_EQ(Stored("Probe/Columns/Sizes"), "140,90");
}

TEST_F(ListView, AHandWrittenStoreReadsTheSame) {
  // Unquoted comma lists, as a person or another tool writes them.
  const std::string file = FStore.path() + "/Harnvik/Norvane.conf";
  std::filesystem::create_directories(FStore.path() + "/Harnvik");
  // A backslash in the key stands for the slash of a QSettings group. QSettings hands over an
  // unquoted comma list as a list and not as one string, so the view must accept both forms, along
  // with the blank in "1, 0".
  WriteFileBytes(file,
                 "[Probe]\nColumns\\Order=1, 0\nColumns\\Sizes=50,60\nSort\\Ascending=0\n"
                 "Sort\\SortCol=1\n");
  FView.SettingsKey = "Probe";
  FView.LoadSettings();
  const TColumnSettings s = FView.CurrentSettings();
  EXPECT_EQ(s.Order, (std::vector<int>{1, 0}));
  EXPECT_EQ(s.Sizes, (std::vector<int>{50, 60}));
  EXPECT_EQ(s.SortColumn, 1);
  EXPECT_FALSE(s.Ascending);
}

TEST_F(ListView, AStoreThatIsAPipeIsNeitherReadNorWritten) {
  // Opening a pipe would wait for a writer for ever.
  std::filesystem::create_directories(FStore.path() + "/Harnvik");
  const std::string file = FStore.path() + "/Harnvik/Norvane.conf";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  FView.SettingsKey = "Probe";
  FView.LoadSettings();
  EXPECT_EQ(FView.CurrentSettings().Sizes, (std::vector<int>{120, 80}));
  // A width that differs from the default gives the save something to write.
  FView.header()->resizeSection(0, 140);
  FView.SaveSettings();
  // A save that put a new file in the pipe's place would leave an ordinary file here. The key
  // stays set, so the view meets the pipe once more when it is destroyed after the test.
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// ReadColumnSettings takes texts and returns settings, so this test needs neither a view nor a
// store.
TEST(ColumnSettings, UnusableValuesFallBackToTheDefaultsOneByOne) {
  TColumnSettings defaults;
  defaults.Order = {0, 1, 2};
  defaults.Sizes = {150, 100, 100};
  defaults.SortColumn = 0;
  defaults.Ascending = true;
  struct Row {
    const char* Name;
    const char* Order;
    const char* Sizes;
    const char* Ascending;
    const char* SortCol;
    std::vector<int> WantOrder;
    std::vector<int> WantSizes;
    int WantColumn;
    bool WantAscending;
  };
  // Each setting is judged apart from the others: "0,1,1" loses the order but keeps the widths
  // 10,20,30. Within a list one bad entry drops the whole list, so "10,-5,30" gives 150,100,100.
  // Widths of 0 and 4096 are accepted and 5000 is not. A numeric sort column past the end goes to
  // the last column, 9 becoming 2, while "Date" gives the default.
  const Row rows[] = {
      {"good", "2,0,1", "10,0,4096", "0", "2", {2, 0, 1}, {10, 0, 4096}, 2, false},
      {"nothing stored", "", "", "", "", {0, 1, 2}, {150, 100, 100}, 0, true},
      {"order repeats", "0,1,1", "10,20,30", "1", "1", {0, 1, 2}, {10, 20, 30}, 1, true},
      {"order too short", "0,1", "10,20,30", "1", "1", {0, 1, 2}, {10, 20, 30}, 1, true},
      {"order too long", "0,1,2,3", "", "1", "1", {0, 1, 2}, {150, 100, 100}, 1, true},
      {"order out of range", "0,1,3", "", "1", "1", {0, 1, 2}, {150, 100, 100}, 1, true},
      {"order not numbers", "a,b,c", "", "1", "1", {0, 1, 2}, {150, 100, 100}, 1, true},
      {"negative width", "2,1,0", "10,-5,30", "1", "0", {2, 1, 0}, {150, 100, 100}, 0, true},
      {"absurd width", "", "10,5000,30", "1", "0", {0, 1, 2}, {150, 100, 100}, 0, true},
      {"widths too few", "", "10,20", "1", "0", {0, 1, 2}, {150, 100, 100}, 0, true},
      {"width not a number", "", "10,x,30", "1", "0", {0, 1, 2}, {150, 100, 100}, 0, true},
      {"direction unknown", "", "", "yes", "1", {0, 1, 2}, {150, 100, 100}, 1, true},
      {"sort column unknown", "", "", "0", "Date", {0, 1, 2}, {150, 100, 100}, 0, false},
      {"sort column past the end", "", "", "1", "9", {0, 1, 2}, {150, 100, 100}, 2, true},
      {"sort column negative", "", "", "1", "-3", {0, 1, 2}, {150, 100, 100}, 0, true},
  };
  for (const Row& row : rows) {
    // Names the table row in a failure message; the loop goes on after a failed EXPECT, so one run
    // reports all the rows that fail.
    SCOPED_TRACE(row.Name);
    const TColumnSettings s =
        ReadColumnSettings(row.Order, row.Sizes, row.Ascending, row.SortCol, 3, defaults);
    EXPECT_EQ(s.Order, row.WantOrder);
    EXPECT_EQ(s.Sizes, row.WantSizes);
    EXPECT_EQ(s.SortColumn, row.WantColumn);
    EXPECT_EQ(s.Ascending, row.WantAscending);
  }
}

}  // namespace
