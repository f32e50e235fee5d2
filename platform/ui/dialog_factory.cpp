/*
 * Holds the current dialog factory and implements its message box with Qt. Callers reach a box
 * through AfxGetDialogFactory, which gives the installed factory or else a built-in one.
 * RunMessageBox turns the MB_ bits into Qt buttons and an icon, runs the box, and maps the button
 * pressed back to an ID value through the same table.
 */
#include "platform/ui/dialog_factory.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "platform/ui/afxmsg.h"
#include "platform/ui/qt_text.h"

namespace {
// Returned by reference so that the getter reads and the setter assigns the same pointer; as a
// function's static it is ready even during static initialisation.
CDialogFactory*& InstalledFactory() {
    static CDialogFactory* factory = nullptr;
    return factory;
}

// Room beside a title for the window manager's icon and buttons.
constexpr int TitleBarReserve = 160;

// A message box sizes itself to its text; a short text ("Done!") would leave
// too little room for the caption, which the title bar then cuts to "G...".
void MakeRoomForCaption(QMessageBox& box, const QString& caption) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);  // title bars mostly use a bold face
    int width = QFontMetrics(titleFont).horizontalAdvance(caption) + TitleBarReserve;
    // An empty row across all columns forces the width without needing height of its own: a
    // caption 90 pixels wide asks for 90 + 160 = 250.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}
}  // namespace

CDialogFactory& AfxGetDialogFactory() {
    static CDialogFactory qtDialogs;
    CDialogFactory* installed = InstalledFactory();
    return installed ? *installed : qtDialogs;
}

// Passing the returned pointer back in undoes the call, so replacements can be nested.
CDialogFactory* AfxSetDialogFactory(CDialogFactory* factory) {
    CDialogFactory* before = InstalledFactory();
    InstalledFactory() = factory;
    return before;
}

int CDialogFactory::RunMessageBox(QWidget* owner, const CString& text, const CString& caption, UINT type) {
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    // MB_OK and types not listed above get a single OK button.
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& choice : choices) buttons |= choice.button;
    QMessageBox box(IconOf(type), AfxToQt(caption), AfxToQt(text), buttons, owner);
    MakeRoomForCaption(box, AfxToQt(caption));
    int answer = box.exec();
    for (const Choice& choice : choices)
        if (answer == choice.button) return choice.id;
    // Reached when the answer is none of the offered buttons. It counts as OK if that was the only
    // choice, otherwise as Cancel, so a caller of a Yes/No box can receive IDCANCEL too.
    return choices.size() == 1 ? IDOK : IDCANCEL;
}
