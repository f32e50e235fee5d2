// The welcome and file-choice pages, driven through the real sheet.
#include <algorithm>

#include "platform/ui/dialog_builder.h"
#include "tests/wizard/support/wizard_fixture.h"
#include "wizard/patch_app.h"
#include "wizard/patch_job.h"

namespace {
using PagesTest = WizardFixture;

// Clicks through the real sheet with scripted file dialogs and checks titles, buttons, shown paths
// and the dialog requests recorded on the way. Each sheet test starts from a fresh fixture on page
// 1, and a file page must get a path through Browse before Next can leave it. The last two tests
// need no sheet: one measures the dialog templates against the chosen font, the other looks up
// runtime class records by name.
TEST_F(PagesTest, OpensOnTheWelcomePageWithOnlyNextEnabled) {
    EXPECT_EQ(m_sheet.GetActiveIndex(), 0);
    EXPECT_EQ(Title(), "Gearloft Patch - Step 1 of 5 - Welcome");
    EXPECT_FALSE(BackEnabled());
    EXPECT_TRUE(NextEnabled());
    EXPECT_TRUE(Button(IDCANCEL)->isEnabled());
}

// Each page goes through cancel, choose and cancel again, so both the empty and the filled state
// must survive a cancelled dialog.
TEST_F(PagesTest, EachFilePageEnablesNextOnlyOnceAPathIsChosen) {
    struct Step {
        CPropertyPage* page;
        const char* title;
        std::string path;
    };
    const Step steps[] = {
        {&m_original, "Gearloft Patch - Step 2 of 5 - Choose original file", Path("gearloft.exe")},
        {&m_patch, "Gearloft Patch - Step 3 of 5 - Choose patch file", Path("update.pat")},
        {&m_newFile, "Gearloft Patch - Step 4 of 5 - Choose new file", Path("gearloft-v2b.exe")},
    };
    Next();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        EXPECT_EQ(Title(), step.title);
        EXPECT_EQ(PathShown(*step.page), "");
        EXPECT_TRUE(BackEnabled());
        EXPECT_FALSE(NextEnabled());
        Browse(*step.page, std::nullopt);  // cancelled: nothing changes
        EXPECT_FALSE(NextEnabled());
        EXPECT_EQ(PathShown(*step.page), "");
        Browse(*step.page, step.path);  // shown and Next enabled at once
        EXPECT_EQ(PathShown(*step.page), QString::fromStdString(step.path));
        EXPECT_TRUE(NextEnabled());
        Browse(*step.page, std::nullopt);  // cancelled again: the old path stays
        EXPECT_EQ(PathShown(*step.page), QString::fromStdString(step.path));
        EXPECT_TRUE(NextEnabled());
        Next();
    }
    // PathShown read the edit box; this reads the member that OnBrowse fills first and then copies
    // to the box. Each page has its own, so a later choice must not disturb an earlier one.
    EXPECT_EQ(m_original.m_strPath, Path("gearloft.exe"));
    EXPECT_EQ(m_patch.m_strPath, Path("update.pat"));
    EXPECT_EQ(m_newFile.m_strPath, Path("gearloft-v2b.exe"));
}

// Page 3 has no path yet and so disables Next; going back must enable it again, which works
// because OnSetActive sets the buttons from the page's own path every time.
TEST_F(PagesTest, GoingBackKeepsThePathAndTheButtons) {
    Next();
    Browse(m_original, Path("gearloft.exe"));
    Next();
    Back();
    EXPECT_EQ(m_sheet.GetActiveIndex(), 1);
    EXPECT_EQ(PathShown(m_original), QString::fromStdString(Path("gearloft.exe")));
    EXPECT_TRUE(BackEnabled());
    EXPECT_TRUE(NextEnabled());
    Back();
    EXPECT_FALSE(BackEnabled());
    EXPECT_TRUE(NextEnabled());
}

TEST_F(PagesTest, EachPageAsksForItsOwnKindOfFile) {
    Next();
    Browse(m_original, Path("gearloft.exe"));
    Next();
    Browse(m_patch, Path("update.pat"));
    Next();
    Browse(m_newFile, Path("elsewhere.exe"));
    Browse(m_newFile, Path("gearloft-v2b.exe"));
    ASSERT_EQ(m_dialogs.fileRequests.size(), 4u);
    struct Want {
        BOOL open;
        const char* filter;
        const char* name;
    };
    const Want wants[] = {
        {TRUE, "Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||", ""},
        {TRUE, "Patch Files (*.pat)|*.pat|All files (*)|*||", ""},
        {FALSE, "New File (*.*)|*.*||", "gearloft-v2b.exe"},
        {FALSE, "New File (*.*)|*.*||", "gearloft-v2b.exe"},  // proposed again, whatever was chosen
    };
    for (size_t i = 0; i < 4; ++i) {
        const FileDialogRequest& request = m_dialogs.fileRequests[i];
        EXPECT_EQ(request.openDialog, wants[i].open) << i;
        EXPECT_EQ(request.filter, wants[i].filter) << i;
        EXPECT_EQ(request.fileName, wants[i].name) << i;
        EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT) << i;
        EXPECT_EQ(request.defaultExtension, "") << i;
    }
}

TEST(WizardTemplates, EveryTextFitsTheFontTheSheetChooses) {
    std::vector<const DialogTemplate*> templates;
    // Relies on the wizard's template ids being consecutive, from the start page to the apply
    // page.
    for (UINT id = IDD_WIZSTART; id <= IDD_WIZAPPLYPATCH; ++id) templates.push_back(AfxFindDialogTemplate(id));
    // Checked first because the code below dereferences each template.
    ASSERT_EQ(std::count(templates.begin(), templates.end(), nullptr), 0);
    QFont font = ChooseDialogFont(templates);
    // Without a lower bound, a font shrunk far enough could make the texts fit.
    EXPECT_GE(font.pixelSize(), 9);  // still readable
    for (const DialogTemplate* dialog : templates)
        for (const DialogItem* misfit : ItemsThatDoNotFit(*dialog, font))
            ADD_FAILURE() << dialog->id << ": " << misfit->text;
}

TEST(WizardClasses, FourPagesAreCreatableByNameTheRestAnswerTheirBase) {
    for (const char* name : {"CWizStart", "CWizChooseOrg", "CWizChoosePatch", "CWizChooseNewFile"}) {
        CRuntimeClass* record = CRuntimeClass::FromName(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->m_wSchema, 0xFFFFu) << name;
        // The three file pages derive from CWizChooseFile in C++, yet their records name
        // CPropertyPage, as their IMPLEMENT_DYNCREATE lines state.
        EXPECT_EQ(record->m_pBaseClass, RUNTIME_CLASS(CPropertyPage)) << name;
        std::unique_ptr<CObject> page(record->CreateObject());
        ASSERT_NE(page, nullptr) << name;
        EXPECT_EQ(page->GetRuntimeClass(), record) << name;
    }
    for (const char* name : {"CWizApplyPatch", "CPatchApp", "CPatchJob", "CWizProgress"})
        EXPECT_EQ(CRuntimeClass::FromName(name), nullptr) << name;
    // GetRuntimeClass is virtual, so a class without a record of its own answers with the
    // inherited one.
    CWizApplyPatch apply;
    EXPECT_EQ(apply.GetRuntimeClass(), RUNTIME_CLASS(CPropertyPage));
    CPatchJob job;
    EXPECT_EQ(job.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}
}  // namespace
