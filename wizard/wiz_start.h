/*
 * A property page, creatable at run time, that sets the sheet's buttons when activated.
 */
#pragma once
// Page 1: the welcome page.
#include "platform/ui/property_page.h"

class CWizStart : public CPropertyPage {
    DECLARE_DYNCREATE(CWizStart)
public:
    CWizStart();
    ~CWizStart() override = default;

    BOOL OnSetActive() override;

    DECLARE_MESSAGE_MAP()
};
