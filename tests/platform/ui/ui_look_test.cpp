// How the layer's windows look to a user: a read-only edit box that does not
// look typeable, and message boxes whose caption fits their width.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/afxmsg.h"
#include "platform/ui/dialog_builder.h"
#include "platform/ui/dialog_factory.h"
#include "tests/support/qt_printers.h"

namespace {
// The colour near the right end of a widget, clear of a short text.
QRgb GroundOf(QWidget& widget) {
    QImage image = widget.grab().toImage();
    return image.pixel(image.width() * 7 / 8, image.height() / 2);
}

TEST(ReadOnlyEdit, IsDrawnOnTheDialogsGroundNotAsATypeableBox) {
    QWidget page;
    page.resize(400, 100);
    const DialogItem item{DialogItemKind::Edit, 1020, nullptr, 88, 28, 188, 14, 0};
    auto* edit = static_cast<QLineEdit*>(CreateDialogItem(item, &page));
    edit->setText("/srv/gearloft.exe");
    page.show();
    QLineEdit typeable(&page);
    typeable.setGeometry(0, 0, edit->width(), edit->height());

    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(GroundOf(*edit), page.palette().color(QPalette::Window).rgb());
    EXPECT_NE(GroundOf(typeable), GroundOf(*edit));  // what a box one can type into looks like
}

// The box that the default factory opens, as it is shown.
struct ShownBox {
    int width = 0;
    QString title;
    QFont font;
};

ShownBox ShowBox(const char* text, const char* caption) {
    ShownBox shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = {box->width(), box->windowTitle(), box->font()};
        box->accept();
    });
    CDialogFactory qtDialogs;
    EXPECT_EQ(qtDialogs.RunMessageBox(nullptr, text, caption, MB_OK | MB_ICONINFORMATION), IDOK);
    return shown;
}

TEST(MessageBox, IsWideEnoughForItsCaptionBesideTheTitleBarButtons) {
    for (const char* caption : {"Gearloft Patch", "Gearloft Patch Wizard"}) {
        ShownBox shown = ShowBox("Done!", caption);
        EXPECT_EQ(shown.title, caption);
        QFont bold = shown.font;
        bold.setBold(true);
        // Three title-bar buttons of about 24 pixels and an icon beside the text.
        EXPECT_GE(shown.width, QFontMetrics(bold).horizontalAdvance(caption) + 4 * 24) << caption;
    }
    // A long text still sets the width: the caption only widens a narrow box.
    const char* longText = "Original file is not the file the diff was created with.";
    EXPECT_GT(ShowBox(longText, "Gearloft Patch").width,
              QFontMetrics(QApplication::font()).horizontalAdvance(longText));
}
}  // namespace
