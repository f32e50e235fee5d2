#include "platform/ui/dialog_builder.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/qt_text.h"
#include "platform/ui/widgets.h"
#include "platform/ui/wnd.h"

namespace {
// Room a group box title and a button's text need around them.
constexpr int GroupTitleMargin = 16;
constexpr int ButtonTextMargin = 4;

// Condensed faces first: the templates were laid out for a narrow font.
const char* const FontFamilies[] = {"DejaVu Sans Condensed", "Liberation Sans Narrow", "Sans Serif"};

bool TextFits(const DialogItem& item, const QFontMetrics& metrics) {
    if (!item.text) return true;
    QString text = AfxToQt(item.text);
    QRect rect = DialogItemRect(item);
    switch (item.kind) {
    case DialogItemKind::Static:
    case DialogItemKind::StaticOneLine:
    case DialogItemKind::StaticPath: {
        bool wrap = item.kind == DialogItemKind::Static;
        QRect needed = metrics.boundingRect(QRect(0, 0, rect.width(), 0x7FFF), StaticTextWidget::DrawFlags(wrap), text);
        return needed.width() <= rect.width() && needed.height() <= rect.height();
    }
    case DialogItemKind::GroupBox: return metrics.horizontalAdvance(text) + GroupTitleMargin <= rect.width();
    case DialogItemKind::PushButton:
        return metrics.horizontalAdvance(text) + ButtonTextMargin <= rect.width() && metrics.height() <= rect.height();
    default: return true;  // pictures, edit boxes and bars show no template text
    }
}

QWidget* CreatePicture(const DialogItem& item, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BitmapResource bitmap = AfxFindBitmapResource(item.resource);
    QPixmap pixmap;
    // A missing or unreadable bitmap leaves an empty label, which still takes its place and its
    // control id.
    if (bitmap.data && pixmap.loadFromData(bitmap.data, static_cast<uint>(bitmap.size), "BMP"))
        picture->setPixmap(pixmap);
    return picture;
}

QWidget* CreateEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);  // selectable and copyable, never typed into
    edit->setFocusPolicy(Qt::StrongFocus);
    // Drawn on the dialog's ground, not white, so that it does not look typeable.
    QPalette palette = edit->palette();
    palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    edit->setPalette(palette);
    return edit;
}

QWidget* CreateButton(const DialogItem& item, QWidget* parent) {
    auto* button = new QPushButton(AfxToQt(item.text), parent);
    button->setAutoDefault(true);  // Enter presses the focused button, else the default one
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QWidget* CreateProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}
}  // namespace

QRect DialogItemRect(const DialogItem& item) {
    // Position and size are rounded down separately, so edges can fall a pixel short: 5 units wide
    // at x 5 ends at 7 + 7 = 14, while 10 units make 15.
    return QRect(DluToPixelsX(item.x), DluToPixelsY(item.y), DluToPixelsX(item.cx), DluToPixelsY(item.cy));
}

QSize DialogPixelSize(const DialogTemplate& dialog) {
    QRect bounds(0, 0, DluToPixelsX(dialog.cx), DluToPixelsY(dialog.cy));
    // A dialog 210 units wide is 315 pixels; an item at x 200 with width 20 ends at 300 + 30, so
    // the result is 330 wide.
    for (int i = 0; i < dialog.itemCount; ++i) bounds = bounds.united(DialogItemRect(dialog.items[i]));
    return bounds.size();
}

// The pointers returned point into dialog.items and are valid only as long as that array is.
std::vector<const DialogItem*> ItemsThatDoNotFit(const DialogTemplate& dialog, const QFont& font) {
    QFontMetrics metrics(font);
    std::vector<const DialogItem*> misfits;
    for (int i = 0; i < dialog.itemCount; ++i)
        if (!TextFits(dialog.items[i], metrics)) misfits.push_back(&dialog.items[i]);
    return misfits;
}

QFont ChooseDialogFont(const std::vector<const DialogTemplate*>& dialogs) {
    QFont font;
    font.setFamilies(QStringList(std::begin(FontFamilies), std::end(FontFamilies)));
    font.setStyleHint(QFont::SansSerif);
    // One template line is 8 dialog units; start from the font that fills it.
    const int largest = DluToPixelsY(8) - 2;
    // The sizes tried are 11, 10, 9 and 8 pixels, since a line is 13. At 7 the font is returned
    // without a test, so some texts may still not fit.
    const int smallest = 7;
    for (int pixels = largest; pixels > smallest; --pixels) {
        font.setPixelSize(pixels);
        // One font serves all the templates, so a single long text in one of them shrinks the
        // others too.
        bool allFit = std::all_of(dialogs.begin(), dialogs.end(), [&](const DialogTemplate* dialog) {
            return ItemsThatDoNotFit(*dialog, font).empty();
        });
        if (allFit) return font;
    }
    font.setPixelSize(smallest);
    return font;
}

QWidget* CreateDialogItem(const DialogItem& item, QWidget* parent) {
    using Fit = StaticTextWidget::Fit;
    QWidget* widget = nullptr;
    switch (item.kind) {
    case DialogItemKind::Picture: widget = CreatePicture(item, parent); break;
    case DialogItemKind::Static: widget = new StaticTextWidget(AfxToQt(item.text), Fit::Wrap, parent); break;
    case DialogItemKind::StaticOneLine: widget = new StaticTextWidget(AfxToQt(item.text), Fit::CutOff, parent); break;
    case DialogItemKind::StaticPath: widget = new StaticTextWidget(AfxToQt(item.text), Fit::ElideMiddle, parent); break;
    case DialogItemKind::Edit: widget = CreateEdit(parent); break;
    case DialogItemKind::PushButton: widget = CreateButton(item, parent); break;
    case DialogItemKind::GroupBox: widget = new QGroupBox(AfxToQt(item.text), parent); break;
    case DialogItemKind::ProgressBar: widget = CreateProgressBar(parent); break;
    }
    widget->setGeometry(DialogItemRect(item));
    AfxSetControlId(widget, item.id);
    return widget;
}

void CreateDialogItems(const DialogTemplate& dialog, QWidget* page) {
    std::vector<QWidget*> groups;
    for (int i = 0; i < dialog.itemCount; ++i) {
        QWidget* widget = CreateDialogItem(dialog.items[i], page);
        if (dialog.items[i].kind == DialogItemKind::GroupBox) groups.push_back(widget);
    }
    // Done after all items exist, because a later sibling is stacked above an earlier one and a
    // group box on top would take the clicks meant for the controls inside it. Lowering changes
    // the stacking only, not the tab order.
    for (QWidget* group : groups) group->lower();
}
