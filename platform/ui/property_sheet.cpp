#include "platform/ui/property_sheet.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/ui/dialog_builder.h"
#include "platform/ui/handler_guard.h"
#include "platform/ui/qt_text.h"

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {
// The wizard buttons, 50 x 14 dialog units.
constexpr int ButtonWidth = DluToPixelsX(50);
constexpr int ButtonHeight = DluToPixelsY(14);
constexpr int ButtonGap = DluToPixelsX(7);
}  // namespace

// Window-manager close requests and Escape are a Cancel, and wait like any
// other input while a handler runs.
class SheetDialog : public QDialog {
public:
    SheetDialog(CPropertySheet* sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Keeps Qt from closing the dialog by itself; Cancel closes it through done if the page
        // agrees.
        event->ignore();
        m_sheet->RunHandler([this] { m_sheet->Cancel(); });
    }
    // Qt calls this for Escape. The base version is not called, as it would close the dialog
    // without asking the page.
    void reject() override {
        m_sheet->RunHandler([this] { m_sheet->Cancel(); });
    }

private:
    CPropertySheet* m_sheet;
};

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

CPropertyPage* CPropertySheet::GetPage(int index) const {
    // Any index out of range gives null, including the -1 that m_nActive holds when no page is
    // active.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
    // Stored even before the buttons exist; BuildButtonRow applies the stored flags once they do.
    m_dwWizButtons = flags;
    if (!m_back || !m_next) return;
    bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
    bool backEnabled = flags & PSWIZB_BACK;
    // PSWIZB_DISABLEDFINISH alone gives a greyed Finish, and PSWIZB_FINISH an enabled one.
    // PSWIZB_NEXT matters only when neither is set, and without PSWIZB_BACK the Back button is
    // grey.
    bool nextEnabled = finish ? (flags & PSWIZB_FINISH) != 0 : (flags & PSWIZB_NEXT) != 0;
    // Qt would hand the focus of a button it disables to the next one, which
    // can be Cancel: a second Space would then cancel. The page keeps it.
    QWidget* focus = GetSafeHwnd()->focusWidget();
    // Has to run before the setEnabled calls below, because by then Qt would already have moved
    // the focus.
    if ((focus == m_back && !backEnabled) || (focus == m_next && !nextEnabled)) {
        if (CPropertyPage* page = GetActivePage(); page && page->GetSafeHwnd())
            page->GetSafeHwnd()->setFocus(Qt::OtherFocusReason);
    }
    m_back->setEnabled(backEnabled);
    m_next->setText(finish ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    m_next->setEnabled(nextEnabled);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PSM_SETWIZBUTTONS) {
        SetWizardButtons(static_cast<DWORD>(lParam));
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CPropertySheet::RunHandler(const std::function<void()>& handler) {
    // A request made during a handler is dropped, not queued: a second click on Next while the
    // first is still working, or showing a message box, does nothing.
    if (m_nHandlerDepth > 0) return;
    ++m_nHandlerDepth;
    // Exceptions from the handler are caught inside, so the count is lowered again after a
    // failure; otherwise the sheet would ignore all later input.
    AfxCallGuarded(handler);
    --m_nHandlerDepth;
}

INT_PTR CPropertySheet::DoModal() {
    // -1 means the sheet could not be built. Otherwise the result is what done was given,
    // ID_WIZFINISH or IDCANCEL.
    if (!Build(m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr)) return -1;
    int result = static_cast<QDialog*>(GetSafeHwnd())->exec();
    DestroyWindow();
    return result;
}

BOOL CPropertySheet::Create(CWnd* parent) {
    if (!Build(parent ? parent->GetSafeHwnd() : nullptr)) return FALSE;
    GetSafeHwnd()->show();
    return TRUE;
}

BOOL CPropertySheet::DestroyWindow() {
    QWidget* dialog = Detach();
    if (!dialog) return FALSE;
    delete dialog;  // the pages' widgets go with it
    m_nActive = -1;
    return TRUE;
}

BOOL CPropertySheet::Build(QWidget* parent) {
    // Refuses a sheet that is not a wizard, has no pages or is already built.
    if (!(m_psh.dwFlags & PSH_WIZARD) || m_pages.empty() || GetSafeHwnd()) return FALSE;
    std::vector<const DialogTemplate*> templates;
    for (CPropertyPage* page : m_pages) {
        // All templates are checked before any widget is created, so a missing one leaves nothing
        // to undo. The full list is also needed to choose one font for all pages.
        if (!page->GetTemplate()) return FALSE;
        templates.push_back(page->GetTemplate());
    }
    auto* dialog = new SheetDialog(this, parent);
    dialog->setFont(ChooseDialogFont(templates));
    // Attached before the buttons and pages are built, since SetWizardButtons and Activate reach
    // the dialog through GetSafeHwnd.
    Attach(dialog);
    auto* layout = new QVBoxLayout(dialog);
    // The dialog takes its size from the layout and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_stack = new QStackedWidget(dialog);
    layout->addWidget(m_stack);
    auto* separator = new QFrame(dialog);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    BuildButtonRow(dialog);
    auto* help = new QShortcut(QKeySequence::HelpContents, dialog);
    QObject::connect(help, &QShortcut::activated, dialog, [this] {
        RunHandler([this] {
            // Help goes to the active page, or to the sheet when there is none.
            CWnd* target = GetActivePage() ? static_cast<CWnd*>(GetActivePage()) : this;
            target->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, CN_COMMAND), 0);
        });
    });
    // Starts at the first page and moves forward past pages that refuse; if none accepts, the
    // dialog is taken down again.
    if (!Activate(0, +1)) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

void CPropertySheet::BuildButtonRow(QWidget* dialog) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch();
    auto makeButton = [&](const char* text, int id) {
        auto* button = new QPushButton(QString::fromLatin1(text), dialog);
        button->setMinimumSize(ButtonWidth, ButtonHeight);
        button->setAutoDefault(true);  // Enter presses the focused one; Next when none is
        AfxSetControlId(button, id);
        row->addWidget(button);
        return button;
    };
    m_back = makeButton("< Back", ID_WIZBACK);
    m_next = makeButton("Next >", ID_WIZNEXT);
    m_next->setDefault(true);
    row->addSpacing(ButtonGap);
    m_cancel = makeButton("Cancel", IDCANCEL);
    QPushButton* cancel = m_cancel;
    static_cast<QBoxLayout*>(dialog->layout())->addLayout(row);
    SetWizardButtons(m_dwWizButtons);

    QObject::connect(m_back, &QPushButton::clicked, dialog, [this] { RunHandler([this] { Navigate(-1); }); });
    QObject::connect(m_next, &QPushButton::clicked, dialog, [this] {
        RunHandler([this] {
            if (m_dwWizButtons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) Finish();
            else Navigate(+1);
        });
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { RunHandler([this] { Cancel(); }); });
}

// Shows the page at index, or the first after it in direction step whose
// activation is accepted; FALSE when none is.
BOOL CPropertySheet::Activate(int index, int step) {
    // Going back from index 3 when page 2 refuses tries page 1, then page 0. step must not be 0,
    // or a refusing page would be asked forever.
    for (; index >= 0 && index < GetPageCount(); index += step) {
        CPropertyPage* page = m_pages[static_cast<size_t>(index)];
        if (!page->IsCreated()) {
            if (!page->CreatePage(this, m_stack, GetSafeHwnd()->font())) return FALSE;
            m_stack->addWidget(page->GetSafeHwnd());
            PutButtonsAfter(page->GetSafeHwnd());
        }
        int before = m_nActive;
        QWidget* shownBefore = m_stack->currentWidget();
        // Shown before its activation runs, so that the page can place the focus.
        m_nActive = index;
        page->GetSafeHwnd()->setEnabled(true);
        m_stack->setCurrentWidget(page->GetSafeHwnd());
        // The page is already the active one here, so if it calls SetWizardButtons, focus taken
        // from a disabled button lands on this page and not on the one before.
        if (!page->OnSetActive()) {
            m_nActive = before;
            // The stack makes the first widget added to it current by itself, so shownBefore can
            // be this very page; then there is nothing to switch back to.
            if (shownBefore && shownBefore != page->GetSafeHwnd()) {
                m_stack->setCurrentWidget(shownBefore);
                page->GetSafeHwnd()->setEnabled(false);
            }
            continue;
        }
        // The page left behind is disabled only after the new one has accepted, so a refusal finds
        // it still usable. A page that is activated again while active must stay enabled.
        if (CPropertyPage* previous = GetPage(before); previous && previous != page && previous->GetSafeHwnd())
            previous->GetSafeHwnd()->setEnabled(false);
        GetSafeHwnd()->setWindowTitle(AfxToQt(page->GetCaption()));
        // Where the page put the focus is drawn, so that a keyboard user sees it.
        GetSafeHwnd()->setAttribute(Qt::WA_KeyboardFocusChange);
        return TRUE;
    }
    return FALSE;
}

// Tab goes through a page's controls in template order, then Back, Next
// (or Finish) and Cancel, as the buttons read from left to right.
void CPropertySheet::PutButtonsAfter(QWidget* page) {
    QWidget* last = nullptr;
    // Ends with the last control that Tab can reach. A page without one leaves the tab order as it
    // is.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) last = child;
    if (!last || !m_back || !m_next || !m_cancel) return;
    QWidget::setTabOrder(last, m_back);
    QWidget::setTabOrder(m_back, m_next);
    QWidget::setTabOrder(m_next, m_cancel);
}

int CPropertySheet::FindPage(UINT templateId) const {
    // If two pages share a template id, the first is found.
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)]->GetTemplateId() == templateId) return i;
    return -1;
}

