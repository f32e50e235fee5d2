// The property sheet in wizard mode, pages built from templates, the message
// map, data exchange and the guard at the edge of Qt's event handling.
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "platform/core/exception.h"
#include "platform/ui/controls.h"
#include "platform/ui/ddx.h"
#include "platform/ui/dialog_builder.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/widgets.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_dialogs.h"

namespace {
constexpr int IdPath = 1020;
constexpr int IdBrowse = 1022;
constexpr int IdStatus = 1019;

// Both templates share these items, so a change here moves the controls of both pages. Items
// numbered -1 are not looked up by id in these tests.
const DialogItem PageItems[] = {
    {DialogItemKind::Picture, -1, nullptr, 0, 4, 79, 159, 0},
    {DialogItemKind::Static, -1, "Please choose a file.", 88, 4, 196, 8, 0},
    {DialogItemKind::Edit, IdPath, nullptr, 88, 28, 188, 14, 0},
    {DialogItemKind::PushButton, IdBrowse, "...", 276, 28, 12, 14, 0},
    {DialogItemKind::GroupBox, -1, "Status", 88, 76, 200, 44, 0},
    {DialogItemKind::StaticOneLine, IdStatus, "Ready", 96, 89, 184, 8, 0},
};
// The final 6 is the number of entries in PageItems and must follow it.
const DialogTemplate FirstTemplate{9101, "Test - Step 1", 292, 162, "MS Sans Serif", 8, PageItems, 6};
const DialogTemplate SecondTemplate{9102, "Test - Step 2", 292, 162, "MS Sans Serif", 8, PageItems, 6};
// The pages name their templates by number alone, so 9101 and 9102 have to be registered before a
// sheet is created.
const AFX_DIALOGINIT firstInit(&FirstTemplate);
const AFX_DIALOGINIT secondInit(&SecondTemplate);

class TestPage : public CPropertyPage {
public:
    TestPage(UINT templateId, DWORD buttons) : CPropertyPage(templateId), m_buttons(buttons) {}

    BOOL OnSetActive() override {
        ++activations;
        GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, m_buttons);
        return CPropertyPage::OnSetActive();
    }
    // One function serves both directions. DDX_Control ties m_status to its control, and DDX_Text
    // copies the path into m_strPath when the page is left, or back into the edit box on
    // UpdateData(FALSE).
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IdStatus, m_status);
        DDX_Text(pDX, IdPath, m_strPath);
    }
    void OnBrowse() {
        // Counted first, since onBrowse may throw and leave the handler early.
        ++browses;
        if (onBrowse) onBrowse();
    }

    CString m_strPath;
    CStatic m_status;
    int activations = 0;
    int browses = 0;
    // Runs inside the click handler, which lets a test act while the sheet is busy or throw out of
    // the handler.
    std::function<void()> onBrowse;

private:
    DWORD m_buttons;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestPage, CPropertyPage)
ON_BN_CLICKED(IdBrowse, OnBrowse)
END_MESSAGE_MAP()

// Counts its deletions, so that a test sees the guard delete it.
class CountedException : public CException {
public:
    // Only a reference is kept, so the counter must outlive the exception.
    explicit CountedException(int& deletions) : m_deletions(deletions) {}
    ~CountedException() override { ++m_deletions; }
    BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* = nullptr) const override {
        std::snprintf(buffer, maxLength, "Disk full: /tmp/new.exe");
        return TRUE;
    }

private:
    int& m_deletions;
};

class SheetTest : public ::testing::Test {
protected:
    // Create() opens the sheet without a modal loop, so the tests can drive it step by step. The
    // wizard flag is set directly in the sheet's data here, while other tests call
    // SetWizardMode(); both ways have to work.
    void SetUp() override {
        m_sheet.AddPage(&m_first);
        m_sheet.AddPage(&m_second);
        m_sheet.m_psh.dwFlags |= PSH_WIZARD;
        ASSERT_TRUE(m_sheet.Create());
    }
    QDialog* Dialog() { return static_cast<QDialog*>(m_sheet.GetSafeHwnd()); }
    QPushButton* Button(int id) { return static_cast<QPushButton*>(m_sheet.GetDlgItem(id)->GetSafeHwnd()); }
    QWidget* Control(CPropertyPage& page, int id) { return page.GetDlgItem(id)->GetSafeHwnd(); }

    // Declared before the sheet, which holds pointers to the pages, so that they outlive it.
    TestPage m_first{9101, PSWIZB_NEXT};
    TestPage m_second{9102, PSWIZB_BACK | PSWIZB_FINISH};
    CPropertySheet m_sheet;
    // Takes the place of the real dialogs, so that message boxes are recorded in its list and do
    // not stop a test.
    ScriptedDialogs m_dialogs;
};

