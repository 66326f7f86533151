/*
 * Saves a window's position and state to a section of an ini file and puts them back when the form
 * is shown. FormShow() restores and marks the form as shown; FormClose() or, failing that,
 * FormDestroy() saves. Positions are stored as four comma-separated integers under a plain key and
 * under one that carries the primary screen's size, and the restore prefers the latter. The state
 * travels as a show command plus a flag, converted by a pair of functions for each direction.
 */
#include "platform/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/IniFiles.h"
#include "platform/ScopeGuard.h"

namespace {

constexpr char KeyVersion[] = "FormVersion";
constexpr char KeyFlags[] = "Flags";
constexpr char KeyShowCmd[] = "ShowCmd";
constexpr char KeyPixels[] = "PixelsPerInch";
constexpr char KeyMinMaxPos[] = "MinMaxPos";
constexpr char KeyNormPos[] = "NormPos";
constexpr char KeyVisible[] = "Visible";

// A window rectangle no desktop has: anything this large or further out is
// a damaged value, not a placement.
constexpr int MaxCoordinate = 1 << 20;

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

// Without a screen the size is 0 by 0, which still makes a usable key suffix, "(0x0)".
QSize PrimaryScreenSize() {
  const QScreen* s = PrimaryScreen();
  return s ? s->geometry().size() : QSize(0, 0);
}

int PrimaryPixelsPerInch() {
  const QScreen* s = PrimaryScreen();
  return s ? static_cast<int>(std::lround(s->logicalDotsPerInch())) : 96;
}

// Accepts exactly four integers with commas between them and blanks around them: " 10, 20,810,620"
// passes, while "10,20,810" and "10,20,810,620x" fail. On failure Out may be partly filled, so
// callers must not use it then.
bool ParseFourInts(const std::string& Text, int (&Out)[4]) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < Text.size() && (Text[at] == ' ' || Text[at] == '\t')) ++at;
  };
  for (int i = 0; i < 4; ++i) {
    skipBlanks();
    if (i > 0) {
      if (at >= Text.size() || Text[at] != ',') return false;
      ++at;
      skipBlanks();
    }
    const std::size_t start = at;
    if (at < Text.size() && (Text[at] == '-' || Text[at] == '+')) ++at;
    const std::size_t digits = at;
    while (at < Text.size() && Text[at] >= '0' && Text[at] <= '9') ++at;
    // Nine digits at most keep the number below 1000000000, so std::stoi cannot overflow a 32-bit
    // int and raise.
    if (at == digits || at - digits > 9) return false;
    Out[i] = std::stoi(Text.substr(start, at - start));
    if (Out[i] > MaxCoordinate || Out[i] < -MaxCoordinate) return false;
  }
  skipBlanks();
  return at == Text.size();
}

// The value of Key in a section read as key-value pairs; keys compare
// without regard to case, the first copy counts.
const std::string* Find(const std::vector<std::pair<std::string, std::string>>& Values,
                        const std::string& Key) {
  // The result points into Values and holds only as long as that vector is left unchanged.
  for (const auto& [k, v] : Values)
    if (SameIniName(k, Key)) return &v;
  return nullptr;
}

// The screen-size key when it holds a readable value, else the plain key.
const std::string* FindPreferringScreen(
    const std::vector<std::pair<std::string, std::string>>& Values, const std::string& Key,
    bool (*Readable)(const std::string&)) {
  // On a 1920 by 1080 screen, "NormPos(1920x1080)" is tried before "NormPos". A damaged sized
  // value thus does not hide a good plain one.
  const std::string* sized = Find(Values, ScreenSizeKey(Key, PrimaryScreenSize()));
  if (sized && Readable(*sized)) return sized;
  return Find(Values, Key);
}

bool ReadableInts(const std::string& Text) {
  int v[4];
  return ParseFourInts(Text, v);
}

std::optional<int> ReadInt(const std::vector<std::pair<std::string, std::string>>& Values,
                           const std::string& Key) {
  const std::string* text = Find(Values, Key);
  int32_t value = 0;
  // A missing key and an unreadable number look the same to the caller, who picks the default with
  // value_or().
  if (!text || !ParseProfileInteger(*text, value)) return std::nullopt;
  return value;
}

