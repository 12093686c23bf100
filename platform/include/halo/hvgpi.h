// HVGPI: the HaloView graphics programming interface (Gpi and Dev functions).
//
// Coordinates are pels, origin bottom-left, y upwards. Blit rectangles are lower-left
// inclusive, upper-right exclusive. Bitmaps hold pixel indices: rows bottom-up, each padded to
// 4 bytes, most significant bit first, 1, 4 or 8 bits per pel. Colour attributes are pixel
// indices (ANDed with the depth mask when drawn); colour tables and palettes change only the
// physical palette and what queries return.
//
// Values given by the server's documents are used as given; the others are ours and are marked
// "(ours)" where they are declared.
#pragma once

#include "halo/types.h"

extern "C" {

typedef LONG FIXED; // 16.16 fixed point
typedef FIXED *PFIXED;
typedef LHANDLE HMF;
typedef HRGN *PHRGN;
typedef ULONG *PULONG;
typedef LONG *PLONG;

#define MAKEFIXED(intpart, fractpart) ((FIXED)(((LONG)(intpart) << 16) + (fractpart)))

// ---------------------------------------------------------------------------------------------
// Results and errors
// ---------------------------------------------------------------------------------------------
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_HITS 2L
#define GPI_ALTERROR (-1L)
#define HBM_ERROR ((HBITMAP)0xFFFFFFFF)
#define PAL_ERROR ((HPAL)0xFFFFFFFF)
#define DEV_ERROR 0L
#define DEV_OK 1L

// Error ids of failing calls (read back with WinGetLastError / WinGetErrorInfo).
#define PMERR_BITMAP_HANDLES_EXHAUSTED 0x1012 // (ours) the bitmap handle limit is reached
#define PMERR_INSUFFICIENT_MEMORY 0x203E
#define PMERR_INV_HPS 0x207F // (ours from here on)
#define PMERR_INV_HDC 0x2080
#define PMERR_INV_HBITMAP 0x2081
#define PMERR_INV_HRGN 0x2082
#define PMERR_INV_HPAL 0x2083
#define PMERR_INV_PARAMETER 0x2084
#define PMERR_BITMAP_IS_SELECTED 0x2085
#define PMERR_REGION_IS_CLIP_REGION 0x2086
#define PMERR_INV_COLOR_ATTR 0x2087
#define PMERR_INV_MIX_ATTR 0x2088
#define PMERR_INV_BITMAP_FORMAT 0x2089
#define PMERR_INCOMPATIBLE_BITMAP 0x208A
#define PMERR_NO_BITMAP_SELECTED 0x208B
#define PMERR_INV_LOCAL_ID 0x208C
#define PMERR_AREA_INCOMPLETE 0x208D
#define PMERR_NOT_IN_AREA 0x208E
#define PMERR_INV_LENGTH 0x208F
#define PMERR_INV_PRIMITIVE_TYPE 0x2090
#define PMERR_INV_LINE_TYPE 0x2091
#define PMERR_INV_RECT 0x2092
#define PMERR_PS_BUSY 0x2093
#define PMERR_INV_FONT_METRICS_LENGTH 0x2094

// ---------------------------------------------------------------------------------------------
// Device contexts and presentation spaces
// ---------------------------------------------------------------------------------------------
#define OD_QUEUED 2L
#define OD_DIRECT 5L
#define OD_INFO 6L
#define OD_METAFILE 7L
#define OD_MEMORY 8L

typedef PSZ *PDEVOPENDATA;

HDC APIENTRY DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData,
                       HDC hdcComp);
HMF APIENTRY DevCloseDC(HDC hdc); // DEV_OK, or DEV_ERROR
BOOL APIENTRY DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

