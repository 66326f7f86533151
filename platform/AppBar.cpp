/*
 * Runs a bar window that floats or docks to the top or bottom of a screen, can slide out of view,
 * and is dragged by the program itself. The geometry functions are pure arithmetic; the xcb
 * helpers talk to the X server and the window manager directly. Placement goes through SetEdge,
 * which gives up the old edge claim, takes a new one for auto-hide, and calls ApplyGeometry and
 * then ApplyNative to publish window type and strut. Mouse handlers preview a drag with DragTo,
 * and EndDrag commits it through SetEdge. FEdge, FHidden, FDrag and FFloatRect are shared by these
 * paths, and FFloatRect keeps the floating place while the bar is docked.
 */
#include "platform/AppBar.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/Dialogs.h"

namespace AppBarGeometry {

// QRect::bottom() is the last row inside the rectangle, hence the + 1: on a screen of rows 0 to
// 1079, a bar 30 high starts at 1079 - 30 + 1 = 1050. A floating edge has no dock place and gives
// a null rectangle.
QRect DockRect(const QRect& screen, TAppBarEdge edge, int height) {
  switch (edge) {
    case TAppBarEdge::abeTop:
      return QRect(screen.left(), screen.top(), screen.width(), height);
    case TAppBarEdge::abeBottom:
      return QRect(screen.left(), screen.bottom() - height + 1, screen.width(), height);
    default:
      return QRect();
  }
}

// Moves the dock rectangle past its edge so that strip rows remain: 30 high with a strip of 2
// moves by 28. A strip as high as the bar or higher moves nothing. Anything but abeTop moves down,
// so callers rule out a floating bar first.
QRect HiddenRect(const QRect& dock, TAppBarEdge edge, int strip) {
  const int away = std::max(0, dock.height() - strip);
  return edge == TAppBarEdge::abeTop ? dock.translated(0, -away) : dock.translated(0, away);
}

// Decides where a bar dropped at the cursor goes. Ctrl forces floating when that is allowed;
// otherwise the bar docks within two bar heights of an allowed edge. For a bar 30 high on rows 0
// to 1079, that is y below 60 for the top and above 1019 for the bottom. The top is tested first,
// so it wins where the zones overlap.
TAppBarEdge DropEdge(const QPoint& cursor, const QRect& screen, int barHeight, bool ctrl,
                     unsigned flags) {
  const bool mayFloat = (flags & abfAllowFloat) != 0;
  if (ctrl && mayFloat) return TAppBarEdge::abeFloat;
  const int zone = 2 * std::max(barHeight, 1);
  const bool nearTop = cursor.y() < screen.top() + zone;
  const bool nearBottom = cursor.y() > screen.bottom() - zone;
  if (nearTop && (flags & abfAllowTop)) return TAppBarEdge::abeTop;
  if (nearBottom && (flags & abfAllowBottom)) return TAppBarEdge::abeBottom;
  if (mayFloat) return TAppBarEdge::abeFloat;
  // Docking only: the nearer of the edges the bar may take.
  const bool upper = cursor.y() < screen.center().y();
  // An edge that is the only one allowed is taken from either half of the screen; with neither
  // allowed, the bar floats even though the flags do not permit it.
  if ((upper || !(flags & abfAllowBottom)) && (flags & abfAllowTop)) return TAppBarEdge::abeTop;
  if (flags & abfAllowBottom) return TAppBarEdge::abeBottom;
  return TAppBarEdge::abeFloat;
}

// Shrinks a rectangle that is too wide, but not below minWidth, then shifts it into the area. The
// height is never changed.
QRect KeepInside(const QRect& rect, const QRect& area, int minWidth) {
  if (area.isEmpty()) return rect;
  QRect r = rect;
  if (r.width() > area.width()) r.setWidth(std::max(area.width(), minWidth));
  // std::clamp needs its lower bound not above its upper one, so a rectangle that fills or exceeds
  // the area is aligned to the left instead. With an area of columns 0 to 1919 and a width of 400,
  // x is held within 0 to 1520.
  const int x = r.width() >= area.width()
                    ? area.left()
                    : std::clamp(r.x(), area.left(), area.right() - r.width() + 1);
  const int y = r.height() >= area.height()
                    ? area.top()
                    : std::clamp(r.y(), area.top(), area.bottom() - r.height() + 1);
  r.moveTo(x, y);
  return r;
}

// Fills the values in the order of _NET_WM_STRUT_PARTIAL: 2 and 3 are the top and bottom depths, 8
// to 11 the column ranges they cover. Depths count from the edge of the whole root window, not of
// the screen.
Strut StrutFor(const QRect& screen, const QSize& rootSize, TAppBarEdge edge, int height) {
  Strut s;
  // A negative number cast straight to unsigned would become a huge reservation, so it is raised
  // to 0 first.
  const auto u = [](int v) { return static_cast<std::uint32_t>(std::max(v, 0)); };
  if (edge == TAppBarEdge::abeTop) {
    s.Values[2] = u(screen.top() + height);
    s.Values[8] = u(screen.left());
    s.Values[9] = u(screen.right());
  } else if (edge == TAppBarEdge::abeBottom) {
    // With a root 2160 high, a screen ending at row 1079 and a bar 30 high, the depth is 2160 -
    // 1080 + 30 = 1110, which spans the area below that screen too.
    s.Values[3] = u(rootSize.height() - (screen.bottom() + 1) + height);
    s.Values[10] = u(screen.left());
    s.Values[11] = u(screen.right());
  }
  return s;
}

}  // namespace AppBarGeometry

