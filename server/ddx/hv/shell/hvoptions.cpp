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
int hvUsingHPV = 0, hvUsing7302 = 0, hvUsingKOR = 0, hvUsingVGA = 0, hvUsingSVGA = 0;

int pseudoReserves = 20;
int hvStaticVisualRank = 0, hvPseudoVisualRank = 0, hvVisualRankCounter = 0;
int hvUseXCursors = 1, hvColorCursors = 1, hvReverseCursors = 0;
