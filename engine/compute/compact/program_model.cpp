#include "engine/compute/compact/program_model.h"

#include <algorithm>

#include "engine/compute/compact/compact_encoder.h"
#include "engine/program/model/alignment.h"
#include "engine/program/model/model_tables.h"
#include "engine/program/model/predictor.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

std::optional<ProgramPair> DetectPrograms(const BYTE* original, LONG originalLength, const BYTE* newBytes,
                                          LONG newLength) {
    auto a = program::ParseProgram(original, static_cast<std::size_t>(originalLength));
    if (!a) return std::nullopt;
    auto b = program::ParseProgram(newBytes, static_cast<std::size_t>(newLength));
    if (!b || a->container != b->container || a->architecture != b->architecture) return std::nullopt;
    return ProgramPair{std::move(*a), std::move(*b)};
}

MaskedPrograms MaskAddresses(const ProgramPair& programs, const BYTE* original, LONG originalLength,
                             const BYTE* newBytes, LONG newLength, const std::function<void()>& progress) {
    MaskedPrograms masked;
    std::vector<program::AddressField> newFields;
    // The two files side by side (each on threads of its own where it has
    // code enough); the progress is told once both are done.
    const struct {
        const program::ProgramImage& image;
        const BYTE* bytes;
        LONG length;
        std::vector<BYTE>& out;
        std::vector<program::AddressField>& fields;
    } files[] = {{programs.original, original, originalLength, masked.original, masked.originalFields},
                 {programs.newFile, newBytes, newLength, masked.newFile, newFields}};
    ForEachOnThreads(2, WorkersFor(2, 1), [&](std::size_t k) {
        const auto& file = files[k];
        const auto size = static_cast<std::size_t>(file.length);
        file.fields = program::ModelledFields(file.image, file.bytes, size);
        file.out.assign(file.bytes, file.bytes + size);
        for (const program::AddressField& f : file.fields) std::fill_n(file.out.data() + f.offset, f.width, BYTE{0});
    });
    if (progress) progress();
    return masked;
}

namespace {
// Parses of the predicted original after the masked one: each aligns the
// tables better while their rows come to agree (masked, they look alike).
// The first always gains; a second only where the first gained this part of
// the fields and left more than that part wrong (else it cannot gain as
// much), but at most WrongPart of them: every wrong field breaks the
// matches around it, which the parse then searches anew, so a parse costs
// most where many are wrong (mariadbd: a quarter, and a second parse there
// would double the model's time).
constexpr int MaxReparses = 2;
constexpr std::uint64_t GainPart = 100;
constexpr std::uint64_t WrongPart = 16;

// What every round of prediction works from.
struct Inputs {
    const ProgramPair& programs;
    const BYTE* original;
    std::size_t originalLength;
    const BYTE* newBytes;
    std::size_t newLength;
    const std::vector<program::AddressField>& fields;
    const program::CZeroGranules& zeros;
};

// Whether a reader predicts from tables as the writer built them: then the
// values the writer found are the ones a reader writes.
bool SameTables(const program::ModelTables& a, const program::ModelTables& b) {
    return a.newSections == b.newSections && a.sectionShift == b.sectionShift && a.corrections == b.corrections &&
           a.targetCorrections == b.targetCorrections;
}

// The model of the alignment of operations, and the original predicted by
// it; the fields predicted right.
std::uint64_t Predict(const Inputs& in, const std::vector<Operation>& operations, std::vector<BYTE>& model,
                      std::vector<BYTE>& predicted, const std::function<void()>& poll) {
    program::CAlignment alignment;
    std::vector<program::PredictedValue> values;
    for (const Operation& op : operations)
        if (op.IsCopy()) alignment.Add(op.at, op.from, op.length);
    alignment.Finish();
    const program::ModelTables built =
        program::BuildTables(in.programs.original, in.programs.newFile, in.fields, alignment, in.zeros, in.original,
                             in.newBytes, in.newLength, &values);
    // Predicted from the tables as a reader decodes them, not as built.
    model = program::EncodeTables(built);
    program::ModelTables tables;
    program::DecodeTables(model.data(), model.size(), in.newLength, tables);
    predicted.assign(in.original, in.original + in.originalLength);
    if (SameTables(tables, built)) {
        program::WriteValues(in.fields, values, predicted.data());
    } else {
        const program::CPredictor predictor(in.programs.original, in.zeros, alignment, tables);
        program::WritePredictions(in.fields, predictor, predicted.data(), poll);
    }
    return built.counts.referencesPredicted + built.counts.structuresPredicted;
}
}  // namespace

void EncodeAsPrograms(const ProgramPair& programs, const BYTE* original, LONG originalLength, const BYTE* newBytes,
                      LONG newLength, const std::vector<program::AddressField>& fields,
                      std::vector<Operation> operations, CCompactEncoder& encoder, const std::function<void()>& poll,
                      const Reparse& reparse) {
    const auto size = static_cast<std::size_t>(originalLength);
    const auto newSize = static_cast<std::size_t>(newLength);
    const program::CZeroGranules zeros(original, size);
    const Inputs in{programs, original, size, newBytes, newSize, fields, zeros};
    std::vector<BYTE> model, predicted;
    std::uint64_t right = Predict(in, operations, model, predicted, poll);
    for (int parse = 0; parse < MaxReparses; ++parse) {
        std::vector<Operation> again;
        if (!reparse(predicted.data(), again)) break;
        operations.swap(again);
        const std::uint64_t before = right;
        right = Predict(in, operations, model, predicted, poll);
        const std::uint64_t wrong = fields.size() - right;
        if (right < before + fields.size() / GainPart || wrong <= fields.size() / GainPart ||
            wrong > fields.size() / WrongPart)
            break;
    }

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
