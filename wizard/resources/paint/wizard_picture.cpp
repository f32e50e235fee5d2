/*
 * Paints the wizard's picture in code: a globe, a computer, two compact discs and two floppy disks
 * on a teal ground. The helpers paint from back to front, so a later fill covers an earlier one,
 * and the order of calls makes the outlines, edges and overlaps. They share no state but the
 * canvas they are handed, which DrawWizardPicture creates, fills and returns.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "wizard/resources/paint/drawings.h"
#include "wizard/resources/paint/parts.h"

namespace {
// Shadows fall down and to the right of what stands on the ground.
ShadeFunction Shadow() { return Blend(Teal, Black, 0.55); }

void DrawScreen(PixelCanvas& canvas, int x0, int y0, int x1, int y1) {
    canvas.FillRoundRect(x0, y0, x1, y1, 3, Solid(Black));
    // The amount passed to Dither rises along the diagonal, from 0.2 in the top left corner
    // through 0.55 in the middle to nearly 0.9 at the bottom right.
    canvas.FillRoundRect(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 3, [&](int x, int y) {
        double t = (double(x - x0) / (x1 - x0) + double(y - y0) / (y1 - y0)) / 2;
        return Dither(Blue, Navy, 0.2 + 0.7 * t, x, y);
    });
    // A window with a progress bar half way.
    int wx0 = x0 + 10, wy0 = y0 + 12, wx1 = x1 - 10, wy1 = y1 - 12;
    canvas.FillRect(wx0 + 2, wy0 + 2, wx1 + 2, wy1 + 2, Solid(Black));
    DrawRaisedBox(canvas, wx0, wy0, wx1, wy1, Silver, White, Grey);
    canvas.FillRect(wx0 + 2, wy0 + 2, wx1 - 2, wy0 + 6, Solid(Navy));
    canvas.FillRect(wx1 - 5, wy0 + 3, wx1 - 3, wy0 + 5, Solid(Silver));
    int bx0 = wx0 + 4, by0 = wy1 - 9, bx1 = wx1 - 4, by1 = wy1 - 4;
    canvas.FillRect(bx0, by0, bx1, by1, Solid(Grey));
    canvas.FillRect(bx0 + 1, by0 + 1, bx1, by1, Solid(White));
    // Blocks three pixels wide with a gap of one. For a screen from x0 = 22 to x1 = 96, bx0 is 36
    // and bx1 is 82, so x starts at 38, stays below 63 and gives seven blocks.
    for (int x = bx0 + 2; x < bx0 + (bx1 - bx0) * 3 / 5; x += 4)
        canvas.FillRect(x, by0 + 2, x + 3, by1 - 1, Solid(Navy));
    canvas.FillRect(wx0 + 4, wy0 + 9, wx0 + 12, wy0 + 16, Solid(Teal));
    canvas.FillRect(wx0 + 5, wy0 + 10, wx0 + 11, wy0 + 15, Solid(Aqua));
    canvas.DrawLine(wx0 + 15, wy0 + 10, wx1 - 6, wy0 + 10, Grey);
    canvas.DrawLine(wx0 + 15, wy0 + 13, wx1 - 12, wy0 + 13, Grey);
}

void DrawMonitor(PixelCanvas& canvas, int x0, int y0, int x1, int y1) {
    canvas.FillRoundRect(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 4, Solid(Black));
    // Three overlapping fills make a raised edge with round corners: white leaves grey showing at
    // the right and bottom, then silver leaves white at the top and left.
    canvas.FillRoundRect(x0, y0, x1, y1, 3, Solid(Grey));
    canvas.FillRoundRect(x0, y0, x1 - 1, y1 - 1, 3, Solid(White));
    canvas.FillRoundRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 3, Solid(Silver));
    DrawScreen(canvas, x0 + 6, y0 + 6, x1 - 6, y1 - 14);
    // Controls under the screen: buttons and a lit power lamp.
    for (int i = 0; i < 3; ++i)
        DrawRaisedBox(canvas, x1 - 30 + 7 * i, y1 - 9, x1 - 25 + 7 * i, y1 - 5, Silver, White, Grey);
    canvas.FillRect(x1 - 9, y1 - 8, x1 - 6, y1 - 6, Solid(Lime));
    canvas.DrawLine(x0 + 8, y1 - 7, x0 + 24, y1 - 7, Grey);
}

void DrawSystemUnit(PixelCanvas& canvas, int x0, int y0, int x1, int y1) {
    canvas.FillRect(x0 - 1, y0 - 1, x1 + 1, y1 + 1, Solid(Black));
    // The top, seen from above, then the front.
    canvas.FillRect(x0, y0, x1, y0 + 4, Blend(White, Silver, 0.5));
    DrawRaisedBox(canvas, x0, y0 + 4, x1, y1, Silver, White, Grey);
    canvas.DrawLine(x0, y0 + 4, x1 - 1, y0 + 4, Grey);
    // Floppy drive: a slot with its button.
    int fx = x1 - 44;
    // Light and dark are swapped here, so that the box looks sunken.
    DrawRaisedBox(canvas, fx, y0 + 8, x1 - 5, y0 + 16, Silver, Grey, White);
    canvas.FillRect(fx + 4, y0 + 11, x1 - 15, y0 + 13, Solid(Black));
    DrawRaisedBox(canvas, x1 - 12, y0 + 12, x1 - 7, y0 + 15, Silver, White, Grey);
    // Compact disc drive: a tray with its button.
    DrawRaisedBox(canvas, fx, y0 + 19, x1 - 5, y0 + 27, Silver, Grey, White);
    DrawRaisedBox(canvas, fx + 2, y0 + 20, x1 - 7, y0 + 26, Silver, White, Grey);
    canvas.FillRect(fx + 6, y0 + 23, fx + 14, y0 + 24, Solid(Grey));
    DrawRaisedBox(canvas, x1 - 14, y0 + 22, x1 - 9, y0 + 25, Silver, White, Grey);
    // Air vents, power button and lamps.
    for (int y = y0 + 9; y < y1 - 6; y += 3) canvas.DrawLine(x0 + 5, y, x0 + 30, y, Grey);
    DrawRaisedBox(canvas, x0 + 36, y1 - 10, x0 + 44, y1 - 4, Silver, White, Grey);
    canvas.FillRect(x0 + 48, y1 - 8, x0 + 50, y1 - 6, Solid(Lime));
    canvas.FillRect(x0 + 53, y1 - 8, x0 + 55, y1 - 6, Solid(Yellow));
}

void DrawComputer(PixelCanvas& canvas, int top) {
    const int unitTop = top + 78;
    // Both shadows come before the parts that cast them: Shadow() mixes teal with black whatever
    // is already on the canvas, and would paint over the computer.
    canvas.FillRect(12, unitTop + 6, 114, unitTop + 40, Shadow());
    canvas.FillRoundRect(22, top + 4, 108, top + 70, 4, Shadow());
    DrawSystemUnit(canvas, 8, unitTop, 110, unitTop + 34);
    // The monitor's stand.
    canvas.FillPolygon({{44.0, top + 76.0}, {74.0, top + 76.0}, {80.0, unitTop + 0.0}, {38.0, unitTop + 0.0}},
                       Solid(Black));
    canvas.FillPolygon({{45.0, top + 70.0}, {73.0, top + 70.0}, {79.0, unitTop + 0.0}, {39.0, unitTop + 0.0}},
                       [](int x, int) { return x < 50   ? White
                                               : x > 68 ? Grey
                                                        : Silver; });
    // Drawn last, since the monitor reaches down to top + 72 and has to cover the head of the
    // stand, which starts at top + 70.
    DrawMonitor(canvas, 16, top, 102, top + 72);
}

void DrawFloppy(PixelCanvas& canvas, double x, double y, double degrees, int body, int bodyLight) {
    // Shapes are given around the disk's own centre and all take the same x, y and degrees, so the
    // parts stay aligned when a disk is tilted.
    auto place = [&](std::vector<Point> local) { return Placed(local, x, y, degrees); };
    canvas.FillPolygon(place({{-15, -15}, {19, -15}, {19, 19}, {-15, 19}}), Shadow());
    canvas.FillPolygon(place({{-17, -17}, {14, -17}, {17, -14}, {17, 17}, {-17, 17}}), Solid(Black));
    canvas.FillPolygon(place({{-16, -16}, {13.5, -16}, {16, -13.5}, {16, 16}, {-16, 16}}), Solid(bodyLight));
    canvas.FillPolygon(place({{-15, -15}, {13, -15}, {15, -13}, {15, 15}, {-15, 15}}), Solid(body));
    // Metal shutter with its window, the label, and the write-protect hole.
    canvas.FillPolygon(place({{-9, -17}, {9, -17}, {9, -4}, {-9, -4}}), Solid(Grey));
    canvas.FillPolygon(place({{-8, -17}, {8, -17}, {8, -5}, {-8, -5}}), Solid(Silver));
    canvas.FillPolygon(place({{2, -14}, {6, -14}, {6, -7}, {2, -7}}), Solid(Black));
    canvas.FillPolygon(place({{-12, 1}, {12, 1}, {12, 17}, {-12, 17}}), Solid(White));
    for (double ly : {5.0, 9.0, 13.0})
        canvas.FillPolygon(place({{-10, ly}, {10, ly}, {10, ly + 1}, {-10, ly + 1}}), Solid(Silver));
    canvas.FillPolygon(place({{-15, 12}, {-13, 12}, {-13, 15}, {-15, 15}}), Solid(Black));
}

// Light catches a disc in two opposite wedges, with rainbow bands at their
// edges; the rest is plain silver.
void DrawCompactDisc(PixelCanvas& canvas, double cx, double cy, double r) {
    canvas.FillEllipse(cx + 3, cy + 3, r, r, Shadow());
    canvas.FillEllipse(cx, cy, r + 1, r + 1, Solid(Black));
    canvas.FillEllipse(cx, cy, r, r, [&](int x, int y) {
        // Distances are taken from the pixel's centre. The rings are tested from the inside out,
        // so a test needs only its outer limit.
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
        if (d < r * 0.14) return int(Transparent);
        if (d < r * 0.2) return int(Grey);
        if (d < r * 0.36) return Dither(Silver, White, 0.5, x, y);
        if (d < r * 0.4 || d > r - 1.2) return int(Grey);
        // Squaring the cosine lights both ends of one axis; y grows downwards, so they point to
        // the upper right and lower left. A glint above 0.93 lies within about 15 degrees of that
        // axis, one above 0.75 within 30.
        double toLight = std::cos(std::atan2(dy, dx) + std::numbers::pi / 4);
        double glint = toLight * toLight;
        if (glint > 0.93) return int(White);
        if (glint > 0.75) {
            constexpr int bands[] = {Aqua, Fuchsia, Yellow};
            // Splits the surface from 0.4 r outwards into three rings: d = 0.7 r gives 0.3 / 0.6 *
            // 3 = 1.5, so band 1, Fuchsia. The min keeps the index inside the array.
            int band = std::min(2, static_cast<int>((d / r - 0.4) / 0.6 * 3));
            return Dither(Silver, bands[band], glint > 0.85 ? 0.75 : 0.4, x, y);
        }
        return glint < 0.15 ? Dither(Silver, Grey, 0.3, x, y) : int(Silver);
    });
}
}  // namespace

PixelCanvas DrawWizardPicture() {
    PixelCanvas canvas(WizardPictureWidth, WizardPictureHeight, Teal);
    canvas.FillEllipse(63, 51, 37, 37, Shadow());
    DrawGlobe(canvas, 59, 47, 37, true);
    DrawComputer(canvas, 96);
    // This disc reaches up to y = 206 while the system unit ends at 208, so the computer has to be
    // drawn first.
    DrawCompactDisc(canvas, 92, 226, 20);
    DrawCompactDisc(canvas, 76, 236, 19);
    DrawFloppy(canvas, 24, 224, -16, Navy, Blue);
    DrawFloppy(canvas, 40, 238, 8, Black, Grey);
    return canvas;
}
