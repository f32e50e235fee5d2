// The writer's side of the model: the tables it carries, voted from how the
// predictions of the original compare with the new file.
#include <algorithm>
#include <functional>
#include <vector>

#include "engine/program/model/field_values.h"
#include "engine/program/model/predictor.h"
#include "platform/threads/parallel_sort.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar::program {
using namespace fields;

namespace {
// The corrections that most of the fields of a key (or target) agree on, with
// the corrections before applied: at least two, and more than agree on none.
std::vector<Correction> Vote(const ProgramImage& original, const CAlignment& alignment, const ModelTables& tables,
                             const std::vector<AddressField>& fields, const CZeroGranules& zeros,
                             const std::uint8_t* originalData, const std::uint8_t* newData, std::size_t newSize,
                             CPredictor::Corrections before) {
    struct Ballot {
        std::uint64_t key;
        std::uint64_t error;
        bool operator<(const Ballot& o) const { return key != o.key ? key < o.key : error < o.error; }
    };
    const bool byTarget = before != CPredictor::Corrections::None;
    const CPredictor predictor(original, zeros, alignment, tables);
    const std::size_t chunks = (fields.size() + FieldChunk - 1) / FieldChunk;
    std::vector<std::vector<Ballot>> cast(chunks);
    ForEachOnThreads(chunks, WorkersFor(chunks, 1), [&](std::size_t k) {
        const std::size_t end = std::min(fields.size(), (k + 1) * FieldChunk);
        for (std::size_t i = k * FieldChunk; i < end; ++i) {
            const AddressField& f = fields[i];
            CPredictor::Prediction p;
            if (!predictor.Predict(f, originalData, p, before) || p.newOffset + f.width > newSize) continue;
            cast[k].push_back({byTarget ? p.target : p.key, ValueOf(f, newData + p.newOffset) - p.value});
        }
    });
    std::vector<Ballot> ballots;
    for (const auto& chunk : cast) ballots.insert(ballots.end(), chunk.begin(), chunk.end());
    SortOnThreads(ballots.begin(), ballots.end(), FieldChunk, std::less<Ballot>());
    std::vector<Correction> chosen;
    for (std::size_t i = 0; i < ballots.size();) {
        std::size_t end = i, right = 0, best = 0;
        std::uint64_t bestError = 0;
        while (end < ballots.size() && ballots[end].key == ballots[i].key) {
            std::size_t run = end;
            while (run < ballots.size() && ballots[run].key == ballots[i].key &&
                   ballots[run].error == ballots[end].error)
                ++run;
            if (ballots[end].error == 0) right = run - end;
            else if (run - end > best) {
                best = run - end;
                bestError = ballots[end].error;
            }
            end = run;
        }
        if (best >= 2 && best > right) chosen.push_back({ballots[i].key, static_cast<std::int64_t>(bestError)});
        i = end;
    }
    return chosen;
}
}  // namespace

ModelTables BuildTables(const ProgramImage& original, const ProgramImage& newImage,
                        const std::vector<AddressField>& fields, const CAlignment& alignment,
                        const CZeroGranules& zeros, const std::uint8_t* originalData, const std::uint8_t* newData,
                        std::size_t newSize) {
    ModelTables tables;
    tables.container = original.container;
    tables.architecture = original.architecture;
    struct Placed {
        std::uint64_t start, size, other;
        std::size_t index;
    };
    std::vector<Placed> placed;
    for (const Section& s : newImage.sections)
        if (s.address != 0 && s.fileSize > 0 && s.fileOffset < newSize)
            placed.push_back({s.fileOffset, std::min(s.fileSize, newSize - s.fileOffset), s.address, 0});
    Tidy(placed);
    for (const Placed& p : placed) tables.newSections.push_back({p.start, p.size, p.other});
    for (const Section& s : original.sections) {
        std::int64_t shift = 0;
        if (s.address != 0)
            for (const Section& n : newImage.sections)
                if (n.name == s.name && n.address != 0) {
                    shift = static_cast<std::int64_t>(n.address - s.address);
                    break;
                }
        tables.sectionShift.push_back(shift);
    }

    // Each field votes for the error of its prediction, by the way its target
    // was mapped; then, with those corrections, by the target itself.
    tables.corrections =
        Vote(original, alignment, tables, fields, zeros, originalData, newData, newSize, CPredictor::Corrections::None);
    tables.targetCorrections = Vote(original, alignment, tables, fields, zeros, originalData, newData, newSize,
                                    CPredictor::Corrections::ByKey);

    const CPredictor corrected(original, zeros, alignment, tables);
    const std::size_t chunks = (fields.size() + FieldChunk - 1) / FieldChunk;
    std::vector<ModelCounts> counted(chunks);
    ForEachOnThreads(chunks, WorkersFor(chunks, 1), [&](std::size_t k) {
        ModelCounts& c = counted[k];
        const std::size_t end = std::min(fields.size(), (k + 1) * FieldChunk);
        for (std::size_t i = k * FieldChunk; i < end; ++i) {
            const AddressField& f = fields[i];
            const bool reference = f.base == Base::NextInstruction;
            ++(reference ? c.references : c.structureFields);
            CPredictor::Prediction p;
            if (corrected.Predict(f, originalData, p) && p.newOffset + f.width <= newSize &&
                Load(newData + p.newOffset, f.width) == (p.value & (f.width == 8 ? ~0ull : 0xFFFFFFFFull)))
                ++(reference ? c.referencesPredicted : c.structuresPredicted);
        }
    });
    for (const ModelCounts& c : counted) {
        tables.counts.references += c.references;
        tables.counts.referencesPredicted += c.referencesPredicted;
        tables.counts.structureFields += c.structureFields;
        tables.counts.structuresPredicted += c.structuresPredicted;
    }
    return tables;
}

}  // namespace RorEdar::program