namespace {

using namespace AppBarGeometry;

// The system's double-click size: the auto-hide timer keeps a bar in view
// while the cursor is within twice this of it.
constexpr int DoubleClickSize = 4;
constexpr int SlideFrameMs = 15;

// Null when Qt does not run on the xcb platform. ClaimEdge and ReleaseEdge then use LocalClaims,
// and ApplyNative does nothing.
xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Each new name costs a round trip to the server, so found atoms are kept for the life of the
// process. A failed request is not cached and is tried again next time. The map has no lock: keep
// callers on one thread.
xcb_atom_t XAtom(xcb_connection_t* c, const std::string& name) {
  static std::map<std::string, xcb_atom_t> cache;
  if (auto found = cache.find(name); found != cache.end()) return found->second;
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  if (atom != XCB_ATOM_NONE) cache[name] = atom;
  return atom;
}

// xcb hands out replies allocated with malloc, and null on failure; the holder must use free, not
// delete.
template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w) {
  XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr),
                                      &std::free);
  if (tree) return tree->root;
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// An unknown root gives an invalid size of -1 by -1; StrutFor then works out a negative bottom
// depth and clamps it to 0.
QSize RootSize(xcb_connection_t* c, xcb_window_t root) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
    if (it.data->root == root) return QSize(it.data->width_in_pixels, it.data->height_in_pixels);
  return QSize();
}

// Replaces the whole property, so the list must be complete. The request is only queued;
// ApplyNative flushes it.
void SetAtoms(xcb_connection_t* c, xcb_window_t w, const char* property,
              const std::vector<xcb_atom_t>& atoms) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XAtom(c, property), XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void SetCardinals(xcb_connection_t* c, xcb_window_t w, const char* property,
                  const std::uint32_t* values, std::uint32_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XAtom(c, property), XCB_ATOM_CARDINAL, 32, count,
                      values);
}

// A window manager that follows EWMH keeps a window id, 4 bytes, in this root property. Without
// one, nobody would update WM_STATE and waiting for it would be pointless.
bool HasWindowManager(xcb_connection_t* c, xcb_window_t root) {
  XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          c,
          xcb_get_property(c, 0, root, XAtom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
          nullptr),
      &std::free);
  return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

// A window that is mapped but not viewable, because an ancestor is unmapped, counts as mapped.
bool Mapped(xcb_connection_t* c, xcb_window_t w) {
  XReply<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// The window's ICCCM state (0 withdrawn, 1 normal, 3 iconic); -1 when the
// window manager has not set one.
int WmState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t wmState) {
  XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 2), nullptr),
      &std::free);
  if (!reply || xcb_get_property_value_length(reply.get()) < 4) return -1;
  return static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
}

