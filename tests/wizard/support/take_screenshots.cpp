// Pictures of the wizard's five pages as a user walks them, for the docs:
//   gearloft_screenshots OUTDIR ORIGINAL PATCH NEW
// The file dialogs are answered with the three paths; page 5 is taken before
// Finish and again while "Done!" is shown.
#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include "tests/support/scripted_dialogs.h"
#include "wizard/patch_wizard.h"
#include "wizard/resources/resource.h"

namespace {
void Click(CWnd& window, int id) { static_cast<QPushButton*>(window.GetDlgItem(id)->GetSafeHwnd())->click(); }

bool Shoot(CPropertySheet& sheet, const QString& folder, const char* name) {
    QApplication::processEvents();
    QString path = folder + "/" + name;
    bool saved = sheet.GetSafeHwnd()->grab().save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return saved;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUTDIR ORIGINAL PATCH NEW\n", argv[0]);
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QString folder = QString::fromLocal8Bit(argv[1]);
    ScriptedDialogs dialogs;
    for (int i = 2; i <= 4; ++i) dialogs.AnswerFileDialog(CString(argv[i]));

    CPatchWizard wizard;
    CPropertySheet& sheet = wizard.m_sheet;
    if (!sheet.Create()) return 1;
    // Active, so that the focus each page places is drawn.
    sheet.GetSafeHwnd()->activateWindow();
    for (int i = 0; i < 50 && !sheet.GetSafeHwnd()->isActiveWindow(); ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }

    bool ok = Shoot(sheet, folder, "wizard-page1.png");
    const char* names[] = {"wizard-page2.png", "wizard-page3.png", "wizard-page4.png"};
    for (int page = 1; page <= 3; ++page) {
        Click(sheet, ID_WIZNEXT);
        Click(*sheet.GetActivePage(), IDC_BROWSE);
        ok = Shoot(sheet, folder, names[page - 1]) && ok;
    }
    Click(sheet, ID_WIZNEXT);
    ok = Shoot(sheet, folder, "wizard-page5.png") && ok;
    dialogs.onMessageBox = [&] { ok = Shoot(sheet, folder, "wizard-page5-done.png") && ok; };
    Click(sheet, ID_WIZNEXT);  // Finish
    return ok && dialogs.boxes.size() == 1 && dialogs.boxes[0].text == "Done!" ? 0 : 1;
}
