// The original of a program body as its copies take it: each address field
// set to what the model predicts from the body's own copies.
#include "engine/apply/program_original.h"

#include <algorithm>
#include <vector>

#include "engine/apply/compact_streams.h"
#include "engine/format/messages.h"
#include "engine/program/model/alignment.h"
#include "engine/program/model/predictor.h"
#include "platform/file/file.h"

namespace RorEdar {

bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables) {
    CStreamReader stream(diff, at, facts.packedLength[StreamModel], facts.rawLength[StreamModel]);
    std::vector<BYTE> raw(facts.rawLength[StreamModel]);
    if (!stream.Read(raw.data(), raw.size()) || !stream.Finished()) return false;
    return program::DecodeTables(raw.data(), raw.size(), newLength, tables);
}

namespace {

// The copies of the controls, as the writer aligned the files by them. A
// fault ends the list quietly: applying reports it.
void ReadAlignment(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD originalLength, DWORD newLength,
                   program::CAlignment& alignment) {
    CStreamReader stream(diff, at, facts.packedLength[StreamControls], facts.rawLength[StreamControls]);
    CControlReader controls(stream, originalLength);
    const char* failure = nullptr;
    CompactControl control;
    for (std::uint64_t made = 0; made < newLength && controls.Next(control, newLength - made, failure);
         made += control.length)
        if (control.kind != KindInsert) alignment.Add(made, static_cast<std::uint64_t>(control.start), control.length);
    alignment.Finish();
}

}  // namespace

const char* PredictOriginal(CFile* original, DWORD originalLength, CFile* diff, const CompactBodyFacts& facts,
                            const StreamStarts& starts, DWORD newLength, std::vector<BYTE>& bytes,
                            const std::function<void()>& poll) {
    program::ModelTables tables;
    if (!LoadModel(diff, starts.at[StreamModel], facts, newLength, tables)) return MsgCompactModel;
    if (!original) return nullptr;
    bytes.resize(originalLength);
    original->Seek(0, CFile::begin);
    for (DWORD done = 0; done < originalLength;) {
        const UINT want = static_cast<UINT>(std::min<DWORD>(originalLength - done, 1u << 30));
        const UINT got = original->ReadBytes(bytes.data() + done, want);
        // An original shorter than the totals say: the checks after report it.
        if (got == 0) {
            bytes.resize(done);
            return nullptr;
        }
        done += got;
    }
    const auto image = program::ParseProgram(bytes.data(), bytes.size());
    if (!image || image->container != tables.container || image->architecture != tables.architecture ||
        image->sections.size() != tables.sectionShift.size())
        return MsgCompactModel;
    program::CAlignment alignment;
    ReadAlignment(diff, starts.at[StreamControls], facts, originalLength, newLength, alignment);
    const std::vector<program::AddressField> fields = program::ModelledFields(*image, bytes.data(), bytes.size(), poll);
    const program::CZeroGranules zeros(bytes.data(), bytes.size());
    const program::CPredictor predictor(*image, zeros, alignment, tables);
    program::WritePredictions(fields, predictor, bytes.data(), poll);
    return nullptr;
}

}  // namespace RorEdar
