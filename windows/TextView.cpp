/*
 * Draws a byte string as wrapped rows that can be scrolled, selected and copied, with links picked
 * out. Row starts, links, caret and anchor are all byte offsets into one constant string; pixels
 * come in only when advances are summed along a row. Code that turns points or keys into offsets
 * goes through EnsureLayout first, which starts over when the width or the font has changed. Row
 * lookups then extend the layout on demand, and a timer does the rest. The row and link caches are
 * mutable, so const queries can lengthen them, and a new text must reset both.
 */
#include "windows/TextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <utility>

// --- The view --------------------------------------------------------------------

namespace {

constexpr int Margin = 3;  // pixels between the frame and the text

// The character a byte is drawn as: Latin-1, with control characters as
// blanks (a tab is laid out apart).
QChar DisplayChar(unsigned char c) {
  // Every byte gives exactly one character, so the advances MeasureFont stores per byte fit what
  // paintEvent draws. 0x7F to 0x9F are control characters in Latin-1 as well.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return QChar(u' ');
  return QChar(static_cast<char16_t>(c));
}

// Text with each line break (CR LF, CR or LF) as one LF, as the desktop's
// text takes it.
std::string WithNewlines(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      result += '\n';
      // Skips the LF of a pair: "a\r\nb" gives one break, "a\r\rb" gives two.
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      result += text[k];
    }
  }
  return result;
}

}  // namespace

TTextView::TTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  // A bar that is always there keeps the viewport's width independent of the number of rows. One
  // that came and went would change the width and start the layout over.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  viewport()->setCursor(Qt::IBeamCursor);
  // Moves must arrive with no button held too, or the cursor could not change over a link.
  viewport()->setMouseTracking(true);
  viewport()->setBackgroundRole(QPalette::Base);
  // paintEvent fills only the selection and relies on this for the background.
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  // One row per tick in AutoScroll, so at most about 20 rows a second.
  FAutoScrollTimer.setInterval(50);
  connect(&FAutoScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
  // Each slice starts the timer again itself while text is left, so slices never queue up.
  FLayoutTimer.setSingleShot(true);
  connect(&FLayoutTimer, &QTimer::timeout, this, [this] { LayOutSlice(); });
  FText = std::make_shared<const std::string>();
  MeasureFont();
  // FRowStart is never empty: row 0 starts at byte 0 even in an empty text. LayOut and PositionAt
  // rely on it.
  FRowStart.push_back(0);
}

TTextView::~TTextView() = default;

void TTextView::SetText(std::string Text) {
  SetText(std::make_shared<const std::string>(std::move(Text)));
}

