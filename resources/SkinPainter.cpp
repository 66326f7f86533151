// Draws the skins shipped in resources/Skins: each skin's skin.ini and its
// five bitmaps, from the palette and sizes below. Run it through the build
// target "skins" after changing a look; the results are kept in the
// repository. With a second folder it also writes a picture of a whole bar
// per skin there, to look at the result.
//
//   skinpainter <Skins folder> [preview folder]
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

// The full set of colours for one skin. The Skins table fills it by position, so a field added or
// moved here must be added or moved in each entry as well. The three-element arrays are indexed by
// State: normal, hot, pressed.
struct Palette {
  // Also names the skin's folder and its preview picture, so it has to be valid as a file name.
  const char* Name;
  // Bar surface
  QColor Top, Bottom, Highlight, Shadow;
  // Small controls: glyph colours and the plate behind a hot or pressed one
  QColor Glyph, GlyphHot, GlyphPressed, PlateHot, PlatePressed;
  QColor Grip;
  // Ticker buttons: fill top/bottom and outline per state
  QColor ButtonTop[3], ButtonBottom[3], ButtonLine[3];
  // Goes into skin.ini as the button font's colour and draws the captions in the preview; the
  // button bitmap itself holds no text.
  QColor ButtonText;
  QColor Error[3];
  // Menus
  QColor MenuBorder, MenuSeparator, MenuNormal, MenuNormalBorder, MenuSelected, MenuSelectedBorder,
      MenuText, MenuSelectedText, MenuDisabledText;
  bool MenuSelectedBold;
};

// Sizes shared by the skins: a 26-pixel bar.
constexpr int H = 26;
// The surface changes only from top to bottom, so a tile of this width repeats sideways without a
// seam.
constexpr int TileW = 8;
// These widths both place the cells in the bitmaps and go into skin.ini, which keeps the two in
// step when one is changed.
constexpr int MoveBarW = 12, SizeBarW = 10, ArrowW = 18, DropdownW = 18;
constexpr int MenuButtonW = 32, ErrorW = 24;
// The borders cut a button into fixed ends and a repeatable middle: 36 - 10 - 10 leaves 16 columns
// to repeat.
constexpr int ButtonW = 36, BorderL = 10, BorderR = 10, BorderT = 4, BorderB = 4;

