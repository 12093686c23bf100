// X windows: the drawable head, tree links, clip and border regions, attributes and the
// optional part that holds what a window usually inherits.
#pragma once

#include "drawable.h"
#include "pixmap.h"
#include "region.h"

struct WindowRec;
typedef WindowRec *WindowPtr;
struct CursorRec;
typedef CursorRec *CursorPtr;
struct OtherClientsRec;
struct GrabRec;
struct PropertyRec;

// What `valdata` points to while a window is marked for clip validation: the old state
// before validation, the exposed regions (screen coordinates) after it.
union WindowValidateRec {
    struct {
        SpanPoint oldCorner;   // the window's x, y when it was marked
        RegionPtr borderShown; // border still visible across a resize, or null
        Bool sizeChanged;
    } before;
    struct {
        RegionRec exposedRegion;
        RegionRec borderExposedRegion;
    } after;
};

// `valdata` of a window that is being unmapped.
inline WindowValidateRec *UnmapValData() {
    return reinterpret_cast<WindowValidateRec *>(1);
}

struct WindowOptionalRec {
    CARD32 visual;    // visual id
    CursorPtr cursor; // one reference held; null when cursorIsNone
    XID colormap;     // 0 = None
    Mask noPropagateMask;
    Mask otherMasks; // union of other clients' event masks
    OtherClientsRec *otherClientList;
    GrabRec *passiveGrabList;
    PropertyRec *propertyList;
    CARD32 backingPlanes;     // default all ones
    CARD32 backingPixel;      // default 0
    RegionPtr boundingRegion; // SHAPE regions, window-relative; null when unshaped
    RegionPtr clipRegion;
};

struct WindowRec {
    DrawableRec drawable;
    WindowPtr parent;     // null for a root
    WindowPtr nextSib;    // lower in the stacking order
    WindowPtr prevSib;    // higher
    WindowPtr firstChild; // topmost child
    WindowPtr lastChild;  // bottommost child
    RegionRec clipList;   // visible inside area, screen coordinates
    RegionRec borderClip; // visible area including the border
    WindowValidateRec *valdata;
    RegionRec winSize;    // inside rectangle clipped to the parent and the shapes
    RegionRec borderSize; // rectangle with the border, clipped likewise
    SpanPoint origin;     // inside corner relative to the parent's inside corner
    uint16_t bordWdt;
    uint16_t deliverblEvt;
    Mask eventMask;      // of the client that created the window
    PixUnion backgnd;    // as bckgrndSta says
    PixUnion border;     // as borderIsPixel says
    pointer backingData; // always null here
    WindowOptionalRec *windOpt;
    unsigned bckgrndSta : 2; // 0 None, 1 ParentRelative, 2 Pixel, 3 Pixmap
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;
    unsigned backingStore : 2;
    unsigned saveUnder : 1;
    unsigned DIXsaveUnder : 1;
    unsigned bitGravity : 4;
    unsigned winGravity : 4;
    unsigned overrideRedirect : 1;
    unsigned visibility : 2; // 0 Unobscured, 1 PartiallyObscured, 2 FullyObscured, 3 not viewable
    unsigned mapped : 1;
    unsigned realized : 1;
    unsigned viewable : 1;
    unsigned dontPropagate : 3;
    pointer *devPriv; // one pointer per window private index
};

// Root window of every screen (MAXSCREENS entries), allocated at each generation's start.
extern WindowPtr *WindowTable;

// ---------------------------------------------------------------------------------------------
// Serial numbers: one counter for every drawable and clip change; 0 is never handed out.

constexpr CARD32 SerialNumberLimit = 0x10000000;
extern CARD32 nextSerialNumber;
// The counter incremented, back to 1 once it passes SerialNumberLimit.
CARD32 NewSerialNumber();

// Validation kinds handed to ValidateTreeProc and AfterValidateTreeProc.
constexpr int VTOther = 0;
constexpr int VTStack = 1;
constexpr int VTMove = 2;
constexpr int VTUnmap = 3;
constexpr int VTMap = 4;

// Gravities (bit gravity 0 is Forget, window gravity 0 is Unmap).
constexpr int ForgetGravity = 0;
constexpr int UnmapGravity = 0;
constexpr int NorthWestGravity = 1;
constexpr int StaticGravity = 10;

// Visibility states; VisibilityNotViewable for an unrealized window.
constexpr int VisibilityUnobscured = 0;
constexpr int VisibilityPartiallyObscured = 1;
constexpr int VisibilityFullyObscured = 2;
constexpr int VisibilityNotViewable = 3;

// Background states.
constexpr int BackgroundNone = 0;
constexpr int BackgroundParentRelative = 1;
constexpr int BackgroundPixel = 2;
constexpr int BackgroundPixmap = 3;

// Window classes.
constexpr int CopyFromParentClass = 0;
constexpr int InputOutputClass = 1;
constexpr int InputOnlyClass = 2;

// Pixel attributes are masked with this (all ones in the display's depth; the back end sets it).
extern CARD32 pixelMask;
// -su: no save-unders; -wm: backing store WhenMapped on the roots. Set by the command line.
extern int noSaveUnders;
extern int initialBackingStore;
// The OldBugs setting (default on): relaxes some protocol checks, as restacking of unmapped
// windows by the conditional stack modes.
extern int OldBugs;
// The cursor of the roots, made at start-up.
extern CursorPtr defaultCursor;

// ---------------------------------------------------------------------------------------------
// Records, creation and destruction.