void TTextView::SetText(std::shared_ptr<const std::string> Text) {
  // The old text, its rows and links go before the new one is laid out.
  FText = Text ? std::move(Text) : std::make_shared<const std::string>();
  // Swapping with a fresh vector gives back the old rows' memory, which clear() would keep.
  std::vector<std::size_t>(1, 0).swap(FRowStart);
  std::vector<TTextLink>().swap(FLinks);
  FLinksDone = 0;
  FLayoutTimer.stop();
  // Holds LayOut off until EnsureLayout knows a width and sets this from the new text.
  FLaidOut = true;
  FAnchor = FCaret = 0;
  FGoalX = -1;
  FSelecting = FDragged = false;
  FPressLink = -1;
  FAutoScrollTimer.stop();
  // No viewport has this width, so the next EnsureLayout is sure to start over.
  FLayoutWidth = -1;
  // Lay out now only where a width is known; a hidden view waits for it.
  if (isVisible()) EnsureLayout();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void TTextView::setPlainText(const QString& Text) {
  SetText(FromScreenText(Text));
}

QString TTextView::toPlainText() const {
  return ScreenText(WithNewlines(*FText));
}

void TTextView::SetAutoURLDetect(bool On) {
  if (On == FAutoURLDetect) return;
  FAutoURLDetect = On;
  std::vector<TTextLink>().swap(FLinks);
  FLinksDone = 0;
  // Links differ in colour and underline, not in advances, so the rows stay valid and a repaint is
  // enough.
  viewport()->update();
}

const std::vector<TTextLink>& TTextView::Links() const {
  // SIZE_MAX lies beyond any text, so the search runs until the text ends.
  FindLinksTo(SIZE_MAX);
  return FLinks;
}

void TTextView::FindLinksTo(std::size_t Pos) const {
  if (!FAutoURLDetect) return;
  const std::string_view text = *FText;
  // Addresses never hold a line break, so the lines are searched a block
  // at a time, each block ending at a line's end, with the same result as
  // the whole text at once.
  constexpr std::size_t kBlock = 64 * 1024;
  while (FLinksDone < text.size() && FLinksDone <= Pos) {
    // The end then moves on to just after a line break, so a long line makes a longer block: from
    // byte 0, with the next break past the first 65536 bytes at byte 70000, the block ends at
    // 70001.
    std::size_t end = std::min(text.size(), FLinksDone + kBlock);
    while (end < text.size() && text[end - 1] != '\n' && text[end - 1] != '\r') ++end;
    const std::size_t start = FLinksDone;
    for (TTextLink& link : FindLinks(text.substr(start, end - start))) {
      // FindLinks counts from the start of the block: a link at 10 in a block that starts at 70001
      // is at 70011 in the text.
      link.Start += start;
      FLinks.push_back(std::move(link));
    }
    FLinksDone = end;
  }
}

// --- Selection -------------------------------------------------------------------

std::size_t TTextView::SelStart() const {
  return std::min(FAnchor, FCaret);
}

std::size_t TTextView::SelLength() const {
  // The caret may stand on either side of the anchor; the sizes are unsigned, so the smaller must
  // be taken from the larger.
  return FAnchor > FCaret ? FAnchor - FCaret : FCaret - FAnchor;
}

void TTextView::SetSelection(std::size_t Start, std::size_t Length) {
  Start = std::min(Start, FText->size());
  // Start is clamped first, so the subtraction cannot wrap. In a text of 10 bytes, Start 8 and
  // Length 5 select 2 bytes, and a Length of SIZE_MAX does the same.
  Length = std::min(Length, FText->size() - Start);
  FAnchor = Start;
  FCaret = Start + Length;
  FGoalX = -1;
  EnsureVisible(FCaret);
  viewport()->update();
}

void TTextView::SelectAll() {
  FAnchor = 0;
  FCaret = FText->size();
  FGoalX = -1;
  // Unlike SetSelection this does not scroll, although the caret goes to the end of the text.
  viewport()->update();
}

std::string TTextView::SelText() const {
  return FText->substr(SelStart(), SelLength());
}

void TTextView::CopyToClipboard() const {
  if (SelLength() == 0) return;
  QGuiApplication::clipboard()->setText(ScreenText(WithNewlines(SelText())));
}

void TTextView::SelectionToX11Selection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (SelLength() == 0 || !clipboard->supportsSelection()) return;
  clipboard->setText(ScreenText(SelText()), QClipboard::Selection);
}

