// The back end's start and end in each server generation: the screen-information block, the
// screen, the information messages that -quiet silences, and the normal and abnormal end.
#include <cstdarg>
#include <cstdio>

#include "generation.h"
#include "xio.h"
// After xio.h: the platform's resource-type macros would spoil the server's names.
#include "hvframe.h"

// Start-up runs through InitDisplayOutput, which reads the display's properties, describes the
// image formats, adds the single screen and then starts the emulator; failing to add the screen is
// fatal. Both endings reset the caps-lock feedback, and the abnormal one also runs two palette and
// colormap hooks. InstallBackEndSteps enters these functions in two tables, and AbortDDX reads its
// hooks back from them.
LONG hvDepthSelection;

namespace {

void hvLogBanner() {
    ErrorF("tiv: X Window System server for the HaloView desktop\n");
    ErrorF("Shows the windows of X clients beside HaloView programs,\n");
    ErrorF("with HaloView as their window manager.\n");
}

} // namespace

void InfoMessageF(const char *format, ...) {
    if (hvQuietMessages) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    // Text beyond 255 characters is cut; the last byte of the buffer holds the terminator.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in an argument is not read as a
    // format again.
    ErrorF("%s", text);
}

void InitDisplayOutput(ScreenInfoRec *info, int argc, char **argv) {
    hvInitDisplayInfo();
    // The display information must be filled in before its colour depth is read here.
    hvDepthSelection = hvDisplayInfo.colorBitCount;
    info->imageByteOrder = 1;
    info->bitmapScanlineUnit = 8;
    info->bitmapScanlinePad = 32;
    info->bitmapBitOrder = 1;
    info->numPixmapFormats = 2;
    info->formats[0] = PixmapFormatRec{1, 1, 32};
    info->formats[1] = PixmapFormatRec{uint8_t(hvDepthSelection == 4 ? 4 : 8), 8, 32};
    hvLogBanner();
    InfoMessageF("X Window System protocol version %d, revision %d (vendor release %d)\n", 11, 0,
                 5000);
    if (AddScreen(hvScreenInit, argc, argv) < 0)
        ServerFatalError("AddScreen could not create HV ScreenRec\n");
    HaloInitEmulator();
}

void ddxGiveUp() {
    if (traceEnabled) ErrorF("ddxGiveUp()\n");
    HaloCapsLockFeedback(0);
}

void AbortDDX() {
    if (traceEnabled) ErrorF("AbortDDX()\n");
    HaloCapsLockFeedback(0);
    // Entries that are not set are skipped, so an abort does not depend on the tables being
    // filled.
    if (generationSteps.hvRealizeNewColormap) generationSteps.hvRealizeNewColormap(nullptr);
    if (shellHooks.restoreRealizeHPSpalette) shellHooks.restoreRealizeHPSpalette();
}

void hvStartUpHook() {}

void InstallBackEndSteps(GenerationStepTable &steps, ShellHookTable &hooks) {
    steps.InitDisplayOutput = InitDisplayOutput;
    steps.InitInput = InitInput;
    steps.ddxGiveUp = ddxGiveUp;
    steps.hvRealizeNewColormap = hvRealizeNewColormap;
    steps.hvDestroyScratchPixmaps = hvDestroyScratchPixmaps;
    hooks.restoreRealizeHPSpalette = restoreRealizeHPSpalette;
    hooks.ClientWindowProc = ClientWindowProc;
    hooks.hvStartUpHook = hvStartUpHook;
    hooks.AbortDDX = AbortDDX;
}
