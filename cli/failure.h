#pragma once
// Failures of roredar end as one line on standard error and status 255,
// whether the engine reported them or they arrived as an exception.
#include <functional>
#include <string>

class CException;

namespace Cli {

// Writes message and a line feed to standard error; returns ExitFailure.
int Fail(const std::string& message);
// The one-line description of an exception, which it deletes.
std::string Describe(CException* e);
// Runs body; an exception that leaves it is reported with Fail.
int RunGuarded(const std::function<int()>& body);

}  // namespace Cli
