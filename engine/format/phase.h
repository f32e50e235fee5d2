#pragma once
// The phases of the engine's work, each with the caption its reporter shows.
#include "engine/format/messages.h"

namespace RorEdar {

enum class Phase {
    None,  // between phases
    Pass1,
    Pass2,
    Pass3,
    BestSorting,
    BestMatching,
    CompactSorting,
    CompactMatching,
    Checking,
    Applying,
    CompactCompressing,  // after the others: the library's numbers stay
};

constexpr const char* CaptionOf(Phase phase) {
    switch (phase) {
    case Phase::None: return "";
    case Phase::Pass1: return CaptionPass1;
    case Phase::Pass2: return CaptionPass2;
    case Phase::Pass3: return CaptionPass3;
    case Phase::BestSorting: return CaptionBestSorting;
    case Phase::BestMatching: return CaptionBestMatching;
    case Phase::CompactSorting: return CaptionCompactSorting;
    case Phase::CompactMatching: return CaptionCompactMatching;
    case Phase::CompactCompressing: return CaptionCompactCompressing;
    case Phase::Checking: return CaptionChecking;
    case Phase::Applying: return CaptionApplying;
    }
    return "";
}

}  // namespace RorEdar
