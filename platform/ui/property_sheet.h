#pragma once
// A property sheet in wizard mode: one page at a time in the order added, a
// separator, and the buttons "< Back", "Next >" (or "Finish") and "Cancel".
// The title is the active page's caption. Only wizard mode is built: a sheet
// without PSH_WIZARD does not open.
#include <functional>
#include <vector>

#include <QPointer>

#include "platform/ui/property_page.h"

class QPushButton;
class QStackedWidget;

struct PROPSHEETHEADER {
    DWORD dwSize = sizeof(PROPSHEETHEADER);
    DWORD dwFlags = 0;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet() = default;
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page) { m_pages.push_back(page); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;  // null outside 0 .. count - 1
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }

    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    // Enables exactly the buttons named in flags (PSWIZB_ values); Finish
    // takes Next's place when PSWIZB_FINISH or PSWIZB_DISABLEDFINISH is given.
    void SetWizardButtons(DWORD flags);

    // Runs the sheet until Finish (ID_WIZFINISH) or Cancel (IDCANCEL) closes
    // it; -1 when it cannot be built.
    virtual INT_PTR DoModal();
    // Shows the sheet without waiting; DestroyWindow removes it.
    BOOL Create(CWnd* parent = nullptr);
    BOOL DestroyWindow();

    // Every handler Qt calls for the sheet and its pages runs through here:
    // guarded against exceptions, and refused while another one runs, so
    // that input arriving during a long run is not acted on.
    void RunHandler(const std::function<void()>& handler);

    PROPSHEETHEADER m_psh;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class SheetDialog;

    BOOL Build(QWidget* parent);
    void BuildButtonRow(QWidget* dialog);
    BOOL Activate(int index, int step);
    void PutButtonsAfter(QWidget* page);
    int FindPage(UINT templateId) const;
    void Navigate(int step);
    void Finish();
    void Cancel();

    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    DWORD m_dwWizButtons = 0;
    int m_nHandlerDepth = 0;
    QPointer<QStackedWidget> m_stack;
    QPointer<QPushButton> m_back;
    QPointer<QPushButton> m_next;
    QPointer<QPushButton> m_cancel;
};
