// Binds fontscan to the platform.
#pragma once

#include "fontscan.h"
#include "halo/doscalls.h"

struct HaloHostState {
    HAB hab = 0;
    HMQ hmq = 0;
    HPS hps = 0;
    EXCEPTIONREGISTRATIONRECORD registration{};
    bool handlerSet = false;
};

FontscanHost haloHost(HaloHostState &state);

// GpiQueryFonts for the public fonts on the state's presentation space, in the form
// HvFontSource asks for.
long haloQueryFonts(void *ctx, long *count, HvFontMetrics *out);