void TTextView::Home() {
  FAnchor = FCaret = 0;
  FGoalX = -1;
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

// --- Layout ------------------------------------------------------------------------

void TTextView::MeasureFont() {
  FDrawFont = font();
  // Plain advances, character by character, so that the positions summed
  // here are where the characters are drawn.
  FDrawFont.setKerning(false);
  FDrawFont.setStyleStrategy(QFont::PreferNoShaping);
  const QFontMetricsF metrics(FDrawFont);
  for (int c = 0; c < 256; ++c)
    FAdvance[c] = metrics.horizontalAdvance(DisplayChar(static_cast<unsigned char>(c)));
  // At least 1, because Advance divides by it; the row height below is kept above 0 for the same
  // reason.
  FTabWidth = std::max(1.0, 8 * FAdvance[' ']);
  FRowHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
  FAscent = static_cast<int>(std::ceil(metrics.ascent()));
  // The old rows were measured with other advances. They stay until EnsureLayout has read from
  // them which byte was at the top.
  FLayoutWidth = -1;
}

double TTextView::Advance(unsigned char C, double X) const {
  if (C != '\t') return FAdvance[C];
  // The next tab stop strictly after X. With stops every 64 pixels, a tab at 70 is 58 wide and one
  // at 64 is a full 64 wide.
  const double next = (std::floor(X / FTabWidth) + 1) * FTabWidth;
  return next - X;
}

void TTextView::EnsureLayout() {
  const int width = viewport()->width();
  if (width != FLayoutWidth) {
    // The row in view stays in view.
    const int first = FirstVisibleRow();
    // Row numbers mean nothing after a new wrap, so the top row is remembered by its first byte.
    // After SetText only row 0 is left, which makes this 0.
    const std::size_t top =
        first > 0 && first < static_cast<int>(FRowStart.size()) ? FRowStart[first] : 0;
    FLayoutWidth = width;
    std::vector<std::size_t>(1, 0).swap(FRowStart);
    FLayoutAt = FLastBreak = 0;
    FLayoutX = 0;
    FLaidOut = FText->empty();
    // The scroll bar clamps its value to its range, so enough rows must exist before setValue. For
    // row 100 with 30 in sight, 131 rows are asked for, and the range then reaches at least 101.
    if (top != 0) LayOutRows(static_cast<std::size_t>(RowOf(top) + VisibleRowCount() + 1));
    UpdateScrollBar();
    verticalScrollBar()->setValue(top == 0 ? 0 : RowOf(top));
  }
  LayOutVisible();
  UpdateScrollBar();
  // An interval of 0 fires once the waiting events are handled. A hidden view starts no slices;
  // showEvent comes back here.
  if (!FLaidOut && isVisible() && !FLayoutTimer.isActive()) FLayoutTimer.start(0);
}

void TTextView::LayOutVisible() const {
  LayOutRows(static_cast<std::size_t>(FirstVisibleRow() + VisibleRowCount() + 2));
}

void TTextView::LayOutSlice() {
  // A negative width means the font or the text changed after the timer was started; the rows must
  // then wait for EnsureLayout.
  if (FLaidOut || FLayoutWidth < 0) return;
  // About a few milliseconds of work, then the window loop's events.
  LayOut(SIZE_MAX, SIZE_MAX, std::size_t{1} << 20);
  const int value = verticalScrollBar()->value();
  UpdateScrollBar();
  verticalScrollBar()->setValue(value);
  if (!FLaidOut && isVisible()) FLayoutTimer.start(0);
}

void TTextView::LayOut(std::size_t Rows, std::size_t Pos, std::size_t MaxBytes) const {
  if (FLaidOut) return;
  // In a view narrower than its margins there is still room for one pixel, and the wrap rule below
  // then puts at least one character in each row.
  const double room = std::max(1.0, static_cast<double>(FLayoutWidth - 2 * Margin));
  const std::size_t n = FText->size();
  const char* text = FText->data();
  std::size_t i = FLayoutAt;
  std::size_t lastBreak = FLastBreak;
  double x = FLayoutX;
  // Compared as a difference because i + MaxBytes would overflow for SIZE_MAX.
  const std::size_t stopAt = MaxBytes >= n - i ? n : i + MaxBytes;
  // Both conditions look at row starts, so the last row asked for also has its end known, unless
  // the text ends first.
  const auto done = [&] { return FRowStart.size() > Rows && FRowStart.back() > Pos; };
  while (i < n && !done()) {
    if (i >= stopAt) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      // Pushed even when the text ends here: "a\n" has a second, empty row where the caret can
      // stand.
      FRowStart.push_back(++i);
      x = 0;
      lastBreak = 0;
      continue;
    }
    const double advance = Advance(c, x);
    // Blanks hang past the edge; anything else wraps, after the row's last
    // blank, or before itself in a word longer than the row.
    if (c != ' ' && x + advance > room && i > FRowStart.back()) {
      // Going back to the last blank makes the next row measure that word again from x = 0. With
      // room for 10 equal characters, "hello world" overflows at byte 10 and the second row starts
      // at byte 6. The test against the row's start above guarantees progress, since a row's first
      // character is placed however wide it is.
      i = lastBreak > FRowStart.back() ? lastBreak : i;
      FRowStart.push_back(i);
      x = 0;
      lastBreak = 0;
      continue;
    }
    x += advance;
    if (c == ' ' || c == '\t') lastBreak = i + 1;
    ++i;
  }
  // Saved so that the next call goes on in the middle of a row without measuring it again.
  FLayoutAt = i;
  FLastBreak = lastBreak;
  FLayoutX = x;
  FLaidOut = i >= n;
}