TEST_F(SheetTest, OpensOnTheFirstPageWithItsCaptionAndButtons) {
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(m_sheet.GetActiveIndex(), 0);
    EXPECT_EQ(Dialog()->windowTitle(), "Test - Step 1");
    EXPECT_EQ(m_first.activations, 1);
    EXPECT_FALSE(m_second.IsCreated());  // built on first activation only
    EXPECT_FALSE(Button(ID_WIZBACK)->isEnabled());
    EXPECT_TRUE(Button(ID_WIZNEXT)->isEnabled());
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), "Next >");
    EXPECT_EQ(m_sheet.GetPage(1), &m_second);
    // An index one past the last page gives null.
    EXPECT_EQ(m_sheet.GetPage(2), nullptr);
    EXPECT_EQ(m_first.GetParent(), &m_sheet);
}

TEST_F(SheetTest, WizardButtonFlagsEnableExactlyTheNamedButtons) {
    struct Case {
        DWORD flags;
        bool back;
        const char* nextText;
        bool next;
    };
    // One button serves as Next and as Finish, so the flags choose its text as well as its state.
    // In the last case the disabled Finish wins over Next.
    const Case cases[] = {
        {0, false, "Next >", false},
        {PSWIZB_BACK, true, "Next >", false},
        {PSWIZB_NEXT, false, "Next >", true},
        {PSWIZB_BACK | PSWIZB_NEXT, true, "Next >", true},
        {PSWIZB_BACK | PSWIZB_FINISH, true, "Finish", true},
        {PSWIZB_DISABLEDFINISH, false, "Finish", false},
        {PSWIZB_NEXT | PSWIZB_DISABLEDFINISH, false, "Finish", false},
    };
    // Each message replaces the whole state and adds nothing to it: PSWIZB_NEXT, sent after
    // PSWIZB_BACK, must leave Back disabled. Cancel is not governed by these flags and stays
    // enabled even at 0.
    for (const Case& c : cases) {
        m_sheet.SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(c.flags));
        EXPECT_EQ(Button(ID_WIZBACK)->isEnabled(), c.back) << "flags " << c.flags;
        EXPECT_EQ(Button(ID_WIZNEXT)->text(), c.nextText) << "flags " << c.flags;
        EXPECT_EQ(Button(ID_WIZNEXT)->isEnabled(), c.next) << "flags " << c.flags;
        EXPECT_TRUE(Button(IDCANCEL)->isEnabled()) << "flags " << c.flags;
    }
}

TEST_F(SheetTest, NextAndBackMoveThroughThePagesAndLeavingCopiesControlsIntoMembers) {
    // A read-only edit box refuses typing, but setText() still changes it.
    static_cast<QLineEdit*>(Control(m_first, IdPath))->setText("/tmp/chosen");
    Button(ID_WIZNEXT)->click();
    EXPECT_EQ(m_first.m_strPath, "/tmp/chosen");
    EXPECT_EQ(m_sheet.GetActiveIndex(), 1);
    EXPECT_EQ(Dialog()->windowTitle(), "Test - Step 2");
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), "Finish");
    // Only the active page is enabled, which keeps the controls of the other one out of reach.
    EXPECT_TRUE(m_second.GetSafeHwnd()->isEnabled());
    EXPECT_FALSE(m_first.GetSafeHwnd()->isEnabled());

    Button(ID_WIZBACK)->click();
    EXPECT_EQ(m_sheet.GetActiveIndex(), 0);
    // One activation came from Create(), the second from coming back.
    EXPECT_EQ(m_first.activations, 2);
    EXPECT_EQ(Dialog()->windowTitle(), "Test - Step 1");
}

TEST_F(SheetTest, FinishAndCancelCloseTheSheetWithTheirResults) {
    // The first click turns to the second page, where the same button has become Finish; the
    // second click ends the sheet. The result is then ID_WIZFINISH, although the button is still
    // found under ID_WIZNEXT.
    Button(ID_WIZNEXT)->click();
    Button(ID_WIZNEXT)->click();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);

    // A new sheet is needed for Cancel, as the fixture's own has just been closed by Finish.
    CPropertySheet other;
    TestPage page{9101, PSWIZB_NEXT};
    other.AddPage(&page);
    other.SetWizardMode();
    ASSERT_TRUE(other.Create());
    static_cast<QPushButton*>(other.GetDlgItem(IDCANCEL)->GetSafeHwnd())->click();
    EXPECT_EQ(static_cast<QDialog*>(other.GetSafeHwnd())->result(), IDCANCEL);
}