const Palette Skins[] = {
    {"Default",
     QColor(0x3a, 0x3f, 0x48),
     QColor(0x2a, 0x2e, 0x35),
     QColor(0x52, 0x58, 0x63),
     QColor(0x18, 0x1a, 0x1e),
     QColor(0xa4, 0xac, 0xb8),
     QColor(0xff, 0xff, 0xff),
     QColor(0xff, 0xff, 0xff),
     QColor(0x4c, 0x54, 0x60),
     QColor(0x25, 0x63, 0xeb),
     QColor(0x7a, 0x82, 0x8e),
     {QColor(0x46, 0x4d, 0x58), QColor(0x55, 0x5e, 0x6c), QColor(0x1f, 0x4f, 0xb8)},
     {QColor(0x3b, 0x41, 0x4b), QColor(0x48, 0x50, 0x5c), QColor(0x2a, 0x5f, 0xd0)},
     {QColor(0x22, 0x25, 0x2b), QColor(0x6b, 0x9b, 0xff), QColor(0x5b, 0x92, 0xff)},
     QColor(0xe8, 0xeb, 0xf0),
     {QColor(0xe5, 0x48, 0x4d), QColor(0xff, 0x63, 0x69), QColor(0xc2, 0x32, 0x38)},
     QColor(0x16, 0x18, 0x1c),
     QColor(0x45, 0x4b, 0x55),
     QColor(0x2b, 0x2f, 0x36),
     QColor(0x2b, 0x2f, 0x36),
     QColor(0x25, 0x63, 0xeb),
     QColor(0x4a, 0x86, 0xf7),
     QColor(0xe0, 0xe4, 0xea),
     QColor(0xff, 0xff, 0xff),
     QColor(0x7c, 0x84, 0x90),
     false},
    {"Daylight",
     QColor(0xfb, 0xfc, 0xfd),
     QColor(0xe6, 0xe9, 0xee),
     QColor(0xff, 0xff, 0xff),
     QColor(0xb8, 0xbf, 0xc9),
     QColor(0x56, 0x60, 0x6d),
     QColor(0x1d, 0x4e, 0xd8),
     QColor(0xff, 0xff, 0xff),
     QColor(0xd9, 0xe3, 0xf3),
     QColor(0x25, 0x63, 0xeb),
     QColor(0x9a, 0xa3, 0xaf),
     {QColor(0xff, 0xff, 0xff), QColor(0xf3, 0xf7, 0xff), QColor(0xd6, 0xe4, 0xff)},
     {QColor(0xf0, 0xf2, 0xf5), QColor(0xe3, 0xec, 0xfd), QColor(0xc7, 0xd9, 0xfd)},
     {QColor(0xc3, 0xca, 0xd4), QColor(0x7f, 0xa6, 0xf2), QColor(0x25, 0x63, 0xeb)},
     QColor(0x1f, 0x24, 0x2b),
     {QColor(0xdc, 0x35, 0x3b), QColor(0xf0, 0x4a, 0x50), QColor(0xb3, 0x24, 0x2a)},
     QColor(0xa9, 0xb1, 0xbc),
     QColor(0xdd, 0xe1, 0xe7),
     QColor(0xfb, 0xfc, 0xfd),
     QColor(0xfb, 0xfc, 0xfd),
     QColor(0xdb, 0xe7, 0xfe),
     QColor(0x25, 0x63, 0xeb),
     QColor(0x1f, 0x24, 0x2b),
     QColor(0x0f, 0x2f, 0x7a),
     QColor(0xa0, 0xa7, 0xb1),
     true},
};

