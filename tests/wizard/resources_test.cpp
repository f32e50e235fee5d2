/*
 * Compares the resources built into the program, and the version data around them, with values
 * written out here. The bitmap and icon tests read the raw bytes first, through shared
 * little-endian readers and one header check, and then decode the same bytes with Qt, so an error
 * in either view shows up. The icon is also compared pixel by pixel with the PNG files. The paths
 * of the PNG files and the desktop entry, and the project version, are macros that the build has
 * to define.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/dialog_template.h"
#include "wizard/resources/resource.h"
#include "wizard/resources/version.h"

namespace {

TEST(StringTable, HoldsTheFiltersNameAndTitleByteForByte) {
    // In the filter strings a bar parts each label from its pattern and two bars end the list;
    // string 4 holds two such pairs. A lost bar would change the choices in a file dialog.
    const std::map<UINT, std::string> expected = {
        {1, "Patch Files (*.pat)|*.pat||"},
        {2, "New File (*.*)|*.*||"},
        {3, "gearloft-v2b.exe"},
        {4, "Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||"},
        {57344, "Gearloft Patch Wizard"},
    };
    for (const auto& [id, text] : expected) {
        SCOPED_TRACE(id);
        // Starts with other text so that loading has to replace it. The absent id below checks the
        // reverse: a failed load leaves the string as it was.
        CString loaded("unchanged");
        ASSERT_TRUE(loaded.LoadString(id));
        EXPECT_EQ(loaded.str(), text);
    }
    CString absent("unchanged");
    EXPECT_FALSE(absent.LoadString(5));
    EXPECT_EQ(absent, "unchanged");
}

// The key = value pairs of a desktop entry's main group.
std::map<std::string, std::string> ReadDesktopEntry(const char* path) {
    // A file that cannot be opened gives an empty map, which the caller asserts against.
    std::ifstream in(path);
    std::map<std::string, std::string> keys;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Each group header switches the flag, so keys of further groups cannot overwrite
            // those of the main one.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign only, so "A=b=c" gives key A and value "b=c". Blanks are
        // kept on both sides, and a repeated key keeps its last value.
        auto eq = line.find('=');
        if (inMainGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(VersionInfo, OneVersionInHeaderDesktopEntryAndBuild) {
    EXPECT_STREQ(VER_FILEVERSION_STR, "1.0");
    EXPECT_STREQ(VER_PRODUCTVERSION_STR, "1.0");
    EXPECT_STREQ(VER_PRODUCTVERSION_STR, GEARLOFT_PROJECT_VERSION);
    EXPECT_STREQ(VER_PRODUCTNAME_STR, "Gearloft");

    auto keys = ReadDesktopEntry(GEARLOFT_DESKTOP_ENTRY);
    ASSERT_FALSE(keys.empty()) << GEARLOFT_DESKTOP_ENTRY;
    // A missing key reads as an empty string through operator[], so it fails the comparison like a
    // wrong value.
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Exec"], "gearloft-patch");
    EXPECT_EQ(keys["Icon"], "gearloft-patch");
    EXPECT_EQ(keys["Name"], VER_FILEDESCRIPTION_STR);
    EXPECT_EQ(keys["X-Gearloft-Version"], VER_PRODUCTVERSION_STR);
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Categories"].empty());
    EXPECT_EQ(keys["Categories"].back(), ';');
}

// The standard 16-colour palette as 0xRRGGBB, in index order.
constexpr std::uint32_t standardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The shift binds tighter than the bitwise or. The bytes 02 01 give 2 | 1 << 8 = 258, the height
// of the wizard picture.
std::uint32_t Little16(const BYTE* p) { return p[0] | p[1] << 8; }
// Little16 returns an unsigned value, so moving the upper half up by 16 bits cannot overflow into
// a sign.
std::uint32_t Little32(const BYTE* p) { return Little16(p) | Little16(p + 2) << 16; }

// A BITMAPINFOHEADER of a 4-bit uncompressed picture, and the palette after it.
void ExpectFourBitHeader(const BYTE* header, int width, int height) {
    // Callers must make sure that 40 + 16 * 4 = 104 bytes can be read from here.
    EXPECT_EQ(Little32(header), 40u);
    EXPECT_EQ(Little32(header + 4), static_cast<std::uint32_t>(width));
    EXPECT_EQ(Little32(header + 8), static_cast<std::uint32_t>(height));
    EXPECT_EQ(Little16(header + 12), 1u);  // planes
    EXPECT_EQ(Little16(header + 14), 4u);  // bits per pixel
    EXPECT_EQ(Little32(header + 16), 0u);  // uncompressed
    // Zero means the full palette of the bit depth, which is 16 entries for 4 bits, so both values
    // describe the same table.
    std::uint32_t coloursUsed = Little32(header + 32);
    EXPECT_TRUE(coloursUsed == 0 || coloursUsed == 16) << coloursUsed;
    const BYTE* palette = header + 40;
    for (int i = 0; i < 16; ++i) {
        const BYTE* quad = palette + 4 * i;  // blue, green, red, reserved
        // Reverses the stored order: the bytes 00 00 80 00 become 0x800000, entry 1 of the
        // palette.
        EXPECT_EQ(static_cast<std::uint32_t>(quad[2] << 16 | quad[1] << 8 | quad[0]), standardPalette[i]) << i;
        EXPECT_EQ(quad[3], 0) << i;
    }
}

// Qt keeps alpha in the top byte, so it is masked off before comparing: 0xFF008080 counts as
// 0x008080.
bool InStandardPalette(QRgb colour) {
    for (std::uint32_t entry : standardPalette)
        if ((colour & 0xFFFFFF) == entry) return true;
    return false;
}

// QByteArray copies the bytes, so the result does not depend on the resource staying in place.
QByteArray BytesOf(const BitmapResource& resource) {
    return QByteArray(reinterpret_cast<const char*>(resource.data), static_cast<qsizetype>(resource.size));
}

TEST(WizardBitmap, IsAFourBitPictureOnTheStandardPalette) {
    BitmapResource bitmap = AfxFindBitmapResource(IDB_WIZARD);
    ASSERT_NE(bitmap.data, nullptr);
    // 118 pixels take 59 bytes, and rows are filled up to a multiple of four, hence 60.
    constexpr std::size_t rowBytes = 60;  // 118 pixels of 4 bits, padded to whole words
    constexpr std::size_t pixelOffset = 14 + 40 + 16 * 4;
    // 118 bytes of headers and palette plus 60 * 258 = 15480 bytes of pixels make 15598. It is
    // asserted before anything is read, because the fixed offsets below rely on it.
    ASSERT_EQ(bitmap.size, pixelOffset + rowBytes * 258);
    const BYTE* file = bitmap.data;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Little32(file + 2), bitmap.size);
    EXPECT_EQ(Little32(file + 10), pixelOffset);
    ExpectFourBitHeader(file + 14, 118, 258);
    // An uncompressed bitmap may leave its image size as zero, so that is accepted beside the
    // exact number.
    std::uint32_t imageSize = Little32(file + 14 + 20);
    EXPECT_TRUE(imageSize == 0 || imageSize == rowBytes * 258) << imageSize;

    // Another decoder reads it, and the ground is dark cyan.
    QImage image = QImage::fromData(BytesOf(bitmap), "BMP");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(118, 258));
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
    for (const auto& [colour, count] : counts) EXPECT_TRUE(InStandardPalette(colour)) << std::hex << colour;
    // Compares by count, not by colour, to find the ground: the colour that covers the most
    // pixels.
    auto mostUsed = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(mostUsed->first, 0x008080u);
    EXPECT_GE(counts.size(), 10u) << "a drawing, not a plain ground";
}

struct IconEntry {
    int width, height, colours, planes, bitsPerPixel;
    std::uint32_t size, offset;
};

std::vector<IconEntry> ReadIconDirectory(const BYTE* file) {
    std::vector<IconEntry> entries;
    // The count stands at offset 4 and the 16-byte entries begin at offset 6, so the second one
    // starts at 22. The bytes are not checked against the resource's size here.
    for (std::uint32_t i = 0; i < Little16(file + 4); ++i) {
        const BYTE* e = file + 6 + 16 * i;
        entries.push_back({e[0], e[1], e[2], static_cast<int>(Little16(e + 4)), static_cast<int>(Little16(e + 6)),
                           Little32(e + 8), Little32(e + 12)});
    }
    return entries;
}

// Converted to the format the icon's pictures are brought to as well, so that comparing the two
// images compares pixels. A file that cannot be read stays a null image, which the caller checks.
QImage ReadPng(const char* path) {
    QImage image(QString::fromUtf8(path), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(ProgramIcon, HoldsThirtyTwoAndSixteenPixelPicturesOfSixteenColours) {
    IconResource icon = AfxFindIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon.data, nullptr);
    // The fields read next, including the count at offset 4, lie within these six bytes.
    ASSERT_GE(icon.size, 6u);
    EXPECT_EQ(Little16(icon.data), 0u);      // reserved
    EXPECT_EQ(Little16(icon.data + 2), 1u);  // an icon, not a cursor
    std::vector<IconEntry> entries = ReadIconDirectory(icon.data);
    ASSERT_EQ(entries.size(), 2u);

    // The pictures follow the directory without gaps and end with the file.
    std::uint32_t next = 6 + 16 * 2;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IconEntry& entry = entries[i];
        int side = i == 0 ? 32 : 16;
        SCOPED_TRACE(side);
        EXPECT_EQ(entry.width, side);
        EXPECT_EQ(entry.height, side);
        EXPECT_EQ(entry.colours, 16);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitsPerPixel, 4);
        EXPECT_EQ(entry.offset, next);
        // Two pixels share a byte, and each mask row takes four bytes at both sizes. Side 32 gives
        // 40 + 64 + 512 + 128 = 744 bytes and side 16 gives 40 + 64 + 128 + 64 = 296. The pictures
        // therefore start at 38 and 782, and the file ends at 1078.
        std::uint32_t pixelBytes = side / 2 * side, maskBytes = 4 * side;  // mask rows padded to words
        EXPECT_EQ(entry.size, 40 + 16 * 4 + pixelBytes + maskBytes);
        // Must hold before the header check below reads from this offset.
        ASSERT_LE(entry.offset + entry.size, icon.size);
        ExpectFourBitHeader(icon.data + entry.offset, side, 2 * side);  // colours and mask stacked
        next = entry.offset + entry.size;
    }
    EXPECT_EQ(next, icon.size);

    // Another decoder reads both, and the desktop's PNG files show the same pixels.
    QByteArray bytes = BytesOf(icon);
    // The buffer refers to the byte array without copying it, so the array has to outlive both the
    // buffer and the reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ICO");
    ASSERT_EQ(reader.imageCount(), 2) << reader.errorString().toStdString();
    const char* pngs[] = {GEARLOFT_ICON_PNG_32, GEARLOFT_ICON_PNG_16};
    for (int i = 0; i < 2; ++i) {
        const char* png = pngs[i];
        SCOPED_TRACE(png);
        // Pictures are numbered in directory order, so index 0 is the 32-pixel one and matches the
        // first PNG path.
        ASSERT_TRUE(reader.jumpToImage(i));
        QImage fromIco = reader.read().convertToFormat(QImage::Format_ARGB32);
        QImage fromPng = ReadPng(png);
        ASSERT_FALSE(fromIco.isNull()) << reader.errorString().toStdString();
        ASSERT_FALSE(fromPng.isNull());
        EXPECT_EQ(fromIco.size(), fromPng.size());
        EXPECT_TRUE(fromIco == fromPng);
        EXPECT_TRUE(fromIco.hasAlphaChannel());
        // The bottom right pixel must be fully transparent, which shows that the mask was applied.
        // The point checked next, (16, 10) or (8, 5), lies inside the drawing and must be opaque.
        EXPECT_EQ(qAlpha(fromIco.pixel(fromIco.width() - 1, fromIco.height() - 1)), 0) << "corners show the desktop";
        EXPECT_EQ(qAlpha(fromIco.pixel(fromIco.width() / 2, fromIco.height() / 3)), 255);
    }
}

}  // namespace
