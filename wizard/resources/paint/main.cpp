// Writes the wizard's picture and icon files, and a source file that
// registers them as resources, into the folder named on the command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "wizard/resources/paint/drawings.h"
#include "wizard/resources/paint/image_files.h"

namespace {
// Written beside the target and renamed, so a failed run leaves no half file.
bool WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::path temporary = path;
    // Appends to the whole name, giving wizard.bmp.tmp. Staying in the target's folder keeps the
    // rename within one file system.
    temporary += ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // A failed open is caught here too, because the stream stays in its failed state through
        // the write and the flush.
        if (!out.flush()) return false;
    }
    // With an error code the rename reports failure through the return value instead of throwing.
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void PutArray(std::ostringstream& out, const char* name, const Bytes& bytes) {
    out << "const BYTE " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast to int a byte would be printed as a character.
        out << (i % 16 ? " " : "\n    ") << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

std::string RegistrationSource(const Bytes& bitmap, const Bytes& icon) {
    std::ostringstream out;
    out << "// Written by gearloft_paint at build time.\n"
           "#include \"platform/ui/dialog_template.h\"\n"
           "#include \"wizard/resources/resource.h\"\n\n"
           "namespace {\n";
    // The arrays have to come before the objects below, whose sizeof needs their complete types.
    PutArray(out, "wizardBitmap", bitmap);
    PutArray(out, "mainIcon", icon);
    out << "const AFX_BITMAPINIT bitmapInit(IDB_WIZARD, wizardBitmap, sizeof wizardBitmap);\n"
           "const AFX_ICONINIT iconInit(IDR_MAINFRAME, mainIcon, sizeof mainIcon);\n"
           "}  // namespace\n";
    return out.str();
}
}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, a failed write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: gearloft_paint FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    PixelCanvas picture = DrawWizardPicture();
    PixelCanvas icon32 = DrawProgramIcon(32), icon16 = DrawProgramIcon(16);
    Bytes bitmap = EncodeBmp(picture);
    Bytes icon = EncodeIco({&icon32, &icon16});
    // The chain stops at the first failure; files already written stay in place.
    bool written = WriteFile(folder / "wizard.bmp", AsString(bitmap)) &&
                   WriteFile(folder / "gearloft-patch.ico", AsString(icon)) &&
                   WriteFile(folder / "gearloft-patch-32.png", AsString(EncodePng(icon32))) &&
                   WriteFile(folder / "gearloft-patch-16.png", AsString(EncodePng(icon16)));
    // The desktop's theme sizes; the window icon keeps the two in the .ico.
    for (int size : {48, 64, 128, 256}) {
        std::string name = "gearloft-patch-" + std::to_string(size) + ".png";
        written = written && WriteFile(folder / name, AsString(EncodePng(DrawProgramIcon(size))));
    }
    // Written last, so the source is replaced only once all the image files are. It embeds the
    // same bytes as the .bmp and .ico files.
    written = written && WriteFile(folder / "wizard_images.cpp", RegistrationSource(bitmap, icon));
    if (!written) {
        std::fprintf(stderr, "gearloft_paint: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