// A new image has undefined pixels, hence the fill. The format has no alpha, so rounded shapes
// have to be blended onto a bar surface painted first.
QImage NewImage(int width) {
  QImage image(width, H, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

// The bar surface across [x, x + w): a soft vertical gradient between a
// one-pixel highlight on top and a one-pixel shadow at the bottom.
void Surface(QPainter& p, const Palette& c, int x, int w) {
  // The gradient is fixed to the bar's height and not to x, so pieces painted separately match
  // when set side by side. The two edge rows go on afterwards, as the gradient fill covers them as
  // well.
  QLinearGradient g(0, 0, 0, H);
  g.setColorAt(0, c.Top);
  g.setColorAt(1, c.Bottom);
  p.fillRect(x, 0, w, H, g);
  p.fillRect(x, 0, w, 1, c.Highlight);
  p.fillRect(x, H - 1, w, 1, c.Shadow);
}

// The values matter: they index the palette's arrays and, multiplied by a cell's width, give its
// place in a bitmap. They must stay 0, 1 and 2.
enum State { Normal, Hot, Pressed };

// The rounded plate behind a hot or pressed control of width w at x.
void Plate(QPainter& p, const Palette& c, int x, int w, State s) {
  if (s == Normal) return;
  p.setPen(Qt::NoPen);
  p.setBrush(s == Hot ? c.PlateHot : c.PlatePressed);
  // Keeps two pixels clear at each side and four above and below. An 18-pixel arrow cell gets a
  // plate 14 wide and 18 high, so neighbouring plates don't touch.
  p.drawRoundedRect(QRectF(x + 2, 4, w - 4, H - 8), 4, 4);
}

QColor GlyphColor(const Palette& c, State s) {
  return s == Normal ? c.Glyph : s == Hot ? c.GlyphHot : c.GlyphPressed;
}

QPen GlyphPen(const Palette& c, State s) {
  QPen pen(GlyphColor(c, s), 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

enum Glyph { Left, Right, First, Last, Down };

// Centres the glyph in the cell that starts at x and is w wide. Only lines are stroked, so the
// plate drawn before it shows through.
void DrawGlyph(QPainter& p, const Palette& c, int x, int w, State s, Glyph glyph) {
  const double cx = x + w / 2.0, cy = H / 2.0;
  p.setPen(GlyphPen(c, s));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  // Adds a tip and two arms reaching 3.5 back from it. For Left the tip is at cx - 1.75 and the
  // arms end at cx + 1.75, which centres the shape; Right mirrors it.
  auto chevron = [&](double tipX, double dir) {  // dir -1 points left, +1 right
    path.moveTo(tipX - 3.5 * dir, cy - 4.5);
    path.lineTo(tipX, cy);
    path.lineTo(tipX - 3.5 * dir, cy + 4.5);
  };
  switch (glyph) {
    case Left:
      chevron(cx - 1.75, -1);
      break;
    case Right:
      chevron(cx + 1.75, 1);
      break;
    case First:
      chevron(cx - 0.5, -1);
      // The moveTo starts a new subpath, so the bar isn't joined to the chevron. Bar and chevron
      // together reach from cx - 3.5 to cx + 3.
      path.moveTo(cx - 3.5, cy - 4.5);
      path.lineTo(cx - 3.5, cy + 4.5);
      break;
    case Last:
      chevron(cx + 0.5, 1);
      path.moveTo(cx + 3.5, cy - 4.5);
      path.lineTo(cx + 3.5, cy + 4.5);
      break;
    case Down:
      path.moveTo(cx - 4.5, cy - 2);
      path.lineTo(cx, cy + 2.5);
      path.lineTo(cx + 4.5, cy - 2);
      break;
  }
  p.drawPath(path);
}

// Dots of the move grip, or the short lines of the size grip.
void MoveGrip(QPainter& p, const Palette& c, int x, int w) {
  // Two columns of four dots. In the 12-pixel move bar they start at 2.5 and 7.5 and are 2 wide,
  // which leaves 2.5 pixels free on both sides.
  p.setPen(Qt::NoPen);
  p.setBrush(c.Grip);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 2; ++col)
      p.drawEllipse(QRectF(x + w / 2.0 - 3.5 + col * 5, H / 2.0 - 7.5 + row * 4.5, 2, 2));
}

void SizeGrip(QPainter& p, const Palette& c, int x, int w) {
  p.setPen(QPen(c.Grip, 1));
  for (int i = 0; i < 2; ++i) {
    // Whole-number coordinates, with w / 2 rounded down: for the cell at 12 with width 10 the
    // lines stand at x 15 and 18.
    const int lx = x + w / 2 - 2 + i * 3;
    p.drawLine(lx, H / 2 - 6, lx, H / 2 + 5);
  }
}

void Envelope(QPainter& p, const Palette& c, int x, int w, State s) {
  // In a 32-pixel cell the envelope starts 8 pixels in and spans y 7.5 to 18.5.
  const QRectF r(x + (w - 16) / 2.0, H / 2.0 - 5.5, 16, 11);
  QPen pen(GlyphColor(c, s), 1.5);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, 2, 2);
  QPainterPath flap;
  flap.moveTo(r.left() + 1, r.top() + 1.5);
  flap.lineTo(r.center().x(), r.top() + 6.5);
  flap.lineTo(r.right() - 1, r.top() + 1.5);
  p.drawPath(flap);
}

void ErrorBadge(QPainter& p, const Palette& c, int x, int w, State s) {
  const QPointF centre(x + w / 2.0, H / 2.0);
  p.setPen(Qt::NoPen);
  // The state shows in the disc's own colour; the exclamation mark stays white in all three.
  p.setBrush(c.Error[s]);
  p.drawEllipse(centre, 8, 8);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(centre.x() - 1.1, centre.y() - 5, 2.2, 6.5), 1.1, 1.1);
  p.drawEllipse(QPointF(centre.x(), centre.y() + 3.6), 1.25, 1.25);
}

// One ticker button state at x, ButtonW wide: a rounded pill whose corners
// lie inside the borders, so the middle columns repeat seamlessly.
void TickerButton(QPainter& p, const Palette& c, int x, State s) {
  // The half-pixel offsets put the one-pixel outline on whole pixels. The pill begins 1.5 in and
  // its radius is 5, so its curves end at column 6.5, inside the 10-pixel border that is not
  // repeated.
  const QRectF r(x + 1.5, BorderT - 0.5, ButtonW - 3, H - BorderT - BorderB + 1);
  QLinearGradient g(0, r.top(), 0, r.bottom());
  g.setColorAt(0, c.ButtonTop[s]);
  g.setColorAt(1, c.ButtonBottom[s]);
  p.setPen(QPen(c.ButtonLine[s], 1));
  p.setBrush(g);
  p.drawRoundedRect(r, 5, 5);
}

// Names the format outright instead of leaving it to the file's extension, and reports a failed
// write on stderr with the path.
bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "BMP")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

