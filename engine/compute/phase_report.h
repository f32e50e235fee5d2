#pragma once
// How a matcher reports to the engine that runs it: its phases, how far each
// has come, and whether a stop was asked for. The engine reports the stop.
#include <functional>

#include "engine/format/phase.h"
#include "platform/core/types.h"

namespace RorEdar {

struct PhaseReport {
    std::function<void(Phase phase, LONG maximum)> begin;
    // False once a stop was asked for.
    std::function<bool(LONG position)> progress;
    std::function<void()> finish;
};

}  // namespace RorEdar