// ICCCM withdrawal: unmap, tell the window manager, and wait (bounded) until
// it has let go of the window, so that properties written next are read
// afresh when the window is mapped again.
void Withdraw(xcb_connection_t* c, xcb_window_t w) {
  const xcb_window_t root = RootOf(c, w);
  xcb_unmap_window(c, w);
  xcb_unmap_notify_event_t notify{};
  notify.response_type = XCB_UNMAP_NOTIFY;
  notify.event = root;
  notify.window = w;
  // ICCCM asks for this synthetic event besides the unmap, because a window that was already
  // unmapped, such as an iconified one, produces no real UnmapNotify.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
  if (!HasWindowManager(c, root)) return;
  const xcb_atom_t wmState = XAtom(c, "WM_STATE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    // Both 0 (withdrawn) and -1 (property removed) mean that the window manager has let go.
    if (WmState(c, w, wmState) <= 0) return;
    QThread::msleep(5);
  }
}

// Maps a withdrawn window and waits (bounded) until the window manager has
// taken it on, so that a configure request sent next reaches the managed
// window instead of racing its placement.
void MapManaged(xcb_connection_t* c, xcb_window_t w) {
  xcb_map_window(c, w);
  xcb_flush(c);
  // With no window manager the state would never become 1, and the loop below would block the
  // calling thread for the full second.
  if (!HasWindowManager(c, RootOf(c, w))) return;
  const xcb_atom_t wmState = XAtom(c, "WM_STATE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (WmState(c, w, wmState) == 1) return;  // NormalState
    QThread::msleep(5);
  }
}

// Claims of auto-hidden edges by bars of this process where no X server
// keeps them.
std::map<std::string, const TAppBar*>& LocalClaims() {
  static std::map<std::string, const TAppBar*> claims;
  return claims;
}

}  // namespace

TAppBar::TAppBar(const char* name) : TForm(name) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Without tracking, Qt reports moves only while a button is down, and mouseMoveEvent could not
  // notice the cursor entering or leaving the client zone.
  setMouseTracking(true);
  FFloatRect = QRect(0, 0, 400, 1);
  FSlideTimer.setInterval(SlideFrameMs);
  connect(&FSlideTimer, &QTimer::timeout, this, [this] { SlideStep(); });
  connect(&FAutoHideTimer, &QTimer::timeout, this, [this] { AutoHideCheck(); });
}

// The claim must go while the window still exists, since ReleaseEdge compares the owner with
// winId(). In the local case, a claim left behind would be a dangling pointer in the map.
TAppBar::~TAppBar() {
  ReleaseEdge();
}

// The centre of a bar slid out past an outer edge may lie on no screen, so the widget's own screen
// comes next, then the primary one. The full geometry is used, because struts reach in from the
// screen's real edge.
QRect TAppBar::ScreenRect() const {
  QScreen* s = QGuiApplication::screenAt(geometry().center());
  if (!s) s = screen();
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect(0, 0, 800, 600);
}

QRect TAppBar::AvailableRect(const QRect& near) const {
  QScreen* s = QGuiApplication::screenAt(near.center());
  if (!s) s = QGuiApplication::screenAt(near.topLeft());
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
}

// A limit of 0 or less is off. The maximum is applied last, so it wins over a larger minimum.
QRect TAppBar::DockedRect() const {
  int h = height();
  if (MinHorzDockSize > 0) h = std::max(h, MinHorzDockSize);
  if (MaxHorzDockSize > 0) h = std::min(h, MaxHorzDockSize);
  return DockRect(ScreenRect(), FEdge, h);
}

// Restarts the whole docking state for the given edge; any value but top or bottom means floating.
// Calling it with the current edge is valid and renews the claim.
void TAppBar::SetEdge(TAppBarEdge edge) {
  if (edge != TAppBarEdge::abeTop && edge != TAppBarEdge::abeBottom) edge = TAppBarEdge::abeFloat;
  // Must precede ClaimEdge, which overwrites FClaim; the name of the old edge would be lost and
  // its claim kept.
  ReleaseEdge();
  FEdge = edge;
  FSlideTimer.stop();
  FSliding = false;
  FHidden = false;
  FAutoHideActive = false;
  FAutoHideTimer.stop();
  bool refused = false;
  // A refused claim also switches FAutoHide off, so later calls dock the bar in plain view without
  // asking again.
  if (!Floating() && FAutoHide) {
    FAutoHideActive = ClaimEdge();
    refused = !FAutoHideActive;
    if (refused) FAutoHide = false;
  }
  ApplyGeometry();
  // The check period follows SlideTime but is never under 50 ms: 200 gives 200, 0 gives 50.
  if (FAutoHideActive) FAutoHideTimer.start(std::max(SlideTime, 50));
  // The message comes last, when edge, geometry and native state are already settled.
  if (refused)
    MessageBox(this,
               "Another bar is already hidden automatically on this edge of the screen.\r\n"
               "This bar stays in view.",
               Caption(), MB_OK | MB_ICONWARNING);
}

