#include "platform/ui/dialog_factory.h"

#include <QMessageBox>

#include "platform/ui/afxmsg.h"
#include "platform/ui/qt_text.h"

namespace {
CDialogFactory*& InstalledFactory() {
    static CDialogFactory* factory = nullptr;
    return factory;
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
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& choice : choices) buttons |= choice.button;
    QMessageBox box(IconOf(type), AfxToQt(caption), AfxToQt(text), buttons, owner);
    int answer = box.exec();
    for (const Choice& choice : choices)
        if (answer == choice.button) return choice.id;
    return choices.size() == 1 ? IDOK : IDCANCEL;
}
