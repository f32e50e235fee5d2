/*
 * Handles Qt's pending events except user input, once an application object exists.
 */
#include "platform/ui/paint_dispatch.h"

#include <QCoreApplication>

void AfxPumpPaintMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
