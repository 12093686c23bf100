// The X server program.
#include "frame.h"

int main(int argc, char **argv) {
    return ServerMain(argc, argv);
}
