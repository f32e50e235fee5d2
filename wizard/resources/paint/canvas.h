#pragma once
// A picture of palette indices and the few shapes the drawings are made of.
// Shades between two palette colours are ordered dithers, so every drawing is
// the same, pixel for pixel, on every build.
#include <functional>
#include <vector>

#include "wizard/resources/paint/palette.h"

struct Point {
    double x, y;
};

// Colour of a shape at one pixel; Transparent leaves the pixel as it is.
using ShadeFunction = std::function<int(int x, int y)>;

class PixelCanvas {
public:
    PixelCanvas(int width, int height, int background);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int At(int x, int y) const { return m_pixels[Index(x, y)]; }

    void Plot(int x, int y, int colour);
    // Shades every pixel whose centre lies inside; shapes are clipped to the canvas.
    void FillRect(double x0, double y0, double x1, double y1, const ShadeFunction& shade);
    void FillEllipse(double cx, double cy, double rx, double ry, const ShadeFunction& shade);
    void FillRoundRect(double x0, double y0, double x1, double y1, double radius, const ShadeFunction& shade);
    void FillPolygon(const std::vector<Point>& corners, const ShadeFunction& shade);
    void DrawLine(int x0, int y0, int x1, int y1, int colour);

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * m_width + x; }
    void FillWhere(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
                   const ShadeFunction& shade);

    int m_width, m_height;
    std::vector<int> m_pixels;
};

// One colour everywhere.
ShadeFunction Solid(int colour);
// `mix` of `b` over `a` (0 to 1) as a 4 x 4 ordered dither at pixel (x, y).
int Dither(int a, int b, double mix, int x, int y);
// A fixed mix of two colours.
ShadeFunction Blend(int a, int b, double mix);

// Points of a polygon given in a local frame, turned by `degrees` about the
// local origin and moved to (x, y).
std::vector<Point> Placed(const std::vector<Point>& local, double x, double y, double degrees);
