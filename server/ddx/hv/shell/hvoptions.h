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
extern int hvDrawPalColors;   // -drawpalcolors: 8-bit direct images by palette colours
extern int hvNewGlyphPixmap;  // -newglyphpixmap: glyphs into glyph bitmaps by GpiDrawBits
extern int hvShowMeGlyphs;    // -showmeglyphs: glyph bitmaps shown on the screen as they fill
// Display adapters; also toggled by the VIDEO_DEVICES line of the system configuration file.
extern int hvUsingHPV, hvUsing7302, hvUsingKOR, hvUsingVGA, hvUsingSVGA;

// Cells of the default dynamic colormap kept for the display's own colours (-pseudo N).
extern int pseudoReserves;
// 0 when the visual class was not asked for, else the order in which it was asked for.
extern int hvStaticVisualRank, hvPseudoVisualRank, hvVisualRankCounter;
// The cursor selection: X cursors, colour cursors, reversed colours.
extern int hvUseXCursors, hvColorCursors, hvReverseCursors;
// -7302: faster shaded text in the pattern fills and glyph blits.
extern int hvFastShadedText;

// The settings of the profile (TIV.INI) that the integration reads; the command line may
// override them.
extern int Keyboard;                 // keyboard type code: 101, 102, 106, 107 or 124
extern int Raise;                    // 1: a click in an X client raises its frame
extern int Focus;                    // 1: click to focus, 0: focus follows the pointer
extern int CursorSelect;             // 0 HaloView arrow .. 4 black-and-white reversed
extern int CursorSize;               // cursor size step (-lc raises it)
extern int ColorVisual;              // visual order as the profile names it, 0 to 4
extern int hvVisualOrderFromProfile; // the ranks came from ColorVisual
extern int Transfer; // clipboard bridge: 0 off, 1 cut buffers, 2 PRIMARY, 3 SECONDARY, 4 CLIPBOARD
extern int TransferTimeout;      // seconds of one clipboard transfer
extern int DisCopyright;         // show the about dialog at start-up
extern int Iconify;              // minimise the control window at start-up
extern unsigned char WinCascade; // cascade new top-level frames

// Device options.
extern int hvCapsLockEnabled;      // -lock (default) / -nolock
extern int hvAutoRepeat;           // the device layer's auto-repeat switch (r / -r)
extern int hvMouseCapture;         // 1 unless -nomousecapture
extern int hvQuietMessages;        // -quiet: InfoMessageF writes nothing
extern int hvShowAppStatus;        // -appstat
extern int hvSwapKeys;             // -pckeys; nothing reads it
extern int hvNoFontBitmaps;        // -hpv, -nofbm; nothing reads it
extern int hvAllScreens;           // -all; nothing reads it
extern int hvPsTrace, hvCmapTrace; // -hvps_trace, -hvcmap_trace; nothing reads them
extern int heapCheckFlag;          // -heapchk and the control menu
extern const char *hvBlackPixelName, *hvWhitePixelName; // -bp, -wp; nothing else uses them

// The clipboard bridge's switches that the control window owns.
extern int cutBufferMode;        // the bridge works with cut buffers (Transfer 1)
extern int cutBufferTransferOff; // non-zero: CUT_BUFFER0 and the clipboard are not copied

// The PseudoColor reserve for a colormap of `entries` cells: at least two cells stay free.
int ClampPseudoReserves(int reserves, int entries);
