// The fontscan program: command line and run, over the services of its host.
#pragma once

#include <cstdio>
#include <string>

#include "fontdir.h"
#include "hvfonts.h"

struct FontscanHost {
    // The HaloView set-up of the program (anchor block, queue, desktop presentation space,
    // exception handler) and its release; start returns false when it cannot be made.
    bool (*start)(void *ctx);
    void (*release)(void *ctx);
    // The value of an environment variable; false when it is not set.
    bool (*getEnv)(void *ctx, const char *name, std::string &value);
    FontscanFiles files;
    HvFontSource fonts;
    void *ctx;
    FILE *out; // messages of the HaloView font index
    FILE *err; // all other messages
};

// Runs fontscan with its arguments (argv[0] the program name); returns the exit status.
int fontscanMain(int argc, char **argv, const FontscanHost &host);