// Only the position and width of FFloatRect count; the height comes from the window. The corrected
// rectangle is stored back, so the remembered place is one that fits its screen.
void TAppBar::ApplyGeometry() {
  if (Floating()) {
    QRect r(FFloatRect.topLeft(), QSize(std::max(FFloatRect.width(), minimumWidth()), height()));
    r = KeepInside(r, AvailableRect(r), minimumWidth());
    setGeometry(r);
    FFloatRect = r;
  } else {
    QRect r = DockedRect();
    if (FHidden) r = HiddenRect(r, FEdge, HiddenStrip);
    setGeometry(r);
  }
  ApplyNative();
}

// Making both limits equal fixes DockedRect at this height whatever height() says, and the widget
// limits hold a floating bar to it as well.
void TAppBar::SetDockSize(int height) {
  MinHorzDockSize = height;
  MaxHorzDockSize = height;
  setMinimumHeight(height);
  setMaximumHeight(height);
  resize(width(), height);
  ApplyGeometry();
}

// The value is remembered even while docked and takes effect when the bar next floats. SetTop and
// SetWidth work the same way.
void TAppBar::SetLeft(int left) {
  FFloatRect.moveLeft(left);
  if (!Floating()) return;
  move(left, y());
  ScheduleEndMove();
}

void TAppBar::SetTop(int top) {
  FFloatRect.moveTop(top);
  if (!Floating()) return;
  move(x(), top);
  ScheduleEndMove();
}

void TAppBar::SetWidth(int width) {
  FFloatRect.setWidth(std::max(width, minimumWidth()));
  if (!Floating()) return;
  resize(width, height());
  ScheduleEndMove();
}

// A zero timer runs once control is back in the event loop, so a series of SetLeft, SetTop and
// SetWidth leads to one correction of the final rectangle, not of each half-set one. With the bar
// as context object, the call is dropped if the bar is destroyed first.
void TAppBar::ScheduleEndMove() {
  if (FEndMovePending) return;
  FEndMovePending = true;
  QTimer::singleShot(0, this, [this] {
    FEndMovePending = false;
    EndMove();
  });
}

// Pulls a floating bar back inside the available area and snaps a docked one to its edge. It does
// nothing during a drag, so EndDrag clears FDrag before calling it.
void TAppBar::EndMove() {
  if (FDrag != TDrag::None) return;
  if (Floating()) {
    const QRect r = KeepInside(geometry(), AvailableRect(geometry()), minimumWidth());
    if (r != geometry()) setGeometry(r);
    FFloatRect = r;
  } else {
    ApplyGeometry();
  }
}

void TAppBar::moveEvent(QMoveEvent* event) {
  TForm::moveEvent(event);
  // Docked positions and drag previews are left out, so the last floating place survives docking.
  if (Floating() && FDrag == TDrag::None) FFloatRect = geometry();
}

void TAppBar::showEvent(QShowEvent* event) {
  // The form's OnShow (which usually sets the edge) runs first; the native
  // state must be in place before the window is mapped.
  TForm::showEvent(event);
  // Skipped when OnShow has already gone through SetEdge, and on later shows, since FNativeWritten
  // stays true.
  if (!FNativeWritten) ApplyNative();
}

// --- Mouse: hit test, our own drag -----------------------------------------

int TAppBar::HitTest(const QPoint& global) {
  TWMNCHitTest message;
  message.XPos = global.x();
  message.YPos = global.y();
  Fire(this, OnNcHitTest, message);
  return message.Result;
}

// Callers check FInClient first, so OnMouseLeave fires once per stay in the client zone.
void TAppBar::LeaveClient() {
  FInClient = false;
  Fire(this, OnMouseLeave, this);
}

void TAppBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (FDrag != TDrag::None) return DragTo(global, event->modifiers());
  // A button held since a press in the client zone keeps the mouse there.
  if (FPressInClient) return TForm::mouseMoveEvent(event);
  if (HitTest(global) == HTCLIENT) {
    FInClient = true;
    TForm::mouseMoveEvent(event);
  } else if (FInClient) {
    LeaveClient();
  }
}

void TAppBar::mousePressEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (FDrag != TDrag::None) return;
  // While a press in the client zone is held, a second button belongs to the client too, wherever
  // the cursor is.
  const int hit = FPressInClient ? HTCLIENT : HitTest(global);
  if (hit == HTCLIENT) {
    FPressInClient = true;
    FInClient = true;
    return TForm::mousePressEvent(event);
  }
  if (FInClient) LeaveClient();
  if (event->button() != Qt::LeftButton) return;
  if (hit == HTCAPTION) {
    FDrag = TDrag::Move;
    FDragOffset = global - pos();
  } else if (hit == HTRIGHT && Floating()) {
    FDrag = TDrag::Size;
    // Keeps the distance from cursor to right edge. With x 100, width 400 and a press at 495 it is
    // 5; moving to 595 gives DragTo a width of 595 + 5 - 100 = 500.
    FDragRight = x() + width() - global.x();
  }
}

void TAppBar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (FDrag != TDrag::None) {
    if (event->button() == Qt::LeftButton) EndDrag(global, event->modifiers());
    return;
  }
  if (!FPressInClient) return;
  // On a release, buttons() no longer holds the released button, so the press ends with the last
  // one let go.
  if (event->buttons() == Qt::NoButton) FPressInClient = false;
  TForm::mouseReleaseEvent(event);
}

void TAppBar::leaveEvent(QEvent* event) {
  TForm::leaveEvent(event);
  if (FInClient && FDrag == TDrag::None && !FPressInClient) LeaveClient();
}

// Takes the screen under the cursor, not the bar's own, so a bar can be dropped on another
// monitor.
TAppBar::TDrop TAppBar::DropAt(const QPoint& global, Qt::KeyboardModifiers modifiers) const {
  QScreen* s = QGuiApplication::screenAt(global);
  if (!s) s = QGuiApplication::primaryScreen();
  const QRect screenRect = s ? s->geometry() : ScreenRect();
  return {screenRect,
          DropEdge(global, screenRect, height(), modifiers & Qt::ControlModifier, Flags)};
}

// Only previews: FEdge, the claim and the native type stay as they were until EndDrag. Floating()
// therefore still tells how the bar stood when the drag began.
void TAppBar::DragTo(const QPoint& global, Qt::KeyboardModifiers modifiers) {
  if (FDrag == TDrag::Size) {
    resize(std::max(minimumWidth(), global.x() + FDragRight - x()), height());
    return;
  }
  const TDrop drop = DropAt(global, modifiers);
  if (drop.Edge != TAppBarEdge::abeFloat) {
    setGeometry(DockRect(drop.Screen, drop.Edge, DockedRect().height()));
    return;
  }
  const int w = Floating() ? width() : std::max(FFloatRect.width(), minimumWidth());
  QPoint offset = FDragOffset;
  // A docked bar 1920 wide may be grabbed at 1500 while its floating width is 400; limiting the
  // offset to 399 keeps the cursor over the bar.
  offset.setX(std::min(offset.x(), w - 1));
  setGeometry(QRect(global - offset, QSize(w, height())));
}

// DragTo runs while FDrag is still set, because it tells sizing from moving by it. It also puts
// the window on the target screen, which SetEdge then finds through the window's geometry.
void TAppBar::EndDrag(const QPoint& global, Qt::KeyboardModifiers modifiers) {
  const TDrag drag = FDrag;
  DragTo(global, modifiers);
  FDrag = TDrag::None;
  if (drag == TDrag::Size) {
    FFloatRect = geometry();
    EndMove();
    return;
  }
  const TAppBarEdge target = DropAt(global, modifiers).Edge;
  // moveEvent ignores moves during a drag, so the new floating place is recorded here, before
  // SetEdge reads it.
  if (target == TAppBarEdge::abeFloat) FFloatRect = geometry();
  SetEdge(target);
}

