// Dialog templates of the five wizard pages, in template order (the tab order).
#include <iterator>

#include "platform/ui/dialog_template.h"
#include "wizard/resources/resource.h"
#include "wizard/resources/support_text.h"

namespace {
// Sizes are in dialog units, which scale with the font. At a base unit of 6 by 13 pixels the
// picture's 79 by 159 units come to about 118 by 258 pixels, the size it is drawn at.
constexpr int PageWidth = 292;
constexpr int PageHeight = 162;
constexpr const char* PageFont = "MS Sans Serif";
constexpr int PageFontPoints = 8;

using K = DialogItemKind;

// Every page shows the wizard picture down its left edge.
constexpr DialogItem WizardPicture{K::Picture, -1, nullptr, 0, 4, 79, 159, IDB_WIZARD};
// The chooser pages show the chosen path with a browse button at its end.
constexpr DialogItem PathEdit{K::Edit, IDC_PATH, "", 88, 28, 188, 14, 0};
// Starts at 276, which is 88 + 188, so it sits flush against the right end of the path box and has
// the same height.
constexpr DialogItem BrowseButton{K::PushButton, IDC_BROWSE, "...", 276, 28, 12, 14, 0};

const DialogItem wizStartItems[] = {
    WizardPicture,
    {K::Static, -1, "Welcome to the Gearloft upgrade wizard!", 88, 4, 151, 8, 0},
    {K::Static, -1,
     "You will be asked to locate the old version and the patch file, and the upgrade wizard will "
     "create a new file.",
     88, 20, 196, 16, 0},
    {K::Static, -1, "Click on Next to continue.", 88, 84, 82, 8, 0},
    {K::Static, -1, SupportText, 88, 44, 132, 32, 0},
};

// All three chooser arrays reuse PathEdit and BrowseButton, and with them the same two control
// ids, so one base class can serve the three pages.
const DialogItem wizChooseOrgItems[] = {
    WizardPicture,
    {K::Static, -1, "Please choose the file to patch (the original file).", 88, 4, 196, 8, 0},
    PathEdit,
    {K::Static, -1, "Original File:", 88, 20, 39, 8, 0},
    BrowseButton,
    {K::Static, -1, "After you have located the file to patch, click on Next to continue.", 88, 52, 200, 16, 0},
};

const DialogItem wizChoosePatchItems[] = {
    WizardPicture,
    {K::Static, -1, "Please choose the patch file (*.pat).", 88, 4, 196, 8, 0},
    PathEdit,
    {K::Static, -1, "Patch File:", 88, 20, 34, 8, 0},
    BrowseButton,
    {K::Static, -1, "After you have located the patch file, click on Next to continue.", 88, 52, 200, 8, 0},
};

const DialogItem wizChooseNewFileItems[] = {
    WizardPicture, {K::Static, -1, "Now select a location to save the new file.", 88, 4, 134, 8, 0},
    PathEdit,      {K::Static, -1, "File to Create:", 88, 20, 44, 8, 0},
    BrowseButton,  {K::Static, -1, "Click on Next to begin the patch process.", 88, 52, 131, 8, 0},
};

const DialogItem wizApplyPatchItems[] = {
    WizardPicture,
    {K::ProgressBar, IDC_PROGRESS, "Progress1", 96, 100, 184, 14, 0},
    {K::StaticOneLine, IDC_STATUS, "Click on Finish to start...", 96, 89, 184, 8, 0},
    {K::GroupBox, -1, "Status", 88, 76, 200, 44, 0},
    {K::Static, -1,
     "When completed, you may delete the patch file.  Do not delete the orginal file in case it will "
     "be needed later.",
     88, 128, 200, 16, 0},
    {K::GroupBox, -1, "Information", 88, 0, 200, 72, 0},
    {K::Static, -1, "Original File:", 96, 12, 39, 8, 0},
    {K::Static, -1, "Patch File:", 96, 32, 34, 8, 0},
    {K::Static, -1, "New File:", 96, 52, 30, 8, 0},
    {K::StaticPath, IDC_ORIGINAL_FILE, "Error!", 96, 20, 188, 8, 0},
    {K::StaticPath, IDC_PATCH_FILE, "Error!", 96, 40, 188, 8, 0},
    {K::StaticPath, IDC_NEW_FILE, "Error!", 96, 60, 188, 8, 0},
};

// All pages share one frame; only the caption and the items differ.
template <std::size_t N>
constexpr DialogTemplate Page(UINT id, const char* caption, const DialogItem (&items)[N]) {
    // The array comes in by reference so that its length is deduced, 6 for each chooser page;
    // adding an item needs no count to be kept in step.
    return DialogTemplate{id, caption, PageWidth, PageHeight, PageFont, PageFontPoints, items, static_cast<int>(N)};
}

// The step number in a caption is the entry's index plus one and is typed by hand, so reordering
// pages means editing the captions too.
const DialogTemplate pages[] = {
    Page(IDD_WIZSTART, "Gearloft Patch - Step 1 of 5 - Welcome", wizStartItems),
    Page(IDD_WIZCHOOSEORG, "Gearloft Patch - Step 2 of 5 - Choose original file", wizChooseOrgItems),
    Page(IDD_WIZCHOOSEPATCH, "Gearloft Patch - Step 3 of 5 - Choose patch file", wizChoosePatchItems),
    Page(IDD_WIZCHOOSENEWFILE, "Gearloft Patch - Step 4 of 5 - Choose new file", wizChooseNewFileItems),
    Page(IDD_WIZAPPLYPATCH, "Gearloft Patch - Step 5 of 5 - Apply patch", wizApplyPatchItems),
};

// These take the addresses of the templates above, which therefore have to live as long. Both
// arrays are at namespace scope and pages is defined first, so it is ready before these
// constructors run. Nothing loops over pages: a further page needs its own entry here.
const AFX_DIALOGINIT registered[] = {
    AFX_DIALOGINIT(&pages[0]), AFX_DIALOGINIT(&pages[1]), AFX_DIALOGINIT(&pages[2]),
    AFX_DIALOGINIT(&pages[3]), AFX_DIALOGINIT(&pages[4]),
};
}  // namespace
