#include "cli/failure.h"

#include <cstdio>
#include <new>

#include "cli/commands.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/core/exception.h"

namespace Cli {

int Fail(const std::string& message) {
    if (!Console::AtLineStart()) _cprintf("\r\n");  // not over a bar left open
    std::fprintf(stderr, "%s\n", message.c_str());
    return ExitFailure;
}

std::string Describe(CException* e) {
    ExceptionGuard guard(e);
    return e->GetErrorMessage().str();
}

int RunGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (CException* e) {
        return Fail(Describe(e));
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    }
}

}  // namespace Cli
