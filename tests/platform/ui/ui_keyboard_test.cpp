// The sheet and the keyboard: where Tab goes, what Space and Enter press,
// where the focus stays when a button it is on is disabled, and the busy
// cursor of a long run.
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/dialog_template.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/wait_cursor.h"
#include "tests/support/qt_printers.h"

namespace {
constexpr int IdPath = 1020;
constexpr int IdBrowse = 1022;

const DialogItem FileItems[] = {
    {DialogItemKind::Static, -1, "Choose a file.", 88, 4, 196, 8, 0},
    {DialogItemKind::Edit, IdPath, nullptr, 88, 28, 188, 14, 0},
    {DialogItemKind::PushButton, IdBrowse, "...", 276, 28, 12, 14, 0},
};
const DialogItem TextItems[] = {{DialogItemKind::Static, -1, "Welcome.", 88, 4, 196, 8, 0}};
const DialogTemplate WelcomeTemplate{9201, "Keys - Step 1", 292, 162, "MS Sans Serif", 8, TextItems, 1};
// The last number is the length of the item array and has to change with it: 3 for FileItems, 1
// for TextItems.
const DialogTemplate FileTemplate{9202, "Keys - Step 2", 292, 162, "MS Sans Serif", 8, FileItems, 3};
const DialogTemplate LastTemplate{9203, "Keys - Step 3", 292, 162, "MS Sans Serif", 8, TextItems, 1};
// A page passes on only its template number, so the templates must be registered before a sheet
// builds its pages. Objects at namespace scope are constructed before the tests here run.
const AFX_DIALOGINIT welcomeInit(&WelcomeTemplate);
const AFX_DIALOGINIT fileInit(&FileTemplate);
const AFX_DIALOGINIT lastInit(&LastTemplate);

// A page that sets its buttons and, when told, places the focus on activation.
class KeyPage : public CPropertyPage {
public:
    KeyPage(UINT templateId, DWORD pageButtons) : CPropertyPage(templateId), buttons(pageButtons) {}

    BOOL OnSetActive() override {
        // The buttons are set before the focus is placed, because Qt gives no keyboard focus to a
        // disabled button. Both happen even when the page then refuses activation.
        GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, buttons);
        if (focusOn) focusOn(*this);
        return accept;
    }
    void OnBrowse() { ++browses; }

    DWORD buttons;
    // While this is empty, the page leaves the focus to the sheet.
    std::function<void(CWnd&)> focusOn;
    BOOL accept = TRUE;
    int browses = 0;

private:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(KeyPage, CPropertyPage)
ON_BN_CLICKED(IdBrowse, OnBrowse)
END_MESSAGE_MAP()

void FocusControl(CWnd& page, int id) { page.GetDlgItem(id)->SetFocus(); }
// The wizard buttons belong to the sheet, so they are looked up through the page's parent and not
// in the page.
void FocusSheetButton(CWnd& page, int id) { page.GetParent()->GetDlgItem(id)->SetFocus(); }

class KeyboardTest : public ::testing::Test {
protected:
    // The focus functions must be in place before Create(), which already activates the first
    // page. The window must then become active, since QApplication::focusWidget() returns null
    // while no window of the program has the focus.
    void SetUp() override {
        m_welcome.focusOn = [](CWnd& page) { FocusSheetButton(page, ID_WIZNEXT); };
        m_file.focusOn = [](CWnd& page) { FocusControl(page, IdBrowse); };
        m_last.focusOn = [](CWnd& page) { FocusSheetButton(page, ID_WIZNEXT); };
        for (KeyPage* page : {&m_welcome, &m_file, &m_last}) m_sheet.AddPage(page);
        m_sheet.SetWizardMode();
        ASSERT_TRUE(m_sheet.Create());
        Dialog()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
    }
    QDialog* Dialog() { return static_cast<QDialog*>(m_sheet.GetSafeHwnd()); }
    QWidget* Button(int id) { return m_sheet.GetDlgItem(id)->GetSafeHwnd(); }
    QWidget* Control(CPropertyPage& page, int id) { return page.GetDlgItem(id)->GetSafeHwnd(); }
    QWidget* Focus() { return QApplication::focusWidget(); }
    // Keys go to the widget that has the focus, as they would from a real keyboard, and to the
    // dialog if there is none.
    void Press(Qt::Key key) { QTest::keyClick(Focus() ? Focus() : Dialog(), key); }
    // A hidden dialog alone proves nothing, as Finish closes it too. Only the result tells a
    // cancel from that.
    bool Cancelled() { return !Dialog()->isVisible() && Dialog()->result() == IDCANCEL; }

