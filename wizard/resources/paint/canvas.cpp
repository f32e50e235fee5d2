/*
 * Rasterises shapes into a row-by-row array of palette indices. The fill methods each give
 * FillWhere a bounding box and an inside test; it asks the shade function for a colour and writes
 * through Plot. Plot drops coordinates off the canvas, so shapes may hang over the edge, while At
 * has no such check. Later shapes cover earlier ones, so callers paint from back to front.
 */
#include "wizard/resources/paint/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

PixelCanvas::PixelCanvas(int width, int height, int background)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, background) {}

void PixelCanvas::Plot(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || colour == Transparent) return;
    m_pixels[Index(x, y)] = colour;
}

// Visits the pixels of a bounding box and shades those whose centre is inside.
void PixelCanvas::FillWhere(double x0, double y0, double x1, double y1,
                            const std::function<bool(double, double)>& inside, const ShadeFunction& shade) {
    // Rounding outwards keeps partly covered pixels as candidates. With x from 2.5 to 4.5 the
    // columns tried are 2 to 4, and FillRect then rejects 4 because its centre is 4.5.
    int left = std::max(0, static_cast<int>(std::floor(x0)));
    int top = std::max(0, static_cast<int>(std::floor(y0)));
    int right = std::min(m_width, static_cast<int>(std::ceil(x1)));
    int bottom = std::min(m_height, static_cast<int>(std::ceil(y1)));
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (inside(x + 0.5, y + 0.5)) Plot(x, y, shade(x, y));
}

void PixelCanvas::FillRect(double x0, double y0, double x1, double y1, const ShadeFunction& shade) {
    // The far edges are excluded, so two rectangles sharing an edge neither overlap nor leave a
    // gap.
    FillWhere(
        x0, y0, x1, y1, [&](double px, double py) { return px >= x0 && px < x1 && py >= y0 && py < y1; }, shade);
}

void PixelCanvas::FillEllipse(double cx, double cy, double rx, double ry, const ShadeFunction& shade) {
    FillWhere(
        cx - rx, cy - ry, cx + rx, cy + ry,
        [&](double px, double py) {
            double dx = (px - cx) / rx, dy = (py - cy) / ry;
            return dx * dx + dy * dy <= 1.0;
        },
        shade);
}

void PixelCanvas::FillRoundRect(double x0, double y0, double x1, double y1, double radius, const ShadeFunction& shade) {
    FillWhere(
        x0, y0, x1, y1,
        [&](double px, double py) {
            if (px < x0 || px >= x1 || py < y0 || py >= y1) return false;
            // How far the point lies outside the rectangle inset by the radius, zero along the
            // straight sides, so only the corners are rounded.
            double dx = std::max({x0 + radius - px, px - (x1 - radius), 0.0});
            double dy = std::max({y0 + radius - py, py - (y1 - radius), 0.0});
            return dx * dx + dy * dy <= radius * radius;
        },
        shade);
}

void PixelCanvas::FillPolygon(const std::vector<Point>& corners, const ShadeFunction& shade) {
    if (corners.size() < 3) return;
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // Even-odd rule: count the edges crossed by a ray to the right.
    auto inside = [&](double px, double py) {
        bool in = false;
        // j trails i and starts at the last corner, which closes the outline. An edge counts only
        // if its ends lie on different sides of py, so horizontal edges are skipped and the
        // division never meets zero.
        for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const Point &a = corners[i], &b = corners[j];
            if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
        }
        return in;
    };
    FillWhere(x0, y0, x1, y1, inside, shade);
}

void PixelCanvas::DrawLine(int x0, int y0, int x1, int y1, int colour) {
    // Bresenham's algorithm: dy is kept negative so one error term serves both axes. Both end
    // points are drawn.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        Plot(x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

ShadeFunction Solid(int colour) {
    return [colour](int, int) { return colour; };
}

int Dither(int a, int b, double mix, int x, int y) {
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The thresholds run from 0.5/16 to 15.5/16, so a mix of 0 gives only a, 1 gives only b, and
    // 0.5 gives b on 8 of 16 pixels.
    return (bayer[y & 3][x & 3] + 0.5) / 16.0 < mix ? b : a;
}

ShadeFunction Blend(int a, int b, double mix) {
    return [=](int x, int y) { return Dither(a, b, mix, x, y); };
}

std::vector<Point> Placed(const std::vector<Point>& local, double x, double y, double degrees) {
    double angle = degrees * std::numbers::pi / 180.0;
    double c = std::cos(angle), s = std::sin(angle);
    std::vector<Point> placed;
    placed.reserve(local.size());
    // With y pointing down, positive degrees turn clockwise on screen: (1, 0) at 90 degrees lands
    // just below the origin.
    for (const Point& p : local) placed.push_back({x + p.x * c - p.y * s, y + p.x * s + p.y * c});
    return placed;
}
