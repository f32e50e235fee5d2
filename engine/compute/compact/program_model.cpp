#include "engine/compute/compact/program_model.h"

#include "engine/compute/compact/compact_encoder.h"
#include "engine/program/model/alignment.h"
#include "engine/program/model/model_tables.h"
#include "engine/program/model/predictor.h"

namespace RorEdar {

std::optional<ProgramPair> DetectPrograms(const BYTE* original, LONG originalLength, const BYTE* newBytes,
                                          LONG newLength) {
    auto a = program::ParseProgram(original, static_cast<std::size_t>(originalLength));
    if (!a) return std::nullopt;
    auto b = program::ParseProgram(newBytes, static_cast<std::size_t>(newLength));
    if (!b || a->container != b->container || a->architecture != b->architecture) return std::nullopt;
    return ProgramPair{std::move(*a), std::move(*b)};
}

void EncodeAsPrograms(const ProgramPair& programs, const BYTE* original, LONG originalLength, const BYTE* newBytes,
                      LONG newLength, const std::vector<Operation>& operations, CCompactEncoder& encoder,
                      const std::function<void()>& poll) {
    program::CAlignment alignment;
    for (const Operation& op : operations)
        if (op.IsCopy()) alignment.Add(op.at, op.from, op.length);
    alignment.Finish();
    const auto size = static_cast<std::size_t>(originalLength);
    const std::vector<program::AddressField> fields = program::ModelledFields(programs.original, original, size, poll);
    const program::ModelTables built = program::BuildTables(programs.original, programs.newFile, fields, alignment,
                                                            original, newBytes, static_cast<std::size_t>(newLength));
    // Predicted from the tables as a reader decodes them, not as built.
    std::vector<BYTE> model = program::EncodeTables(built);
    program::ModelTables tables;
    program::DecodeTables(model.data(), model.size(), static_cast<std::uint64_t>(newLength), tables);
    std::vector<BYTE> predicted(original, original + size);
    const program::CPredictor predictor(programs.original, alignment, tables);
    program::WritePredictions(fields, predictor, predicted.data(), poll);

    encoder.SetOriginal(predicted.data());
    encoder.SetModel(std::move(model));
    for (Operation op : operations) {
        // A copy that was exact may now differ where a prediction missed.
        if (op.IsCopy()) op.kind = Operation::CopyWithDifferences;
        encoder.Add(op);
    }
    encoder.SetOriginal(original);
}

}  // namespace RorEdar