// DevQueryCaps indices (ours, in the platform's usual order).
#define CAPS_FAMILY 0L
#define CAPS_IO_CAPS 1L
#define CAPS_TECHNOLOGY 2L
#define CAPS_DRIVER_VERSION 3L
#define CAPS_HEIGHT 4L
#define CAPS_WIDTH 5L
#define CAPS_HEIGHT_IN_CHARS 6L
#define CAPS_WIDTH_IN_CHARS 7L
#define CAPS_VERTICAL_RESOLUTION 8L   // pels per metre
#define CAPS_HORIZONTAL_RESOLUTION 9L // pels per metre
#define CAPS_CHAR_HEIGHT 10L
#define CAPS_CHAR_WIDTH 11L
#define CAPS_SMALL_CHAR_HEIGHT 12L
#define CAPS_SMALL_CHAR_WIDTH 13L
#define CAPS_COLORS 14L
#define CAPS_COLOR_PLANES 15L
#define CAPS_COLOR_BITCOUNT 16L
#define CAPS_COLOR_TABLE_SUPPORT 17L
#define CAPS_MOUSE_BUTTONS 18L
#define CAPS_FOREGROUND_MIX_SUPPORT 19L
#define CAPS_BACKGROUND_MIX_SUPPORT 20L
#define CAPS_VIO_LOADABLE_FONTS 21L
#define CAPS_WINDOW_BYTE_ALIGNMENT 22L
#define CAPS_BITMAP_FORMATS 23L
#define CAPS_RASTER_CAPS 24L
#define CAPS_MARKER_HEIGHT 25L
#define CAPS_MARKER_WIDTH 26L
#define CAPS_DEVICE_FONTS 27L
#define CAPS_GRAPHICS_SUBSET 28L
#define CAPS_GRAPHICS_VERSION 29L
#define CAPS_GRAPHICS_VECTOR_SUBSET 30L
#define CAPS_DEVICE_WINDOWING 31L
#define CAPS_ADDITIONAL_GRAPHICS 32L
#define CAPS_PHYS_COLORS 33L
#define CAPS_COLOR_INDEX 34L
#define CAPS_GRAPHICS_CHAR_WIDTH 35L
#define CAPS_GRAPHICS_CHAR_HEIGHT 36L
#define CAPS_HORIZONTAL_FONT_RES 37L
#define CAPS_VERTICAL_FONT_RES 38L
#define CAPS_DEVICE_FONT_SIM 39L
#define CAPS_LINEWIDTH_THICK 40L
#define CAPS_DEVICE_POLYSET_POINTS 41L
#define CAPS_COUNT 42L // (ours) number of indices answered

#define CAPS_COLTABL_RGB_8 0x01L
#define CAPS_COLTABL_RGB_8_PLUS 0x02L
#define CAPS_COLTABL_TRUE_MIX 0x04L
#define CAPS_COLTABL_REALIZE 0x08L
#define CAPS_COLOR_CURSOR_SUPPORT 0x80L
#define CAPS_PALETTE_MANAGER 0x100L
#define CAPS_RASTER_BITBLT 0x01L
#define CAPS_RASTER_BANDING 0x02L
#define CAPS_RASTER_BITBLT_SCALING 0x04L
#define CAPS_RASTER_SET_PEL 0x10L

// GpiCreatePS options: pel units, micro or normal, associated (0x5008 is the usual set).
#define PU_ARBITRARY 0x0004L
#define PU_PELS 0x0008L
#define GPIT_NORMAL 0x0000L
#define GPIT_MICRO 0x1000L
#define GPIA_NOASSOC 0x0000L
#define GPIA_ASSOC 0x4000L

HPS APIENTRY GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
BOOL APIENTRY GpiDestroyPS(HPS hps);
HDC APIENTRY GpiQueryDevice(HPS hps);
BOOL APIENTRY GpiAssociate(HPS hps, HDC hdc); // 0 dissociates

#define GRES_ATTRS 0x0001L
#define GRES_SEGMENTS 0x0002L
#define GRES_ALL 0x0004L
// Resets the attributes to their defaults; keeps the logical colour table, the selected
// palette and the selected bitmap.
BOOL APIENTRY GpiResetPS(HPS hps, ULONG flOptions);
// Pairs of (planes, bit count), the device's own format first.
BOOL APIENTRY GpiQueryDeviceBitmapFormats(HPS hps, LONG lCount, PLONG alArray);

// ---------------------------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------------------------
struct BITMAPINFOHEADER { // the short form, as GpiQueryBitmapParameters fills it
    ULONG cbFix;
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
};
typedef BITMAPINFOHEADER *PBITMAPINFOHEADER;

