// The operation stream of a list of matches: literal inserts between them,
// copies for them, each cut by the classic encoder.
#include "engine/compute/emitter.h"
#include "engine/compute/segment_nodes.h"

#include "engine/calculator.h"
#include "engine/format/classic_encoder.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {
// Hands the matches from first on (next gives the one after) to the encoder,
// with the gaps before them, until the new file of total bytes is covered.
template <class Match, class Next>
void EncodeMatches(const Match* m, Next next, LONG total, CClassicEncoder& encoder) {
    LONG covered = 0;
    while (covered < total) {
        const LONG start = m ? m->newOffset : total;
        if (start > covered) {
            encoder.Add({Operation::Insert, covered, start - covered});
            covered = start;
        }
        if (!m) continue;
        if (m->length > 0) {
            encoder.Add({Operation::Copy, covered, m->length, static_cast<LONG>(m->originalOffset)});
            covered += m->length;
        }
        m = next(m);
    }
    encoder.Finish();
}
}  // namespace

void EmitMatches(const std::vector<MatchRecorder::Match>& matches, CFile* newFile, CFile* patch) {
    CClassicEncoder encoder(patch, newFile);
    const MatchRecorder::Match* end = matches.data() + matches.size();
    EncodeMatches(
        matches.empty() ? nullptr : matches.data(),
        [end](const MatchRecorder::Match* m) { return m + 1 == end ? nullptr : m + 1; },
        static_cast<LONG>(newFile->GetLength()), encoder);
}

}  // namespace RorEdar

void DADRorEdarCalculator::EmitOperations(MatchNode* list, CFile* newFile, CFile* patch) {
    RorEdar::CClassicEncoder encoder(patch, newFile);
    RorEdar::EncodeMatches(
        list, [](const MatchNode* m) { return m->next; }, static_cast<LONG>(newFile->GetLength()), encoder);
}
