#pragma once
// Failures of roredar end as lines on standard error that start with
// "roredar: ", and status 255, whether the engine reported them or they
// arrived as an exception. A file's failure gives the system's reason on a
// line of its own: "roredar: PATH: REASON".
#include <functional>
#include <string>

#include "engine/format/failure.h"

class CException;
class CFileException;
class DADRorEdarCalculator;

namespace Cli {

struct Options;

// What the engine's open failures start with, once their leading blank is gone.
inline constexpr const char* OpenFailureText = "Cannot open file ";

// The files of the run, so that a reason can name which one a file is.
void NoteFiles(const Options& options);
// Writes a failure line, first ending a bar left open.
void WriteFailure(const std::string& line);
// Writes message as a failure line (or lines) and returns ExitFailure.
int Fail(const std::string& message);
// "PATH: REASON" for a file's failure.
std::string ReasonText(const CFileException& error);
// Writes message as a failure line, then the reason on a line of its own;
// returns ExitFailure.
int FailWithReason(const std::string& message, const CFileException& error);
// The one-line description of an exception, which it deletes.
std::string Describe(CException* e);
// Runs body; an exception that leaves it is reported with Fail.
int RunGuarded(const std::function<int()>& body);

// The status of a verdict on a patch from the kind of its failure: 0 none,
// 1 not that original, 3 damaged, 255 any other.
int VerdictStatus(RorEdar::FailureKind kind);
// Runs operation on engine; a stop after a reported failure is no error
// here. The engine's failure, if any.
const RorEdar::Failure& RunEngine(DADRorEdarCalculator& engine, const std::function<void()>& operation);

}  // namespace Cli
