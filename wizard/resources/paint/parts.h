#pragma once
// Pieces shared by the picture and the icon.
#include "wizard/resources/paint/canvas.h"

// A raised box lit from the top left: light top and left edges, dark bottom
// and right edges, `edge` pixels each, around the face.
void DrawRaisedBox(PixelCanvas& canvas, int x0, int y0, int x1, int y1, int face, int light, int dark, int edge = 1);
// A shaded globe of radius r with continents, and with `detail` an outline and
// a grid of meridians and parallels, which small sizes cannot show.
void DrawGlobe(PixelCanvas& canvas, double cx, double cy, double r, bool detail);
