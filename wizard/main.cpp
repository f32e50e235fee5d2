// gearloft-patch: the end user's patch wizard.
#include "platform/file/process_files.h"
#include "wizard/patch_app.h"

CPatchApp theApp;

int main(int argc, char** argv) {
    PrepareProcessFiles();
    return AfxWinMain(argc, argv);
}
