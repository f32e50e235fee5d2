/*
 * Paints a bevelled box and a lit globe onto a canvas. For each pixel of the disc, DrawGlobe works
 * out latitude, longitude and brightness on the sphere; the angles decide between land and ocean
 * and place the grid lines, and the brightness picks the dithered colour. No state is kept between
 * calls.
 */
#include "wizard/resources/paint/parts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void DrawRaisedBox(PixelCanvas& canvas, int x0, int y0, int x1, int y1, int face, int light, int dark, int edge) {
    // Each rectangle covers part of the one before, so the order makes the bevel: dark remains on
    // the right and bottom, light on the left and top. Swapping light and dark makes the box look
    // sunken.
    canvas.FillRect(x0, y0, x1, y1, Solid(dark));
    canvas.FillRect(x0, y0, x1 - edge, y1 - edge, Solid(light));
    canvas.FillRect(x0 + edge, y0 + edge, x1 - edge, y1 - edge, Solid(face));
}

namespace {
constexpr double Degree = std::numbers::pi / 180.0;

struct LandBlob {
    double latitude, longitude, latRadius, lonRadius;  // degrees
};

// Rough continents of the side of the earth the globe shows.
constexpr LandBlob land[] = {
    {8, 20, 26, 17},    {-18, 24, 16, 12}, {-28, 22, 8, 9},  {26, 8, 10, 24},   {48, 14, 9, 22},
    {58, 28, 9, 24},    {30, 46, 12, 10},  {18, 42, 7, 8},   {50, -2, 5, 4},    {64, -18, 4, 6},
    {-10, -56, 18, 14}, {-32, -64, 14, 7}, {4, -66, 8, 12},  {42, -88, 14, 26}, {60, -100, 10, 30},
    {20, -100, 8, 8},   {72, -42, 8, 16},  {48, 70, 14, 30}, {22, 78, 10, 8},   {-20, 48, 6, 3},
};

bool IsLand(double latitude, double longitude) {
    for (const LandBlob& blob : land) {
        // An ellipse in degrees: the first blob spans latitudes -18 to 34 and longitudes 3 to 37.
        // Longitudes do not wrap, which suits the -80 to 100 that DrawGlobe produces.
        double dLat = (latitude - blob.latitude) / blob.latRadius;
        double dLon = (longitude - blob.longitude) / blob.lonRadius;
        if (dLat * dLat + dLon * dLon <= 1.0) return true;
    }
    return false;
}

// Which 30-degree band of latitude and of longitude a point lies in.
struct GridCell {
    int latitudeBand, longitudeBand;
    bool operator==(const GridCell&) const = default;
};
// Colour of the lit sphere from its brightness (0 to 1) on ocean or land.
int SurfaceColour(bool isLand, double light, int x, int y) {
    if (isLand) {
        if (light < 0.3) return Dither(Black, Green, light / 0.3 * 0.5 + 0.5, x, y);
        if (light < 0.8) return Dither(Green, Lime, (light - 0.3) / 0.5 * 0.5, x, y);
        return Dither(Lime, Yellow, (light - 0.8) / 0.2 * 0.4, x, y);
    }
    // The ocean ranges join without a step: light 0.3 gives an even mix from either side, and 0.8
    // gives plain Blue.
    if (light < 0.3) return Dither(Navy, Blue, light / 0.3 * 0.5, x, y);
    if (light < 0.8) return Dither(Navy, Blue, 0.5 + (light - 0.3) / 0.5 * 0.5, x, y);
    return Dither(Blue, Aqua, (light - 0.8) / 0.2 * 0.5, x, y);
}
}  // namespace

void DrawGlobe(PixelCanvas& canvas, double cx, double cy, double r, bool detail) {
    // The units differ: tilt is in radians for sin and cos, turn in degrees because it is added to
    // a converted longitude.
    const double tilt = 20 * Degree, turn = 10;
    const double lx = -0.5, ly = -0.6, lz = 0.62;  // light from the top left, in front
    const double lLength = std::sqrt(lx * lx + ly * ly + lz * lz);
    struct SurfacePoint {
        double latitude, longitude, light;
    };
    auto pointAt = [&](double px, double py) {
        double nx = (px - cx) / r, ny = (py - cy) / r;
        // Depth towards the viewer on a unit sphere. The clamp matters for the neighbours
        // onGridLine looks up, which can lie just outside the disc.
        double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        double tx = nx * std::cos(tilt) + ny * std::sin(tilt);
        double ty = -nx * std::sin(tilt) + ny * std::cos(tilt);
        // Latitude is negated because y points down. The centre of the disc comes out as latitude
        // 0, longitude 10.
        return SurfacePoint{-std::asin(std::clamp(ty, -1.0, 1.0)) / Degree, std::atan2(tx, nz) / Degree + turn,
                            std::max(0.0, (nx * lx + ny * ly + nz * lz) / lLength)};
    };
    auto cellOf = [](const SurfacePoint& p) {
        // floor, not truncation, keeps -10 degrees in band -1 and 10 in band 0, so the equator
        // gets its line.
        return GridCell{static_cast<int>(std::floor(p.latitude / 30)), static_cast<int>(std::floor(p.longitude / 30))};
    };
    // A grid line runs where a pixel and its right or lower neighbour lie in different cells.
    auto onGridLine = [&](const SurfacePoint& p, double px, double py) {
        GridCell here = cellOf(p);
        return !(cellOf(pointAt(px + 1, py)) == here) || !(cellOf(pointAt(px, py + 1)) == here);
    };
    // The outline is a larger disc that the globe then covers, so it must be drawn first.
    if (detail) canvas.FillEllipse(cx, cy, r + 1, r + 1, Solid(Black));
    canvas.FillEllipse(cx, cy, r, r, [&](int x, int y) {
        double px = x + 0.5, py = y + 0.5;
        SurfacePoint p = pointAt(px, py);
        bool isLand = IsLand(p.latitude, p.longitude);
        // Land hides the grid, and testing it first spares the two neighbour lookups.
        bool onGrid = detail && !isLand && onGridLine(p, px, py);
        if (onGrid) return p.light > 0.6 ? Aqua : p.light > 0.25 ? Dither(Blue, Aqua, 0.5, x, y) : Blue;
        return SurfaceColour(isLand, p.light, x, y);
    });
}