// Child widgets count through window(). Another window of this program lying over the bar makes it
// false.
bool TAppBar::CursorOverBar() const {
  QWidget* under = QApplication::widgetAt(QCursor::pos());
  return under && under->window() == this;
}

// --- Auto-hide ---------------------------------------------------------------

bool TAppBar::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && FAutoHideActive) AppBarHide();
  return TForm::event(event);
}

// FHidden names the state being slid to, not the one reached. A call in mid-slide thus reverses
// it, and SlideTo starts from the current position.
void TAppBar::AppBarShow() {
  if (!FAutoHideActive || Floating() || !FHidden) return;
  FHidden = false;
  SlideTo(false);
}

void TAppBar::AppBarHide() {
  if (Stick || !FAutoHideActive || Floating() || FHidden || FDrag != TDrag::None) return;
  FHidden = true;
  SlideTo(true);
}

void TAppBar::SlideTo(bool hidden) {
  QRect target = DockedRect();
  if (hidden) target = HiddenRect(target, FEdge, HiddenStrip);
  // Jumps straight to the target when there is nothing to animate; this also keeps a SlideTime of
  // 0 from reaching the division in SlideStep.
  if (!SlideEffect || SlideTime <= 0 || !isVisible()) {
    FSlideTimer.stop();
    FSliding = false;
    setGeometry(target);
    return;
  }
  FSlideFrom = pos();
  FSlideTo = target.topLeft();
  FSliding = true;
  FSlideClock.start();
  FSlideTimer.start();
}

// The position follows elapsed time, not a count of ticks, so late ticks do not lengthen the
// slide. With SlideTime 200, a move from y 0 to -28 stands at -7 after 50 ms. Capping t at 1 makes
// the last step land on the target.
void TAppBar::SlideStep() {
  const double t = std::min(1.0, static_cast<double>(FSlideClock.elapsed()) / SlideTime);
  const QPoint p = FSlideFrom + (FSlideTo - FSlideFrom) * t;
  move(p);
  if (t >= 1.0) {
    FSlideTimer.stop();
    FSliding = false;
  }
}

// Covers a bar that was shown but never activated, for which no WindowDeactivate arrives. The
// margin is 8 pixels: for a bar on rows 0 to 29, a cursor at row 37 keeps it in view and one at
// row 38 hides it.
void TAppBar::AutoHideCheck() {
  if (FHidden || Stick || FDrag != TDrag::None || isActiveWindow()) return;
  const int m = 2 * DoubleClickSize;
  if (!frameGeometry().adjusted(-m, -m, m, m).contains(QCursor::pos())) AppBarHide();
}

// Each edge of each screen has its own name, so bars on different monitors do not compete.
// Characters other than ASCII letters and digits become underscores: a screen called DP-1 adds
// _DP_1.
std::string TAppBar::ClaimName() const {
  std::string name =
      FEdge == TAppBarEdge::abeTop ? "_NORVANE_AUTOHIDE_TOP" : "_NORVANE_AUTOHIDE_BOTTOM";
  QScreen* s = QGuiApplication::screenAt(DockedRect().center());
  if (s) {
    name += '_';
    for (QChar c : s->name())
      name += c.isLetterOrNumber() && c.unicode() < 128 ? char(c.unicode()) : '_';
  }
  return name;
}

// Uses an X selection as a lock between processes: the server allows one owner per selection and
// drops it when the owner's window or connection goes, so a bar that ends abruptly leaves no claim
// behind.
bool TAppBar::ClaimEdge() {
  const std::string name = ClaimName();
  if (xcb_connection_t* c = XConnection()) {
    const auto w = static_cast<xcb_window_t>(winId());
    const xcb_atom_t selection = XAtom(c, name);
    const auto owner = [&] {
      XReply<xcb_get_selection_owner_reply_t> reply(
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr),
          &std::free);
      return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    };
    const xcb_window_t current = owner();
    if (current != XCB_WINDOW_NONE && current != w) return false;
    xcb_set_selection_owner(c, w, selection, XCB_CURRENT_TIME);
    // Setting an owner has no reply, so the owner is read back to learn whether the claim took.
    if (owner() != w) return false;
  } else {
    auto& claims = LocalClaims();
    if (auto found = claims.find(name); found != claims.end() && found->second != this)
      return false;
    claims[name] = this;
  }
  // The name is kept as claimed, because ClaimName would give another one after a change of edge
  // or screen.
  FClaim = name;
  return true;
}

