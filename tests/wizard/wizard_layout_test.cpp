// What a user sees on each page as the sheet builds it: every control of the
// page's design as a widget of its kind, showing its text, at its place in
// pixels (dialog units on base units of 6 x 13 pixels), and nothing else.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/widgets.h"
#include "tests/wizard/support/wizard_fixture.h"

namespace {
// Holds the expected look of the five pages as a table and compares the real sheet with it. The
// layout test walks the sheet in table order: for each entry Find picks the page's widget, IsKind
// checks its class and Pixels gives the place it must have. A count of child widgets then rules
// out extras. The walk answers the file dialogs on the way, because the last page must show the
// paths chosen earlier.
enum class Kind { Picture, Text, OneLineText, PathBox, Button, Group, Bar };

// An id of -1 marks a control that Find looks up by kind and text, so within a page no two such
// entries may share both.
struct Control {
    Kind kind;
    int id;
    const char* text;  // as shown on arrival; null: none shown
    int x, y, cx, cy;  // dialog units
};

struct Page {
    const char* title;
    std::vector<Control> controls;
};

// The same entry opens every page's list and serves the bitmap test. Its null text makes Find take
// the first widget that is a picture.
const Control picture{Kind::Picture, -1, nullptr, 0, 4, 79, 159};

const char* const ChosenOriginal = "/srv/gearloft.exe";
const char* const ChosenPatch = "/srv/update.pat";
const char* const ChosenNewFile = "/srv/gearloft-v2b.exe";

// Kept in wizard order, because the walk uses the position in this table as the expected active
// index.
const Page pages[] = {
    {"Gearloft Patch - Step 1 of 5 - Welcome",
     {picture,
      {Kind::Text, -1, "Welcome to the Gearloft upgrade wizard!", 88, 4, 151, 8},
      {Kind::Text, -1,
       "You will be asked to locate the old version and the patch file, and the upgrade wizard will create a "
       "new file.",
       88, 20, 196, 16},
      {Kind::Text, -1, "Click on Next to continue.", 88, 84, 82, 8},
      {Kind::Text, -1,
       "For support, contact:\n\nE-mail:\tsupport@gearloft.example\nWeb:\thttps://www.gearloft.example/support", 88, 44,
       132, 32}}},
    {"Gearloft Patch - Step 2 of 5 - Choose original file",
     {picture,
      {Kind::Text, -1, "Please choose the file to patch (the original file).", 88, 4, 196, 8},
      {Kind::PathBox, IDC_PATH, "", 88, 28, 188, 14},
      {Kind::Text, -1, "Original File:", 88, 20, 39, 8},
      {Kind::Button, IDC_BROWSE, "...", 276, 28, 12, 14},
      {Kind::Text, -1, "After you have located the file to patch, click on Next to continue.", 88, 52, 200, 16}}},
    {"Gearloft Patch - Step 3 of 5 - Choose patch file",
     {picture,
      {Kind::Text, -1, "Please choose the patch file (*.pat).", 88, 4, 196, 8},
      {Kind::PathBox, IDC_PATH, "", 88, 28, 188, 14},
      {Kind::Text, -1, "Patch File:", 88, 20, 34, 8},
      {Kind::Button, IDC_BROWSE, "...", 276, 28, 12, 14},
      {Kind::Text, -1, "After you have located the patch file, click on Next to continue.", 88, 52, 200, 8}}},
    {"Gearloft Patch - Step 4 of 5 - Choose new file",
     {picture,
      {Kind::Text, -1, "Now select a location to save the new file.", 88, 4, 134, 8},
      {Kind::PathBox, IDC_PATH, "", 88, 28, 188, 14},
      {Kind::Text, -1, "File to Create:", 88, 20, 44, 8},
      {Kind::Button, IDC_BROWSE, "...", 276, 28, 12, 14},
      {Kind::Text, -1, "Click on Next to begin the patch process.", 88, 52, 131, 8}}},
    {"Gearloft Patch - Step 5 of 5 - Apply patch",
     {picture,
      {Kind::Bar, IDC_PROGRESS, nullptr, 96, 100, 184, 14},
      {Kind::OneLineText, IDC_STATUS, "Click on Finish to start...", 96, 89, 184, 8},
      {Kind::Group, -1, "Status", 88, 76, 200, 44},
      {Kind::Text, -1,
       "When completed, you may delete the patch file.  Do not delete the orginal file in case it will be "
       "needed later.",
       88, 128, 200, 16},
      {Kind::Group, -1, "Information", 88, 0, 200, 72},
      {Kind::Text, -1, "Original File:", 96, 12, 39, 8},
      {Kind::Text, -1, "Patch File:", 96, 32, 34, 8},
      {Kind::Text, -1, "New File:", 96, 52, 30, 8},
      // The placeholders of the design are never seen: the chosen paths are.
      {Kind::OneLineText, IDC_ORIGINAL_FILE, ChosenOriginal, 96, 20, 188, 8},
      {Kind::OneLineText, IDC_PATCH_FILE, ChosenPatch, 96, 40, 188, 8},
      {Kind::OneLineText, IDC_NEW_FILE, ChosenNewFile, 96, 60, 188, 8}}},
};

// Each value is scaled and cut down to a whole pixel on its own, so the width does not come from
// the edges. The picture at 0, 4 with size 79 x 159 gives 4 * 13 / 8 = 6, 79 * 6 / 4 = 118 and 159
// * 13 / 8 = 258.
QRect Pixels(const Control& c) { return QRect(c.x * 6 / 4, c.y * 13 / 8, c.cx * 6 / 4, c.cy * 13 / 8); }

// A null widget is of no kind, as each cast then gives null. Text and OneLineText are the same
// widget class and differ only in wrapping.
bool IsKind(QWidget* widget, Kind kind) {
    auto* text = dynamic_cast<StaticTextWidget*>(widget);
    switch (kind) {
    case Kind::Picture: {
        auto* label = qobject_cast<QLabel*>(widget);
        return label && !label->pixmap().isNull();
    }
    case Kind::Text: return text && text->wraps();
    case Kind::OneLineText: return text && !text->wraps();
    case Kind::PathBox: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        return edit && edit->isReadOnly();
    }
    case Kind::Button: return qobject_cast<QPushButton*>(widget) != nullptr;
    case Kind::Group: return qobject_cast<QGroupBox*>(widget) != nullptr;
    case Kind::Bar: return qobject_cast<QProgressBar*>(widget) != nullptr;
    }
    return false;
}

