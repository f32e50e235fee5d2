// What a user meets on each page as the sheet builds it: the title, the
// picture down the left edge, every text where it reads in order, nothing
// overlapping, each path box with its label above and its button at its end,
// the chosen paths on page 5, and paths too long for their place.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/widgets.h"
#include "tests/wizard/support/wizard_fixture.h"

namespace {
QList<QWidget*> Controls(QWidget* page) { return page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }

// The control showing text; null when none does, or more than one.
QWidget* WithText(QWidget* page, const QString& text) {
    QWidget* found = nullptr;
    for (QWidget* widget : Controls(page)) {
        if (AfxWidgetText(widget) != text) continue;
        if (found) return nullptr;
        found = widget;
    }
    return found;
}

QRect At(QWidget* widget) { return widget ? widget->geometry() : QRect(); }
bool Above(QWidget* upper, QWidget* lower) { return At(upper).bottom() < At(lower).top(); }
QString Shown(QWidget* widget) {
    auto* text = dynamic_cast<StaticTextWidget*>(widget);
    return text ? text->shownText() : AfxWidgetText(widget);
}

class LayoutTest : public WizardFixture {
protected:
    QWidget* Page() { return m_sheet.GetActivePage()->GetSafeHwnd(); }
    QWidget* Control(int id) { return m_sheet.GetActivePage()->GetDlgItem(id)->GetSafeHwnd(); }

    // What holds on every page: the picture whole and unscaled at the left of
    // everything else, every control visible inside the page, and no two
    // overlapping unless one is a group box holding the other.
    void ExpectTheFrameEveryPageShares() {
        QWidget* picture = nullptr;
        for (QWidget* widget : Controls(Page()))
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull()) picture = label;
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(static_cast<QLabel*>(picture)->pixmap().size(), QSize(118, 258));
        EXPECT_EQ(picture->size(), QSize(118, 258));
        const QList<QWidget*> controls = Controls(Page());
        for (QWidget* a : controls) {
            SCOPED_TRACE(AfxWidgetText(a).toStdString());
            EXPECT_TRUE(a->isVisible());
            EXPECT_TRUE(Page()->rect().contains(At(a)));
            if (a != picture) {
                EXPECT_LT(At(picture).right(), At(a).left());
            }
            for (QWidget* b : controls) {
                if (a == b || !At(a).intersects(At(b))) continue;
                bool grouped = (qobject_cast<QGroupBox*>(a) && At(a).contains(At(b))) ||
                               (qobject_cast<QGroupBox*>(b) && At(b).contains(At(a)));
                EXPECT_TRUE(grouped) << "overlaps " << AfxWidgetText(b).toStdString();
            }
        }
    }
};

TEST_F(LayoutTest, TheWelcomePageReadsFromTopToBottom) {
    EXPECT_EQ(Title(), "Gearloft Patch - Step 1 of 5 - Welcome");
    ExpectTheFrameEveryPageShares();
    QWidget* welcome = WithText(Page(), "Welcome to the Gearloft upgrade wizard!");
    QWidget* explanation = WithText(Page(),
                                    "You will be asked to locate the old version and the patch file, and the upgrade "
                                    "wizard will create a new file.");
    QWidget* support = WithText(Page(),
                                "For support, contact:\n\nE-mail:\tsupport@gearloft.example\n"
                                "Web:\thttps://www.gearloft.example/support");
    QWidget* next = WithText(Page(), "Click on Next to continue.");
    ASSERT_TRUE(welcome && explanation && support && next);
    EXPECT_TRUE(Above(welcome, explanation));
    EXPECT_TRUE(Above(explanation, support));
    EXPECT_TRUE(Above(support, next));
    EXPECT_EQ(Controls(Page()).size(), 5);  // the picture and the four texts
}

TEST_F(LayoutTest, EachFilePageShowsItsLabelAboveTheBoxAndBrowseAtItsEnd) {
    struct FilePage {
        const char* title;
        const char* request;
        const char* label;
        const char* hint;
    };
    const FilePage pages[] = {
        {"Gearloft Patch - Step 2 of 5 - Choose original file", "Please choose the file to patch (the original file).",
         "Original File:", "After you have located the file to patch, click on Next to continue."},
        {"Gearloft Patch - Step 3 of 5 - Choose patch file", "Please choose the patch file (*.pat).",
         "Patch File:", "After you have located the patch file, click on Next to continue."},
        {"Gearloft Patch - Step 4 of 5 - Choose new file", "Now select a location to save the new file.",
         "File to Create:", "Click on Next to begin the patch process."},
    };
    Next();
    for (const FilePage& want : pages) {
        SCOPED_TRACE(want.title);
        EXPECT_EQ(Title(), want.title);
        ExpectTheFrameEveryPageShares();
        QWidget *request = WithText(Page(), want.request), *label = WithText(Page(), want.label);
        QWidget* hint = WithText(Page(), want.hint);
        auto* box = qobject_cast<QLineEdit*>(Control(IDC_PATH));
        auto* browse = qobject_cast<QPushButton*>(Control(IDC_BROWSE));
        ASSERT_TRUE(request && label && hint && box && browse);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->text(), "");
        EXPECT_EQ(browse->text(), "...");
        EXPECT_TRUE(Above(request, label));
        EXPECT_TRUE(Above(label, box));
        EXPECT_EQ(At(label).left(), At(box).left());
        EXPECT_TRUE(Above(box, hint));
        // The button closes the box's row: same top and height, right after it.
        EXPECT_EQ(At(browse).top(), At(box).top());
        EXPECT_EQ(At(browse).height(), At(box).height());
        EXPECT_EQ(At(browse).left(), At(box).right() + 1);
        EXPECT_EQ(Controls(Page()).size(), 6);
        Browse(*m_sheet.GetActivePage(), Path("chosen"));
        Next();
    }
}

