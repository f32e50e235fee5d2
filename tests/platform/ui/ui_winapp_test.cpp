// The application object and the entry routine. This program has its own
// application object and no QApplication of its own: AfxWinMain makes one.
#include <functional>

#include <gtest/gtest.h>
#include <QApplication>

#include "platform/core/exception.h"
#include "platform/ui/winapp.h"
#include "platform/ui/wnd.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_dialogs.h"

namespace {
// AfxWinMain sees 0xE000 as 57344, the string id it takes the application name from when none was
// given.
const AFX_STRINGINIT title(0xE000, "Test Patch Wizard");

class CTestApp : public CWinApp {
public:
    // theApp outlives the tests and keeps the last hook, which may hold references to a finished
    // test's locals, so each test installs its own before running.
    BOOL InitInstance() override { return onInit ? onInit() : FALSE; }
    int ExitInstance() override { return 7; }
    std::function<BOOL()> onInit;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CTestApp theApp;

// The strings are taken by value, so the pointers in argv stay valid and writable for the whole
// call. The closing null is not counted in argc, as for main.
int RunWithArguments(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return AfxWinMain(static_cast<int>(arguments.size()), argv.data());
}

TEST(WinApp, HandsQtNoArgumentsAndLeavesNoQtObjectBehind) {
    QStringList seen;
    QString name;
    theApp.onInit = [&] {
        seen = QCoreApplication::arguments();
        name = QCoreApplication::applicationName();
        return FALSE;
    };
    // A hook that returns FALSE still leads to ExitInstance, whose 7 comes back as the exit code.
    EXPECT_EQ(RunWithArguments({"gearloft-patch", "-platform", "xcb", "--help", "-style=bogus"}), 7);
    EXPECT_EQ(seen, QStringList{"gearloft-patch"});
    EXPECT_EQ(name, "Test Patch Wizard");  // string 57344, as the name was null
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(AfxGetApp(), &theApp);
}

TEST(WinApp, HelpCommandRoutesToTheApplicationAndNamesProgramAndVersion) {
    ScriptedDialogs dialogs;
    theApp.onInit = [] {
        CWnd orphan;  // no parent: its commands go on to the application
        orphan.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, CN_COMMAND), 0);
        return FALSE;
    };
    RunWithArguments({"gearloft-patch"});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Test Patch Wizard\nVersion 1.0");
    EXPECT_EQ(dialogs.boxes[0].caption, "Test Patch Wizard");
}

TEST(WinApp, AnExceptionLeavingInitInstanceIsShownNotThrownIntoQt) {
    ScriptedDialogs dialogs;
    // The body only throws, so without the spelled-out BOOL the lambda would return void and not
    // fit onInit. Error 28 supplies the system text expected below, and the result is -1, not the
    // 7 of ExitInstance.
    theApp.onInit = []() -> BOOL { AfxThrowFileException(CFileException::diskFull, 28, "/tmp/x"); };
    EXPECT_EQ(RunWithArguments({"gearloft-patch"}), -1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "No space left on device: /tmp/x");
}
}  // namespace