// The page's widget for a control: by its id, or else by its kind and text.
QWidget* Find(QWidget* page, const Control& c) {
    if (c.id != -1) return AfxFindControl(page, c.id);
    // Direct children only, so parts that a widget makes inside itself are not taken for controls.
    for (QWidget* widget : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (IsKind(widget, c.kind) && (!c.text || AfxWidgetText(widget) == c.text)) return widget;
    return nullptr;
}

using LayoutTest = WizardFixture;

TEST_F(LayoutTest, EachPageShowsItsControlsAtTheirPlacesWithTheirTexts) {
    // Indexed by page; the first page has no file to choose, and the guard below keeps its null
    // from reaching std::string.
    const char* const chosen[] = {nullptr, ChosenOriginal, ChosenPatch, ChosenNewFile};
    for (int index = 0; index < 5; ++index) {
        const Page& want = pages[index];
        SCOPED_TRACE(want.title);
        ASSERT_EQ(m_sheet.GetActiveIndex(), index);
        EXPECT_EQ(Title(), want.title);
        QWidget* page = m_sheet.GetActivePage()->GetSafeHwnd();
        ASSERT_TRUE(page->isVisible());
        for (const Control& c : want.controls) {
            SCOPED_TRACE(c.text ? c.text : "control " + std::to_string(c.id));
            QWidget* widget = Find(page, c);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(IsKind(widget, c.kind));
            EXPECT_TRUE(widget->isVisible());
            EXPECT_EQ(widget->geometry(), Pixels(c));
            if (c.text) {
                EXPECT_EQ(AfxWidgetText(widget), c.text);
            }
        }
        // Children count whether visible or not, so a hidden leftover fails too, and so does a
        // control missing from the table.
        EXPECT_EQ(page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
                  static_cast<qsizetype>(want.controls.size()));
        // Next stays disabled on a file page until a path is set, so the walk would stop here
        // without an answer.
        if (index >= 1 && index <= 3) Browse(*m_sheet.GetActivePage(), std::string(chosen[index]));
        Next();
    }
}

TEST_F(LayoutTest, ThePictureIsItsBitmapPixelForPixelAndFillsItsPlace) {
    QWidget* page = m_sheet.GetActivePage()->GetSafeHwnd();
    auto* label = qobject_cast<QLabel*>(Find(page, picture));
    ASSERT_NE(label, nullptr);
    // This check fixes the bitmap's size and the next ties it to the table entry, so changing
    // either the bitmap or the entry alone fails here.
    EXPECT_EQ(label->pixmap().size(), QSize(118, 258));
    EXPECT_EQ(label->pixmap().size(), Pixels(picture).size());
}
}  // namespace