struct BITMAPINFOHEADER2 { // 64 bytes
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
};
typedef BITMAPINFOHEADER2 *PBITMAPINFOHEADER2;
static_assert(sizeof(BITMAPINFOHEADER2) == 64, "bitmap header is 64 bytes");

struct RGB2 { // one colour-table word, 0x00RRGGBB
    BYTE bBlue;
    BYTE bGreen;
    BYTE bRed;
    BYTE fcOptions;
};

// The header followed by its colour table (at offset cbFix): 256 entries for 8 bits per pel,
// 16 for 4, 2 for 1.
struct BITMAPINFO2 {
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
    RGB2 argbColor[1];
};
typedef BITMAPINFO2 *PBITMAPINFO2;

#define BCA_UNCOMP 0L
#define BCE_RGB 0L
#define BCE_PALETTE (-1L)
#define CBM_INIT 0x0004L

// Contents of a new bitmap are undefined unless CBM_INIT is given.
HBITMAP APIENTRY GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions,
                                 PBYTE pbInitData, PBITMAPINFO2 pbmiInfoTable);
BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm); // fails while the bitmap is selected
// Returns the previously selected bitmap (0 for none), HBM_ERROR on failure. A bitmap is
// selected in at most one presentation space.
HBITMAP APIENTRY GpiSetBitmap(HPS hps, HBITMAP hbm);
// Row stride from the header's width and bit count; rows beyond the bitmap are ignored.
// Returns the rows set, GPI_ALTERROR on failure.
LONG APIENTRY GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                               PBITMAPINFO2 pbmiInfoTable);
// Row stride from the bitmap's width at the header's bit count; rewrites the header's width
// and height with the bitmap's and fills its colour table from the space. Returns the rows
// read, GPI_ALTERROR on failure.
LONG APIENTRY GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                                 PBITMAPINFO2 pbmiInfoTable);
BOOL APIENTRY GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData);
BOOL APIENTRY GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);

#define LCID_DEFAULT 0L
// A bitmap as the pattern set lLcid; it repeats at its own size, its pixel (0,0) at the area
// reference point.
BOOL APIENTRY GpiSetBitmapId(HPS hps, HBITMAP hbm, LONG lLcid);
BOOL APIENTRY GpiDeleteSetId(HPS hps, LONG lLcid);
BOOL APIENTRY GpiSetPatternSet(HPS hps, LONG lSet);
LONG APIENTRY GpiQueryPatternSet(HPS hps);

#define BBO_OR 0L
#define BBO_AND 1L
#define BBO_IGNORE 2L
#define BBO_PAL_COLORS 4L
#define BBO_NO_COLOR_INFO 8L

// ROP3 codes: pattern 0xF0, source 0xCC, destination 0xAA; output bit = rop >> (4P+2S+D) & 1.
#define ROP_SRCCOPY 0xCCL
#define ROP_SRCPAINT 0xEEL
#define ROP_SRCAND 0x88L
#define ROP_SRCINVERT 0x66L
#define ROP_SRCERASE 0x44L
#define ROP_NOTSRCCOPY 0x33L
#define ROP_NOTSRCERASE 0x11L
#define ROP_MERGECOPY 0xC0L
#define ROP_MERGEPAINT 0xBBL
#define ROP_PATCOPY 0xF0L
#define ROP_PATPAINT 0xFBL
#define ROP_PATINVERT 0x5AL
#define ROP_DSTINVERT 0x55L
#define ROP_ZERO 0x00L
#define ROP_ONE 0xFFL

// 2 points: target only (pattern from the target's area bundle); 3: plus the source
// lower-left; 4: plus the source upper-right (stretching). Same-depth copies move raw values;
// 1-bit into deep takes the target's image colour for 1 and image background colour for 0.
LONG APIENTRY GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
                        ULONG flOptions);
// Target corners inclusive on both ends, source half-open.
LONG APIENTRY GpiDrawBits(HPS hps, PVOID pBits, PBITMAPINFO2 pbmiInfoTable, LONG lCount,
                          PPOINTL aptlPoints, LONG lRop, ULONG flOptions);

