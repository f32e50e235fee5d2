// Writes a patch for the wizard's demonstration while `roredar diff` cannot:
//   gearloft_demo_patch ORIGINAL NEW PATCH   (signature "Quorlend")
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/wizard/support/patch_writer.h"

namespace {
// Reads both inputs whole into memory, has MakePatch build the patch there and writes it in one
// go, so a failed read ends the run before PATCH is opened. The exit code is 2 for a wrong
// argument count and 1 for a file error.
bool ReadAll(const char* path, PatchWriter::Bytes& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ORIGINAL NEW PATCH\n", argv[0]);
        return 2;
    }
    PatchWriter::Bytes original, result;
    if (!ReadAll(argv[1], original) || !ReadAll(argv[2], result)) {
        std::fprintf(stderr, "cannot read the input files\n");
        return 1;
    }
    PatchWriter::Bytes patch = PatchWriter::MakePatch(original, result, "Quorlend");
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
    // Closing flushes the buffer, so a late write error also shows in the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