TEST_F(SheetTest, PageIsLaidOutFromItsTemplateInDialogUnits) {
    QWidget* page = m_first.GetSafeHwnd();
    // The search includes nested children, so a control that was built with inner widgets would
    // push the count above six.
    ASSERT_EQ(page->findChildren<QWidget*>().size(), 6);
    ASSERT_NE(page->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>()->geometry(), QRect(0, 6, 118, 258));  // the picture: its bitmap's size
    // Across, a unit is 1.5 pixels, and down 1.625, with fractions dropped: 88 gives 132, 188
    // gives 282, 28 gives 45 (from 45.5) and 14 gives 22 (from 22.75).
    EXPECT_EQ(Control(m_first, IdPath)->geometry(), QRect(132, 45, 282, 22));
    EXPECT_EQ(Control(m_first, IdBrowse)->geometry(), QRect(414, 45, 18, 22));
    EXPECT_TRUE(static_cast<QLineEdit*>(Control(m_first, IdPath))->isReadOnly());
    // Tab order is template order: the edit box, then the browse button.
    EXPECT_EQ(Control(m_first, IdPath)->nextInFocusChain(), Control(m_first, IdBrowse));
    // The group box stays behind the controls it frames.
    EXPECT_EQ(page->children().indexOf(page->findChild<QGroupBox*>()), 0);
    // 292 x 162 units, grown to the picture's bottom edge (4 + 159 units).
    EXPECT_EQ(page->size(), QSize(438, 264));
}

TEST_F(SheetTest, ButtonClicksReachTheMessageMapAndDataExchangeBindsControls) {
    static_cast<QPushButton*>(Control(m_first, IdBrowse))->click();
    EXPECT_EQ(m_first.browses, 1);
    // No handler is mapped to this number, so the command must be reported as not handled.
    EXPECT_FALSE(m_first.OnCmdMsg(4711, BN_CLICKED));

    // The first exchange bound m_status; it now drives the control itself.
    EXPECT_EQ(m_first.m_status.GetSafeHwnd(), Control(m_first, IdStatus));
    m_first.m_status.SetWindowText("Apply diff:");
    EXPECT_EQ(m_first.GetDlgItem(IdStatus)->GetWindowText(), "Apply diff:");
    m_first.m_strPath = "/tmp/a file";
    // FALSE copies from the members into the controls. Without this call the new m_strPath would
    // not show in the edit box.
    m_first.UpdateData(FALSE);
    EXPECT_EQ(static_cast<QLineEdit*>(Control(m_first, IdPath))->text(), "/tmp/a file");
}

TEST_F(SheetTest, InputAndCloseRequestsWaitWhileAHandlerRuns) {
    bool stillOpen = false;
    bool closeAccepted = true;
    // All three ways to close are tried from inside the browse handler, while the sheet is busy.
    // The lambda captures by reference, which is sound because it runs only during the click
    // below.
    m_first.onBrowse = [&] {
        Button(IDCANCEL)->click();
        // Closing through the window handle takes the path of the title bar's close button, and
        // its return value tells whether the dialog agreed.
        closeAccepted = Dialog()->windowHandle()->close();
        Dialog()->reject();  // Escape
        // Read inside the handler, to show that the sheet did not close under the running code.
        stillOpen = Dialog()->isVisible();
    };
    static_cast<QPushButton*>(Control(m_first, IdBrowse))->click();
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(closeAccepted);
    // The handler has returned and the sheet is still open, so the refused requests were not made
    // up for afterwards.
    EXPECT_TRUE(Dialog()->isVisible());

    // Idle, a close request is a Cancel.
    Dialog()->windowHandle()->close();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Dialog()->result(), IDCANCEL);
}