#define IMAGE_FORMAT_DEFAULT 0L
// Top-down rows padded to bytes; drawn from the current position as the top-left pixel.
LONG APIENTRY GpiImage(HPS hps, LONG lFormat, PSIZEL psizlImageSize, LONG lLength, PBYTE pbData);

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_DEFAULT (-3L) // resets the attribute to its default

#define FM_DEFAULT 0L
#define FM_OR 1L
#define FM_OVERPAINT 2L
#define FM_XOR 4L
#define FM_LEAVEALONE 5L
#define FM_AND 6L
#define FM_SUBTRACT 7L
#define FM_MASKSRCNOT 8L
#define FM_ZERO 9L
#define FM_NOTMERGESRC 10L
#define FM_NOTXORSRC 11L
#define FM_INVERT 12L
#define FM_MERGESRCNOT 13L
#define FM_NOTCOPYSRC 14L
#define FM_MERGENOTSRC 15L
#define FM_NOTMASKSRC 16L
#define FM_ONE 17L

#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_XOR 4L
#define BM_LEAVEALONE 5L
#define BM_AND 6L
#define BM_SUBTRACT 7L
#define BM_MASKSRCNOT 8L
#define BM_ZERO 9L
#define BM_NOTMERGESRC 10L
#define BM_NOTXORSRC 11L
#define BM_INVERT 12L
#define BM_MERGESRCNOT 13L
#define BM_NOTCOPYSRC 14L
#define BM_MERGENOTSRC 15L
#define BM_NOTMASKSRC 16L
#define BM_ONE 17L

// These set the attribute in every bundle.
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor);
BOOL APIENTRY GpiSetBackColor(HPS hps, LONG lColor);
BOOL APIENTRY GpiSetMix(HPS hps, LONG lMixMode);
BOOL APIENTRY GpiSetBackMix(HPS hps, LONG lMixMode);
LONG APIENTRY GpiQueryColor(HPS hps);     // -1 on error
LONG APIENTRY GpiQueryBackColor(HPS hps); // -1 on error
LONG APIENTRY GpiQueryMix(HPS hps);       // -1 on error
LONG APIENTRY GpiQueryBackMix(HPS hps);   // -1 on error

#define PRIM_LINE 1L
#define PRIM_CHAR 2L
#define PRIM_MARKER 3L
#define PRIM_AREA 4L
#define PRIM_IMAGE 5L

#define LBB_COLOR 0x0001L
#define LBB_BACK_COLOR 0x0002L
#define LBB_MIX_MODE 0x0004L
#define LBB_BACK_MIX_MODE 0x0008L
#define LBB_WIDTH 0x0010L
#define LBB_GEOM_WIDTH 0x0020L
#define LBB_TYPE 0x0040L
#define LBB_END 0x0080L
#define LBB_JOIN 0x0100L

#define CBB_COLOR 0x0001L
#define CBB_BACK_COLOR 0x0002L
#define CBB_MIX_MODE 0x0004L
#define CBB_BACK_MIX_MODE 0x0008L

#define ABB_COLOR 0x0001L
#define ABB_BACK_COLOR 0x0002L
#define ABB_MIX_MODE 0x0004L
#define ABB_BACK_MIX_MODE 0x0008L
#define ABB_SET 0x0010L
#define ABB_SYMBOL 0x0020L
#define ABB_REF_POINT 0x0040L

#define IBB_COLOR 0x0001L
#define IBB_BACK_COLOR 0x0002L
#define IBB_MIX_MODE 0x0004L
#define IBB_BACK_MIX_MODE 0x0008L