TEST_F(LayoutTest, TheApplyPageShowsTheChosenPathsUnderTheirLabelsAndAnEmptyBar) {
    const std::string paths[] = {"/srv/gearloft.exe", "/srv/update.pat", "/srv/gearloft-v2b.exe"};
    WalkToApplyPage(paths[0], paths[1], paths[2]);
    EXPECT_EQ(Title(), "Gearloft Patch - Step 5 of 5 - Apply patch");
    ExpectTheFrameEveryPageShares();
    QWidget* information = WithText(Page(), "Information");
    QWidget* status = WithText(Page(), "Status");
    ASSERT_TRUE(qobject_cast<QGroupBox*>(information) && qobject_cast<QGroupBox*>(status));
    EXPECT_TRUE(Above(information, status));
    const std::pair<const char*, int> lines[] = {{"Original File:", IDC_ORIGINAL_FILE},
                                                 {"Patch File:", IDC_PATCH_FILE},
                                                 {"New File:", IDC_NEW_FILE}};
    QWidget* before = nullptr;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i].first);
        QWidget* label = WithText(Page(), lines[i].first);
        QWidget* path = Control(lines[i].second);
        ASSERT_TRUE(label && path);
        EXPECT_EQ(Shown(path), QString::fromStdString(paths[i]));  // never the placeholder
        EXPECT_TRUE(Above(label, path));
        EXPECT_EQ(At(label).left(), At(path).left());
        EXPECT_TRUE(At(information).contains(At(path)));
        if (before) {
            EXPECT_TRUE(Above(before, label));
        }
        before = path;
    }
    QWidget* line = Control(IDC_STATUS);
    auto* bar = qobject_cast<QProgressBar*>(Control(IDC_PROGRESS));
    ASSERT_TRUE(line && bar);
    EXPECT_EQ(Shown(line), "Click on Finish to start...");
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(Above(line, bar));
    EXPECT_TRUE(At(status).contains(At(line)));
    EXPECT_TRUE(At(status).contains(At(bar)));
    QWidget* note = WithText(Page(),
                             "When completed, you may delete the patch file.  Do not delete the orginal file in case "
                             "it will be needed later.");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(Above(status, note));
    EXPECT_EQ(Controls(Page()).size(), 12);
}

// A path wider than its place: the box of a file page scrolls and shows its
// beginning; page 5 keeps both ends, so that the file name shows, and gives
// the whole path as a tooltip.
TEST_F(LayoutTest, ALongPathShowsItsBeginningInTheBoxAndBothEndsOnPageFive) {
    const std::string original = "/srv/" + std::string(150, 'd') + "/deeper/gearloft.exe";
    WalkToApplyPage(original, "/srv/update.pat", "/srv/gearloft-v2b.exe");
    QString full = QString::fromStdString(original);
    auto* path = dynamic_cast<StaticTextWidget*>(Control(IDC_ORIGINAL_FILE));
    ASSERT_NE(path, nullptr);
    QString shown = path->shownText();
    EXPECT_NE(shown, full);
    EXPECT_TRUE(shown.endsWith("gearloft.exe")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));  // the ellipsis in the middle
    EXPECT_LE(path->fontMetrics().horizontalAdvance(shown), path->width());
    EXPECT_EQ(path->toolTip(), full);
    QWidget* shortPath = Control(IDC_PATCH_FILE);
    EXPECT_EQ(Shown(shortPath), "/srv/update.pat");  // whole when it fits
    EXPECT_EQ(shortPath->toolTip(), "/srv/update.pat");

    Back();
    Back();
    Back();
    auto* box = qobject_cast<QLineEdit*>(m_original.GetDlgItem(IDC_PATH)->GetSafeHwnd());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), full);         // all of it, to scroll through
    EXPECT_EQ(box->cursorPosition(), 0);  // its beginning in view
    EXPECT_GT(box->fontMetrics().horizontalAdvance(full), box->width());
}
}  // namespace
