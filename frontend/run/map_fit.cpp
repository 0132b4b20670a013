#include "frontend/run/map_fit.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "quadtree/tree_size.h"
#include "report_text/report_text.h"

namespace {

// The factor a side is longer than another by, below which the two are taken as one.
constexpr double kSameSides = 1.01;

// "1.17:1"
void WriteRatio(std::ostream& out, double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f:1", ratio);
  out << text;
}

// True when the cell's sides differ by more than 1%, so that `side` is their mean.
bool IsCellStretched(const GroundCell& cell) {
  return std::fmax(cell.alongX, cell.alongZ) > kSameSides * std::fmin(cell.alongX, cell.alongZ);
}

// "1.17 times", a factor of at least 1.
void WriteFactor(std::ostream& out, double factor) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f times", factor);
  out << text;
}

}  // namespace

void SayMapFit(std::ostream& err, const GridSize& size, std::uint32_t mapWidth,
               std::uint32_t mapHeight, const GroundSteps* ground) {
  assert(mapWidth >= 2 && mapHeight >= 2 && size.cols >= 2);
  const std::uint32_t width = size.cols - 1, height = size.rows - 1;
  if (height == 0) return;
  const double mapRatio = ground != nullptr
                              ? (mapWidth - 1) * ground->alongX / ((mapHeight - 1) * ground->alongZ)
                              : static_cast<double>(mapWidth - 1) / (mapHeight - 1);
  const double gridRatio = static_cast<double>(width) / height;
  // Stretched along z when the grid is narrower than the map, along x when wider.
  const double stretch = std::fmax(mapRatio / gridRatio, gridRatio / mapRatio);
  if (stretch > kSameSides) {
    // The supported height for this width whose ratio is nearest the map's,
    // nearness measured as a factor either way.
    // The map's own height for this width lies between two multiples of the step.
    const std::uint32_t step = HeightStep(width);
    const double steps = std::fmin(width / mapRatio / step, MaxHeight(width) / step);
    const auto below = static_cast<std::uint32_t>(std::fmax(std::floor(steps), 1)) * step;
    const std::uint32_t above = below + step <= MaxHeight(width) ? below + step : below;
    const auto off = [&](std::uint32_t h) { return std::fabs(std::log(mapRatio * h / width)); };
    const std::uint32_t best = off(above) < off(below) ? above : below;
    err << "The map (";
    WriteRatio(err, mapRatio);
    err << ") is stretched ";
    WriteFactor(err, stretch);
    err << " along " << (gridRatio < mapRatio ? 'z' : 'x') << " on this " << width << " x "
        << height << " grid; ";
    if (best == height) {
      err << "no height for width " << width << " fits it better.\n";
    } else {
      err << width << " x " << best << " fits it best (";
      WriteRatio(err, static_cast<double>(width) / best);
      err << ").\n";
    }
  }
  const double alongX = static_cast<double>(width) / (mapWidth - 1);
  const double alongZ = static_cast<double>(height) / (mapHeight - 1);
  if (alongX > 4 || alongZ > 4) {
    err << "The map's " << mapWidth << " x " << mapHeight << " samples are enlarged on this "
        << width << " x " << height << " grid (";
    const auto perSample = [&](double points) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3g", points);
      return std::string(text);
    };
    err << perSample(alongX) << " points per sample along x, " << perSample(alongZ)
        << " along z): no detail is added between them.\n";
  }
}

GroundCell GroundCellOf(const GridSize& size, std::uint32_t mapWidth, std::uint32_t mapHeight,
                        const GroundSteps& steps) {
  assert(mapWidth >= 2 && mapHeight >= 2 && size.cols >= 2);
  GroundCell cell;
  cell.alongX = steps.alongX * (mapWidth - 1) / (size.cols - 1);
  cell.alongZ = size.rows >= 2 ? steps.alongZ * (mapHeight - 1) / (size.rows - 1) : cell.alongX;
  cell.side = IsCellStretched(cell) ? (cell.alongX + cell.alongZ) / 2 : cell.alongX;
  return cell;
}

double TrueHeightScale(const GroundCell& cell) { return 1 / cell.side; }

void SayTrueHeightScale(std::ostream& err, const GroundCell& cell) {
  err << "Height scale ";
  PrintReportNumber(err, TrueHeightScale(cell));
  err << ": one unit of height is one grid cell, ";
  PrintReportNumber(err, cell.side);
  err << " m on the ground";
  if (IsCellStretched(cell)) {
    err << ", the mean of a cell's ";
    PrintReportNumber(err, cell.alongX);
    err << " m along x and ";
    PrintReportNumber(err, cell.alongZ);
    err << " m along z (a cell is ";
    WriteFactor(err, std::fmax(cell.alongX, cell.alongZ) / std::fmin(cell.alongX, cell.alongZ));
    err << " longer along " << (cell.alongX > cell.alongZ ? 'x' : 'z') << ')';
  }
  err << ".\n";
}
