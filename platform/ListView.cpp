#include "platform/ListView.h"

#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace {

constexpr char Organization[] = "Harnvik";
constexpr char Application[] = "Norvane";

QString& StoreFolder() {
  static QString folder;
  return folder;
}

// The column store, or null when its file is something other than a regular
// file: QSettings opens it without asking, and a pipe would block.
std::unique_ptr<QSettings> OpenStore() {
  const QString file = TdfsExtListView::StoreFile();
  if (!IsRegularFileOrMissing(QFile::encodeName(file).toStdString())) {
    LogLine("list columns: \"" + QFile::encodeName(file).toStdString() + "\": " + SNotRegularFile);
    return nullptr;
  }
  return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// A stored text; an INI store hands a comma-separated text back as a list.
QString StoredText(const QSettings& Store, const QString& Key) {
  const QVariant value = Store.value(Key);
  if (value.metaType().id() == QMetaType::QStringList) return value.toStringList().join(',');
  return value.toString();
}

bool ParseInts(const QString& Text, std::vector<int>& Values) {
  Values.clear();
  if (Text.trimmed().isEmpty()) return false;
  for (const QString& part : Text.split(',')) {
    bool ok = false;
    const int v = part.trimmed().toInt(&ok, 10);
    if (!ok) return false;
    Values.push_back(v);
  }
  return true;
}

// Draws every cell with its column's alignment, whoever made the row.
class ColumnAlignment : public QStyledItemDelegate {
 public:
  ColumnAlignment(const std::vector<TListColumn>& Columns, QObject* Parent)
      : QStyledItemDelegate(Parent), FColumns(Columns) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (Index.column() >= 0 && Index.column() < static_cast<int>(FColumns.size()))
      Option->displayAlignment = FColumns[Index.column()].Alignment | Qt::AlignVCenter;
  }

 private:
  const std::vector<TListColumn>& FColumns;
};

}  // namespace

TColumnSettings ReadColumnSettings(const QString& Order, const QString& Sizes,
                                   const QString& Ascending, const QString& SortCol, int Count,
                                   const TColumnSettings& Defaults) {
  TColumnSettings s = Defaults;
  std::vector<int> values;
  if (ParseInts(Order, values) && static_cast<int>(values.size()) == Count) {
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    bool permutation = true;
    for (int i = 0; i < Count; ++i) permutation = permutation && sorted[i] == i;
    if (permutation) s.Order = values;
  }
  if (ParseInts(Sizes, values) && static_cast<int>(values.size()) == Count &&
      std::all_of(values.begin(), values.end(),
                  [](int w) { return w >= 0 && w <= MaxColumnWidth; }))
    s.Sizes = values;
  const QString ascending = Ascending.trimmed();
  if (ascending == QLatin1String("1") || ascending == QLatin1String("0"))
    s.Ascending = ascending == QLatin1String("1");
  bool ok = false;
  const int column = SortCol.trimmed().toInt(&ok, 10);
  if (ok && Count > 0) s.SortColumn = std::clamp(column, 0, Count - 1);
  return s;
}

QString JoinInts(const std::vector<int>& Values) {
  QStringList parts;
  for (int v : Values) parts << QString::number(v);
  return parts.join(',');
}

TdfsExtListView::TdfsExtListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setItemDelegate(new ColumnAlignment(FColumns, this));
  // The highlighted rows stay as visible when the list loses the focus.
  QPalette colours = palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
  QHeaderView* h = header();
  h->setSectionsMovable(true);
  h->setSectionsClickable(true);
  h->setSortIndicatorShown(true);
  h->setStretchLastSection(false);
  h->setHighlightSections(false);
  connect(h, &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });

  FResortLater.setSingleShot(true);
  FResortLater.setInterval(0);
  connect(&FResortLater, &QTimer::timeout, this, [this] { Resort(); });
  FPaintHold.setSingleShot(true);
  FPaintHold.setInterval(PaintHoldMs);
  connect(&FPaintHold, &QTimer::timeout, this, [this] {
    if (updatesEnabled()) {
      // The hold is over: the layout still owed is done now (a hidden view
      // does it when it is shown).
      if (isVisible()) executeDelayedItemsLayout();
      return;
    }
    setUpdatesEnabled(true);
    FPaintHold.start();
  });

  QAbstractItemModel* m = model();
  connect(m, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) RowsInserted(first, last);
          });
  connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) RowsAboutToBeRemoved(first, last);
          });
  connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FChecked.clear(); });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column != 0 || !item || item->treeWidget() != this || item->parent()) return;
    if (item->checkState(0) == Qt::Checked)
      FChecked.insert(item);
    else
      FChecked.erase(item);
  });
}

TdfsExtListView::~TdfsExtListView() {
  SaveSettings();
  // The rows go after this object's members, with signals that must not
  // reach them.
  disconnect(model(), nullptr, this, nullptr);
  disconnect(this, &QTreeWidget::itemChanged, this, nullptr);
}