// A rectangle that lies on no screen (a screen that has gone, a damaged
// value) is brought onto the primary screen's work area, as far as it fits.
QRect OnSomeScreen(QRect Rect) {
  // Any overlap with a screen's work area is enough to leave the rectangle as it is, even when
  // most of it lies outside.
  for (const QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(Rect)) return Rect;
  const QScreen* primary = PrimaryScreen();
  if (!primary) return Rect;
  const QRect area = primary->availableGeometry();
  // The size is cut before the move: 2560 by 1400 on a work area of 1920 by 1040 becomes 1920 by
  // 1040 at its top left corner.
  Rect.setSize(Rect.size().boundedTo(area.size()));
  Rect.moveTopLeft(area.topLeft());
  return Rect;
}

}  // namespace

std::string FormatPlacementInts(int A, int B, int C, int D) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", A, B, C, D);
  return text;
}

std::optional<QRect> ParseNormPos(const std::string& Text) {
  int v[4];
  if (!ParseFourInts(Text, v)) return std::nullopt;
  // The stored right and bottom lie one past the window, while QRect takes the last pixel inside.
  // "100,50,900,650" gives corners (100,50) and (899,649), a size of 800 by 600.
  return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

std::optional<std::pair<QPoint, QPoint>> ParseMinMaxPos(const std::string& Text) {
  int v[4];
  if (!ParseFourInts(Text, v)) return std::nullopt;
  // These are two separate points, the minimised and the maximised position, so nothing is
  // subtracted as in ParseNormPos().
  return std::pair{QPoint(v[0], v[1]), QPoint(v[2], v[3])};
}

std::string ScreenSizeKey(const std::string& Key, QSize ScreenSize) {
  char size[48];
  std::snprintf(size, sizeof size, "(%dx%d)", ScreenSize.width(), ScreenSize.height());
  return Key + size;
}

Qt::WindowStates WindowStateOfShowCmd(int ShowCmd, int Flags) {
  switch (ShowCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // Both states together let a minimised window return to maximised when the user restores it.
      return (Flags & WPF_RESTORETOMAXIMIZED) ? Qt::WindowMinimized | Qt::WindowMaximized
                                              : Qt::WindowStates(Qt::WindowMinimized);
    case SW_SHOWMAXIMIZED:
      return Qt::WindowMaximized;
    default:
      return Qt::WindowNoState;
  }
}

int ShowCmdOfWindowState(Qt::WindowStates State) {
  // Minimised is tested first, because a window can be minimised and maximised at once. The
  // maximised half is then kept by FlagsOfWindowState().
  if (State & Qt::WindowMinimized) return SW_SHOWMINIMIZED;
  if (State & (Qt::WindowMaximized | Qt::WindowFullScreen)) return SW_SHOWMAXIMIZED;
  return SW_SHOWNORMAL;
}

int FlagsOfWindowState(Qt::WindowStates State) {
  return (State & Qt::WindowMinimized) && (State & Qt::WindowMaximized) ? WPF_RESTORETOMAXIMIZED
                                                                        : 0;
}

TWindowPlacement TFormPlacement::PlacementOf(const QWidget* Form) {
  TWindowPlacement p;
  const Qt::WindowStates state = Form->windowState();
  p.ShowCmd = ShowCmdOfWindowState(state);
  p.Flags = FlagsOfWindowState(state);
  if (state & Qt::WindowMaximized) p.MaxPosition = Form->frameGeometry().topLeft();
  // The normal geometry is the one the window returns to from a maximised or minimised state.
  // Where Qt has none to give, the current geometry stands in.
  QRect normal = Form->normalGeometry();
  if (!normal.isValid()) normal = Form->geometry();
  p.NormalPosition = normal;
  return p;
}

void TFormPlacement::FormShow(QWidget* Form) {
  RestoreFormPlacement(Form);
  FShown = true;
}

void TFormPlacement::FormClose(QWidget* Form) {
  // Cleared before the save, so a later FormDestroy() does not save again and overwrite the
  // visible mark, even if this save raises.
  FShown = false;
  SaveFormPlacement(Form, false);
}

void TFormPlacement::FormDestroy(QWidget* Form) {
  // Only a form destroyed while still shown is saved here, and it is recorded as visible.
  if (!FShown) return;
  FShown = false;
  try {
    SaveFormPlacement(Form, true);
  } catch (const EIniFileError&) {
  }
}

// Leaves the form as it is when the file cannot be read, the section is empty or its version is
// older than Version; a missing version counts as 0.
void TFormPlacement::RestoreFormPlacement(QWidget* Form) const {
  if (IniFileName.empty() || !Form) return;
  std::vector<std::pair<std::string, std::string>> values;
  try {
    values = TIniFile(IniFileName).ReadSectionValues(IniSection);
  } catch (const std::exception&) {
    return;
  }
  if (values.empty()) return;
  if (ReadInt(values, KeyVersion).value_or(0) < Version) return;

  // A missing value counts as the present resolution, so the rectangle is still used.
  const int pixels = ReadInt(values, KeyPixels).value_or(PrimaryPixelsPerInch());
  const std::string* normPos = FindPreferringScreen(values, KeyNormPos, &ReadableInts);
  std::optional<QRect> rect = normPos ? ParseNormPos(*normPos) : std::nullopt;
  // A rectangle saved at another resolution is passed over, but the window state below is restored
  // all the same. The geometry comes first, so that it is the normal one a maximised window goes
  // back to.
  if (rect && rect->width() > 0 && rect->height() > 0 && pixels == PrimaryPixelsPerInch())
    Form->setGeometry(OnSomeScreen(*rect));

  if (const std::optional<int> showCmd = ReadInt(values, KeyShowCmd))
    Form->setWindowState(WindowStateOfShowCmd(*showCmd, ReadInt(values, KeyFlags).value_or(0)));
}

void TFormPlacement::SaveFormPlacement(QWidget* Form, bool Visible) const {
  if (IniFileName.empty() || !Form) return;
  const TWindowPlacement p = PlacementOf(Form);
  const QRect& r = p.NormalPosition;
  const std::string minMax = FormatPlacementInts(p.MinPosition.x(), p.MinPosition.y(),
                                                 p.MaxPosition.x(), p.MaxPosition.y());
  // Left plus width rather than QRect::right(), which is one less; this matches the subtraction in
  // ParseNormPos(), so a rectangle survives saving and reading unchanged.
  const std::string norm =
      FormatPlacementInts(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  const QSize screen = PrimaryScreenSize();
  TIniFile ini(IniFileName);
  ini.BeginUpdate();
  // If a write raises, the guard cancels the update begun above, so that a half-written placement
  // is not left pending.
  TScopeGuard cancelOnFailure([&] { ini.CancelUpdate(); });
  ini.WriteInteger(IniSection, KeyVersion, Version);
  ini.WriteInteger(IniSection, KeyFlags, p.Flags);
  ini.WriteInteger(IniSection, KeyShowCmd, p.ShowCmd);
  ini.WriteInteger(IniSection, KeyPixels, PrimaryPixelsPerInch());
  ini.WriteString(IniSection, KeyMinMaxPos, minMax);
  ini.WriteString(IniSection, KeyNormPos, norm);
  // The same texts go under the sized keys, so each primary screen size keeps its own placement
  // while the plain keys hold the latest.
  ini.WriteString(IniSection, ScreenSizeKey(KeyMinMaxPos, screen), minMax);
  ini.WriteString(IniSection, ScreenSizeKey(KeyNormPos, screen), norm);
  ini.WriteInteger(IniSection, KeyVisible, Visible ? 1 : 0);
  // Dismissed before EndUpdate(), so that an exception from EndUpdate() itself is not followed by
  // CancelUpdate().
  cancelOnFailure.Dismiss();
  ini.EndUpdate();
}
