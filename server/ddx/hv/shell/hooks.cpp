// Plugs the shell into the server frame, and gives the program its own resources: the X
// logo pointer the about dialog draws.
#include "shell.h"

#include <array>

#include "hvoptions.h"

namespace {

constexpr int LogoSize = 32;
constexpr int LogoStride = LogoSize / 8; // 4-byte rows already
using LogoMask = std::array<BYTE, LogoStride * LogoSize>;

// Two crossing strokes: the thick one falls from top left to bottom right, the thin one
// rises across it, as in the X logo.
constexpr bool LogoPel(int x, int row) {
    int y = LogoSize - 1 - row; // rows are stored bottom-up
    int thick = x - y, thin = x + y - (LogoSize - 1);
    return (thick >= -4 && thick <= 4) || (thin >= -1 && thin <= 1);
}

// AND 0 and XOR 0 is black, AND 1 and XOR 0 leaves the screen.
constexpr LogoMask MakeMask(bool andMask) {
    LogoMask mask{};
    for (int row = 0; row < LogoSize; row++)
        for (int x = 0; x < LogoSize; x++) {
            bool set = andMask ? !LogoPel(x, row) : false;
            if (set) mask[row * LogoStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    return mask;
}

constexpr LogoMask logoAnd = MakeMask(true);
constexpr LogoMask logoXor = MakeMask(false);
const HALOPOINTERRES logoPointer = {LogoSize,       LogoSize,       LogoSize / 2, LogoSize / 2,
                                    logoAnd.data(), logoXor.data(), nullptr};
const HALORESOURCE programResources[] = {
    {RT_POINTER, IDP_XLOGO, &logoPointer, sizeof logoPointer},
};
const HALOMODULETABLE programModule = {"TIV", nullptr, 0, programResources,
                                       sizeof programResources / sizeof *programResources};

// hvStartUp applies the bridge's mode; the control window is minimised first when asked.
void StartUpTransferMode() {
    if (Iconify && hwndServerFrame)
        WinSetWindowPos(hwndServerFrame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
    hvSetTransferMode();
}

} // namespace

void hvInstallShellHooks() {
    HaloSetProgramModule(&programModule);
    shellHooks.ApplyProfileSettings = ApplyProfileSettings;
    shellHooks.ParseServerArguments = ParseServerArguments;
    shellHooks.hvAfterCommandLine = hvAfterCommandLine;
    shellHooks.LoadStringTable = LoadStringTable;
    shellHooks.ServerWindowProc = ControlWindowProc;
    shellHooks.romajiHaltHook = romajiHaltHook;
    shellHooks.hvSetTransferMode = StartUpTransferMode;
}