void CPropertySheet::Navigate(int step) {
    CPropertyPage* page = GetActivePage();
    if (!page) return;
    LRESULT target = step < 0 ? page->OnWizardBack() : page->OnWizardNext();
    // The page's handler runs first and can stay with -1; only then does OnKillActive copy the
    // controls to the members, and its FALSE also keeps the page.
    if (target == -1 || !page->OnKillActive()) return;
    // With 0 on page 1, Next leads to 2 and Back to 0. A template id jumps to that page, and step
    // then only gives the direction to try if it refuses. An unknown id yields -1 and the page
    // stays; past the last page Activate finds nothing to show.
    int index = target == 0 ? m_nActive + step : FindPage(static_cast<UINT>(target));
    if (index >= 0) Activate(index, step);
}

void CPropertySheet::Finish() {
    CPropertyPage* page = GetActivePage();
    // OnKillActive is not called on this path, so a page that needs its last edits in the members
    // has to fetch them in OnWizardFinish.
    if (page && page->OnWizardFinish()) static_cast<QDialog*>(GetSafeHwnd())->done(ID_WIZFINISH);
}

void CPropertySheet::Cancel() {
    CPropertyPage* page = GetActivePage();
    // Without an active page there is nobody to object, and the dialog closes.
    if (!page || page->OnQueryCancel()) static_cast<QDialog*>(GetSafeHwnd())->done(IDCANCEL);
}
