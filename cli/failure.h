#pragma once
// Failures of roredar end as lines on standard error that start with
// "roredar: ", and status 255, whether the engine reported them or they
// arrived as an exception. A file's failure gives the system's reason on a
// line of its own: "roredar: PATH: REASON".
#include <functional>
#include <string>

#include "engine/facade/patch_engine.h"

class CException;
class CFileException;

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

// The exit status of the verdict that the kind of a failure gives: 0 sound,
// 1 not that original, 3 damaged, 255 no verdict.
int VerdictStatus(RorEdar::FailureKind kind);
int StatusOf(RorEdar::Verdict verdict);

}  // namespace Cli
