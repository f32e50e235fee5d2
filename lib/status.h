#pragma once
#include "engine/format/failure.h"
#include "gearloft/gearloft.h"

namespace Gearloft {

// The status a failure of this kind gives.
gearloft_status StatusOf(RorEdar::FailureKind kind);

}  // namespace Gearloft
