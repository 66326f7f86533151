// A desktop toolbar form: a window docked to the top or bottom edge of its
// screen (reserving that strip of the screen from other windows), or floating
// as a frameless always-on-top tool window. A docked bar can hide itself,
// sliding out of view and leaving a thin strip that brings it back when the
// mouse touches it.
//
// On X11 the docked bar is a dock window (_NET_WM_WINDOW_TYPE_DOCK) that
// reserves its strip with _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT, stays above
// other windows and on every desktop and has no taskbar entry. Elsewhere (the
// offscreen platform of the tests) it is a plain window with the same
// geometry, so the docking rules work without an X server.
//
// The bar is moved by the user through a move zone and sized through a size
// zone that the form names in OnNcHitTest: a press there starts the bar's own
// drag (these zones are non-client: the form's mouse events do not see them).
// Releasing a drag within twice the bar's height of the top or bottom of the
// screen docks the bar there; releasing it elsewhere, or holding Ctrl, floats
// it.
//
// Only one auto-hidden bar may hold an edge of a display. On X11 the edge is
// claimed through an X selection, so a second Norvane bar (in this or another
// process) is refused; bars of other programs keep no such claim and cannot be
// seen.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Forms.h"

enum class TAppBarEdge : std::uint8_t {
  abeLeft,
  abeTop,
  abeRight,
  abeBottom,
  abeUnknown,
  abeFloat
};

// Whether the bar has an entry in the desktop's task list.
enum class TAppBarTaskEntry : std::uint8_t { abtShow, abtHide, abtFloatDependent };

// Where the bar may be put, combined with "or".
enum : unsigned {
  abfAllowLeft = 1,
  abfAllowTop = 2,
  abfAllowRight = 4,
  abfAllowBottom = 8,
  abfAllowFloat = 16,
};

// The hit-test message: every mouse position over the bar passes through it
// before anything else. XPos and YPos are screen coordinates; the handler
// writes Result (HTCLIENT when it leaves it alone).
struct TWMNCHitTest {
  int XPos = 0;
  int YPos = 0;
  int Result = 1;
};
enum : int { HTCLIENT = 1, HTCAPTION = 2, HTRIGHT = 11 };

// Geometry rules, pure so that they can be tested without a window.
namespace AppBarGeometry {
// The rectangle of a bar docked to edge (top or bottom) of a screen.
QRect DockRect(const QRect& screen, TAppBarEdge edge, int height);
// The rectangle of a docked bar slid out of view: Strip pixels of it stay on
// the screen.
QRect HiddenRect(const QRect& dock, TAppBarEdge edge, int strip);
// Where a drag released at cursor puts the bar: the top or bottom edge when
// the cursor is within twice the bar's height of it (and flags allow it), else
// floating. Ctrl floats it wherever it is (when flags allow floating).
TAppBarEdge DropEdge(const QPoint& cursor, const QRect& screen, int barHeight, bool ctrl,
                     unsigned flags);
// A floating rectangle moved (and if need be narrowed, not below minWidth)
// into the available area.
QRect KeepInside(const QRect& rect, const QRect& area, int minWidth);
// The twelve values of _NET_WM_STRUT_PARTIAL for a bar of the given height
// docked to edge of screen, in root-window coordinates of a root of rootSize;
// all 0 for any other edge.
struct Strut {
  std::uint32_t Values[12] = {};
};
Strut StrutFor(const QRect& screen, const QSize& rootSize, TAppBarEdge edge, int height);
}  // namespace AppBarGeometry

class TAppBar : public TForm {
  Q_OBJECT

 public:
  // Pixels of an auto-hidden bar that stay on the screen.
  static constexpr int HiddenStrip = 2;

  explicit TAppBar(const char* name);
  ~TAppBar() override;

  TAppBarTaskEntry TaskEntry = TAppBarTaskEntry::abtShow;
  unsigned Flags = abfAllowTop | abfAllowBottom | abfAllowFloat;

