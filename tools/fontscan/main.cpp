#include "halohost.h"

int main(int argc, char **argv) {
    // The exception registration lives in this frame for the whole run.
    HaloHostState state;
    return fontscanMain(argc, argv, haloHost(state));
}
