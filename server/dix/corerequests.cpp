// Where each core request's handler stands in the request vectors. FillRequestVectorDefaults
// installs these first; every opcode left out answers BadRequest.
#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "dispatch.h"
#include "extension.h"
#include "font.h"
#include "gc.h"
#include "input.h"

struct CoreRequest {
    CARD8 opcode;
    RequestProc proc;
};

static const CoreRequest coreRequests[] = {
    {36, ProcGrabServer},     {37, ProcUngrabServer},         {45, ProcOpenFont},
    {46, ProcCloseFont},      {47, ProcQueryFont},            {48, ProcQueryTextExtents},
    {49, ProcListFonts},      {50, ProcListFontsWithInfo},    {51, ProcSetFontPath},
    {52, ProcGetFontPath},    {55, ProcCreateGC},             {56, ProcChangeGC},
    {57, ProcCopyGC},         {58, ProcSetDashes},            {59, ProcSetClipRectangles},
    {60, ProcFreeGC},         {94, ProcCreateGlyphCursor},    {95, ProcFreeCursor},
    {98, ProcQueryExtension},
    {99, ProcListExtensions}, {112, ProcChangeCloseDownMode}, {113, ProcKillClient},
    {127, ProcNoOperation},
    // Device mappings and controls.
    {39, ProcGetMotionEvents},          {44, ProcQueryKeymap},
    {100, ProcChangeKeyboardMapping},   {101, ProcGetKeyboardMapping},
    {102, ProcChangeKeyboardControl},   {103, ProcGetKeyboardControl},
    {104, ProcBell},                    {105, ProcChangePointerControl},
    {106, ProcGetPointerControl},       {116, ProcSetPointerMapping},
    {117, ProcGetPointerMapping},       {118, ProcSetModifierMapping},
    {119, ProcGetModifierMapping},
    // Colormaps and colours.
    {78, ProcCreateColormap},           {79, ProcFreeColormap},
    {80, ProcCopyColormapAndFree},      {81, ProcInstallColormap},
    {82, ProcUninstallColormap},        {83, ProcListInstalledColormaps},
    {84, ProcAllocColor},               {85, ProcAllocNamedColor},
    {86, ProcAllocColorCells},          {87, ProcAllocColorPlanes},
    {88, ProcFreeColors},               {89, ProcStoreColors},
    {90, ProcStoreNamedColor},          {91, ProcQueryColors},
    {92, ProcLookupColor},
};

void InstallCoreRequests() {
    InitialRequestVector[1] = ProcInitialConnection;
    InitialRequestVector[2] = ProcEstablishConnection;
    for (const CoreRequest &r : coreRequests) RequestVector[r.opcode] = r.proc;
}