void TTextView::UpdateScrollBar() {
  const int rows = static_cast<int>(FRowStart.size());
  const int visible = VisibleRowCount();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(visible);
  // The bar counts rows, and its greatest value puts the last row at the bottom. With fewer rows
  // than fit, it stays at 0.
  bar->setRange(0, std::max(0, rows - visible));
}

int TTextView::RowCount() {
  EnsureLayout();
  LayOutRows(SIZE_MAX);
  UpdateScrollBar();
  return static_cast<int>(FRowStart.size());
}

int TTextView::FirstVisibleRow() const {
  return verticalScrollBar()->value();
}

int TTextView::VisibleRowCount() const {
  // Only whole rows count, but never fewer than one, so that paging always moves.
  return std::max(1, (viewport()->height() - Margin) / FRowHeight);
}

int TTextView::RowOf(std::size_t Pos) const {
  LayOutPast(Pos);
  // Finds the first row that starts after Pos; the one before it holds Pos. With starts 0, 6 and
  // 12, byte 6 is in row 1 and byte 5 in row 0.
  const auto it = std::upper_bound(FRowStart.begin(), FRowStart.end(), Pos);
  return std::max(0, static_cast<int>(it - FRowStart.begin()) - 1);
}

TTextView::TRow TTextView::RowAt(int Row) const {
  // The start of the next row must be known, since this row's end is worked out from it. This may
  // lengthen FRowStart, so callers that look at the next row's start do so after RowAt.
  LayOutRows(static_cast<std::size_t>(Row) + 2);
  const std::string& text = *FText;
  const std::size_t start = FRowStart[Row];
  if (Row + 1 >= static_cast<int>(FRowStart.size())) return {start, text.size()};
  // The next row starts after this one's line break, if it has one: a
  // wrapped row never ends in CR or LF.
  std::size_t end = FRowStart[Row + 1];
  if (end > start && text[end - 1] == '\n') {
    --end;
    if (end > start && text[end - 1] == '\r') --end;
  } else if (end > start && text[end - 1] == '\r') {
    --end;
  }
  return {start, end};
}

std::size_t TTextView::Normalize(std::size_t Pos) const {
  Pos = std::min(Pos, FText->size());
  const TRow row = RowAt(RowOf(Pos));
  // A position inside a line break moves back to the end of its row. In "ab\r\ncd" byte 3, the LF,
  // becomes 2, so the caret never stands between CR and LF.
  return std::min(Pos, row.End);
}

double TTextView::XInRow(int Row, std::size_t Pos) const {
  const TRow row = RowAt(Row);
  // The sum has to begin at the row's start, because a tab's width depends on where it stands.
  double x = 0;
  for (std::size_t k = row.Start; k < Pos && k < row.End; ++k)
    x += Advance(static_cast<unsigned char>((*FText)[k]), x);
  return x;
}

std::size_t TTextView::PositionInRow(int Row, double X) const {
  const TRow row = RowAt(Row);
  double x = 0;
  for (std::size_t k = row.Start; k < row.End; ++k) {
    const double advance = Advance(static_cast<unsigned char>((*FText)[k]), x);
    // The nearer edge wins: on a character from 20 to 30, an X of 24 gives the place before it and
    // 25 the place after it.
    if (X < x + advance / 2) return k;
    x += advance;
  }
  // The end of a wrapped row is the start of the next: stay on this row.
  const bool wrapped =
      Row + 1 < static_cast<int>(FRowStart.size()) && FRowStart[Row + 1] == row.End;
  // row.End would be drawn at the left of the next row, so the place before this row's last
  // character is given. A line break makes the next start greater than End, and End is then fine.
  return wrapped && row.End > row.Start ? row.End - 1 : row.End;
}

