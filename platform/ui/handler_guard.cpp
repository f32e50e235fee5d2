/*
 * Runs a handler and turns what it throws into a warning box: framework exceptions, thrown as
 * pointers, then standard ones, then anything else.
 */
#include "platform/ui/handler_guard.h"

#include <exception>

#include "platform/core/exception.h"
#include "platform/ui/winapp.h"

void AfxCallGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (CException* e) {
        // Holds e until the block ends, after its message has been read.
        ExceptionGuard guard(e);
        AfxMessageBox(e->GetErrorMessage(), MB_OK | MB_ICONWARNING);
    } catch (const std::exception& e) {
        AfxMessageBox(e.what(), MB_OK | MB_ICONWARNING);
    } catch (...) {
        AfxMessageBox("An unexpected error occurred.", MB_OK | MB_ICONWARNING);
    }
}
