// gearloft-patch: the end user's patch wizard.
#include "wizard/patch_app.h"

CPatchApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
