#pragma once
// File formats for the drawings: a 4-bit BMP, an .ico of 4-bit pictures with
// their masks, and a PNG with alpha for the desktop.
#include <cstdint>
#include <vector>

#include "wizard/resources/paint/canvas.h"

using Bytes = std::vector<std::uint8_t>;

// Uncompressed, bottom-up, standard palette; no transparency.
Bytes EncodeBmp(const PixelCanvas& picture);
// One directory entry per picture, in the order given.
Bytes EncodeIco(const std::vector<const PixelCanvas*>& pictures);
// Eight-bit RGBA; Transparent pixels get alpha 0.
Bytes EncodePng(const PixelCanvas& picture);
