/*
 * Fills the sheet with pages that stay members of this object, then sets wizard mode.
 */
#include "wizard/patch_wizard.h"

CPatchWizard::CPatchWizard() {
    m_sheet.AddPage(&m_start);
    m_sheet.AddPage(&m_chooseOriginal);
    m_sheet.AddPage(&m_choosePatch);
    m_sheet.AddPage(&m_chooseNewFile);
    m_sheet.AddPage(&m_applyPatch);
    m_sheet.SetWizardMode();
}
