#pragma once
// "-" for standard input or output. Nothing unchecked leaves: a patch or new
// file for standard output is made in a temporary file first and copied out
// only once complete and checked, and a patch from standard input is read
// whole into a temporary file before it is applied.
#include <sys/types.h>

#include <initializer_list>
#include <string>

class CFile;
class CFileException;
class CReplacementFile;

namespace Cli {

struct Options;

// "-" or a name of the descriptor itself (/dev/stdin, /dev/fd/0, ...);
// "./-" is a file called "-".
bool IsStandardInputName(const std::string& path);
bool IsStandardOutputName(const std::string& path);

// Where temporary copies of the streams go: $TMPDIR, else /tmp.
std::string TempFolder();

inline constexpr const char* StandardOutputClosedText = "standard output is closed";

// Standard output was closed when roredar started: what it is given is lost.
bool StandardOutputClosed();
// Writes out what standard output holds: status, or ExitFailure after
// saying why it could not be written. A reader that left early is no failure.
int FinishStandardOutput(int status);

// Opens file to make path: a replacement of the file at path, or, for
// standard output, a temporary file that Commit copies out.
bool OpenOutput(CReplacementFile& file, const std::string& path, mode_t mode, std::initializer_list<const CFile*> keep,
                CFileException* error);

// Reads the patch on standard input into a temporary file that file then
// reads from its start. The patch is checked as it arrives (signature, totals,
// operations): reading stops right after the first byte that makes it fail,
// and once no later byte can matter, so that what was read, applied, fails
// as the whole would and no stream fills the disk. ExitSuccess, or the status
// of the failure it reported.
int ReadStandardInput(CFile& file, const std::string& signature);

// Whether path names a pipe (a FIFO, <(...), /dev/fd/N on a pipe) or a socket.
bool IsPipeName(const std::string& path);
// Opens the input at path to read. A pipe is first read whole into a
// temporary file without a name, as the engine needs to go back in its
// inputs; more than the engine can take is refused (EFBIG). FALSE with error
// filled in for path when it cannot be opened or read.
bool OpenReadable(CFile& file, const std::string& path, CFileException* error);

// Opens PATCH, or reads standard input for "-"; ExitSuccess or the
// failure's status.
int OpenPatch(const Options& options, CFile& patch);

// What the command line refuses about the streams before anything runs: a
// stream where only a file will do, binary data to or from a terminal.
// Empty when none; else the reason, for status 2.
std::string RefuseStreams(const Options& options, bool isDiff, bool isApply);

// The file a command would replace without -f: "NEW exists; use -f to
// replace it" (or PATCH), for status 2; else empty. A stream, a file that
// is not a regular one and a file the run also reads are left to the run,
// which says what is wrong with them.
std::string RefuseReplacing(const Options& options, bool isDiff, bool isApply);

}  // namespace Cli
