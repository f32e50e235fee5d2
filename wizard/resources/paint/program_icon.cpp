#include <algorithm>
#include <cmath>

#include "wizard/resources/paint/drawings.h"
#include "wizard/resources/paint/parts.h"

namespace {
struct Box {
    int x0, y0, x1, y1;
};

// Where the parts of the icon go; each size is laid out on its own pixel grid.
struct IconLayout {
    Box monitor, screen, neck, base;
    double globeX, globeY, globeRadius;
    bool lamp;
};

constexpr IconLayout large{{2, 1, 30, 24}, {6, 4, 26, 19}, {12, 24, 20, 26}, {4, 26, 28, 31}, 16, 11.5, 5.5, true};
constexpr IconLayout small{{0, 0, 16, 12}, {2, 2, 14, 10}, {6, 12, 10, 13}, {2, 13, 14, 16}, 8, 6, 3.4, false};

// The large layout drawn at `scale` times its size; outlines and edges grow
// by half as much, so that they stay lines and do not turn into frames.
class ScaledIcon {
public:
    ScaledIcon(PixelCanvas& canvas, double scale)
        : m_canvas(canvas), m_scale(scale), m_edge(std::max(1, static_cast<int>(scale / 2))) {}

    Box Scaled(const Box& b) const {
        auto at = [&](int v) { return static_cast<int>(std::lround(v * m_scale)); };
        return {at(b.x0), at(b.y0), at(b.x1), at(b.y1)};
    }

    // A box with a black outline outside it.
    void OutlinedBox(const Box& layoutBox) {
        Box b = Scaled(layoutBox);
        int e = m_edge;
        m_canvas.FillRect(b.x0, b.y0, b.x1, b.y1, Solid(Black));
        DrawRaisedBox(m_canvas, b.x0 + e, b.y0 + e, b.x1 - e, b.y1 - e, Silver, White, Grey, e);
    }

    void Screen(const Box& layoutBox) {
        Box s = Scaled(layoutBox);
        int e = m_edge;
        m_canvas.FillRect(s.x0, s.y0, s.x1, s.y1, Solid(Black));
        m_canvas.FillRect(s.x0 + e, s.y0 + e, s.x1 - e, s.y1 - e, Solid(Teal));
    }

    void Fill(const Box& layoutBox, int colour) {
        Box b = Scaled(layoutBox);
        m_canvas.FillRect(b.x0, b.y0, b.x1, b.y1, Solid(colour));
    }

    void Globe(double x, double y, double radius, bool detail) {
        DrawGlobe(m_canvas, x * m_scale, y * m_scale, radius * m_scale, detail);
    }

private:
    PixelCanvas& m_canvas;
    double m_scale;
    int m_edge;
};
}  // namespace

PixelCanvas DrawProgramIcon(int size) {
    const IconLayout& layout = size >= 32 ? large : small;
    const double scale = size >= 32 ? size / 32.0 : 1.0;
    PixelCanvas canvas(size, size, Transparent);
    ScaledIcon icon(canvas, scale);
    icon.OutlinedBox(layout.monitor);
    icon.Screen(layout.screen);
    // The grid on the globe needs about ten pixels between its lines.
    icon.Globe(layout.globeX, layout.globeY, layout.globeRadius, size >= 64);
    icon.Fill(layout.neck, Grey);
    icon.OutlinedBox(layout.base);
    if (layout.lamp) {
        const int x = layout.base.x1 - 6, y = layout.base.y0 + 2;
        icon.Fill({x, y, x + 1, y + 1}, Lime);
    }
    return canvas;
}
