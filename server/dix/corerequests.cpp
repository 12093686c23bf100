// Where each core request's handler stands in the request vectors. FillRequestVectorDefaults
// installs these first; every opcode left out answers BadRequest.
#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "events.h"
#include "grab.h"
#include "dispatch.h"
#include "extension.h"
#include "font.h"
#include "gc.h"
#include "input.h"
#include "property.h"
#include "requests.h"
#include "selection.h"

// Fills the slots of two handler vectors from opcode numbers. A constant table pairs opcodes with
// procedures, and InstallCoreRequests walks it once, storing each procedure in RequestVector at
// the index its opcode gives. The two connection-setup handlers go into InitialRequestVector
// directly, without passing through the table. Because an entry names its own slot, the order of
// entries carries no meaning and they are grouped by subject instead. Slots that have no entry are
// not written at all.
struct CoreRequest {
    // Used as the index into RequestVector with no range check at the point of use; the type alone
    // keeps it within 0 to 255.
    CARD8 opcode;
    RequestProc proc;
};

// Opcodes 1 to 119 and 127 each appear once. If a number were listed twice, the later entry would
// silently replace the earlier one, so search all the groups before adding one: 36 stands near the
// top after 96, and 114 sits among the properties.
static const CoreRequest coreRequests[] = {
    {25, ProcSendEvent},      {26, ProcGrabPointer},          {27, ProcUngrabPointer},
    {28, ProcGrabButton},     {29, ProcUngrabButton},         {30, ProcChangeActivePointerGrab},
    {31, ProcGrabKeyboard},   {32, ProcUngrabKeyboard},       {33, ProcGrabKey},
    {34, ProcUngrabKey},      {35, ProcAllowEvents},          {38, ProcQueryPointer},
    {41, ProcWarpPointer},    {42, ProcSetInputFocus},        {43, ProcGetInputFocus},
    {96, ProcRecolorCursor},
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
    // Windows, coordinates and save sets.
    {1, ProcCreateWindow},              {2, ProcChangeWindowAttributes},
    {3, ProcGetWindowAttributes},       {4, ProcDestroyWindow},
    {5, ProcDestroySubwindows},         {6, ProcChangeSaveSet},
    {7, ProcReparentWindow},            {8, ProcMapWindow},
    {9, ProcMapSubwindows},             {10, ProcUnmapWindow},
    {11, ProcUnmapSubwindows},          {12, ProcConfigureWindow},
    {13, ProcCirculateWindow},          {14, ProcGetGeometry},
    {15, ProcQueryTree},                {40, ProcTranslateCoords},
    // Atoms, properties and selections.
    {16, ProcInternAtom},               {17, ProcGetAtomName},
    {18, ProcChangeProperty},           {19, ProcDeleteProperty},
    {20, ProcGetProperty},              {21, ProcListProperties},
    {114, ProcRotateProperties},        {22, ProcSetSelectionOwner},
    {23, ProcGetSelectionOwner},        {24, ProcConvertSelection},
    // Pixmaps.
    {53, ProcCreatePixmap},             {54, ProcFreePixmap},
    // Screen saver and host access.
    {107, ProcSetScreenSaver},          {108, ProcGetScreenSaver},
    {115, ProcForceScreenSaver},        {109, ProcChangeHosts},
    {110, ProcListHosts},               {111, ProcChangeAccessControl},
    // Drawing, images and text.
    {61, ProcClearToBackground},        {62, ProcCopyArea},
    {63, ProcCopyPlane},                {64, ProcPolyPoint},
    {65, ProcPolyLine},                 {66, ProcPolySegment},
    {67, ProcPolyRectangle},            {68, ProcPolyArc},
    {69, ProcFillPoly},                 {70, ProcPolyFillRectangle},
    {71, ProcPolyFillArc},              {72, ProcPutImage},
    {73, ProcGetImage},                 {74, ProcPolyText8},
    {75, ProcPolyText16},               {76, ProcImageText8},
    {77, ProcImageText16},
    // Cursors from bitmaps and best sizes.
    {93, ProcCreateCursor},             {97, ProcQueryBestSize},
};

// Only stores into the vectors and reads nothing from them, so a further call puts these handlers
// back over whatever their slots held in the meantime.
void InstallCoreRequests() {
    // Slots 1 and 2 here do not clash with the table: in RequestVector the same numbers lead to
    // ProcCreateWindow and ProcChangeWindowAttributes.
    InitialRequestVector[1] = ProcInitialConnection;
    InitialRequestVector[2] = ProcEstablishConnection;
    // The entry {127, ProcNoOperation} sets RequestVector[127]. Nothing names 0 or 120 to 126, so
    // those slots keep their earlier contents.
    for (const CoreRequest &r : coreRequests) RequestVector[r.opcode] = r.proc;
}
