#pragma once
class DADRorEdarCalculator;

namespace Cli {

struct Options;

// Whether apply reads PATCH from standard input or writes NEW to standard output.
bool UsesStandardStreams(const Options& options);
// Applies with engine, which stops at the first failure; the exit status.
int ApplyWithStreams(const Options& options, DADRorEdarCalculator& engine);

}  // namespace Cli
