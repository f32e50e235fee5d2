/*
 * Judges a patch by loading its header, surveying its bytes and, when an original is given,
 * replaying the patch on it. Describe keeps that order because the original's facts are compared
 * with the survey, and the verdict rests on the replay if there is one, else on the survey.
 */
#include "engine/facade/describe.h"

#include <vector>

#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {

constexpr UINT OriginalReadSize = 256 * 1024;

OriginalFacts ReadOriginal(CFile& file, const PatchSurvey& survey) {
    OriginalFacts facts;
    CSha256 sha;
    std::vector<BYTE> buffer(OriginalReadSize);
    for (UINT got; (got = file.Read(buffer.data(), static_cast<UINT>(buffer.size()))) > 0; facts.length += got) {
        facts.sum = AddByteValues(facts.sum, buffer.data(), got);
        sha.Add(buffer.data(), got);
    }
    facts.digest = sha.Finish();
    // The digest is compared only while the seal is intact; otherwise length and byte sum alone
    // decide.
    facts.matches = facts.length == survey.originalLength && facts.sum == survey.originalSum &&
                    (!survey.sealIntact || facts.digest == survey.seal.original);
    return facts;
}
}  // namespace

Verdict DecideVerdict(const PatchSurvey& survey, bool originalGiven, FailureKind replay) {
    if (originalGiven) return VerdictOf(replay);
    return survey.Damaged() ? Verdict::Damaged : Verdict::Sound;
}

Failure CPatchEngine::Describe(CFile& patch, CFile* original, const ReadOptions& options,
                               PatchDescription& description) {
    DADDiffFileHeader header(options.signature.c_str());
    try {
        header.LoadFrom(&patch);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        return Fail(FailureKind::NotAPatch, MsgBadHeader);
    }
    description.survey = SurveyPatch(patch);
    if (original) {
        description.original = ReadOriginal(*original, description.survey);
        // Hashing ran the original to its end and the survey read the patch, so both go back to
        // the start for the replay.
        original->Seek(0, CFile::begin);
        patch.Seek(0, CFile::begin);
        // Silent: what it finds is the verdict, not a failure of this run.
        CPatchEngine replay;
        ReadOptions read = options;
        // The verdict needs only the first failure, whatever the caller chose.
        read.stopAtFirstFailure = true;
        description.replay = replay.Check(*original, patch, read);
    } else {
        description.unchecked = {"the original", "the new file it makes"};
    }
    description.verdict = DecideVerdict(description.survey, original != nullptr, description.replay.kind);
    // OtherOriginal leaves problems empty, as Sound does.
    if (description.verdict == Verdict::Sound || description.verdict == Verdict::OtherOriginal) return {};
    // The survey names damage in its own words; applying may find what it cannot see.
    description.problems = description.survey.problems;
    // When the survey named nothing, or the verdict is Failed, the replay's message becomes the
    // only problem listed.
    if (description.problems.empty() || description.verdict == Verdict::Failed)
        description.problems = {description.replay.message};
    return {};
}

}  // namespace RorEdar
