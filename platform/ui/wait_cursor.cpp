/*
 * Pushes Qt's wait cursor and pops it again, skipping both when no application object exists.
 */
#include "platform/ui/wait_cursor.h"

#include <QApplication>

CWaitCursor::CWaitCursor() : m_bShown(QApplication::instance() != nullptr) {
    if (m_bShown) QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    if (m_bShown && QApplication::instance()) QApplication::restoreOverrideCursor();
}
