#pragma once
// The busy cursor over every window of the program for as long as the object
// lives, so that it goes away on every path out of a long run.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bShown;
};
