#include "picture/plan/clip.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

namespace {

// The pseudo-angle of (u, v) around the origin, 0 to 4 as the angle goes from
// 0 to 2 pi clockwise on the screen (v downwards): ordered as the angle is,
// without trigonometry, whose last bits differ between C libraries.
double PseudoAngle(double u, double v) { return v >= 0 ? 1 - u : 3 + u; }

}  // namespace

bool ClipSegment(const Box& box, Segment* segment) {
  // Liang and Barsky's clipping: the segment's parameters where it lies on
  // the inner side of each of the box's edges.
  double t0 = 0, t1 = 1;
  const double dx = segment->x2 - segment->x1, dy = segment->y2 - segment->y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {segment->x1 - box.x, box.x + box.width - segment->x1, segment->y1 - box.y,
                       box.y + box.height - segment->y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const double x1 = segment->x1, y1 = segment->y1;
  // Clamped, so that rounding leaves no end a hair outside.
  const auto inX = [&](double x) { return std::clamp(x, box.x, box.x + box.width); };
  const auto inY = [&](double y) { return std::clamp(y, box.y, box.y + box.height); };
  *segment = Segment{inX(x1 + dx * t0), inY(y1 + dy * t0), inX(x1 + dx * t1), inY(y1 + dy * t1)};
  return t0 < t1;
}

RangeCircle ClipEllipse(double cx, double cy, double rx, double ry, const Box& box) {
  assert(rx > 0 && ry > 0);
  RangeCircle circle{0, false, cx, cy, rx, ry, {}};
  const double left = box.x, right = box.x + box.width, top = box.y, bottom = box.y + box.height;
  if (cx - rx >= left && cx + rx <= right && cy - ry >= top && cy + ry <= bottom) {
    circle.whole = true;
    return circle;
  }
  // Where the ellipse crosses the box's edges, on the unit circle (u, v) it
  // is stretched from: x = cx + rx u, y = cy + ry v.
  struct Crossing {
    double angle, u, v;
  };
  std::vector<Crossing> crossings;
  // Where it meets the line at `edge` across one axis (its centre and radius
  // along that axis `centre`, `radius`; along the other `otherCentre`,
  // `otherRadius`, the box from `low` to `high`), `acrossX` for the lines at
  // an x.
  const auto meet = [&](double edge, double centre, double radius, double otherCentre,
                        double otherRadius, double low, double high, bool acrossX) {
    const double along = (edge - centre) / radius;
    if (along < -1 || along > 1) return;
    const double other = std::sqrt(1 - along * along);
    for (const double w : {other, -other}) {
      const double at = otherCentre + otherRadius * w;
      if (at < low || at > high) continue;
      const double u = acrossX ? along : w, v = acrossX ? w : along;
      crossings.push_back({PseudoAngle(u, v), u, v});
    }
  };
  for (const double x : {left, right}) meet(x, cx, rx, cy, ry, top, bottom, true);
  for (const double y : {top, bottom}) meet(y, cy, ry, cx, rx, left, right, false);
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& a, const Crossing& b) { return a.angle < b.angle; });
  const auto inside = [&](double u, double v) {
    const double x = cx + rx * u, y = cy + ry * v;
    return x >= left && x <= right && y >= top && y <= bottom;
  };
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const Crossing& a = crossings[i];
    const Crossing& b = crossings[(i + 1) % crossings.size()];
    double span = b.angle - a.angle;
    if (span <= 0) span += 4;
    if (crossings.size() > 1 && b.angle == a.angle) continue;  // a corner met twice
    // The arc's middle: the chord's middle pushed out to the circle, on the
    // far side for an arc longer than half the circle; a half circle's is
    // a quarter turn on from its start.
    double mu = (a.u + b.u) / 2, mv = (a.v + b.v) / 2;
    const double length = std::sqrt(mu * mu + mv * mv);
    if (length == 0) {
      mu = -a.v;
      mv = a.u;
    } else {
      const double side = span > 2 ? -1 : 1;
      mu = side * mu / length;
      mv = side * mv / length;
    }
    if (!inside(mu, mv)) continue;
    const auto atX = [&](double u) { return std::clamp(cx + rx * u, left, right); };
    const auto atY = [&](double v) { return std::clamp(cy + ry * v, top, bottom); };
    circle.arcs.push_back({atX(a.u), atY(a.v), atX(b.u), atY(b.v), span > 2});
  }
  return circle;
}
