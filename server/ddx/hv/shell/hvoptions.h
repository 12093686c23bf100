// Settings and device options of the command line and the profile that the back end reads.
// The option parser sets them; their start values are the defaults.
#pragma once

// Back-end option flags: each option toggles its flag.
extern int hvRlctFlag;        // -rlct, on at start
extern int hvPseudoFlag1;     // -pseudoflag1, on at start
extern int hvBboPalColors;    // -bbopalcolors, on at start
extern int hvDrawCmapFlag;    // -drawcmap, on at start
extern int hvDrawPixPalFlag;  // -drawpixpal, on at start
extern int hvForcePseudoFlag; // -forcepseudo
extern int hvNewPutImageFlag; // -newputimage
extern int hvZapDeskFlag;     // -zapdesk
extern int hvLcolFPalette;    // -lcolfpalette
extern int hvBboNoColor;      // -bbonocolor
extern int hvBitmapDebug;     // -bitmapdebug
// Display adapters; also toggled by the VIDEO_DEVICES line of the system configuration file.
extern int hvUsingHPV, hvUsing7302, hvUsingKOR, hvUsingVGA, hvUsingSVGA;

// Cells of the default dynamic colormap kept for the display's own colours (-pseudo N).
extern int pseudoReserves;
// 0 when the visual class was not asked for, else the order in which it was asked for.
extern int hvStaticVisualRank, hvPseudoVisualRank, hvVisualRankCounter;
// The cursor selection: X cursors, colour cursors, reversed colours.
extern int hvUseXCursors, hvColorCursors, hvReverseCursors;