struct LINEBUNDLE {
    LONG lColor;
    LONG lBackColor;
    USHORT usMixMode;
    USHORT usBackMixMode;
    FIXED fxWidth;
    LONG lGeomWidth;
    USHORT usType;
    USHORT usEnd;
    USHORT usJoin;
    USHORT usReserved;
};
struct SIZEF {
    FIXED cx;
    FIXED cy;
};
struct CHARBUNDLE { // 52 bytes
    LONG lColor;
    LONG lBackColor;
    USHORT usMixMode;
    USHORT usBackMixMode;
    USHORT usSet;
    USHORT usPrecision;
    SIZEF sizfxCell;
    POINTL ptlAngle;
    POINTL ptlShear;
    USHORT usDirection;
    USHORT usTextAlign;
    FIXED fxExtra;
    FIXED fxBreakExtra;
};
static_assert(sizeof(CHARBUNDLE) == 52, "character bundle is 52 bytes");
struct AREABUNDLE {
    LONG lColor;
    LONG lBackColor;
    USHORT usMixMode;
    USHORT usBackMixMode;
    USHORT usSet;
    USHORT usSymbol;
    POINTL ptlRefPoint;
};
struct IMAGEBUNDLE {
    LONG lColor;
    LONG lBackColor;
    USHORT usMixMode;
    USHORT usBackMixMode;
};
typedef PVOID PBUNDLE;

#define PATSYM_DEFAULT 0L
#define PATSYM_NOSHADE 15L // (ours) nothing of the pattern is set: background only
#define PATSYM_SOLID 16L
#define PATSYM_BLANK 64L

// Mask bits pick the attributes taken from the bundle; default-mask bits reset attributes to
// their defaults (0x70 for an area: set, symbol and reference point, i.e. a solid pattern).
BOOL APIENTRY GpiSetAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, ULONG flDefMask,
                          PBUNDLE ppbunAttrs);
LONG APIENTRY GpiQueryAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, PBUNDLE ppbunAttrs);

#define LINETYPE_DEFAULT 0L
#define LINETYPE_DOT 1L
#define LINETYPE_SHORTDASH 2L
#define LINETYPE_DASHDOT 3L
#define LINETYPE_DOUBLEDOT 4L
#define LINETYPE_LONGDASH 5L
#define LINETYPE_DASHDOUBLEDOT 6L
#define LINETYPE_SOLID 7L
#define LINETYPE_INVISIBLE 8L
#define LINETYPE_ALTERNATE 9L
// Every visible line type is drawn solid (the styled types are not used here).
BOOL APIENTRY GpiSetLineType(HPS hps, LONG lLineType);
LONG APIENTRY GpiQueryLineType(HPS hps); // LINETYPE_DEFAULT.. or -1

// ---------------------------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------------------------
BOOL APIENTRY GpiMove(HPS hps, PPOINTL pptlPoint);
BOOL APIENTRY GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
// Zero-width lines with the pixels of the server's own thin lines: every segment leaves out
// its end point, and the last point is drawn unless it is where the figure began (a closed
// figure); a call with one point always draws it.
LONG APIENTRY GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints);

#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L
// Corners inclusive: an outline from (x0,y0) to (x1,y1) covers |x1-x0|+1 by |y1-y0|+1 pels.
// Rounding is not done.
LONG APIENTRY GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound);

#define BA_NOBOUNDARY 0L
#define BA_BOUNDARY 0x0001L
#define BA_ALTERNATE 0L
#define BA_WINDING 0x0002L
#define BA_INCL 0L
#define BA_EXCL 0x0008L
BOOL APIENTRY GpiBeginArea(HPS hps, ULONG flOptions);
LONG APIENTRY GpiEndArea(HPS hps); // closes the figure and fills it

struct ARCPARAMS {
    LONG lP;
    LONG lQ;
    LONG lR;
    LONG lS;
};
typedef ARCPARAMS *PARCPARAMS;
// A negative Q (with positive P) makes arcs run clockwise.
BOOL APIENTRY GpiSetArcParams(HPS hps, PARCPARAMS parcpArcParams);
BOOL APIENTRY GpiQueryArcParams(HPS hps, PARCPARAMS parcpArcParams);
// Around the current position.
LONG APIENTRY GpiFullArc(HPS hps, LONG lControl, FIXED fxMultiplier);
// Angles in 16.16 degrees; a line runs from the current position to the arc's start, and the
// current position ends at the arc's end.
LONG APIENTRY GpiPartialArc(HPS hps, PPOINTL pptlCenter, FIXED fxMultiplier, FIXED fxStartAngle,
                            FIXED fxSweepAngle);

