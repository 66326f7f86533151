// A read-only view of plain text of any size, for message bodies and raw
// message sources. The text is kept as bytes, one byte one Latin-1 character
// (as ScreenText shows them), laid out in rows wrapped at blanks to the
// view's width; only the rows in sight are drawn, so a message of tens of
// megabytes costs its bytes and one small entry per row. Nothing in the text
// is ever interpreted as markup.
//
// The rows are laid out as far as what is drawn, scrolled to or asked about
// needs them; the rest follows in slices between the window loop's events
// while the view is visible (the scroll bar's range grows with it). The text
// may be shared with its owner (SetText of a shared text), so that a large
// message is held once.
//
// With AutoURLDetect on, the web and mail addresses in the text show as
// links (FindLinks), looked for in the lines that are drawn or asked about.
// A left click on one reports it through OnURLClick; the view itself opens
// nothing.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Forms.h"
#include "windows/TextLinks.h"

class TTextView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TTextView(QWidget* parent = nullptr);
  ~TTextView() override;

  // The text, as bytes; CR LF, LF and a lone CR end a line. The caret goes
  // to the start with nothing selected and the first row comes into view.
  // The text the view held before is let go first.
  void SetText(std::string Text);
  // The same for a text that stays shared (it must not change meanwhile); a
  // null one is an empty text.
  void SetText(std::shared_ptr<const std::string> Text);
  const std::string& Text() const { return *FText; }
  void Clear() { SetText(std::string()); }
  bool IsEmpty() const { return FText->empty(); }
  // The same through screen text: characters above U+00FF become "?", and
  // the text given back has each line break as "\n".
  void setPlainText(const QString& Text);
  QString toPlainText() const;
  void clear() { Clear(); }

  // Link recognition; off from creation.
  bool AutoURLDetect() const { return FAutoURLDetect; }
  void SetAutoURLDetect(bool On);
  // The links of the whole text (empty while AutoURLDetect is off).
  const std::vector<TTextLink>& Links() const;

  // The selection, in bytes of the text. SetSelection clamps to the text,
  // puts the caret at the end of the selection and brings it into view.
  std::size_t SelStart() const;
  std::size_t SelLength() const;
  std::size_t CaretPos() const { return FCaret; }
  void SetSelection(std::size_t Start, std::size_t Length);
  void SelectAll();
  // The selected bytes as they stand in the text.
  std::string SelText() const;
  // Puts the selection on the clipboard with its line ends as "\n"; with
  // nothing selected the clipboard is left alone.
  void CopyToClipboard() const;
  // The caret to the start, nothing selected, the first row in view.
  void Home();

  // Layout: the number of rows of the whole text (laid out now as far as it
  // has not been).
  int RowCount();
  int FirstVisibleRow() const;
  int VisibleRowCount() const;
  int RowHeight() const { return FRowHeight; }
  // The byte a point of the viewport stands on, and where byte Pos is drawn
  // (the top-left corner of its character in viewport coordinates; rows
  // above the view give negative y).
  std::size_t PositionAt(const QPoint& Point);
  QPoint PointOf(std::size_t Pos);
  // The link under a point of the viewport; nullptr when there is none.
  const TTextLink* LinkAt(const QPoint& Point);

  // Called with the view as Sender. OnKeyDown runs before the view's own
  // keys; setting Key to 0 stops them. OnMouseUp runs for every button.
  std::function<void(QObject* Sender, const std::string& URL)> OnURLClick;
  std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>
      OnMouseUp;
  std::function<void(QObject* Sender, int& Key, TShiftState Shift)> OnKeyDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // One drawn row: the bytes [Start, End) of one line (End before the line
  // break, or where the line wraps).
  struct TRow {
    std::size_t Start;
    std::size_t End;
  };
  // Row must be below the number of rows; it is laid out if it is not yet.
  TRow RowAt(int Row) const;

  void MeasureFont();
  // Starts the layout again when the width has changed, keeping the row in
  // view in view, and lays out what is in sight.
  void EnsureLayout();
  // Lays out rows, from where the layout stands, until the text ends, or
  // until more than Rows rows have a start and a row starts beyond Pos, or
  // (at a row's end or after a run of bytes) MaxBytes bytes have been
  // passed.
  void LayOut(std::size_t Rows, std::size_t Pos, std::size_t MaxBytes) const;
  // Rows 0 to Rows - 1 laid out (those the text has).
  void LayOutRows(std::size_t Rows) const { LayOut(Rows, 0, SIZE_MAX); }
  // The row that holds byte Pos laid out.
  void LayOutPast(std::size_t Pos) const { LayOut(0, Pos, SIZE_MAX); }
  // One slice of the rest of the layout, between the window loop's events.
  void LayOutSlice();
  // The rows in sight (and one more) laid out.
  void LayOutVisible() const;
  void UpdateScrollBar();
  // Looks for links in the text up to the end of the line that holds Pos.
  void FindLinksTo(std::size_t Pos) const;
  double Advance(unsigned char C, double X) const;
  int RowOf(std::size_t Pos) const;
  std::size_t Normalize(std::size_t Pos) const;
  std::size_t PositionInRow(int Row, double X) const;
  double XInRow(int Row, std::size_t Pos) const;
  void MoveCaret(std::size_t Pos, bool Extend);
  void EnsureVisible(std::size_t Pos);
  int LinkIndexAt(std::size_t Pos) const;
  void DragTo(const QPoint& Point);
  void AutoScroll();
  void UpdateCursor(const QPoint& Point);
  void SelectionToX11Selection() const;

  std::shared_ptr<const std::string> FText;
  bool FAutoURLDetect = false;
  // The links of the text before FLinksDone (a line's end, or the text's).
  mutable std::vector<TTextLink> FLinks;
  mutable std::size_t FLinksDone = 0;
  // Where each row found so far starts; a row ends where the next starts,
  // less the next's line break. The last entry is the start of the row the
  // layout has reached, which ends where the text does once FLaidOut is set.
  mutable std::vector<std::size_t> FRowStart;
  // Where the layout goes on: the next byte, the position after the last
  // blank of the row (0: none), the width of the row so far.
  mutable std::size_t FLayoutAt = 0;
  mutable std::size_t FLastBreak = 0;
  mutable double FLayoutX = 0;
  mutable bool FLaidOut = true;
  QTimer FLayoutTimer;    // the slices of the rest of the layout
  int FLayoutWidth = -1;  // viewport width of the layout; -1: none yet
  std::array<double, 256> FAdvance{};
  double FTabWidth = 0;
  int FRowHeight = 1;
  int FAscent = 0;
  QFont FDrawFont;

  std::size_t FAnchor = 0;
  std::size_t FCaret = 0;
  double FGoalX = -1;  // column kept by up and down; -1: the caret's own

  bool FSelecting = false;  // the left button is held after a press in the text
  bool FDragged = false;    // it has moved far enough to select
  QPoint FPressPoint;       // where it went down
  int FPressLink = -1;      // the link it went down on
  QPoint FDragPoint;        // where it is now
  QTimer FAutoScrollTimer;  // scrolls while a selection is dragged past the edge
};
