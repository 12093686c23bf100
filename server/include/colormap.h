// Colormaps: one record per colormap with its cell tables and per-client allocations.
#pragma once

#include "misc.h"

struct ScreenRec;
struct VisualRec;

struct SharedColorRec {
    CARD16 value;
    int16_t useCount;
};

struct RGBColor {
    CARD16 red;
    CARD16 green;
    CARD16 blue;
};

// One cell: its colour, or (isShared) three shared components.
struct ColorEntryRec {
    union {
        RGBColor color;
        struct {
            SharedColorRec *red;
            SharedColorRec *green;
            SharedColorRec *blue;
        } shared;
    } co;
    int16_t useCount; // 0 free, n > 0 read-only, -1 writable, -2 uncharged
    Bool isShared;
};
typedef ColorEntryRec *EntryPtr;

struct ColormapRec {
    VisualRec *visual;
    int16_t visualClass;
    XID id;
    ScreenRec *screen;
    CARD16 flags; // 1 default colormap, 2 allocated whole, 4 under creation
    int32_t redFree;
    int32_t greenFree;
    int32_t blueFree;
    int32_t *redClientCount;
    int32_t *greenClientCount;
    int32_t *blueClientCount;
    CARD32 **redClientCells;
    CARD32 **greenClientCells;
    CARD32 **blueClientCells;
    EntryPtr redCells;
    EntryPtr greenCells;
    EntryPtr blueCells;
    pointer devicePrivate;
    // Bit c set while client c's ColormapClientRec for this map is registered, so a client
    // gets one record per colormap however often it allocates and frees.
    uint64_t registeredClients;
};
typedef ColormapRec *ColormapPtr;

// Visual classes; bit 0 is the dynamic bit.
constexpr int StaticGray = 0;
constexpr int GrayScale = 1;
constexpr int StaticColor = 2;
constexpr int PseudoColor = 3;
constexpr int TrueColor = 4;
constexpr int DirectColor = 5;

// ColormapRec flags.
constexpr CARD16 IsDefault = 1;
constexpr CARD16 AllAllocated = 2;
constexpr CARD16 BeingCreated = 4;

// CreateColormap's alloc argument.
constexpr int AllocNone = 0;
constexpr int AllocAll = 1;

// One StoreColors item, also what the back end's StoreColorsProc receives.
constexpr CARD8 DoRed = 1;
constexpr CARD8 DoGreen = 2;
constexpr CARD8 DoBlue = 4;
struct ColorItemRec {
    CARD32 pixel;
    CARD16 red;
    CARD16 green;
    CARD16 blue;
    CARD8 flags;
    CARD8 pad;
};

// A client's cells in another client's colormap: resource type 7, whose delete procedure
// (FreeClientColorsResource) gives them all back.
struct ColormapClientRec {
    XID mid;    // the colormap's id
    int client; // the client's slot index
};

// Clients are named by slot index; -1 in the colour search means "uncharged" (a cursor's
// colour, recorded for nobody). Routines returning int give Success or an X error, with the
// offending value in lastErrorValue.
int CreateColormap(XID id, ScreenRec *screen, VisualRec *visual, ColormapPtr *out, int alloc,
                   int client);
int CopyColormapAndFree(XID newId, ColormapPtr source, int client);
// The colour is adjusted in place to what the map gives; *pixel is a start hint on entry.
int AllocColor(ColormapPtr map, CARD16 *red, CARD16 *green, CARD16 *blue, Pixel *pixel,
               int client);
int FreeColors(ColormapPtr map, int client, int count, Pixel *pixels, Pixel planeMask);
// The colours of `count` pixels; a bad pixel is skipped with BadValue as the answer.
int QueryColors(ColormapPtr colormap, int count, Pixel *pixels, RGBColor *colors);
// A cursor colour: the item's pixel becomes the nearest the map can give, charged to nobody.
void AllocColorUncharged(ColormapPtr map, ColorItemRec *item);
void FreeColorUncharged(ColormapPtr map, Pixel pixel);

// Writable cells.
int AllocColorCells(int client, ColormapPtr map, int colors, int planes, Bool contiguous,
                    Pixel *pixels, Pixel *masks);
int AllocColorPlanes(int client, ColormapPtr map, int colors, int red, int green, int blue,
                     Bool contiguous, Pixel *pixels, Pixel *redMask, Pixel *greenMask,
                     Pixel *blueMask);
// Items that fail are dropped (the rest move down); the answer is the last error found.
int StoreColors(ColormapPtr map, int count, ColorItemRec *items);

// Window-walk callbacks for the back end's install: `data` points to the colormap's XID.
int NotifyColormapInstalled(struct WindowRec *window, pointer data);
int NotifyColormapUninstalled(struct WindowRec *window, pointer data);
// Whether the colormap is installed on its screen (the window's screen).
Bool IsMapInstalled(XID colormap, ScreenRec *screen);
Bool ColormapIsInstalled(XID colormap, struct WindowRec *window);

// The colormap and colour requests.
struct ClientRec;
int ProcCreateColormap(ClientRec *client);
int ProcFreeColormap(ClientRec *client);
int ProcCopyColormapAndFree(ClientRec *client);
int ProcInstallColormap(ClientRec *client);
int ProcUninstallColormap(ClientRec *client);
int ProcListInstalledColormaps(ClientRec *client);
int ProcAllocColor(ClientRec *client);
int ProcAllocNamedColor(ClientRec *client);
int ProcAllocColorCells(ClientRec *client);
int ProcAllocColorPlanes(ClientRec *client);
int ProcFreeColors(ClientRec *client);
int ProcStoreColors(ClientRec *client);
int ProcStoreNamedColor(ClientRec *client);
int ProcQueryColors(ClientRec *client);
int ProcLookupColor(ClientRec *client);