TEST_F(SheetTest, AnExceptionLeavingAHandlerIsShownAndDeleted) {
    int deletions = 0;
    struct Case {
        std::function<void()> thrower;
        const char* shown;
    };
    // One case for each kind of exception the guard tells apart: a thrown CException pointer,
    // which the catcher must delete, a standard exception shown by its what() text, and anything
    // else, which gets a fixed sentence.
    const Case cases[] = {
        {[&] { throw new CountedException(deletions); }, "Disk full: /tmp/new.exe"},
        {[] { throw std::runtime_error("bad allocation"); }, "bad allocation"},
        {[] { throw 7; }, "An unexpected error occurred."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a size of 1 means exactly one box per exception.
        m_dialogs.boxes.clear();
        m_first.onBrowse = c.thrower;
        static_cast<QPushButton*>(Control(m_first, IdBrowse))->click();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u) << c.shown;
        EXPECT_EQ(m_dialogs.boxes[0].text, c.shown);
        EXPECT_EQ(m_dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
        EXPECT_TRUE(Dialog()->isVisible());
    }
    // Only the first case creates a CountedException, so 1 means that it was neither leaked nor
    // deleted twice.
    EXPECT_EQ(deletions, 1);
}

TEST(Sheet, DoModalRunsUntilCancelAndRefusesWhatItCannotBuild) {
    CPropertySheet sheet;
    TestPage page{9101, PSWIZB_NEXT};
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), -1);  // not in wizard mode
    sheet.m_psh.dwFlags |= PSH_WIZARD;
    // DoModal() blocks until the sheet closes, so the click has to be scheduled beforehand. A
    // timer of 0 fires once the sheet's event loop runs, when the Cancel button exists.
    QTimer::singleShot(0, [&] { static_cast<QPushButton*>(sheet.GetDlgItem(IDCANCEL)->GetSafeHwnd())->click(); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // After the modal run both the window and the page's controls are gone, while the C++ objects
    // live on.
    EXPECT_EQ(sheet.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(page.IsCreated());

    CPropertySheet missing;
    // No template is registered under 9199 in this test, so the sheet cannot be built and
    // DoModal() returns -1.
    TestPage orphan{9199, PSWIZB_NEXT};
    missing.AddPage(&orphan);
    missing.SetWizardMode();
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(DialogFont, IsTheLargestWithWhichEveryTextFits) {
    const DialogItem tight[] = {{DialogItemKind::Static, -1, "Click on Next to continue.", 88, 84, 82, 8, 0}};
    const DialogTemplate dialog{9103, "Tight", 292, 162, "MS Sans Serif", 8, tight, 1};
    QFont font = ChooseDialogFont({&dialog});
    EXPECT_TRUE(ItemsThatDoNotFit(dialog, font).empty());
    // One pixel more must already be too large, which proves that the chosen size is the largest
    // and not just one that fits.
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    // From DluToPixelsY(8) - 2 pixels upwards the chosen size may have room to spare, so a larger
    // font is not required to fail.
    if (font.pixelSize() < DluToPixelsY(8) - 2) {
        EXPECT_FALSE(ItemsThatDoNotFit(dialog, larger).empty());
    }

    // A one-line text cannot wrap, and a box 8 units wide has no room for this one at the font
    // chosen above. It must be reported once.
    const DialogItem overlong[] = {
        {DialogItemKind::StaticOneLine, -1, "A line far too long for eight units", 0, 0, 8, 8, 0}};
    const DialogTemplate bad{9104, "Bad", 292, 162, "MS Sans Serif", 8, overlong, 1};
    EXPECT_EQ(ItemsThatDoNotFit(bad, font).size(), 1u);
}
}  // namespace

namespace {
// Rows of image that hold any dark pixel.
std::vector<int> InkedRows(const QImage& image) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                // The break enters each row once, however many dark pixels it has. Rows are
                // visited from the top, so the list is ascending and back() is the lowest inked
                // row.
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(StaticText, OneLineTextsStayOnTheirLinePathsKeepBothEndsWrappingOnesGoOn) {
    using Fit = StaticTextWidget::Fit;
    const QString text = "/home/user/some folder/another folder/gearloft-v2b.exe";
    for (Fit fit : {Fit::CutOff, Fit::ElideMiddle, Fit::Wrap}) {
        SCOPED_TRACE(static_cast<int>(fit));
        StaticTextWidget label(text, fit, nullptr);
        QFont font;
        font.setPixelSize(10);
        label.setFont(font);
        label.resize(80, 60);  // room for several lines
        label.setPalette(QPalette(Qt::black, Qt::white));
        QImage image(label.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        label.render(&image);
        std::vector<int> rows = InkedRows(image);
        ASSERT_FALSE(rows.empty());
        int lineHeight = QFontMetrics(font).height();
        if (fit == Fit::Wrap) EXPECT_GT(rows.back(), lineHeight) << "a wrapping text goes on below its first line";
        else EXPECT_LE(rows.back(), lineHeight) << "a one-line text stays on its line";
        if (fit == Fit::ElideMiddle) {
            EXPECT_TRUE(label.shownText().startsWith("/h"));
            EXPECT_TRUE(label.shownText().endsWith(".exe"));
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(label.shownText()), label.width());
            EXPECT_EQ(label.toolTip(), text);
        } else {
            EXPECT_EQ(label.shownText(), text);
        }
    }
}
}  // namespace
