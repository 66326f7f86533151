// Window placement kept in the settings file: the state (normal, minimised,
// maximised) and the normal rectangle of a top-level window, one INI section
// per window ("MsgList", "Reader"), read and written through TIniFile (the
// same atomic whole-file replacement the settings record uses), never
// through a settings object of its own.
//
// Keys of the section, every value decimal text:
//   FormVersion    the keeper's Version when saved (0)
//   Flags          2 (restore to maximised) for a window minimised from the
//                  maximised state, else 0
//   ShowCmd        1 normal, 2 minimised, 3 maximised
//   PixelsPerInch  the primary screen's logical DPI when saved
//   MinMaxPos      "minX,minY,maxX,maxY": where the window sat minimised and
//                  maximised; -1 for a position it never had. Written for
//                  the file's sake; this desktop places those itself
//   NormPos        "left,top,right,bottom" of the normal (not maximised)
//                  window's client rectangle, right and bottom exclusive
//   Visible        1 when saved at the end of the run with the window open,
//                  0 when saved on closing; nothing reads it back
// MinMaxPos and NormPos are also written under the key followed by the
// primary screen's size, "NormPos(1920x1080)"; reading prefers that key and
// falls back to the plain one.
//
// Use (the window's own handlers call it):
//   fpForm.IniFileName = SettingsFile; fpForm.IniSection = "MsgList";
//   FormShow:    fpForm.FormShow(this);     // every show restores
//   FormClose:   fpForm.FormClose(this);    // saves, Visible 0
//   FormDestroy: fpForm.FormDestroy(this);  // saves once more, Visible 1,
//                                           // if shown and not closed since
// All calls run in the window thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

class QWidget;

// The show commands and flag the section stores (the values of the system
// the settings file comes from).
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_RESTORE = 9,
};
enum : int { WPF_RESTORETOMAXIMIZED = 2 };

// One window placement as the section stores it.
struct TWindowPlacement {
  int Flags = 0;
  int ShowCmd = SW_SHOWNORMAL;
  QPoint MinPosition{-1, -1};
  QPoint MaxPosition{-1, -1};
  // Left, top, right, bottom with right and bottom exclusive: the rectangle
  // QRect(left, top, right - left, bottom - top).
  QRect NormalPosition;
};

// "%d,%d,%d,%d"
std::string FormatPlacementInts(int A, int B, int C, int D);
// Four decimal integers separated by commas (blanks around them allowed);
// nothing else. std::nullopt for any other text.
std::optional<QRect> ParseNormPos(const std::string& Text);
std::optional<std::pair<QPoint, QPoint>> ParseMinMaxPos(const std::string& Text);
// Key + "(" + width + "x" + height + ")".
std::string ScreenSizeKey(const std::string& Key, QSize ScreenSize);

// The Qt window state a stored show command (and Flags) asks for: minimised
// for 2, 6 and 7 (with maximised too when Flags has WPF_RESTORETOMAXIMIZED),
// maximised for 3, normal for anything else.
Qt::WindowStates WindowStateOfShowCmd(int ShowCmd, int Flags);
// The show command and flags that describe a Qt window state.
int ShowCmdOfWindowState(Qt::WindowStates State);
int FlagsOfWindowState(Qt::WindowStates State);

class TFormPlacement {
 public:
  // The settings file; empty: nothing is read or written.
  std::string IniFileName;
  std::string IniSection;
  // A stored placement is applied only when its FormVersion is not below
  // this.
  int Version = 0;

  // Restores the placement (RestoreFormPlacement) and notes that the window
  // is shown. Call from the window's show handler, before it is mapped.
  void FormShow(QWidget* Form);
  // Saves the placement with Visible 0 and notes that the window is closed.
  // Raises EIniFileError when the file cannot be written.
  void FormClose(QWidget* Form);
  // At the end of the run: saves with Visible 1 when the window has been
  // shown and not closed since; a refused write is ignored (the settings
  // record's own last save reports the file's trouble).
  void FormDestroy(QWidget* Form);

  // Reads the section and applies it to Form: the window state from
  // ShowCmd (and Flags); the normal rectangle from NormPos when its stored
  // PixelsPerInch (missing: the screen's) equals the primary screen's
  // logical DPI and it is a rectangle of positive size. A rectangle that
  // lies on no screen is moved onto the primary screen. Nothing is applied
  // when FormVersion is below Version. An unreadable file or section
  // applies nothing.
  void RestoreFormPlacement(QWidget* Form) const;
  // Writes the section for Form in one replacement of the file. Raises
  // EIniFileError when the file cannot be written.
  void SaveFormPlacement(QWidget* Form, bool Visible) const;

  // The placement of Form as it would be saved.
  static TWindowPlacement PlacementOf(const QWidget* Form);

  // Whether the window has been shown and not closed since.
  bool Shown() const { return FShown; }

 private:
  bool FShown = false;
};