// Three decimal numbers parted by spaces: QColor(0x3a, 0x3f, 0x48) becomes "58 63 72". Alpha is
// dropped.
QString Rgb(const QColor& c) {
  return QString("%1 %2 %3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Writes the sizes that Draw used together with the colours and fonts that aren't part of the
// bitmaps. Line ends are spelled out as CR LF because the file isn't opened in text mode, so they
// come out the same on every platform.
bool WriteIni(const Palette& c, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  // Writes six keys into whichever section was opened last, so each call has to follow its
  // section's header.
  auto font = [&](const QString& prefix, int size, const QColor& color, bool bold) {
    out << prefix << ".Name=DejaVu Sans\r\n"
        << prefix << ".Size=" << size << "\r\n"
        << prefix << ".Color=" << Rgb(color) << "\r\n"
        << prefix << ".Bold=" << (bold ? 1 : 0) << "\r\n"
        << prefix << ".Italic=0\r\n"
        << prefix << ".Underline=0\r\n";
  };
  out << "[Arrows]\r\nMoveBar.Width=" << MoveBarW << "\r\nSizeBar.Width=" << SizeBarW
      << "\r\nLeftArrow.Width=" << ArrowW << "\r\nRightArrow.Width=" << ArrowW
      << "\r\nFirstArrow.Width=" << ArrowW << "\r\nLastArrow.Width=" << ArrowW
      << "\r\nDropdown.Width=" << DropdownW << "\r\n\r\n";
  out << "[MenuButton]\r\nWidth=" << MenuButtonW << "\r\n\r\n";
  out << "[Button]\r\nWidth=" << ButtonW << "\r\nBorder.Left=" << BorderL
      << "\r\nBorder.Right=" << BorderR << "\r\nBorder.Top=" << BorderT
      << "\r\nBorder.Bottom=" << BorderB << "\r\n";
  font("Font", 8, c.ButtonText, false);
  out << "\r\n[Error]\r\nWidth=" << ErrorW << "\r\n\r\n";
  out << "[Menu]\r\nBorder.Color=" << Rgb(c.MenuBorder)
      << "\r\nSeperator.Color=" << Rgb(c.MenuSeparator) << "\r\nNormal.Color=" << Rgb(c.MenuNormal)
      << "\r\nNormal.BorderColor=" << Rgb(c.MenuNormalBorder)
      << "\r\nSelected.Color=" << Rgb(c.MenuSelected)
      << "\r\nSelected.BorderColor=" << Rgb(c.MenuSelectedBorder) << "\r\n";
  font("Normal.Font", 9, c.MenuText, false);
  font("Selected.Font", 9, c.MenuSelectedText, c.MenuSelectedBold);
  font("Disabled.Font", 9, c.MenuDisabledText, false);
  return out.status() == QTextStream::Ok;
}

struct SkinImages {
  QImage Background, Arrows, MenuButton, Button, Error;
};

// Renders the five bitmaps of one skin. Each inner block ends its painters before the images are
// returned, so nothing is still painting on them by then.
SkinImages Draw(const Palette& c) {
  SkinImages s;
  s.Background = NewImage(TileW);
  {
    QPainter p(&s.Background);
    Surface(p, c, 0, TileW);
  }
  // This order, not the enum's values, fixes where each glyph sits in the strip; the offsets in
  // Preview count on it.
  const Glyph arrowOrder[] = {Left, Right, First, Last, Down};
  // Two grips, four arrows and the drop-down in three states each: 12 + 10 + 216 + 54 = 292
  // pixels.
  s.Arrows = NewImage(MoveBarW + SizeBarW + 3 * 4 * ArrowW + 3 * DropdownW);
  {
    QPainter p(&s.Arrows);
    p.setRenderHint(QPainter::Antialiasing);
    Surface(p, c, 0, s.Arrows.width());
    MoveGrip(p, c, 0, MoveBarW);
    SizeGrip(p, c, MoveBarW, SizeBarW);
    int x = MoveBarW + SizeBarW;
    // Cells lie grouped by glyph, then by state. With all cells 18 wide, glyph g in state s starts
    // at 22 + (3g + s) * 18, so the hot Right arrow is at 94.
    for (Glyph glyph : arrowOrder) {
      const int w = glyph == Down ? DropdownW : ArrowW;
      for (State st : {Normal, Hot, Pressed}) {
        Plate(p, c, x, w, st);
        DrawGlyph(p, c, x, w, st, glyph);
        x += w;
      }
    }
  }
  s.MenuButton = NewImage(3 * MenuButtonW);
  s.Error = NewImage(3 * ErrorW);
  s.Button = NewImage(3 * ButtonW);
  {
    QPainter m(&s.MenuButton), e(&s.Error), b(&s.Button);
    for (QPainter* p : {&m, &e, &b}) p->setRenderHint(QPainter::Antialiasing);
    Surface(m, c, 0, s.MenuButton.width());
    Surface(e, c, 0, s.Error.width());
    Surface(b, c, 0, s.Button.width());
    for (State st : {Normal, Hot, Pressed}) {
      Plate(m, c, st * MenuButtonW, MenuButtonW, st);
      Envelope(m, c, st * MenuButtonW, MenuButtonW, st);
      // The plate has only two looks here: a pressed badge keeps the hot plate, and the disc's
      // colour alone tells the two states apart.
      Plate(e, c, st * ErrorW, ErrorW, st == Normal ? Normal : Hot);
      ErrorBadge(e, c, st * ErrorW, ErrorW, st);
      TickerButton(b, c, st * ButtonW, st);
    }
  }
  return s;
}

// A whole bar as the program lays it out: move bar, menu button, error
// indicator, drop-down, first and left arrows, a few ticker buttons in all
// three states, right-hand arrows, drop-down and size bar.
QImage Preview(const Palette& c, const SkinImages& s) {
  const int W = 900;
  QImage bar(W, H, QImage::Format_RGB32);
  QPainter p(&bar);
  // Copies w columns of a bitmap, starting at sx, to tx on the bar, at full height.
  auto copy = [&](const QImage& from, int sx, int w, int tx) {
    p.drawImage(QPoint(tx, 0), from, QRect(sx, 0, w, H));
  };
  for (int x = 0; x < W; x += TileW) copy(s.Background, 0, TileW, x);
  // The drop-down cells follow the twelve arrow cells, so dd0 is 22 + 216 = 238.
  const int arrows0 = MoveBarW + SizeBarW, dd0 = arrows0 + 12 * ArrowW;
  int x = 0;
  copy(s.Arrows, 0, MoveBarW, x), x += MoveBarW;
  // An offset of one cell width picks the hot state, so the preview shows a lit menu button.
  copy(s.MenuButton, MenuButtonW, MenuButtonW, x), x += MenuButtonW;
  copy(s.Error, 0, ErrorW, x), x += ErrorW;
  copy(s.Arrows, dd0, DropdownW, x), x += DropdownW;
  // Six cells in is First, normal (two glyphs of three states); the next line takes Left, hot, one
  // cell in.
  copy(s.Arrows, arrows0 + 6 * ArrowW, ArrowW, x), x += ArrowW;
  copy(s.Arrows, arrows0 + ArrowW, ArrowW, x), x += ArrowW;
  const char* captions[] = {"Home: Lunch on Friday?", "Work: Quarterly report - final draft",
                            "Home: Your parcel is on its way", "Lists: [qt-dev] Release 6.4"};
  const int bw = 170;
  QFont font("DejaVu Sans");
  font.setPointSize(8);
  for (int i = 0; i < 4; ++i) {
    const int st = i == 1   ? 1
                   : i == 2 ? 2
                            : 0,
              sx = st * ButtonW, mid = ButtonW - BorderL - BorderR;
    QImage item(bw, H, QImage::Format_RGB32);
    {
      QPainter ip(&item);
      ip.drawImage(QPoint(0, 0), s.Button, QRect(sx, 0, BorderL, H));
      // Starts at 10 and steps by 16, so the last piece covers 154 to 170 and runs under the right
      // border. That border must therefore be drawn after this loop.
      for (int m = BorderL; m < bw; m += mid)
        ip.drawImage(QPoint(m, 0), s.Button, QRect(sx + BorderL, 0, mid, H));
      ip.drawImage(QPoint(bw - BorderR, 0), s.Button, QRect(sx + ButtonW - BorderR, 0, BorderR, H));
      ip.setFont(font);
      ip.setPen(c.ButtonText);
      QRect r(BorderL, BorderT, bw - BorderL - BorderR, H - BorderT - BorderB);
      // A pressed caption shifts one pixel right and down, so the button looks pushed in.
      if (st == 2) r.translate(1, 1);
      ip.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                  ip.fontMetrics().elidedText(captions[i], Qt::ElideRight, r.width()));
    }
    p.drawImage(x, 0, item);
    x += bw;
  }
  // The right-hand group is placed back from the bar's end: Right at 836, Last at 854, drop-down
  // at 872, size bar at 890. The four buttons end at 802, so the groups don't meet.
  copy(s.Arrows, arrows0 + 9 * ArrowW, ArrowW, W - SizeBarW - ArrowW - DropdownW);
  copy(s.Arrows, arrows0 + 3 * ArrowW + ArrowW, ArrowW, W - SizeBarW - 2 * ArrowW - DropdownW);
  copy(s.Arrows, dd0, DropdownW, W - SizeBarW - DropdownW);
  copy(s.Arrows, MoveBarW, SizeBarW, W - SizeBarW);
  // Ends painting before the bar is read for scaling.
  p.end();
  // Doubling without smoothing turns each pixel into a sharp 2 x 2 block, which makes single
  // pixels easy to judge.
  return bar.scaled(W * 2, H * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to happen before the application object is built, as that is when Qt picks its platform. A
  // value already set in the environment is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <Skins folder> [preview folder]\n", argv[0]);
    return 2;
  }
  bool ok = true;
  for (const Palette& c : Skins) {
    const QDir dir(QString::fromLocal8Bit(argv[1]) + "/" + c.Name);
    QDir().mkpath(dir.path());
    const SkinImages s = Draw(c);
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, one failed file would skip all later ones.
    ok = Save(s.Background, dir.filePath("background.bmp")) && ok;
    ok = Save(s.Arrows, dir.filePath("arrows.bmp")) && ok;
    ok = Save(s.MenuButton, dir.filePath("menubutton.bmp")) && ok;
    ok = Save(s.Button, dir.filePath("button.bmp")) && ok;
    ok = Save(s.Error, dir.filePath("error.bmp")) && ok;
    ok = WriteIni(c, dir.filePath("skin.ini")) && ok;
    if (argc > 2) {
      QDir().mkpath(QString::fromLocal8Bit(argv[2]));
      ok = Preview(c, s).save(QString::fromLocal8Bit(argv[2]) + "/" + c.Name + ".png") && ok;
    }
  }
  // Exit codes: 0 when all writes reported success, 1 when one failed, 2 for a missing folder
  // argument.
  return ok ? 0 : 1;
}