struct MATRIXLF {
    FIXED fxM11;
    FIXED fxM12;
    LONG lM13;
    FIXED fxM21;
    FIXED fxM22;
    LONG lM23;
    LONG lM31;
    LONG lM32;
    LONG lM33;
};
typedef MATRIXLF *PMATRIXLF;
#define TRANSFORM_REPLACE 0L
#define TRANSFORM_ADD 1L
#define TRANSFORM_PREEMPT 2L
// Applies to primitive coordinates (lines, boxes, areas, arcs, moves) only, never to blits,
// regions or images. Device coordinates are kept to half a pel, so a halving transform makes
// centres and radii on half pels exact. lCount 0 resets to identity.
BOOL APIENTRY GpiSetModelTransformMatrix(HPS hps, LONG lCount, PMATRIXLF pmatlfArray,
                                         LONG lOptions);

// ---------------------------------------------------------------------------------------------
// Regions and clipping (region rectangles: right and top exclusive)
// ---------------------------------------------------------------------------------------------
#define RGN_ERROR 0L
#define RGN_NULL 1L
#define RGN_RECT 2L
#define RGN_COMPLEX 3L
#define HRGN_ERROR ((HRGN)0xFFFFFFFF)

#define CRGN_OR 1L
#define CRGN_COPY 2L
#define CRGN_XOR 4L
#define CRGN_AND 6L
#define CRGN_DIFF 7L

struct RGNRECT {
    ULONG ircStart; // 1-based
    ULONG crc;
    ULONG crcReturned;
    ULONG ulDirection;
};
typedef RGNRECT *PRGNRECT;
#define RECTDIR_LFRT_TOPBOT 1L
#define RECTDIR_RTLF_TOPBOT 2L
#define RECTDIR_LFRT_BOTTOP 3L
#define RECTDIR_RTLF_BOTTOP 4L

HRGN APIENTRY GpiCreateRegion(HPS hps, LONG lCount, PRECTL arclRectangles); // 0 rects: empty
BOOL APIENTRY GpiDestroyRegion(HPS hps, HRGN hrgn); // fails while it is a clip region
BOOL APIENTRY GpiSetRegion(HPS hps, HRGN hrgn, LONG lCount, PRECTL arclRectangles);
LONG APIENTRY GpiCombineRegion(HPS hps, HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, LONG lMode);
// The region becomes the space's (it cannot be destroyed while selected); 0 deselects. The
// previous clip region is returned in *phrgnOld when asked for.
LONG APIENTRY GpiSetClipRegion(HPS hps, HRGN hrgn, PHRGN phrgnOld);
BOOL APIENTRY GpiOffsetRegion(HPS hps, HRGN hrgn, PPOINTL pptlOffset);
BOOL APIENTRY GpiQueryRegionRects(HPS hps, HRGN hrgn, PRECTL prclBound, PRGNRECT prgnrcControl,
                                  PRECTL prclRect);
LONG APIENTRY GpiQueryRegionBox(HPS hps, HRGN hrgn, PRECTL prclBound);

#define RVIS_ERROR 0L
#define RVIS_INVISIBLE 1L
#define RVIS_PARTIAL 2L
#define RVIS_VISIBLE 3L
// The rectangle is inclusive on all four sides; checked against the clip region and the
// bounds or visible area of the space.
LONG APIENTRY GpiRectVisible(HPS hps, PRECTL prclRectangle);

// ---------------------------------------------------------------------------------------------
// Colour tables and palettes
// ---------------------------------------------------------------------------------------------
#define LCOL_RESET 0x0001L
#define LCOL_REALIZABLE 0x0002L
#define LCOL_PURECOLOR 0x0004L
#define LCOL_OVERRIDE_DEFAULT_COLORS 0x0008L
#define LCOLOPT_REALIZED 0x0001L
#define LCOLOPT_INDEX 0x0002L

#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L
#define LCOLF_PALETTE 4L

#define QLCT_ERROR (-1L)
#define QLCT_RGB (-2L)

#define PC_RESERVED 0x01L
#define PC_EXPLICIT 0x02L
#define PC_NOCOLLAPSE 0x04L

