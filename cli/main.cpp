#include "cli/commands.h"

int main(int argc, char** argv) { return Roredar::RunCommandLine(argc, argv); }
