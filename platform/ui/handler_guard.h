#pragma once
// The edge between Qt's event handling and ours: every handler that Qt calls
// runs through here, so no exception reaches Qt's event loop.
#include <functional>

// Runs handler; an exception it throws is shown in a warning box (and, as
// the framework's custom has it, deleted when it is a CException).
void AfxCallGuarded(const std::function<void()>& handler);
