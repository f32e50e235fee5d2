#include "engine/compute/compact/compact_diff.h"

#include <memory>
#include <optional>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/compact/compact_encoder.h"
#include "engine/compute/compact/compact_parse.h"
#include "engine/compute/compact/program_model.h"
#include "engine/compute/sampled/sampled_index.h"
#include "engine/compute/suffix_matcher.h"
#include "engine/format/phase.h"

namespace RorEdar {

void ParseCompactBody(ByteSource& originalBytes, LONG originalLength, const BYTE* newBytes, LONG newLength,
                      CCompactEncoder& encoder, const PhaseReport& phases, bool modelPrograms) {
    const BYTE* original = originalBytes.Data();
    std::optional<ProgramPair> programs;
    if (modelPrograms) programs = DetectPrograms(original, originalLength, newBytes, newLength);
    // Programs: the operations are found first, then encoded through the model.
    std::vector<Operation> operations;
    if (programs) encoder.Record(&operations);
    phases.begin(Phase::CompactSorting, originalLength);
    // Programs are first parsed with their addresses masked.
    std::optional<MaskedPrograms> masked;
    if (programs)
        masked = MaskAddresses(*programs, original, originalLength, newBytes, newLength, [&] { phases.progress(0); });
    const BYTE* indexed = masked ? masked->original.data() : original;
    const BYTE* parsed = masked ? masked->newFile.data() : newBytes;
    auto index = std::make_unique<CSampledIndex>(indexed, originalLength, phases.progress);
    // Where most strings recur, the longest match among all their places is
    // worth the sort (records drawn from a few kinds).
    std::unique_ptr<CSuffixMatcher> matcher;
    if (index->Repetitive()) {
        index.reset();
        matcher = std::make_unique<CSuffixMatcher>(originalBytes, originalLength, [&] { phases.progress(0); });
    }
    phases.finish();
    phases.begin(Phase::CompactMatching, newLength);
    auto progress = [&](LONG at) { phases.progress(at); };
    if (matcher) ParseCompact(original, originalLength, newBytes, newLength, *matcher, encoder, progress);
    else if (index->Complete()) ParseCompact(indexed, originalLength, parsed, newLength, *index, encoder, progress);
    else encoder.Add({Operation::Insert, 0, newLength});  // stopped: the patch stays whole
    if (programs) {
        // The parses of the predicted original index it anew.
        index.reset();
        matcher.reset();
        encoder.Record(nullptr);
        // The second parse is told as the end of the matching, which it refines.
        const auto poll = [&] { phases.progress(newLength); };
        auto reparse = [&](const BYTE* predicted, std::vector<Operation>& again) {
            const CSampledIndex predictedIndex(predicted, originalLength,
                                               [&](LONG) { return phases.progress(newLength); });
            if (!predictedIndex.Complete()) return false;
            CCompactEncoder recorder(predicted, newBytes);
            recorder.Record(&again);
            ParseCompact(predicted, originalLength, newBytes, newLength, predictedIndex, recorder,
                         [&](LONG) { poll(); });
            return true;
        };
        const std::vector<program::AddressField> fields = std::move(masked->originalFields);
        masked.reset();
        EncodeAsPrograms(*programs, original, originalLength, newBytes, newLength, fields, std::move(operations),
                         encoder, poll, reparse);
    }
    phases.finish();
}

}  // namespace RorEdar
