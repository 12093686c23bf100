// The screen table's records: creating and releasing screens, the per-depth scanline padding
// of their pixmap formats, and the private areas other layers attach to screens, windows and
// GCs.
#include <cstring>

#include "ddxhooks.h"
#include "frame.h"

// Creates and releases the screen records, keeps the scanline padding values per pixmap depth, and
// adds up how much private space windows and GCs need on each screen. AddScreen fills the padding
// table from the pixmap formats, enters a zeroed record in screenInfo and only then runs the init
// routine, undoing the entry if that fails. Screen privates are arrays of pointers that grow on
// existing screens as indices are handed out, while window and GC privates are only declared here,
// as sizes added to the screen's allocation totals. hvAllocatePrivates gets its two indices once
// per generation but declares their sizes for each screen it is given.
ScreenInfoRec screenInfo;
PaddingInfo pixmapPadding[33];
int screenPrivateIndexCount = 0;
int hvWindowPrivateIndex = -1;
int hvGCPrivateIndex = -1;
static int privatesGeneration = 0; // generation whose indices hvAllocatePrivates holds

// log2 of pad / bpp for bpp 1, 4, 8, 16, 24, 32 and pad 8, 16, 32; -1 where bpp exceeds pad.
static int PadShift(int bitsPerPixel, int pad) {
    int row;
    switch (bitsPerPixel) {
        case 1:
            row = 0;
            break;
        case 4:
            row = 1;
            break;
        case 8:
            row = 2;
            break;
        case 16:
            row = 3;
            break;
        case 24:
            row = 4;
            break;
        case 32:
            row = 5;
            break;
        default:
            return -1;
    }
    // Pads other than 8, 16 and 32 have no column and yield -1, as an unlisted bpp does.
    int column = pad == 8 ? 0 : pad == 16 ? 1 : pad == 32 ? 2 : -1;
    if (column < 0) return -1;
    static const int table[6][3] = {{3, 4, 5},  {1, 2, 3},   {0, 1, 2},
                                    {-1, 0, 1}, {-1, -1, 0}, {-1, -1, 0}};
    return table[row][column];
}

// Depth indexes the table directly, so slot 0 stays unused. Depth 1 at 1 bpp with pad 32 gives
// padRoundUp 31, padPixelsLog2 5 and padBytesLog2 2; depth 24 at 32 bpp with pad 32 gives 0, 0 and
// 2.
void SetPixmapPadding(int depth, int bitsPerPixel, int pad) {
    if (depth < 1 || depth > 32 || bitsPerPixel <= 0) return;
    pixmapPadding[depth].padRoundUp = pad / bitsPerPixel - 1;
    pixmapPadding[depth].padPixelsLog2 = PadShift(bitsPerPixel, pad);
    pixmapPadding[depth].padBytesLog2 = PadShift(8, pad);
}

int AddScreen(ScreenInitProcPtr init, int argc, char **argv) {
    if (screenInfo.screenCount >= MAXSCREENS) return -1;
    auto *screen = static_cast<ScreenPtr>(xalloc(sizeof(ScreenRec)));
    if (!screen) return -1;
    memset(screen, 0, sizeof *screen);
    // Indices handed out before this screen existed need their slots here too; with none handed
    // out the pointer stays null.
    if (screenPrivateIndexCount > 0) {
        screen->screenPrivates =
            static_cast<pointer *>(xalloc(screenPrivateIndexCount * sizeof(pointer)));
        if (!screen->screenPrivates) {
            xrelease(screen);
            return -1;
        }
        memset(screen->screenPrivates, 0, screenPrivateIndexCount * sizeof(pointer));
    }
    int index = screenInfo.screenCount;
    screen->screenIndex = index;
    screen->scratchGCsInUse = ~0u; // nothing can be taken before the scratch GCs exist
    screen->windowPrivateSizeCount = 0;
    screen->windowPrivateSizes = nullptr;
    screen->windowAllocSize = sizeof(WindowRec);
    screen->gcPrivateSizeCount = 0;
    screen->gcPrivateSizes = nullptr;
    screen->gcAllocSize = sizeof(GCRec);
    screen->ClipChangedProc = nullptr;

    bool depth8 = false;
    for (int i = 0; i < screenInfo.numPixmapFormats && i < MAXFORMATS; i++) {
        const PixmapFormatRec &f = screenInfo.formats[i];
        SetPixmapPadding(f.depth, f.bitsPerPixel, f.scanlinePad);
        if (f.depth == 8) depth8 = true;
    }
    // Depth 8 gets padding even when no format lists it: 8 bpp with pad 32 gives padRoundUp 3 and
    // both shifts 2.
    if (!depth8) SetPixmapPadding(8, 8, 32);

    if (WindowTable) WindowTable[index] = nullptr;
    // The record is entered and counted before init runs, so that a NewScreenPrivateIndex call
    // made from init also grows this screen's array.
    screenInfo.screens[index] = screen;
    screenInfo.screenCount++;
    if (!init(index, screen, argc, argv)) {
        // On failure the slot is cleared and the count taken back, so the next AddScreen uses the
        // same index again.
        DisposeScreen(screen);
        screenInfo.screens[index] = nullptr;
        screenInfo.screenCount--;
        return -1;
    }
    return index;
}

