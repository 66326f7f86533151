// The extended list view: a report-style list (one row per item, columns of
// text) with a check box per row, several highlighted rows at once, columns
// the user reorders by dragging their headers, sorting by a clicked column
// (a second click reverses it, the header shows the arrow), tips with the
// whole text of a cell too narrow for it, and column settings (order,
// widths, sort) kept in the user's settings store.
//
// Rows are QTreeWidgetItems at the top level. The view sorts them itself and
// never lets QTreeWidget sort (QTreeWidget re-sorts the whole list after
// every added row): with a sort column, AddItem puts a row at its place,
// rows others add by other calls are put in order at the next turn of the
// window loop, and a click on a header sorts the whole list once. While rows
// keep arriving or leaving, the view is drawn and laid out about ten times a
// second, not after every row; every row is in the list at once all the
// same, and the view lays itself out first whenever it is asked where a row
// is, hit-tested, moved through by keys or scrolled.
//
// Column settings live in QSettings (organisation "Harnvik", application
// "Norvane"), group SettingsKey + "/Columns" with the texts "Order" (the
// column indexes in display order) and "Sizes" (the widths by column
// index), each a comma-separated list of decimal integers, and group
// SettingsKey + "/Sort" with "Ascending" ("1" or "0") and "SortCol" (a
// column index). The store is the INI file "Harnvik/Norvane.conf" in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); tests
// point it elsewhere with SetStoreFolder. A store that is no regular file
// (a pipe would hold the window thread) is neither read nor written.
//
// Everything runs in the window thread.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// One column of the view: header text, width in pixels, alignment.
struct TListColumn {
  QString Caption;
  int Width = 100;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

// Column settings as stored: what a read found usable.
struct TColumnSettings {
  std::vector<int> Order;  // column indexes in display order
  std::vector<int> Sizes;  // widths by column index
  int SortColumn = 0;
  bool Ascending = true;
};

// Validated column settings from the stored texts, for Count columns; any
// value that is missing or unusable takes its default: Order not a
// permutation of 0..Count-1 gives 0..Count-1; Sizes not Count integers
// from 0 to MaxColumnWidth give Defaults.Sizes; Ascending other than "1"
// or "0" gives ascending; SortCol that is no integer gives Defaults'
// column, one outside the columns is clamped to them.
inline constexpr int MaxColumnWidth = 4096;
TColumnSettings ReadColumnSettings(const QString& Order, const QString& Sizes,
                                   const QString& Ascending, const QString& SortCol, int Count,
                                   const TColumnSettings& Defaults);
// "1,2,3"
QString JoinInts(const std::vector<int>& Values);

class TdfsExtListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TdfsExtListView(QWidget* parent);
  ~TdfsExtListView() override;

  // Sets the columns; their widths (in order 0..n-1, sorted by column 0
  // ascending) are the defaults that unusable stored settings fall back to.
  void SetColumns(const std::vector<TListColumn>& Columns);

  // The settings group under "Harnvik/Norvane" ("MsgList"); empty keeps
  // nothing.
  std::string SettingsKey;
  // The folder that holds "Harnvik/Norvane.conf"; empty (the default) is the
  // user's configuration folder.
  static void SetStoreFolder(const QString& Folder);
  // The store's file name.
  static QString StoreFile();
  // Reads the stored column settings and applies them (defaults for what is
  // missing or unusable).
  void LoadSettings();
  // Writes the current column order, widths and sort. The view also does it
  // when it is destroyed.
  void SaveSettings() const;
  TColumnSettings CurrentSettings() const;
  void ApplySettings(const TColumnSettings& Settings);

  // The sort: column index (-1 none) and direction. Setting it sorts the
  // rows now.
  int SortColumn() const { return FSortColumn; }
  bool SortAscending() const { return FAscending; }
  void SetSort(int Column, bool Ascending);
  // Sorts every row by the sort column now (a stable sort); keeps the
  // highlighted rows and the current row.
  void Resort();

  // Compares two rows in a column: below 0, 0 or above 0. Unset: the texts,
  // without regard to case.
  std::function<int(const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column)> OnCompare;
  static int CompareTexts(const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column);

  // Appends Item (the view takes it); with a sort column it goes to its
  // place among the sorted rows (after rows that compare equal).
  void AddItem(QTreeWidgetItem* Item);
  // Puts Rows in place of every row, in that order: rows of the view left
  // out are taken out, not deleted (the caller deletes them); new rows are
  // taken in. The highlighted rows and the current row stay as they were
  // where they remain. Sorted: Rows keep the sort order (no sort later).
  void ReplaceRows(const QList<QTreeWidgetItem*>& Rows, bool Sorted);

  // How many rows are checked, kept up to date as rows change.
  int CheckedCount() const { return static_cast<int>(FChecked.size()); }
  bool IsChecked(const QTreeWidgetItem* Row) const { return FChecked.count(Row) > 0; }

  // Every row, top to bottom.
  QList<QTreeWidgetItem*> Rows() const;

 protected:
  bool viewportEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int Compare(const QTreeWidgetItem* A, const QTreeWidgetItem* B) const;
  void HeaderClicked(int Column);
  void ShowSortIndicator();
  void RowsInserted(int First, int Last);
  void RowsAboutToBeRemoved(int First, int Last);
  void HoldPaint();

  std::vector<TListColumn> FColumns;
  TColumnSettings FDefaults;
  int FSortColumn = 0;
  bool FAscending = true;
  // The rows are in sort order (false after rows were put anywhere else).
  bool FSorted = true;
  // The view is moving rows itself: no resort follows.
  bool FPlacing = false;
  QTimer FResortLater;
  // While rows keep coming and going, the view is drawn once per hold.
  static constexpr int PaintHoldMs = 100;
  QTimer FPaintHold;
  std::unordered_set<const QTreeWidgetItem*> FChecked;
};