std::size_t TTextView::PositionAt(const QPoint& Point) {
  EnsureLayout();
  // Division truncates towards 0, so points just above the first row would count as in it; the
  // extra 1 takes them to the row above. A selection dragged over the top edge needs this.
  const int wanted =
      FirstVisibleRow() + (Point.y() - Margin) / FRowHeight - (Point.y() < Margin ? 1 : 0);
  if (wanted > 0) LayOutRows(static_cast<std::size_t>(wanted) + 1);
  const int row = std::clamp(wanted, 0, static_cast<int>(FRowStart.size()) - 1);
  return PositionInRow(row, Point.x() - Margin);
}

QPoint TTextView::PointOf(std::size_t Pos) {
  EnsureLayout();
  Pos = Normalize(Pos);
  const int row = RowOf(Pos);
  return {Margin + static_cast<int>(std::lround(XInRow(row, Pos))),
          Margin + (row - FirstVisibleRow()) * FRowHeight};
}

int TTextView::LinkIndexAt(std::size_t Pos) const {
  // Done before the search, because it may add to FLinks.
  FindLinksTo(Pos);
  const auto it =
      std::upper_bound(FLinks.begin(), FLinks.end(), Pos,
                       [](std::size_t p, const TTextLink& link) { return p < link.Start; });
  if (it == FLinks.begin()) return -1;
  const auto& link = *(it - 1);
  // Links are in order and do not overlap, so only the last one that starts at or before Pos can
  // hold it. One with Start 10 and Length 5 holds byte 14 but not 15.
  return Pos < link.Start + link.Length ? static_cast<int>(it - 1 - FLinks.begin()) : -1;
}

const TTextLink* TTextView::LinkAt(const QPoint& Point) {
  if (!FAutoURLDetect) return nullptr;
  EnsureLayout();
  const int row = FirstVisibleRow() + (Point.y() - Margin) / FRowHeight;
  if (Point.y() < Margin) return nullptr;
  LayOutRows(static_cast<std::size_t>(row) + 1);
  if (row >= static_cast<int>(FRowStart.size())) return nullptr;
  // Only a point on a character counts, not the room after a row's end.
  const TRow r = RowAt(row);
  double x = 0;
  const double px = Point.x() - Margin;
  if (px < 0) return nullptr;
  for (std::size_t k = r.Start; k < r.End; ++k) {
    x += Advance(static_cast<unsigned char>((*FText)[k]), x);
    // x is now the right edge of character k, so the first k to pass this test is the one under
    // the point.
    if (px < x) {
      const int index = LinkIndexAt(k);
      // The pointer goes into FLinks, and is good only until more links are found or the text
      // changes.
      return index < 0 ? nullptr : &FLinks[index];
    }
  }
  return nullptr;
}

// --- Caret and keys ----------------------------------------------------------------

void TTextView::EnsureVisible(std::size_t Pos) {
  EnsureLayout();
  const int row = RowOf(Normalize(Pos));
  const int first = FirstVisibleRow();
  const int visible = VisibleRowCount();
  if (row < first)
    verticalScrollBar()->setValue(row);
  else if (row >= first + visible)
    verticalScrollBar()->setValue(row - visible + 1);
}

void TTextView::MoveCaret(std::size_t Pos, bool Extend) {
  // Set before scrolling, and the anchor only follows when nothing is being extended; that is what
  // makes a selection grow from a fixed end.
  FCaret = Normalize(Pos);
  if (!Extend) FAnchor = FCaret;
  EnsureVisible(FCaret);
  viewport()->update();
}