  // Docks the bar to the edge or floats it. Left, right and unknown float it
  // (the bar is never docked to a side). Applies the stored AutoHide: when
  // another auto-hidden bar holds the edge, shows a message box and turns
  // AutoHide off.
  TAppBarEdge Edge() const { return FEdge; }
  void SetEdge(TAppBarEdge edge);
  bool Floating() const { return FEdge != TAppBarEdge::abeTop && FEdge != TAppBarEdge::abeBottom; }

  // Height limits of a docked bar.
  int MinHorzDockSize = 0;
  int MaxHorzDockSize = 0;
  // Height limits of the window.
  int MinHeight() const { return minimumHeight(); }
  void SetMinHeight(int height) { setMinimumHeight(height); }
  int MaxHeight() const { return maximumHeight(); }
  void SetMaxHeight(int height) { setMaximumHeight(height); }
  // Changes the bar's height, both height limits, the dock size limits and
  // the reserved strip in one step (a new skin).
  void SetDockSize(int height);

  // Stored only; takes effect at the next SetEdge.
  bool AutoHide() const { return FAutoHide; }
  void SetAutoHide(bool autoHide) { FAutoHide = autoHide; }
  // While true an auto-hidden bar is not slid away.
  bool Stick = false;
  bool AlwaysOnTop = true;
  bool SlideEffect = true;
  int SlideTime = 400;  // ms

  // Slides an auto-hidden docked bar into view; nothing for a floating bar or
  // one without auto-hide.
  void AppBarShow();
  // Slides it out of view again; ignored while Stick is true.
  void AppBarHide();
  // True while an auto-hidden bar is out of view (or sliding out).
  bool Slid() const { return FHidden; }
  // The bar holds the auto-hide claim on its edge.
  bool AutoHideActive() const { return FAutoHideActive; }

  // Screen position and width. On a floating bar they move it, and once the
  // window loop runs the bar is kept inside the available area; on a docked
  // bar they are remembered for when it floats next and the bar stays on its
  // edge.
  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return width(); }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);

  // The hit-test handler (the form's HandleNcHitTest).
  std::function<void(TWMNCHitTest& Message)> OnNcHitTest;
  // The mouse left the client zone (into a move or size zone, or off the bar).
  std::function<void(QObject* Sender)> OnMouseLeave;

  // True when the topmost window under the mouse pointer is this bar.
  bool CursorOverBar() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  enum class TDrag { None, Move, Size };

  int HitTest(const QPoint& global);
  void LeaveClient();
  QRect ScreenRect() const;
  QRect AvailableRect(const QRect& near) const;
  QRect DockedRect() const;
  void ApplyGeometry();
  void ScheduleEndMove();
  void EndMove();
  // The screen under the pointer at global, and the edge a drag released
  // there docks the bar to (abeFloat: it floats).
  struct TDrop {
    QRect Screen;
    TAppBarEdge Edge;
  };
  TDrop DropAt(const QPoint& global, Qt::KeyboardModifiers modifiers) const;
  void DragTo(const QPoint& global, Qt::KeyboardModifiers modifiers);
  void EndDrag(const QPoint& global, Qt::KeyboardModifiers modifiers);
  void SlideTo(bool hidden);
  void SlideStep();
  void AutoHideCheck();
  bool ClaimEdge();
  void ReleaseEdge();
  std::string ClaimName() const;
  // X11: window type, states and strut of the current mode.
  void ApplyNative();
  void WriteNativeState(bool dock);
  void WriteStrut();

  TAppBarEdge FEdge = TAppBarEdge::abeFloat;
  bool FAutoHide = false;
  bool FAutoHideActive = false;
  bool FHidden = false;
  bool FNativeDock = false;
  bool FNativeWritten = false;
  QRect FFloatRect;
  std::string FClaim;
  bool FInClient = false;
  TDrag FDrag = TDrag::None;
  bool FPressInClient = false;
  QPoint FDragOffset;
  int FDragRight = 0;
  bool FEndMovePending = false;
  bool FSliding = false;
  QPoint FSlideFrom;
  QPoint FSlideTo;
  QElapsedTimer FSlideClock;
  QTimer FSlideTimer;
  QTimer FAutoHideTimer;
};
