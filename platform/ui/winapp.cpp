/*
 * Holds the application object and drives the program from start to exit. AfxWinMain needs a
 * CWinApp that is already constructed; it creates Qt's application object, sets name, version and
 * icon, then runs the initialisers and the message loop under the exception guard. The free
 * functions reach the object through a pointer that the constructor sets and the destructor
 * clears.
 */
#include "platform/ui/winapp.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include "platform/ui/dialog_factory.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/handler_guard.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
// Icon group IDR_MAINFRAME for the windows' title bars, when the program has one.
QIcon ApplicationIcon() {
    IconResource icon = AfxFindIconResource(IDR_MAINFRAME);
    QIcon result;
    if (icon.data) {
        QImageReader reader;
        QBuffer buffer;
        buffer.setData(reinterpret_cast<const char*>(icon.data), static_cast<qsizetype>(icon.size));
        reader.setDevice(&buffer);
        reader.setFormat("ico");
        // Adds the images of the icon file one by one, so Qt can choose among the sizes; a null
        // image ends the loop.
        for (QImage image = reader.read(); !image.isNull(); image = reader.jumpToNextImage() ? reader.read() : QImage())
            result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

CWinApp*& TheApp() {
    static CWinApp* app = nullptr;
    return app;
}
}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_strAppName(lpszAppName) { TheApp() = this; }

CWinApp::~CWinApp() {
    // An object that is no longer the registered one leaves the pointer alone.
    if (TheApp() == this) TheApp() = nullptr;
}

CString CWinApp::GetAppName() const {
    if (!m_strAppName.IsEmpty()) return m_strAppName;
    // Looked up when asked: the string table may fill after this object's construction.
    CString title;
    if (title.LoadString(AFX_IDS_APP_TITLE)) return title;
    return CString("Application");
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::Run() {
    // The loop's code is what gets returned; ExitInstance runs for its effects and its own result
    // is dropped here.
    int result = QApplication::exec();
    ExitInstance();
    return result;
}
int CWinApp::ExitInstance() { return 0; }
BOOL CWinApp::Enable3dControls() { return TRUE; }

void CWinApp::OnHelp() {
    CString text = GetAppName() + "\nVersion " GEARLOFT_VERSION;
    AfxGetDialogFactory().RunMessageBox(QApplication::activeWindow(), text, GetAppName(), MB_OK | MB_ICONINFORMATION);
}

CWinApp* AfxGetApp() { return TheApp(); }

CString AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    return app ? app->GetAppName() : CString("Application");
}

int AfxMessageBox(LPCTSTR text, UINT type) {
    return AfxGetDialogFactory().RunMessageBox(QApplication::activeWindow(), CString(text), AfxGetAppName(), type);
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    static char fallbackName[] = "application";
    // QApplication keeps references to the count and the array, so both must outlive it.
    char* qtArgv[] = {argc > 0 && argv && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication qtApp(qtArgc, qtArgv);
    QApplication::setApplicationName(AfxToQt(app->GetAppName()));
    QApplication::setApplicationVersion(QStringLiteral(GEARLOFT_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());
    int result = -1;
    AfxCallGuarded([&] {
        // A FALSE from InitApplication skips InitInstance, and either FALSE makes ExitInstance
        // supply the exit code.
        if (app->InitApplication() && app->InitInstance()) result = app->Run();
        else result = app->ExitInstance();
    });
    return result;
}