void TTextView::keyPressEvent(QKeyEvent* event) {
  // Other flags, such as the one Qt sets for keypad keys, are left out of what the handler sees.
  const TShiftState shift = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                  Qt::AltModifier | Qt::MetaModifier);
  if (OnKeyDown) {
    // Escape alone is translated; other keys keep their Qt codes. The handler can only stop a key
    // by setting 0: any other change has no effect, as the code below reads the event again.
    int key = event->key() == Qt::Key_Escape ? VK_ESCAPE : event->key();
    OnKeyDown(this, key, shift);
    if (key == 0) {
      event->accept();
      return;
    }
  }
  EnsureLayout();
  const bool extend = shift & Qt::ShiftModifier;
  const bool control = shift & Qt::ControlModifier;
  const int row = RowOf(FCaret);
  const auto vertical = [&](int to) {
    // The column is taken from the caret at the first step and kept until another move resets it.
    // Going down from x = 200 through a short row thus comes back to 200 in the next long one.
    if (FGoalX < 0) FGoalX = XInRow(row, FCaret);
    const double goal = FGoalX;
    if (to > 0) LayOutRows(static_cast<std::size_t>(to) + 1);
    const int rows = static_cast<int>(FRowStart.size());
    MoveCaret(PositionInRow(std::clamp(to, 0, rows - 1), goal), extend);
    FGoalX = goal;
  };
  if (event->matches(QKeySequence::Copy)) {
    CopyToClipboard();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else {
    switch (event->key()) {
      case Qt::Key_Left:
        // Without Shift, a selection collapses to its start and the caret takes no further step.
        FGoalX = -1;
        if (!extend && SelLength() != 0)
          MoveCaret(SelStart(), false);
        else if (FCaret > 0)
          MoveCaret(Normalize(FCaret - 1), extend);
        break;
      case Qt::Key_Right: {
        FGoalX = -1;
        if (!extend && SelLength() != 0) {
          MoveCaret(SelStart() + SelLength(), false);
          break;
        }
        std::size_t next = FCaret + 1;
        // At a line's end the whole break must be passed. In "ab\r\ncd" the caret goes from 2 to
        // 4; a step to 3 would be normalized back to 2 and the caret would be stuck. RowAt has
        // laid out the next row by the time its start is read.
        if (FCaret >= RowAt(row).End && row + 1 < static_cast<int>(FRowStart.size()))
          next = FRowStart[row + 1];
        if (FCaret < FText->size()) MoveCaret(next, extend);
        break;
      }
      case Qt::Key_Up:
        vertical(row - 1);
        break;
      case Qt::Key_Down:
        vertical(row + 1);
        break;
      case Qt::Key_PageUp:
        vertical(row - VisibleRowCount());
        break;
      case Qt::Key_PageDown:
        vertical(row + VisibleRowCount());
        break;
      case Qt::Key_Home:
        FGoalX = -1;
        MoveCaret(control ? 0 : FRowStart[row], extend);
        break;
      case Qt::Key_End:
        FGoalX = -1;
        // 1e12 is right of any row, so PositionInRow gives its last place, which in a wrapped row
        // is before the last character.
        MoveCaret(control ? FText->size() : PositionInRow(row, 1e12), extend);
        break;
      default:
        // An ignored key goes on to the parent widget, so the accept() at the end must be skipped.
        event->ignore();
        return;
    }
  }
  event->accept();
}

// --- Mouse --------------------------------------------------------------------------

void TTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  const QPoint point = event->position().toPoint();
  FSelecting = true;
  FDragged = false;
  FPressPoint = FDragPoint = point;
  // Looked up before MoveCaret, which may scroll and bring other text under the point. The index
  // is kept rather than the pointer, because FLinks can move in memory as it grows.
  const TTextLink* link = LinkAt(point);
  FPressLink = link ? static_cast<int>(link - FLinks.data()) : -1;
  FGoalX = -1;
  MoveCaret(PositionAt(point), event->modifiers() & Qt::ShiftModifier);
  event->accept();
}

void TTextView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  UpdateCursor(point);
  if (!FSelecting || !(event->buttons() & Qt::LeftButton)) return;
  if (!FDragged && (point - FPressPoint).manhattanLength() < QApplication::startDragDistance())
    return;
  FDragged = true;
  DragTo(point);
  const bool outside = point.y() < 0 || point.y() >= viewport()->height();
  if (outside && !FAutoScrollTimer.isActive())
    FAutoScrollTimer.start();
  else if (!outside)
    FAutoScrollTimer.stop();
}