void TAppBar::ReleaseEdge() {
  if (FClaim.empty()) return;
  if (xcb_connection_t* c = XConnection()) {
    const auto w = static_cast<xcb_window_t>(winId());
    const xcb_atom_t selection = XAtom(c, FClaim);
    XReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr),
        &std::free);
    // Clears the selection only while this window owns it; otherwise another bar's claim would be
    // removed.
    if (reply && reply->owner == w)
      xcb_set_selection_owner(c, XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
  } else {
    auto& claims = LocalClaims();
    if (auto found = claims.find(FClaim); found != claims.end() && found->second == this)
      claims.erase(found);
  }
  FClaim.clear();
}

// --- X11 window type, states and strut --------------------------------------

void TAppBar::WriteNativeState(bool dock) {
  // Needs a connection, which ApplyNative has checked. Window managers read these properties when
  // they take a window on, so ApplyNative writes them while the window is unmapped.
  xcb_connection_t* c = XConnection();
  const auto w = static_cast<xcb_window_t>(winId());
  SetAtoms(c, w, "_NET_WM_WINDOW_TYPE",
           {XAtom(c, dock ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_UTILITY")});
  std::vector<xcb_atom_t> states = {XAtom(c, "_NET_WM_STATE_STICKY")};
  if (AlwaysOnTop) states.push_back(XAtom(c, "_NET_WM_STATE_ABOVE"));
  // abtFloatDependent keeps the taskbar entry while floating and drops it when docked.
  if (TaskEntry == TAppBarTaskEntry::abtHide ||
      (TaskEntry == TAppBarTaskEntry::abtFloatDependent && dock)) {
    states.push_back(XAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
    states.push_back(XAtom(c, "_NET_WM_STATE_SKIP_PAGER"));
  }
  SetAtoms(c, w, "_NET_WM_STATE", states);
  // EWMH defines this value as all desktops.
  const std::uint32_t allDesktops = 0xFFFFFFFF;
  SetCardinals(c, w, "_NET_WM_DESKTOP", &allDesktops, 1);
}

void TAppBar::WriteStrut() {
  xcb_connection_t* c = XConnection();
  const auto w = static_cast<xcb_window_t>(winId());
  Strut strut;
  // Only a docked bar that stays in view reserves space; an auto-hiding one lets other windows use
  // its edge even while it is shown.
  if (!Floating() && !FAutoHideActive)
    strut = StrutFor(ScreenRect(), RootSize(c, RootOf(c, w)), FEdge, DockedRect().height());
  SetCardinals(c, w, "_NET_WM_STRUT_PARTIAL", strut.Values, 12);
  // The first four values have the same meaning in both properties; the shorter one serves window
  // managers that do not know the partial form.
  SetCardinals(c, w, "_NET_WM_STRUT", strut.Values, 4);
}

void TAppBar::ApplyNative() {
  xcb_connection_t* c = XConnection();
  if (!c) return;
  const bool dock = !Floating();
  const auto w = static_cast<xcb_window_t>(winId());
  // An unmapped window just gets its properties, to be read at its first mapping. A mapped one is
  // withdrawn and mapped again only when its type changes or was never written; otherwise the
  // strut alone is renewed, without flicker.
  if (!Mapped(c, w)) {
    WriteNativeState(dock);
  } else if (!FNativeWritten || dock != FNativeDock) {
    // Window managers read the type of a window when they take it on, so
    // the window is withdrawn and mapped again as its new type.
    Withdraw(c, w);
    WriteNativeState(dock);
    WriteStrut();
    MapManaged(c, w);
    const QRect r = geometry();
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(r.x()), static_cast<std::uint32_t>(r.y()),
        static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height())};
    // The window manager may have chosen its own place for the newly mapped window, so the wanted
    // rectangle is requested again.
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }
  WriteStrut();
  xcb_flush(c);
  FNativeDock = dock;
  FNativeWritten = true;
}
