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
// Each field's prediction before corrections, made once for the votes, the
// counts and the values: mapped is false where none can be made.
struct Mapped {
    CPredictor::Prediction prediction;
    bool mapped = false;
};

// Runs work(i) for every field, in chunks on the engine's threads.
template <class Work>
void EachField(std::size_t count, const Work& work) {
    const std::size_t chunks = (count + FieldChunk - 1) / FieldChunk;
    ForEachOnThreads(chunks, WorkersFor(chunks, 1), [&](std::size_t k) {
        for (std::size_t i = k * FieldChunk, end = std::min(count, (k + 1) * FieldChunk); i < end; ++i) work(k, i);
    });
}

// The corrections that most of the fields of a key (or target) agree on, with
// the corrections before applied: at least two, and more than agree on none.
std::vector<Correction> Vote(const CPredictor& predictor, const std::vector<Mapped>& mapped,
                             const std::vector<AddressField>& fields, const std::uint8_t* newData, std::size_t newSize,
                             CPredictor::Corrections before) {
    struct Ballot {
        std::uint64_t key;
        std::uint64_t error;
        bool operator<(const Ballot& o) const { return key != o.key ? key < o.key : error < o.error; }
    };
    const bool byTarget = before != CPredictor::Corrections::None;
    // Most fields are right: they only count against a correction of their
    // key, so only the wrong ones are sorted.
    const std::size_t chunks = (fields.size() + FieldChunk - 1) / FieldChunk;
    std::vector<std::vector<Ballot>> cast(chunks);
    std::vector<std::vector<std::uint64_t>> rightKeys(chunks);
    EachField(fields.size(), [&](std::size_t k, std::size_t i) {
        const AddressField& f = fields[i];
        const Mapped& m = mapped[i];
        CPredictor::Prediction p = m.prediction;
        if (!m.mapped || !predictor.Correct(f, p, before) || p.newOffset + f.width > newSize) return;
        const std::uint64_t key = byTarget ? p.target : p.key, error = ValueOf(f, newData + p.newOffset) - p.value;
        if (error == 0) rightKeys[k].push_back(key);
        else cast[k].push_back({key, error});
    });
    std::vector<Ballot> ballots;
    for (const auto& chunk : cast) ballots.insert(ballots.end(), chunk.begin(), chunk.end());
    SortOnThreads(ballots.begin(), ballots.end(), FieldChunk, std::less<Ballot>());
    // For each key, the error most of its wrong fields share (the least of
    // those that tie), where at least two do.
    std::vector<Correction> candidates;
    std::vector<std::size_t> votes;
    for (std::size_t i = 0; i < ballots.size();) {
        std::size_t end = i, best = 0;
        std::uint64_t bestError = 0;
        while (end < ballots.size() && ballots[end].key == ballots[i].key) {
            std::size_t run = end;
            while (run < ballots.size() && ballots[run].key == ballots[i].key &&
                   ballots[run].error == ballots[end].error)
                ++run;
            if (run - end > best) {
                best = run - end;
                bestError = ballots[end].error;
            }
            end = run;
        }
        if (best >= 2) {
            candidates.push_back({ballots[i].key, static_cast<std::int64_t>(bestError)});
            votes.push_back(best);
        }
        i = end;
    }
    // Then more of them than are right already.
    std::vector<std::vector<std::size_t>> right(chunks);
    ForEachOnThreads(chunks, WorkersFor(chunks, 1), [&](std::size_t k) {
        right[k].assign(candidates.size(), 0);
        for (std::uint64_t key : rightKeys[k]) {
            auto found = std::lower_bound(candidates.begin(), candidates.end(), key,
                                          [](const Correction& c, std::uint64_t value) { return c.key < value; });
            if (found != candidates.end() && found->key == key) ++right[k][found - candidates.begin()];
        }
    });
    std::vector<Correction> chosen;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        std::size_t agree = 0;
        for (const auto& counts : right) agree += counts[c];
        if (votes[c] > agree) chosen.push_back(candidates[c]);
    }
    return chosen;
}
}  // namespace

ModelTables BuildTables(const ProgramImage& original, const ProgramImage& newImage,
                        const std::vector<AddressField>& fields, const CAlignment& alignment,
                        const CZeroGranules& zeros, const std::uint8_t* originalData, const std::uint8_t* newData,
                        std::size_t newSize, std::vector<PredictedValue>* values) {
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
    const CPredictor predictor(original, zeros, alignment, tables);
    // One block, from this thread: made in chunks on the workers, it would
    // stay in their heaps once freed.
    std::vector<Mapped> mapped(fields.size());
    EachField(fields.size(), [&](std::size_t, std::size_t i) {
        mapped[i].mapped = predictor.Uncorrected(fields[i], originalData, mapped[i].prediction);
    });
    tables.corrections = Vote(predictor, mapped, fields, newData, newSize, CPredictor::Corrections::None);
    tables.targetCorrections = Vote(predictor, mapped, fields, newData, newSize, CPredictor::Corrections::ByKey);

    if (values) values->assign(fields.size(), PredictedValue{});
    std::vector<ModelCounts> counted((fields.size() + FieldChunk - 1) / FieldChunk);
    EachField(fields.size(), [&](std::size_t k, std::size_t i) {
        ModelCounts& c = counted[k];
        const AddressField& f = fields[i];
        const bool reference = f.base == Base::NextInstruction;
        ++(reference ? c.references : c.structureFields);
        const Mapped& m = mapped[i];
        CPredictor::Prediction p = m.prediction;
        if (!m.mapped || !predictor.Correct(f, p, CPredictor::Corrections::All)) return;
        if (values) (*values)[i] = {p.value, true};
        if (p.newOffset + f.width <= newSize &&
            Load(newData + p.newOffset, f.width) == (p.value & (f.width == 8 ? ~0ull : 0xFFFFFFFFull)))
            ++(reference ? c.referencesPredicted : c.structuresPredicted);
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