void TTextView::DragTo(const QPoint& Point) {
  FDragPoint = Point;
  // Only the caret moves; the anchor stays where the press put it.
  FCaret = Normalize(PositionAt(Point));
  viewport()->update();
}

void TTextView::AutoScroll() {
  if (!FSelecting) {
    FAutoScrollTimer.stop();
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  if (FDragPoint.y() < 0)
    bar->setValue(bar->value() - 1);
  else if (FDragPoint.y() >= viewport()->height())
    bar->setValue(bar->value() + 1);
  // A pointer held still outside sends no moves, so the last point is used again. After the scroll
  // it stands on a new row, and the selection grows.
  DragTo(FDragPoint);
}

void TTextView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  FAutoScrollTimer.stop();
  // A copy, because the handlers called below may set another text, which frees the links.
  std::string url;
  if (event->button() == Qt::LeftButton && FSelecting) {
    FSelecting = false;
    if (FDragged) {
      SelectionToX11Selection();
    } else if (FPressLink >= 0) {
      const TTextLink* link = LinkAt(point);
      // The click counts only if the button comes up on the link it went down on.
      if (link && link - FLinks.data() == FPressLink) url = link->URL;
    }
    FPressLink = -1;
  }
  event->accept();
  // Handlers get coordinates of the view itself, not of its viewport.
  const QPoint at = viewport()->mapTo(this, point);
  if (!url.empty() && OnURLClick) OnURLClick(this, url);
  if (OnMouseUp) {
    const TMouseButton button = event->button() == Qt::RightButton    ? TMouseButton::mbRight
                                : event->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                      : TMouseButton::mbLeft;
    OnMouseUp(this, button, event->modifiers(), at.x(), at.y());
  }
}

void TTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::size_t pos = PositionAt(event->position().toPoint());
  const std::string& text = *FText;
  const auto inWord = [&text](std::size_t k) {
    const auto c = static_cast<unsigned char>(text[k]);
    // Setting bit 0x20 turns A to Z into a to z, so one range test serves both cases.
    const unsigned char lower = c | 0x20;
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z') || c == '_' || c >= 0xC0;
  };
  // The position may be the text's end: the first loop looks at the byte before it and the second
  // checks the size. A double click just after a word therefore selects that word.
  std::size_t start = pos, end = pos;
  while (start > 0 && inWord(start - 1)) --start;
  while (end < text.size() && inWord(end)) ++end;
  FAnchor = start;
  FCaret = end;
  // The release that follows must not count as the end of a drag or as a click on a link.
  FSelecting = false;
  FPressLink = -1;
  SelectionToX11Selection();
  viewport()->update();
  event->accept();
}

void TTextView::UpdateCursor(const QPoint& Point) {
  const Qt::CursorShape wanted = LinkAt(Point) ? Qt::PointingHandCursor : Qt::IBeamCursor;
  if (wanted == Qt::PointingHandCursor)
    viewport()->setCursor(ScreenCursor(crHandPoint));
  else if (viewport()->cursor().shape() != Qt::IBeamCursor)
    viewport()->setCursor(Qt::IBeamCursor);
}

// --- Events --------------------------------------------------------------------------

void TTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  EnsureLayout();
}

void TTextView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  EnsureLayout();
}

void TTextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    MeasureFont();
    // A hidden view is laid out again when it is shown.
    if (isVisible()) EnsureLayout();
    viewport()->update();
  }
}

void TTextView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TTextView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TTextView::scrollContentsBy(int, int) {
  viewport()->update();
}

