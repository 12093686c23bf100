// The X server program.
#include "frame.h"

// The control window, settings and options (the back end's shell).
void hvInstallShellHooks();

int main(int argc, char **argv) {
    hvInstallShellHooks();
    return ServerMain(argc, argv);
}