void DisposeScreen(ScreenPtr screen) {
    if (!screen) return;
    xrelease(screen->windowPrivateSizes);
    xrelease(screen->gcPrivateSizes);
    xrelease(screen->screenPrivates);
    xrelease(screen);
}

// Only the counter goes back to 0; arrays that screens already hold are left alone.
void ResetScreenPrivateCount() {
    screenPrivateIndexCount = 0;
}

int NewScreenPrivateIndex() {
    // The old count is the new index: with two handed out, this returns 2 and each array grows to
    // three slots.
    int index = screenPrivateIndexCount++;
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        auto *grown = static_cast<pointer *>(
            xrealloc(screen->screenPrivates, screenPrivateIndexCount * sizeof(pointer)));
        // Screens grown before the failure keep their longer arrays, which does no harm: the next
        // call hands out the same index and clears that slot again.
        if (!grown) {
            screenPrivateIndexCount--;
            return -1;
        }
        grown[index] = nullptr;
        screen->screenPrivates = grown;
    }
    return index;
}

// Private `index` needs `bytes`: grows the size list (each new entry adds its pointer slot)
// and raises the entry; a declaration never shrinks it.
static Bool SetPrivateSize(int index, unsigned bytes, int &count, unsigned *&sizes,
                           unsigned &allocSize) {
    // An index that was never obtained is still -1 and is refused here.
    if (index < 0) return FALSE;
    if (index >= count) {
        auto *grown = static_cast<unsigned *>(xrealloc(sizes, (index + 1) * sizeof(unsigned)));
        if (!grown) return FALSE;
        // A first declaration for index 2 also creates entries 0 and 1 with size 0, so allocSize
        // rises by three pointers before any bytes are counted.
        for (int i = count; i <= index; i++) {
            grown[i] = 0;
            allocSize += sizeof(pointer);
        }
        sizes = grown;
        count = index + 1;
    }
    // Only the difference is added: raising an entry from 8 to 20 adds 12, and a later request for
    // 16 changes nothing.
    if (bytes > sizes[index]) {
        allocSize += bytes - sizes[index];
        sizes[index] = bytes;
    }
    return TRUE;
}

Bool SetWindowPrivateSize(ScreenPtr screen, int index, unsigned bytes) {
    return SetPrivateSize(index, bytes, screen->windowPrivateSizeCount, screen->windowPrivateSizes,
                          screen->windowAllocSize);
}

Bool SetGCPrivateSize(ScreenPtr screen, int index, unsigned bytes) {
    return SetPrivateSize(index, bytes, screen->gcPrivateSizeCount, screen->gcPrivateSizes,
                          screen->gcAllocSize);
}

Bool hvAllocatePrivates(ScreenPtr screen, int *windowIndex, int *gcIndex) {
    // Later screens of the same generation reuse the indices; asking again would use up a new pair
    // for each screen.
    if (privatesGeneration != generationNumber) {
        if (generationSteps.NewWindowPrivateIndex)
            hvWindowPrivateIndex = generationSteps.NewWindowPrivateIndex();
        else
            StepNotAvailable("NewWindowPrivateIndex");
        if (generationSteps.NewGCPrivateIndex)
            hvGCPrivateIndex = generationSteps.NewGCPrivateIndex();
        else
            StepNotAvailable("NewGCPrivateIndex");
        privatesGeneration = generationNumber;
    }
    // The indices are passed out even when declaring the sizes then fails, so the return value has
    // to be checked.
    if (windowIndex) *windowIndex = hvWindowPrivateIndex;
    if (gcIndex) *gcIndex = hvGCPrivateIndex;
    return SetWindowPrivateSize(screen, hvWindowPrivateIndex,
                                static_cast<unsigned>(hvWindowInfoSize)) &&
           SetGCPrivateSize(screen, hvGCPrivateIndex, static_cast<unsigned>(hvGCPrivSize));
}