    // The sheet is given pointers to these pages. They are declared before it and so are destroyed
    // after it.
    KeyPage m_welcome{9201, PSWIZB_NEXT};
    KeyPage m_file{9202, PSWIZB_BACK | PSWIZB_NEXT};
    KeyPage m_last{9203, PSWIZB_BACK | PSWIZB_FINISH};
    CPropertySheet m_sheet;
};

TEST_F(KeyboardTest, APageGetsTheFocusItPlacesEachTimeItIsShown) {
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
    Press(Qt::Key_Space);  // Next
    ASSERT_EQ(m_sheet.GetActiveIndex(), 1);
    EXPECT_EQ(Focus(), Control(m_file, IdBrowse));
    Press(Qt::Key_Space);
    EXPECT_EQ(m_file.browses, 1);
    Control(m_file, IdPath)->setFocus();
    Press(Qt::Key_Return);  // no button has the focus: the default one goes on
    ASSERT_EQ(m_sheet.GetActiveIndex(), 2);
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
    static_cast<QPushButton*>(Button(ID_WIZBACK))->click();
    EXPECT_EQ(Focus(), Control(m_file, IdBrowse));  // again on the way back
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    struct Case {
        const char* name;
        std::function<QWidget*()> focus;
        int pageAfter;  // -1: the sheet is cancelled
        int browses;
    };
    const Case cases[] = {
        {"Browse", [&] { return Control(m_file, IdBrowse); }, 1, 1},
        {"the path box", [&] { return Control(m_file, IdPath); }, 2, 0},
        {"Next", [&] { return Button(ID_WIZNEXT); }, 2, 0},
        {"Back", [&] { return Button(ID_WIZBACK); }, 0, 0},
        {"Cancel", [&] { return Button(IDCANCEL); }, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Dialog()->isVisible()) break;
        while (m_sheet.GetActiveIndex() != 1)
            static_cast<QPushButton*>(Button(m_sheet.GetActiveIndex() < 1 ? ID_WIZNEXT : ID_WIZBACK))->click();
        m_file.browses = 0;
        c.focus()->setFocus();
        Press(Qt::Key_Return);
        if (c.pageAfter < 0) {
            EXPECT_TRUE(Cancelled());
        } else {
            EXPECT_EQ(m_sheet.GetActiveIndex(), c.pageAfter);
        }
        EXPECT_EQ(m_file.browses, c.browses);
    }
    EXPECT_TRUE(Cancelled());  // the last case ran
}

TEST_F(KeyboardTest, TabGoesThroughThePageThenBackNextAndCancel) {
    Press(Qt::Key_Space);  // to the file page, built after the buttons
    ASSERT_EQ(Focus(), Control(m_file, IdBrowse));
    // Qt chains widgets in the order they are created. Without an explicit tab order, the page
    // built later would come after Cancel instead of before Back.
    const int order[] = {ID_WIZBACK, ID_WIZNEXT, IDCANCEL};
    for (int id : order) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(Focus(), Button(id)) << id;
    }
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Control(m_file, IdPath));  // round to the page's first control
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Control(m_file, IdBrowse));
    // Two steps back from the browse button: the first reaches the path box, the second goes round
    // the start to Cancel.
    Press(Qt::Key_Backtab);
    Press(Qt::Key_Backtab);
    EXPECT_EQ(Focus(), Button(IDCANCEL));
}

// A button disabled under the focus hands it to its page, not to Cancel,
// so that a second press of Space or Enter cancels nothing.
TEST_F(KeyboardTest, DisablingTheFocusedButtonLeavesTheFocusOnThePage) {
    struct Case {
        const char* name;
        int page;
        int focused;
        DWORD flags;
    };
    const Case cases[] = {
        {"Finish pressed", 2, ID_WIZNEXT, PSWIZB_DISABLEDFINISH},
        {"Next disabled", 1, ID_WIZNEXT, PSWIZB_BACK},
        {"Back disabled", 1, ID_WIZBACK, PSWIZB_NEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (m_sheet.GetActiveIndex() < c.page) static_cast<QPushButton*>(Button(ID_WIZNEXT))->click();
        // The button must have the focus before the message below disables it, or the case would
        // test nothing.
        Button(c.focused)->setFocus();
        m_sheet.SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(c.flags));
        EXPECT_NE(Focus(), Button(IDCANCEL));
        // Either the page itself or a control inside it may hold the focus.
        EXPECT_TRUE(m_sheet.GetActivePage()->GetSafeHwnd()->isAncestorOf(Focus()) ||
                    Focus() == m_sheet.GetActivePage()->GetSafeHwnd());
        // Space presses a focused button and Enter may do so too, so with the focus on Cancel
        // these keys would close the sheet with IDCANCEL.
        Press(Qt::Key_Space);
        Press(Qt::Key_Return);
        EXPECT_FALSE(Cancelled());
        // The shown page's own flags are restored, so that the next case finds its button enabled
        // and can focus it.
        m_sheet.SendMessage(PSM_SETWIZBUTTONS, 0,
                            m_sheet.GetActivePage() == &m_last ? PSWIZB_BACK | PSWIZB_FINISH
                                                               : PSWIZB_BACK | PSWIZB_NEXT);
    }
}

TEST_F(KeyboardTest, ARefusedPageIsSkippedAndTheNextOneShown) {
    m_file.accept = FALSE;
    Press(Qt::Key_Space);  // Next: the file page refuses, the last page shows
    EXPECT_EQ(m_sheet.GetActiveIndex(), 2);
    EXPECT_EQ(Dialog()->windowTitle(), "Keys - Step 3");
    EXPECT_TRUE(m_last.GetSafeHwnd()->isVisible());
    EXPECT_FALSE(m_file.GetSafeHwnd()->isVisible());
    // A refused page must be disabled as well as hidden, so that its controls take no input.
    EXPECT_FALSE(m_file.GetSafeHwnd()->isEnabled());
    // The file page asked for the focus on its browse button before it refused. The choice of the
    // page shown last has to win.
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
}

TEST(WaitCursor, ShowsWhileItLivesAndGoesOnEveryWayOut) {
    // Qt keeps override cursors on a stack and returns null only when it is empty. Starting empty
    // makes the null checks below prove that each cursor set was also restored.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        CWaitCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The exception leaves the block while the object is alive, so only its destructor can restore
    // the cursor. The handler is empty because only the state afterwards matters.
    try {
        CWaitCursor busy;
        throw std::runtime_error("disk gone");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
}  // namespace