// Real (physical) colours of the device, 0x00RRGGBB; returns the number given.
LONG APIENTRY GpiQueryRealColors(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                 PLONG alColors);
BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart,
                                     LONG lCount, PLONG alTable);
// The number of entries returned, QLCT_RGB in RGB mode, QLCT_ERROR on failure.
LONG APIENTRY GpiQueryLogColorTable(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                    PLONG alArray);
BOOL APIENTRY GpiRealizeColorTable(HPS hps);
BOOL APIENTRY GpiUnrealizeColorTable(HPS hps);

HPAL APIENTRY GpiCreatePalette(HAB hab, ULONG flOptions, ULONG ulFormat, ULONG ulCount,
                               PULONG aulTable);
BOOL APIENTRY GpiDeletePalette(HPAL hpal);
HPAL APIENTRY GpiSelectPalette(HPS hps, HPAL hpal); // previous palette, or PAL_ERROR
HPAL APIENTRY GpiQueryPalette(HPS hps);             // 0 when none, PAL_ERROR on failure
// Entries of hpal, or of the palette selected in hps when hpal is 0. Count or PAL_ERROR.
LONG APIENTRY GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG flOptions, ULONG ulStart, ULONG ulCount,
                                  PULONG aulArray);
BOOL APIENTRY GpiSetPaletteEntries(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                   PULONG aulTable);
// Changes the displayed colours at once when the palette is realised. Count or PAL_ERROR.
LONG APIENTRY GpiAnimatePalette(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                PULONG aulTable);

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------
#define FACESIZE 32
struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
    BYTE fbPassedISO;
    BYTE fbFailedISO;
};
struct FONTMETRICS { // 228 bytes
    CHAR szFamilyname[FACESIZE];
    CHAR szFacename[FACESIZE];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lLowerCaseAscent;
    LONG lLowerCaseDescent;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
    LONG lMaxBaselineExt;
    SHORT sCharSlope;
    SHORT sInlineDir;
    SHORT sCharRot;
    USHORT usWeightClass;
    USHORT usWidthClass;
    SHORT sXDeviceRes;
    SHORT sYDeviceRes;
    SHORT sFirstChar;
    SHORT sLastChar;
    SHORT sDefaultChar;
    SHORT sBreakChar;
    SHORT sNominalPointSize; // tenths of a point
    SHORT sMinimumPointSize;
    SHORT sMaximumPointSize;
    USHORT fsType; // FM_TYPE_*
    USHORT fsDefn; // FM_DEFN_*
    USHORT fsSelection;
    USHORT fsCapabilities;
    LONG lSubscriptXSize;
    LONG lSubscriptYSize;
    LONG lSubscriptXOffset;
    LONG lSubscriptYOffset;
    LONG lSuperscriptXSize;
    LONG lSuperscriptYSize;
    LONG lSuperscriptXOffset;
    LONG lSuperscriptYOffset;
    LONG lUnderscoreSize;
    LONG lUnderscorePosition;
    LONG lStrikeoutSize;
    LONG lStrikeoutPosition;
    SHORT sKerningPairs;
    SHORT sFamilyClass;
    LONG lMatch;
    LONG FamilyNameAtom;
    LONG FaceNameAtom;
    PANOSE panose;
};
typedef FONTMETRICS *PFONTMETRICS;
static_assert(sizeof(FONTMETRICS) == 228, "font metrics are 228 bytes");

#define FM_TYPE_FIXED 0x0001
#define FM_DEFN_OUTLINE 0x0001
#define QF_PUBLIC 0x0001L
#define QF_PRIVATE 0x0002L

// With *plReqFonts 0 (or no buffer) returns the number of fonts that match; otherwise fills up
// to *plReqFonts records of lMetricsLength bytes, sets *plReqFonts to the number given and
// returns the number not given. GPI_ALTERROR on failure.
LONG APIENTRY GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts,
                            LONG lMetricsLength, PFONTMETRICS afmMetrics);
// The metrics of the space's current font (the platform's default font).
BOOL APIENTRY GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);
// Draws lCount characters in the space's default font and character colour, the baseline's
// start at the point; the current position moves to the point.
LONG APIENTRY GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, const CHAR *pchString);

} // extern "C"