// Tree walks: a callback answers WT_STOPWALKING, WT_WALKCHILDREN or WT_DONTWALKCHILDREN; a walk
// answers WT_STOPWALKING when stopped, else WT_NOMATCH.
constexpr int WT_STOPWALKING = 0;
constexpr int WT_WALKCHILDREN = 1;
constexpr int WT_DONTWALKCHILDREN = 2;
constexpr int WT_NOMATCH = 3;
typedef int (*VisitWindowProcPtr)(WindowPtr window, pointer data);
int WalkWindowTree(WindowPtr window, VisitWindowProcPtr func, pointer data);
int WalkScreenWindows(ScreenRec *screen, VisitWindowProcPtr func, pointer data);

void ResetWindowPrivateCount();
int NewWindowPrivateIndex();
extern int windowPrivateCount;

Bool CreateRootWindow(ScreenRec *screen);
void FinishRootWindow(WindowPtr root);
// The root's default background: a 4 x 4 tile of the root depth.
void CreateRootTile(WindowPtr root);
struct ClientRec;
WindowPtr CreateWindow(XID id, WindowPtr parent, int x, int y, unsigned width, unsigned height,
                       unsigned borderWidth, unsigned windowClass, Mask mask, XID *values,
                       int depth, ClientRec *client, CARD32 visual, int *error);
void DestroySubwindows(WindowPtr window, ClientRec *client);
Bool AddWindowOptional(WindowPtr window);
void DropUnneededOptional(WindowPtr window);
WindowPtr FindAncestorWithOptional(WindowPtr window);
// The value a window inherits or holds.
CARD32 WindowVisual(WindowPtr window);
XID WindowColormap(WindowPtr window);
CursorPtr WindowCursor(WindowPtr window);
// The saver window when `window` is a root whose saver is up, else null.
WindowPtr ScreenSaverChild(WindowPtr window);

// ---------------------------------------------------------------------------------------------
// Geometry and revalidation.

void ApplyWindowShape(WindowPtr window);
void MoveWindow(WindowPtr window, int x, int y, WindowPtr nextSib, int kind);
void SlideAndSizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height,
                        WindowPtr nextSib);
void SetBorderWidth(WindowPtr window, unsigned width);
WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr nextSib);
void ComputeWinSize(WindowPtr window);
void ComputeBorderSize(WindowPtr window);
void ClipBoxToParent(WindowPtr parent, RegionPtr region, int x, int y, int width, int height);
void GravityOffset(int x, int y, int oldX, int oldY, int dw, int dh, int gravity, int *newX,
                   int *newY);
void RepositionChildren(WindowPtr window, int dx, int dy, int dw, int dh);
Bool MarkOverlappedSiblings(WindowPtr window, WindowPtr first);
void EnsureValidateData(WindowPtr window);
void HandleSubtreeExposures(WindowPtr window);

// ---------------------------------------------------------------------------------------------
// Map, unmap, reparent, save set and visibility.

int MapWindow(WindowPtr window, ClientRec *client);
void MapSubwindows(WindowPtr parent, ClientRec *client);
int UnmapWindow(WindowPtr window, Bool fromConfigure);
void UnmapSubwindows(WindowPtr parent);
int ReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientRec *client);
void RealizeSubtree(WindowPtr window);
void UnrealizeSubtree(WindowPtr window, Bool fromConfigure);
Bool IsPointInBorderClip(WindowPtr window, int x, int y);
RegionPtr RegionNotClippedByChildren(WindowPtr window);
// VisibilityNotify with the window's current visibility.
void SendVisibilityEvent(WindowPtr window);

// ---------------------------------------------------------------------------------------------
// Attributes.

int ChangeWindowAttributes(WindowPtr window, Mask mask, XID *values, ClientRec *client);
void GetWindowAttributes(WindowPtr window, ClientRec *client);

// ---------------------------------------------------------------------------------------------
// Stacking and ConfigureWindow.

constexpr int RESTACK_WIN = 0;
constexpr int MOVE_WIN = 1;
constexpr int RESIZE_WIN = 2;
constexpr int REBORDER_WIN = 3;
// Mask and stack mode of the ConfigureWindow being carried out (0 outside one).
extern Mask lastConfigureMask;
extern int lastStackMode;
int ConfigureWindow(WindowPtr window, Mask mask, XID *values, ClientRec *client);
int CirculateWindow(WindowPtr parent, int direction, ClientRec *client);
void ReflectStackChange(WindowPtr window, WindowPtr nextSib, int kind);
WindowPtr FindStackPosition(WindowPtr window, WindowPtr sibling, int x, int y, int width,
                            int height, int mode);

// ---------------------------------------------------------------------------------------------
// Screen saver.

constexpr int SaverKindDevice = 0;  // blanked by the device
constexpr int SaverKindNone = 1;    // not covered
constexpr int SaverKindLogo = 2;    // saver window with the root's background and the logo
constexpr int SaverKindBlack = 3;   // black saver window
struct SaverScreenRec {
    WindowPtr saverWindow;
    XID saverWindowId; // reserved for the saver window when the root is made
    CARD8 saverKind;
};
extern SaverScreenRec saverScreens[]; // one per screen
// 0 while the saver is active, 1 otherwise.
extern int screenSaverOn;
extern int saverPreferBlanking;
extern int saverAllowExposures;
// The logo's random numbers; tests put a fixed source here (default: rand).
extern int (*saverRandom)();
constexpr int ScreenSaverReset = 0;
constexpr int ScreenSaverActive = 1;
void SetScreenSaverState(int mode);
Bool CreateSaverWindow(int screenIndex, int kind);
void DrawSaverLogo(WindowPtr window);

// ---------------------------------------------------------------------------------------------
// What destruction asks of the selection and property layers.

// Selections owned by the window lose their owner.
void ClearWindowSelections(WindowPtr window);
// Removes every property of the window, with its notifications.
void RemoveAllWindowProperties(WindowPtr window);
