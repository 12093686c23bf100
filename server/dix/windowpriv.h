// Shared by the window layer's files: region calls through the window's screen, the events
// it builds and the small tests it repeats.
#pragma once

#include "events.h"
#include "screen.h"
#include "window.h"

namespace win {

inline ScreenPtr Scr(WindowPtr w) {
    return w->drawable.screen;
}
inline void RInit(WindowPtr w, RegionPtr r, BoxPtr box = nullptr) {
    Scr(w)->RegionInitProc(r, box, 1);
}
inline RegionPtr RCreate(WindowPtr w, BoxPtr box = nullptr) {
    return Scr(w)->RegionCreateProc(box, 1);
}
inline void RDestroy(WindowPtr w, RegionPtr r) {
    Scr(w)->RegionDestroyProc(r);
}
inline void RUninit(WindowPtr w, RegionPtr r) {
    Scr(w)->RegionUninitProc(r);
}
inline void RCopy(WindowPtr w, RegionPtr d, RegionPtr s) {
    Scr(w)->RegionCopyProc(d, s);
}
inline void RIntersect(WindowPtr w, RegionPtr d, RegionPtr a, RegionPtr b) {
    Scr(w)->RegionIntersectProc(d, a, b);
}
inline void RUnion(WindowPtr w, RegionPtr d, RegionPtr a, RegionPtr b) {
    Scr(w)->RegionUnionProc(d, a, b);
}
inline void RSubtract(WindowPtr w, RegionPtr d, RegionPtr a, RegionPtr b) {
    Scr(w)->RegionSubtractProc(d, a, b);
}
inline void RTranslate(WindowPtr w, RegionPtr r, int dx, int dy) {
    Scr(w)->RegionTranslateProc(r, dx, dy);
}
inline void REmpty(WindowPtr w, RegionPtr r) {
    Scr(w)->RegionEmptyProc(r);
}
inline bool RNotEmpty(WindowPtr w, RegionPtr r) {
    return Scr(w)->RegionNotEmptyProc(r);
}
inline BoxPtr RExtents(WindowPtr w, RegionPtr r) {
    return Scr(w)->RegionExtentsProc(r);
}
inline void RReset(WindowPtr w, RegionPtr r, BoxPtr box) {
    Scr(w)->RegionResetProc(r, box);
}

inline WindowOptionalRec *Opt(WindowPtr w) {
    return w->windOpt;
}
inline Mask OtherMasks(WindowPtr w) {
    return w->windOpt ? w->windOpt->otherMasks : 0;
}
inline Mask AllMasks(WindowPtr w) {
    return w->eventMask | OtherMasks(w);
}
inline bool Selects(WindowPtr w, Mask m) {
    return (AllMasks(w) & m) != 0;
}
inline bool IsRoot(WindowPtr w) {
    return w->parent == nullptr;
}
// A border to paint: a border width, or a shape clip that leaves one.
inline bool HasBorder(WindowPtr w) {
    return w->bordWdt != 0 || (w->windOpt && w->windOpt->clipRegion);
}
inline bool ValDataIsRecord(WindowPtr w) {
    return w->valdata && w->valdata != UnmapValData();
}

// Structure events go when the window selects StructureNotify or its parent
// SubstructureNotify.
inline bool WantsStructure(WindowPtr w) {
    return Selects(w, StructureNotifyMask) || (w->parent && Selects(w->parent, SubstructureNotifyMask));
}

// A zeroed event of the type.
inline EventRec NewEvent(int type) {
    EventRec ev{};
    ev.bytes[0] = static_cast<CARD8>(type);
    return ev;
}
inline void Put16(EventRec &ev, size_t off, int v) {
    PutCard16(ev.bytes, off, static_cast<CARD16>(v));
}
inline void Put32(EventRec &ev, size_t off, CARD32 v) {
    PutCard32(ev.bytes, off, v);
}

// Pixel value clamps for 16-bit wire fields computed in int.
inline int16_t Clamp16(int v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

inline void AfterValidate(WindowPtr parent, WindowPtr child, int kind) {
    if (Scr(parent)->AfterValidateTreeProc) Scr(parent)->AfterValidateTreeProc(parent, child, kind);
}

// The tail of every clip change: validate the marked windows under parent, expose (with
// hvFakeWindowFlag set for the pass when asked), then the after-validation slot.
void ValidateAndExpose(WindowPtr parent, WindowPtr first, int kind, bool fakeFlag = false);

} // namespace win

// Within the window layer.
void SetWindowDefaults(WindowPtr window);
WindowPtr NewWindowRecord(ScreenPtr screen);
// Links `window` as the topmost child of parent (below the saver window on a root).
void LinkAsTopChild(WindowPtr window, WindowPtr parent);
void UnlinkWindow(WindowPtr window);
int BitsPerPixelOfDepth(int depth);
// Screen position and regions from the origin (parent-relative inside corner), then the back
// end is told; the second form first takes the origin from an outer corner.
void PlaceAtOrigin(WindowPtr window);
void PlaceAtOuterCorner(WindowPtr window, int x, int y);
// Releases a background or border pixmap held by the window.
void ReleaseWindowPixmap(WindowPtr window, PixmapPtr pixmap);
