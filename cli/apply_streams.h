#pragma once
#include "engine/facade/patch_engine.h"

namespace Cli {

struct Options;

// What apply and apply --check are told: the signature, whether a seal is required.
RorEdar::ReadOptions ReadOptionsFor(const Options& options);
// Whether apply reads PATCH from standard input or writes NEW to standard output.
bool UsesStandardStreams(const Options& options);
// Applies with engine, which stops at the first failure; the exit status.
int ApplyWithStreams(const Options& options, RorEdar::CPatchEngine& engine);

}  // namespace Cli
