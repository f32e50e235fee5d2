/*
 * Turns a canvas into a complete file in memory by appending to one byte vector. The BMP and icon
 * encoders share the little-endian header, palette and pixel writers, while PNG uses big-endian
 * numbers and checksummed chunks around a zlib stream. Sizes and offsets are written before the
 * data they describe, so RowBytes and IconImageSize have to match exactly what the pixel and mask
 * writers append.
 */
#include "wizard/resources/paint/image_files.h"

#include <array>

namespace {
constexpr std::uint32_t BitmapInfoHeaderSize = 40;
constexpr std::uint32_t PaletteSize = 16 * 4;
constexpr std::uint32_t BitmapFileHeaderSize = 14;
constexpr std::uint32_t IconDirSize = 6;
constexpr std::uint32_t IconDirEntrySize = 16;

void PutLittle16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutLittle32(Bytes& out, std::uint32_t value) {
    PutLittle16(out, value & 0xFFFF);
    PutLittle16(out, value >> 16);
}
void PutBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Rows of a device-independent bitmap are padded to whole 32-bit words.
std::uint32_t RowBytes(int width, int bitsPerPixel) {
    // A 118-pixel row at 4 bits is 472 bits; (472 + 31) / 32 gives 15 words, so 60 bytes, one of
    // them padding.
    return (static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

int IndexAt(const PixelCanvas& picture, int x, int y) {
    // Transparent is not a palette index and must not reach the palette or a nibble. Black is also
    // what an icon needs there: under a set mask bit, black leaves the background showing.
    int colour = picture.At(x, y);
    return colour == Transparent ? Black : colour;
}

void PutInfoHeader(Bytes& out, int width, int height, std::uint32_t imageSize) {
    PutLittle32(out, BitmapInfoHeaderSize);
    PutLittle32(out, static_cast<std::uint32_t>(width));
    // A positive height declares the rows bottom-up, which is the order PutPixels and PutMask
    // write.
    PutLittle32(out, static_cast<std::uint32_t>(height));
    PutLittle16(out, 1);  // planes
    PutLittle16(out, 4);  // bits per pixel
    PutLittle32(out, 0);  // BI_RGB: uncompressed
    PutLittle32(out, imageSize);
    PutLittle32(out, 0);  // pixels per metre, x and y: unspecified
    PutLittle32(out, 0);
    PutLittle32(out, 0);  // colours used: all 16
    PutLittle32(out, 0);  // colours important: all
}

void PutPalette(Bytes& out) {
    // Bitmap palettes store blue first and end each entry with a reserved zero. The table must
    // hold 16 colours to fill the PaletteSize bytes that the offsets count on.
    for (const PaletteColour& c : StandardPalette) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }
}

// Two pixels a byte, high nibble first, bottom row first.
void PutPixels(Bytes& out, const PixelCanvas& picture) {
    std::uint32_t rowBytes = RowBytes(picture.Width(), 4);
    for (int y = picture.Height() - 1; y >= 0; --y) {
        Bytes row(rowBytes, 0);
        // Indices 3 and 5 in the first two pixels give the byte 0x35. The row starts zeroed
        // because the nibbles are combined with OR.
        for (int x = 0; x < picture.Width(); ++x)
            row[x / 2] |= static_cast<std::uint8_t>(IndexAt(picture, x, y) << (x % 2 ? 0 : 4));
        out.insert(out.end(), row.begin(), row.end());
    }
}

// One bit a pixel, set where the picture is transparent, bottom row first.
void PutMask(Bytes& out, const PixelCanvas& picture) {
    std::uint32_t rowBytes = RowBytes(picture.Width(), 1);
    for (int y = picture.Height() - 1; y >= 0; --y) {
        Bytes row(rowBytes, 0);
        // Pixel 10 sets bit 0x20 of byte 1: the leftmost pixel of each eight is the highest bit.
        for (int x = 0; x < picture.Width(); ++x)
            if (picture.At(x, y) == Transparent) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

std::uint32_t IconImageSize(const PixelCanvas& picture) {
    // For 32 by 32 pixels: 40 + 64 + (16 + 4) * 32 = 744 bytes.
    return BitmapInfoHeaderSize + PaletteSize +
           (RowBytes(picture.Width(), 4) + RowBytes(picture.Width(), 1)) * picture.Height();
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // The table for the CRC-32 that PNG requires, in its bit-reversed form. It is built once, on
    // the first call.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    // The length counts the data alone, but the checksum covers the type and the data, hence start
    // is taken after the length. The type must have four characters.
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: the pictures are small, and no compressor
// is needed to write them.
Bytes ZlibStored(const Bytes& raw) {
    // The most a stored block's 16-bit length can express. A 256-pixel icon has 256 * 1025 =
    // 262400 raw bytes and so takes five blocks.
    constexpr std::size_t MaxBlock = 65535;
    Bytes out{0x78, 0x01};
    std::size_t pos = 0;
    // Tests at the end so that empty input still produces the one final block a stream needs.
    do {
        std::size_t length = std::min(MaxBlock, raw.size() - pos);
        out.push_back(pos + length == raw.size() ? 1 : 0);  // final block flag, type 0
        PutLittle16(out, static_cast<std::uint32_t>(length));
        PutLittle16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes. b adds the already updated a, so the order of the two
    // assignments matters: a single byte 1 gives a = 2 and b = 2.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    PutBig32(out, b << 16 | a);
    return out;
}
}  // namespace

Bytes EncodeBmp(const PixelCanvas& picture) {
    std::uint32_t imageSize = RowBytes(picture.Width(), 4) * picture.Height();
    // 14 + 40 + 64 = 118 bytes precede the pixels. The wizard picture adds 60 * 258 = 15480, for a
    // file of 15598.
    std::uint32_t offset = BitmapFileHeaderSize + BitmapInfoHeaderSize + PaletteSize;
    Bytes out{'B', 'M'};
    PutLittle32(out, offset + imageSize);
    PutLittle32(out, 0);  // reserved
    PutLittle32(out, offset);
    PutInfoHeader(out, picture.Width(), picture.Height(), imageSize);
    PutPalette(out);
    PutPixels(out, picture);
    return out;
}

Bytes EncodeIco(const std::vector<const PixelCanvas*>& pictures) {
    Bytes out;
    PutLittle16(out, 0);  // reserved
    PutLittle16(out, 1);  // type: icon
    PutLittle16(out, static_cast<std::uint32_t>(pictures.size()));
    // With two pictures the first image starts at 6 + 2 * 16 = 38; if that one is 32 pixels
    // square, the second starts at 38 + 744 = 782.
    std::uint32_t offset = IconDirSize + IconDirEntrySize * static_cast<std::uint32_t>(pictures.size());
    for (const PixelCanvas* picture : pictures) {
        // The directory has one byte for each dimension; 256 wraps to 0, which the format reads as
        // 256.
        out.push_back(static_cast<std::uint8_t>(picture->Width()));
        out.push_back(static_cast<std::uint8_t>(picture->Height()));
        out.push_back(16);    // colours
        out.push_back(0);     // reserved
        PutLittle16(out, 1);  // planes
        PutLittle16(out, 4);  // bits per pixel
        PutLittle32(out, IconImageSize(*picture));
        PutLittle32(out, offset);
        offset += IconImageSize(*picture);
    }
    // The images must follow in the order of the entries, since the offsets were added up that
    // way.
    for (const PixelCanvas* picture : pictures) {
        // The height counts the colour bitmap and the mask together.
        std::uint32_t imageSize = IconImageSize(*picture) - BitmapInfoHeaderSize - PaletteSize;
        PutInfoHeader(out, picture->Width(), 2 * picture->Height(), imageSize);
        PutPalette(out);
        PutPixels(out, *picture);
        PutMask(out, *picture);
    }
    return out;
}

Bytes EncodePng(const PixelCanvas& picture) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBig32(header, static_cast<std::uint32_t>(picture.Width()));
    PutBig32(header, static_cast<std::uint32_t>(picture.Height()));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(out, "IHDR", header);
    Bytes raw;
    for (int y = 0; y < picture.Height(); ++y) {
        // Every row needs its own filter byte, so a row is 1 + 4 * width bytes.
        raw.push_back(0);  // filter: none
        for (int x = 0; x < picture.Width(); ++x) {
            int colour = picture.At(x, y);
            const PaletteColour& c = StandardPalette[static_cast<std::size_t>(IndexAt(picture, x, y))];
            raw.insert(raw.end(), {c.red, c.green, c.blue, static_cast<std::uint8_t>(colour == Transparent ? 0 : 255)});
        }
    }
    PutChunk(out, "IDAT", ZlibStored(raw));
    PutChunk(out, "IEND", {});
    return out;
}
