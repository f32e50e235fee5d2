// The side data of a program body from any bytes: the tables either read and
// write back to tables equal to them, or are refused; tables that read are
// then used to predict over a program image of sections and fields drawn
// from the same bytes, which must stay inside its buffer.
#include <vector>

#include "engine/program/model/alignment.h"
#include "engine/program/model/model_tables.h"
#include "engine/program/model/predictor.h"
#include "fuzz/fuzz_support.h"

using namespace RorEdar::program;

namespace {
bool Same(const std::vector<Correction>& a, const std::vector<Correction>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].delta != b[i].delta) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    constexpr std::uint64_t NewLength = 4096;
    ModelTables tables;
    if (!DecodeTables(data, size, NewLength, tables)) return 0;
    for (const NewSection& s : tables.newSections) FUZZ_CHECK(s.fileOffset + s.fileSize <= NewLength);
    const std::vector<std::uint8_t> again = EncodeTables(tables);
    ModelTables back;
    FUZZ_CHECK(DecodeTables(again.data(), again.size(), NewLength, back));
    FUZZ_CHECK(back.sectionShift == tables.sectionShift && Same(back.corrections, tables.corrections) &&
               Same(back.targetCorrections, tables.targetCorrections) &&
               back.newSections.size() == tables.newSections.size());

    // An image of the original's sections whose addresses the shifts move,
    // a field at every fourth byte, and copies drawn from the input.
    std::vector<std::uint8_t> original(Fuzz::SampleOriginal());
    ProgramImage image;
    image.container = tables.container;
    for (size_t i = 0; i < tables.sectionShift.size() && i < 8; ++i)
        image.sections.push_back({".s", i * 512, 512, 0x1000 + i * 0x800, 640, i % 2 == 0});
    tables.sectionShift.resize(image.sections.size());
    CAlignment alignment;
    for (size_t i = 0; i + 3 <= size && i < 96; i += 3)
        alignment.Add(data[i] * 16u, data[i + 1] * 16u, 16u + data[i + 2]);
    alignment.Finish();
    std::vector<AddressField> fields;
    for (std::uint64_t at = 0; at + 8 <= original.size(); at += 8)
        fields.push_back({at, static_cast<std::uint8_t>(at % 16 ? 4 : 8), static_cast<std::uint8_t>(at % 3),
                          static_cast<Base>(at / 8 % 5), 0x1000 + at});
    const CZeroGranules zeros(original.data(), original.size());
    const CPredictor predictor(image, zeros, alignment, tables);
    WritePredictions(fields, predictor, original.data());
    return 0;
}
