#pragma once
// The wizard sheet and its five pages, constructed in page order and
// destroyed in reverse, then the sheet. The apply page reads the paths from
// indices 1 to 3: this order binds.
#include "platform/ui/property_sheet.h"
#include "wizard/file_pages.h"
#include "wizard/wiz_apply_patch.h"
#include "wizard/wiz_start.h"

class CPatchWizard {
public:
    CPatchWizard();  // adds the pages in order and sets wizard mode

    CPropertySheet m_sheet;
    CWizStart m_start;
    CWizChooseOrg m_chooseOriginal;
    CWizChoosePatch m_choosePatch;
    CWizChooseNewFile m_chooseNewFile;
    CWizApplyPatch m_applyPatch;
};
