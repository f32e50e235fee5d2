#pragma once
// The application: one modal five-page wizard, and the program ends when it
// closes, by Finish or by Cancel.
#include "platform/ui/winapp.h"

class CPatchApp : public CWinApp {
public:
    CPatchApp();
    ~CPatchApp() override = default;

    // Runs the wizard; FALSE: the program then ends.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
