#pragma once
// A page of a property sheet, built from a dialog template the first time the
// sheet shows it.
#include "platform/ui/wnd.h"

struct DialogTemplate;
class CPropertySheet;
class QFont;

class CPropertyPage : public CWnd {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    // nIDCaption 0: the template's caption is the page's caption.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;

    // TRUE accepts the activation.
    virtual BOOL OnSetActive();
    // Leaving the page: controls to members; FALSE keeps the page.
    virtual BOOL OnKillActive();
    // 0: the page before (or after); -1: stay; otherwise the template id of the page to go to.
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    // Nonzero lets the sheet close with ID_WIZFINISH.
    virtual BOOL OnWizardFinish();
    // Nonzero lets Cancel close the sheet.
    virtual BOOL OnQueryCancel();
    // After the controls exist: members to controls.
    virtual BOOL OnInitDialog();

    UINT GetTemplateId() const { return m_nIDTemplate; }
    const DialogTemplate* GetTemplate() const;
    CString GetCaption() const;
    BOOL IsCreated() const { return GetSafeHwnd() != nullptr; }

    // Builds the page's widget inside parent; the sheet calls it once.
    BOOL CreatePage(CPropertySheet* sheet, QWidget* parent, const QFont& font);

private:
    UINT m_nIDTemplate;
    UINT m_nIDCaption;
};
