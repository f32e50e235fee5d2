#pragma once
// What info tells of a patch: the survey of its bytes, the original's facts
// when one is given, and the verdict. With an original the patch is also
// applied to it, writing nothing, so that the verdict is the one applying
// gives; without, the checks that need the original are named as not made.
#include <optional>
#include <string>
#include <vector>

#include "engine/apply/patch_survey.h"
#include "engine/facade/patch_engine.h"
#include "engine/format/seal.h"

namespace RorEdar {

// An original file as a patch knows it: length, byte sum, SHA-256.
struct OriginalFacts {
    unsigned long long length = 0;
    DWORD sum = 0;
    Digest digest{};
    bool matches = false;  // what the patch records of its original
};

struct PatchDescription {
    PatchSurvey survey;
    std::optional<OriginalFacts> original;
    Failure replay;  // with an original: the first failure of applying the patch to it
    Verdict verdict = Verdict::Sound;
    std::vector<std::string> problems;   // why the verdict is not sound; empty when it is
    std::vector<std::string> unchecked;  // what only an original lets be checked
};

// The verdict from what was found: with an original, applying's verdict;
// without, the survey's.
Verdict DecideVerdict(const PatchSurvey& survey, bool originalGiven, FailureKind replay);

}  // namespace RorEdar
