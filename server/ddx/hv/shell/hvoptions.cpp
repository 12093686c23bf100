// The back end's settings and device options, at their start values.
#include "shell/hvoptions.h"

int hvRlctFlag = 1;
int hvPseudoFlag1 = 1;
int hvBboPalColors = 1;
int hvDrawCmapFlag = 1;
int hvDrawPixPalFlag = 1;
int hvForcePseudoFlag = 0;
int hvNewPutImageFlag = 0;
int hvZapDeskFlag = 0;
int hvLcolFPalette = 0;
int hvBboNoColor = 0;
int hvBitmapDebug = 0;
int hvDrawPalColors = 0;
int hvNewGlyphPixmap = 0;
int hvShowMeGlyphs = 0;
int hvUsingHPV = 0, hvUsing7302 = 0, hvUsingKOR = 0, hvUsingVGA = 0, hvUsingSVGA = 0;

// StartCommandLineOrder restores this same 20 when the command line replaces the profile's visual
// order, so change both together.
int pseudoReserves = 20;
int hvStaticVisualRank = 0, hvPseudoVisualRank = 0, hvVisualRankCounter = 0;
int hvUseXCursors = 1, hvColorCursors = 1, hvReverseCursors = 0;
int hvFastShadedText = 0;

int Keyboard = 101;
int Raise = 1;
int Focus = 1;
int CursorSelect = 1;
int CursorSize = 0;
int ColorVisual = 0;
int hvVisualOrderFromProfile = 0;
int Transfer = 2;
int TransferTimeout = 5;
int DisCopyright = 1;
int Iconify = 0;
// The profile table reaches this variable through an untyped pointer and picks byte access by row
// id 9. Changing its type means changing ProfileSettingInt and SetProfileSettingInt as well.
unsigned char WinCascade = 1;

int hvCapsLockEnabled = 1;
int hvAutoRepeat = 1;
int hvMouseCapture = 1;
int hvQuietMessages = 0;
int hvShowAppStatus = 0;
int hvSwapKeys = 1;
int hvNoFontBitmaps = 0;
int hvAllScreens = 0;
int hvPsTrace = 0, hvCmapTrace = 0;
int heapCheckFlag = 0;
const char *hvBlackPixelName = nullptr, *hvWhitePixelName = nullptr;

int cutBufferMode = 0;
int cutBufferTransferOff = 0;

int ClampPseudoReserves(int reserves, int entries) {
    // With 256 entries the limit is 254, so 300 becomes 254 and -5 becomes 0. A colormap of two
    // entries or fewer gets no reserve at all.
    int most = entries > 2 ? entries - 2 : 0;
    return reserves < 0 ? 0 : reserves > most ? most : reserves;
}
