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

constexpr IconLayout large{
    {2, 1, 30, 24}, {6, 4, 26, 19}, {12, 24, 20, 26}, {4, 26, 28, 31}, 16, 11.5, 5.5, true};
constexpr IconLayout small{{0, 0, 16, 12}, {2, 2, 14, 10}, {6, 12, 10, 13}, {2, 13, 14, 16}, 8, 6, 3.4,
                           false};

// A box with a black outline one pixel outside it.
void DrawOutlinedBox(PixelCanvas& canvas, const Box& b) {
    canvas.FillRect(b.x0, b.y0, b.x1, b.y1, Solid(Black));
    DrawRaisedBox(canvas, b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, Silver, White, Grey);
}
}  // namespace

PixelCanvas DrawProgramIcon(int size) {
    const IconLayout& layout = size >= 32 ? large : small;
    PixelCanvas canvas(size, size, Transparent);
    DrawOutlinedBox(canvas, layout.monitor);
    const Box& s = layout.screen;
    canvas.FillRect(s.x0, s.y0, s.x1, s.y1, Solid(Black));
    canvas.FillRect(s.x0 + 1, s.y0 + 1, s.x1 - 1, s.y1 - 1, Solid(Teal));
    DrawGlobe(canvas, layout.globeX, layout.globeY, layout.globeRadius, false);
    const Box& n = layout.neck;
    canvas.FillRect(n.x0, n.y0, n.x1, n.y1, Solid(Grey));
    DrawOutlinedBox(canvas, layout.base);
    if (layout.lamp) canvas.Plot(layout.base.x1 - 6, layout.base.y0 + 2, Lime);
    return canvas;
}