void TdfsExtListView::SetColumns(const std::vector<TListColumn>& Columns) {
  FColumns = Columns;
  setColumnCount(static_cast<int>(Columns.size()));
  QTreeWidgetItem* headers = headerItem();
  FDefaults = TColumnSettings();
  for (int c = 0; c < static_cast<int>(Columns.size()); ++c) {
    headers->setText(c, Columns[c].Caption);
    headers->setTextAlignment(c, Columns[c].Alignment | Qt::AlignVCenter);
    header()->resizeSection(c, Columns[c].Width);
    FDefaults.Order.push_back(c);
    FDefaults.Sizes.push_back(Columns[c].Width);
  }
  FDefaults.SortColumn = Columns.empty() ? -1 : 0;
  FDefaults.Ascending = true;
  FSortColumn = FDefaults.SortColumn;
  FAscending = true;
  ShowSortIndicator();
}

TColumnSettings TdfsExtListView::CurrentSettings() const {
  TColumnSettings s;
  const QHeaderView* h = header();
  for (int v = 0; v < columnCount(); ++v) s.Order.push_back(h->logicalIndex(v));
  for (int c = 0; c < columnCount(); ++c) s.Sizes.push_back(h->sectionSize(c));
  s.SortColumn = FSortColumn;
  s.Ascending = FAscending;
  return s;
}

void TdfsExtListView::ApplySettings(const TColumnSettings& Settings) {
  QHeaderView* h = header();
  const int count = columnCount();
  if (static_cast<int>(Settings.Order.size()) == count)
    for (int v = 0; v < count; ++v) h->moveSection(h->visualIndex(Settings.Order[v]), v);
  if (static_cast<int>(Settings.Sizes.size()) == count)
    for (int c = 0; c < count; ++c) h->resizeSection(c, Settings.Sizes[c]);
  SetSort(Settings.SortColumn, Settings.Ascending);
}

void TdfsExtListView::LoadSettings() {
  if (SettingsKey.empty()) return;
  const std::unique_ptr<QSettings> store = OpenStore();
  const QString group = QString::fromStdString(SettingsKey);
  const auto text = [&](const QString& Key) { return store ? StoredText(*store, Key) : QString(); };
  ApplySettings(ReadColumnSettings(text(group + "/Columns/Order"), text(group + "/Columns/Sizes"),
                                   text(group + "/Sort/Ascending"), text(group + "/Sort/SortCol"),
                                   columnCount(), FDefaults));
}

void TdfsExtListView::SetStoreFolder(const QString& Folder) { StoreFolder() = Folder; }

QString TdfsExtListView::StoreFile() {
  const QString folder = StoreFolder().isEmpty() ? QStandardPaths::writableLocation(
                                                       QStandardPaths::GenericConfigLocation)
                                                 : StoreFolder();
  return folder + '/' + Organization + '/' + Application + ".conf";
}

void TdfsExtListView::SaveSettings() const {
  if (SettingsKey.empty()) return;
  const std::unique_ptr<QSettings> store = OpenStore();
  if (!store) return;
  const QString group = QString::fromStdString(SettingsKey);
  const TColumnSettings s = CurrentSettings();
  store->setValue(group + "/Columns/Order", JoinInts(s.Order));
  store->setValue(group + "/Columns/Sizes", JoinInts(s.Sizes));
  store->setValue(group + "/Sort/Ascending", QString(s.Ascending ? "1" : "0"));
  store->setValue(group + "/Sort/SortCol", QString::number(s.SortColumn));
  store->sync();
}

void TdfsExtListView::SetSort(int Column, bool Ascending) {
  FSortColumn = Column >= 0 && Column < columnCount() ? Column : -1;
  FAscending = Ascending;
  FSorted = false;
  ShowSortIndicator();
  Resort();
}