void TTextView::paintEvent(QPaintEvent* event) {
  EnsureLayout();
  QPainter painter(viewport());
  painter.setFont(FDrawFont);
  const QPalette& pal = palette();
  // The selection stays visible when the view has no focus.
  const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
  const QColor highlightText = pal.color(QPalette::Active, QPalette::HighlightedText);
  const QColor text = pal.color(QPalette::Text);
  const QColor linkColor = pal.color(QPalette::Link);
  QFont linkFont = FDrawFont;
  linkFont.setUnderline(true);

  const std::size_t selStart = SelStart();
  const std::size_t selEnd = selStart + SelLength();
  const std::string& textBytes = *FText;
  const int bottom = event->rect().bottom();
  int y = Margin;
  QString run;
  for (int r = FirstVisibleRow(); r < static_cast<int>(FRowStart.size()) && y <= bottom;
       ++r, y += FRowHeight) {
    // Rows above the area to repaint are passed over without being measured.
    if (y + FRowHeight < event->rect().top()) continue;
    const TRow row = RowAt(r);
    // The search must reach the row's end before a link is picked, as it adds to FLinks.
    FindLinksTo(row.End);
    // The first link that ends after the row's start, maybe past the row
    // (links are in order and do not overlap, so their ends are too).
    int link = static_cast<int>(
        std::partition_point(FLinks.begin(), FLinks.end(),
                             [&](const TTextLink& l) { return l.Start + l.Length <= row.Start; }) -
        FLinks.begin());
    double x = 0;
    std::size_t k = row.Start;
    while (k < row.End) {
      // A run: characters of one look, up to a tab.
      const bool selected = k >= selStart && k < selEnd;
      // A link that wraps is found again for each of its rows, so it stays underlined on all of
      // them.
      const bool inLink = link < static_cast<int>(FLinks.size()) &&
                          k >= FLinks[link].Start && k < FLinks[link].Start + FLinks[link].Length;
      std::size_t end = k;
      double width = 0;
      run.clear();
      while (end < row.End) {
        const auto c = static_cast<unsigned char>(textBytes[end]);
        if (end > k) {
          // A tab is a run of its own: it adds width but draws no character, so text after it
          // needs its own drawText at the right x.
          if (c == '\t' || static_cast<unsigned char>(textBytes[end - 1]) == '\t') break;
          if ((end >= selStart && end < selEnd) != selected) break;
          const bool nowLink = link < static_cast<int>(FLinks.size()) &&
                               end >= FLinks[link].Start &&
                               end < FLinks[link].Start + FLinks[link].Length;
          if (nowLink != inLink) break;
        }
        // Measured from the row's start, not the run's, so that tab stops agree with XInRow and
        // the caret.
        const double advance = Advance(c, x + width);
        if (c != '\t') run += DisplayChar(c);
        width += advance;
        ++end;
      }
      const QRectF box(Margin + x, y, width, FRowHeight);
      if (selected) painter.fillRect(box, highlight);
      if (!run.isEmpty()) {
        painter.setFont(inLink ? linkFont : FDrawFont);
        painter.setPen(selected ? highlightText : inLink ? linkColor : text);
        painter.drawText(QPointF(Margin + x, y + FAscent), run);
      }
      x += width;
      k = end;
      // Moves on only when the run has reached the link's end; a run may also stop inside a link,
      // at a change of selection.
      if (inLink && link < static_cast<int>(FLinks.size()) &&
          k >= FLinks[link].Start + FLinks[link].Length)
        ++link;
    }
    // A selected line break shows as a little room after the row.
    const bool breakSelected =
        row.End >= selStart && row.End < selEnd &&
        (r + 1 >= static_cast<int>(FRowStart.size()) || FRowStart[r + 1] != row.End);
    if (breakSelected)
      painter.fillRect(QRectF(Margin + x, y, FAdvance[' '], FRowHeight), highlight);
  }
  if (hasFocus()) {
    // SetSelection may leave the caret inside a CR LF pair, so it is normalized before it is
    // drawn.
    const std::size_t caret = Normalize(FCaret);
    const int row = RowOf(caret);
    const int top = Margin + (row - FirstVisibleRow()) * FRowHeight;
    const double cx = Margin + XInRow(row, caret);
    painter.setPen(text);
    painter.drawLine(QPointF(cx, top), QPointF(cx, top + FRowHeight - 1));
  }
}
