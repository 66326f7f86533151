#include "resources/Globe.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Land as round patches: longitude, latitude and angular radius in degrees.
// Rough enough to read as continents at this size.
struct Patch {
  double Lon, Lat, Radius;
};
constexpr Patch Land[] = {
    {-105, 50, 20}, {-95, 35, 14},  {-88, 18, 8},  {-62, -8, 17}, {-64, -28, 12}, {-69, -45, 7},
    {-42, 72, 10},  {10, 50, 10},   {28, 58, 11},  {18, 10, 18},  {25, -12, 15},  {22, -28, 9},
    {47, -19, 4},   {70, 55, 20},   {100, 55, 20}, {80, 25, 10},  {105, 30, 15},  {128, 62, 14},
    {120, 5, 8},    {135, -25, 12}, {140, 38, 4},  {-3, 54, 3},   {172, -42, 3},
};

double Clamp(double v, double lo, double hi) {
  return std::max(lo, std::min(hi, v));
}

// The patches as unit vectors (y up, z towards the viewer at turn 0) with the
// cosine of their radius, so that a point is in a patch when its dot product
// with the centre is above that cosine.
struct Area {
  double X, Y, Z, MinCos;
};

const std::vector<Area>& Areas() {
  static const std::vector<Area> areas = [] {
    std::vector<Area> list;
    for (const Patch& p : Land) {
      const double lat = p.Lat * Pi / 180, lon = p.Lon * Pi / 180;
      list.push_back({std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon),
                      std::cos(p.Radius * Pi / 180)});
    }
    return list;
  }();
  return areas;
}

// The colour of the globe at a point of its face (x right, y down, both in
// -1..1 of the radius), turned by turn radians.
QColor Surface(double x, double y, double turn) {
  const double z = std::sqrt(std::max(0.0, 1 - x * x - y * y));
  // Orthographic view tilted 20 degrees so the north shows a little.
  const double tilt = 20 * Pi / 180;
  const double y1 = -y * std::cos(tilt) + z * std::sin(tilt);
  const double z1 = y * std::sin(tilt) + z * std::cos(tilt);
  // Turn the point back into the globe's own frame; the land moves from left
  // to right, west to east, as the earth turns.
  const double gx = x * std::cos(turn) - z1 * std::sin(turn);
  const double gz = x * std::sin(turn) + z1 * std::cos(turn);

  const double sinLat = y1;
  bool land = sinLat < -0.951;  // south of 72 degrees
  for (const Area& a : Areas()) {
    if (gx * a.X + y1 * a.Y + gz * a.Z > a.MinCos) {
      land = true;
      break;
    }
  }
  QColor base = land ? QColor(74, 150, 72) : QColor(38, 104, 186);
  if (land && std::abs(sinLat) > 0.883) base = QColor(232, 238, 242);  // beyond 62 degrees

  // Light from the upper left, with a soft rim.
  const double lx = -0.5, ly = -0.6, lz = 0.62;
  const double light = Clamp(x * lx + y * ly + z * lz, 0, 1);
  const double shade = 0.45 + 0.55 * light;
  const double glint = std::pow(light, 18) * 0.5;
  auto mix = [&](int c) { return static_cast<int>(Clamp(c * shade + 255 * glint, 0, 255)); };
  return QColor(mix(base.red()), mix(base.green()), mix(base.blue()));
}

void DrawFrame(QImage& strip, int frame) {
  const double cx = 19.5, cy = 20.5, r = 17.5;
  const double turn = 2 * Pi * frame / GlobeFrames;
  const int left = frame * GlobeFrameWidth;
  // Four by four samples per pixel smooth the rim.
  constexpr int S = 4;
  for (int py = 0; py < GlobeFrameHeight; ++py) {
    for (int px = 0; px < GlobeFrameWidth; ++px) {
      double rr = 0, gg = 0, bb = 0;
      int inside = 0;
      for (int sy = 0; sy < S; ++sy) {
        for (int sx = 0; sx < S; ++sx) {
          const double x = (px + (sx + 0.5) / S - cx) / r;
          const double y = (py + (sy + 0.5) / S - cy) / r;
          if (x * x + y * y > 1) continue;
          const QColor c = Surface(x, y, turn);
          rr += c.red();
          gg += c.green();
          bb += c.blue();
          ++inside;
        }
      }
      const double cover = double(inside) / (S * S);
      if (inside == 0) continue;
      rr /= inside;
      gg /= inside;
      bb /= inside;
      // Blend onto the white ground.
      auto blend = [cover](double v) { return static_cast<int>(v * cover + 255 * (1 - cover)); };
      strip.setPixelColor(left + px, py, QColor(blend(rr), blend(gg), blend(bb)));
    }
  }
  // A faint shadow under the globe.
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 28));
  p.drawEllipse(QRectF(left + 8, 38.5, 23, 3));
}

}  // namespace

QImage DrawGlobeStrip() {
  QImage strip(GlobeFrameWidth * GlobeFrames, GlobeFrameHeight, QImage::Format_RGB32);
  strip.fill(Qt::white);
  for (int i = 0; i < GlobeFrames; ++i) DrawFrame(strip, i);
  return strip;
}