void TdfsExtListView::ShowSortIndicator() {
  if (FSortColumn < 0)
    header()->setSortIndicator(-1, Qt::AscendingOrder);
  else
    header()->setSortIndicator(FSortColumn, FAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TdfsExtListView::HeaderClicked(int Column) {
  if (Column == FSortColumn) {
    FAscending = !FAscending;
  } else {
    FSortColumn = Column;
    FAscending = true;
  }
  FSorted = false;
  ShowSortIndicator();
  Resort();
}

int TdfsExtListView::CompareTexts(const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column) {
  return QString::compare(A->text(Column), B->text(Column), Qt::CaseInsensitive);
}

int TdfsExtListView::Compare(const QTreeWidgetItem* A, const QTreeWidgetItem* B) const {
  const int c = OnCompare ? OnCompare(A, B, FSortColumn) : CompareTexts(A, B, FSortColumn);
  return FAscending ? c : -c;
}

QList<QTreeWidgetItem*> TdfsExtListView::Rows() const {
  QList<QTreeWidgetItem*> rows;
  const int count = topLevelItemCount();
  rows.reserve(count);
  for (int r = 0; r < count; ++r) rows.append(topLevelItem(r));
  return rows;
}

void TdfsExtListView::Resort() {
  FResortLater.stop();
  if (FSortColumn < 0) return;
  QList<QTreeWidgetItem*> rows = Rows();
  const auto less = [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return Compare(a, b) < 0;
  };
  if (!std::is_sorted(rows.begin(), rows.end(), less)) {
    std::stable_sort(rows.begin(), rows.end(), less);
    ReplaceRows(rows, true);
  }
  FSorted = true;
}

void TdfsExtListView::AddItem(QTreeWidgetItem* Item) {
  if (!Item) return;
  // A row of a list, never a branch: the view's layout skips asking.
  Item->setFlags(Item->flags() | Qt::ItemNeverHasChildren);
  FPlacing = true;
  if (FSortColumn < 0 || !FSorted) {
    addTopLevelItem(Item);
    FPlacing = false;
    if (FSortColumn >= 0) Resort();
    return;
  }
  // After the last row that does not sort after it, as a stable sort of the
  // appended row would put it.
  int lo = 0;
  int hi = topLevelItemCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Compare(Item, topLevelItem(mid)) < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  insertTopLevelItem(lo, Item);
  FPlacing = false;
}

void TdfsExtListView::ReplaceRows(const QList<QTreeWidgetItem*>& NewRows, bool Sorted) {
  QItemSelectionModel* selection = selectionModel();
  std::unordered_set<const QTreeWidgetItem*> selected;
  for (const QTreeWidgetItem* row : selectedItems()) selected.insert(row);
  QTreeWidgetItem* current = currentItem();

  FPlacing = true;
  (void)invisibleRootItem()->takeChildren();
  invisibleRootItem()->addChildren(NewRows);
  FPlacing = false;
  FSorted = Sorted || FSortColumn < 0;

  if (current && current->treeWidget() == this && !current->parent())
    setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  if (selection && !selected.empty()) {
    // One range per run of highlighted rows, selected at once.
    QItemSelection runs;
    const int last = columnCount() - 1;
    const int count = static_cast<int>(NewRows.size());
    for (int r = 0; r < count;) {
      if (!selected.count(NewRows[r])) {
        ++r;
        continue;
      }
      int end = r;
      while (end + 1 < count && selected.count(NewRows[end + 1])) ++end;
      runs.select(model()->index(r, 0), model()->index(end, last));
      r = end + 1;
    }
    selection->select(runs, QItemSelectionModel::Select);
  }
}

void TdfsExtListView::HoldPaint() {
  // A lone change shows at once; while rows keep coming (a check
  // delivering thousands of messages, one per turn of the window loop) the
  // list is drawn once per hold instead of after every row.
  if (!isVisible()) return;
  if (!FPaintHold.isActive()) {
    FPaintHold.start();
    return;
  }
  if (updatesEnabled()) setUpdatesEnabled(false);
}

void TdfsExtListView::RowsInserted(int First, int Last) {
  HoldPaint();
  for (int r = First; r <= Last; ++r) {
    const QTreeWidgetItem* row = topLevelItem(r);
    if (row && row->checkState(0) == Qt::Checked) FChecked.insert(row);
  }
  if (FPlacing || FSortColumn < 0) return;
  // Rows put back whole in their order (a caller that rebuilds the list)
  // keep the order as it was; rows added at the end are sorted in at the
  // next turn of the window loop; rows put anywhere else leave the list
  // unsorted.
  const int count = topLevelItemCount();
  if (First == 0 && Last == count - 1) return;
  FSorted = false;
  if (Last == count - 1) FResortLater.start();
}

void TdfsExtListView::RowsAboutToBeRemoved(int First, int Last) {
  HoldPaint();
  for (int r = First; r <= Last; ++r) FChecked.erase(topLevelItem(r));
}

void TdfsExtListView::timerEvent(QTimerEvent* event) {
  // Every row added or removed has the view lay out all rows again at the
  // next turn of the window loop: one row per turn (a check delivering
  // thousands of messages) would cost the square of the rows. A view that
  // is not visible when that turn comes keeps the layout owed and does it
  // when it is next needed (it paints, hit-tests, moves the cursor, scrolls
  // or is asked where a row is), so while the paint hold lasts the turn
  // runs as if the view were not visible; the hold's end lays out what is
  // still owed.
  if (!FPaintHold.isActive() || !isVisible()) {
    QTreeWidget::timerEvent(event);
    return;
  }
  setAttribute(Qt::WA_WState_Visible, false);
  QTreeWidget::timerEvent(event);
  setAttribute(Qt::WA_WState_Visible, true);
}

bool TdfsExtListView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
  // A cell too narrow for its text shows the whole text as its tip, as
  // plain text whatever it holds.
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  if (index.isValid()) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect cell = visualRect(index);
    option.rect = cell;
    if (itemDelegateForIndex(index)->sizeHint(option, index).width() > cell.width()) {
      const QString text = index.data(Qt::DisplayRole).toString();
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap),
                         viewport(), cell);
      return true;
    }
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}
