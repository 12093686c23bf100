// Attributes of a presentation space: colours, mixes, bundles, line type.
#include "gpi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace halo::gpi;
using halo::gfx::Lock;
using halo::gfx::reportError;

extern "C" {

// Sets and reads the drawing attributes that a presentation space keeps in separate bundles for
// lines, characters, markers, areas and images. The single setters write one value through
// ps->Bundles(), while GpiSetAttrs changes just the bundle chosen by the primitive type. The plain
// queries read the line bundle, so a colour or mix given to another bundle alone is visible
// through GpiQueryAttrs and not through them. Each entry point takes the lock before checkPS
// resolves the handle, and holds it until it returns.
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (lColor == CLR_DEFAULT) lColor = 0;
    for (Bundle *b : ps->Bundles()) b->color = lColor;
    return TRUE;
}

BOOL APIENTRY GpiSetBackColor(HPS hps, LONG lColor) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    // The default has every bit of the device depth set: 255 at 8 bits, 15 at 4 bits, 1 at 1 bit.
    // It is resolved here, so a later query returns that number and not CLR_DEFAULT.
    if (lColor == CLR_DEFAULT) lColor = LONG((1u << deviceBits(ps)) - 1);
    for (Bundle *b : ps->Bundles()) b->backColor = lColor;
    return TRUE;
}

BOOL APIENTRY GpiSetMix(HPS hps, LONG lMixMode) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!validMix(lMixMode)) return fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid mix", FALSE);
    // The default is replaced after the check, so the bundles hold a concrete mode and a query
    // reports FM_OVERPAINT.
    if (lMixMode == FM_DEFAULT) lMixMode = FM_OVERPAINT;
    for (Bundle *b : ps->Bundles()) b->mix = lMixMode;
    return TRUE;
}

BOOL APIENTRY GpiSetBackMix(HPS hps, LONG lMixMode) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!validMix(lMixMode)) return fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid background mix", FALSE);
    // The background default differs from the foreground one: it leaves the target as it is where
    // background would be drawn.
    if (lMixMode == BM_DEFAULT) lMixMode = BM_LEAVEALONE;
    for (Bundle *b : ps->Bundles()) b->backMix = lMixMode;
    return TRUE;
}

LONG APIENTRY GpiQueryColor(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    // The line bundle stands for the others here, which holds as long as GpiSetAttrs has not made
    // them differ.
    return ps ? ps->line.color : -1;
}
LONG APIENTRY GpiQueryBackColor(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    return ps ? ps->line.backColor : -1;
}
LONG APIENTRY GpiQueryMix(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    return ps ? ps->line.mix : -1;
}
LONG APIENTRY GpiQueryBackMix(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    return ps ? ps->line.backMix : -1;
}

// Applies the attributes named by two masks to one bundle. A bit in flDefMask asks for the default
// and wins over the same bit in flAttrMask; a bit in neither leaves the value alone. The checks
// come before the first assignment, so a refused call changes nothing.
BOOL APIENTRY GpiSetAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, ULONG flDefMask,
                          PBUNDLE ppbunAttrs) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    // A bundle is needed only for bits taken from it. Masks 0x3 and 0x2 leave 0x1 and need one;
    // masks 0x2 and 0x2 leave 0 and accept null.
    if ((flAttrMask & ~flDefMask) && !ppbunAttrs)
        return fail<BOOL>(PMERR_INV_PARAMETER, "no attribute bundle", FALSE);
    // A scratch space receives the defaults, with the same device and bitmap as the real one so
    // that both describe the same target.
    PS def;
    def.dc = ps->dc;
    def.bitmap = ps->bitmap;
    defaultAttrs(&def);
    Bundle *b, *d;
    ULONG known;
    switch (lPrimType) {
        case PRIM_LINE:
            b = &ps->line, d = &def.line, known = 0x1FF;
            break;
        case PRIM_CHAR:
            b = &ps->chr, d = &def.chr, known = 0x7FFF;
            break;
        case PRIM_MARKER:
            b = &ps->marker, d = &def.marker, known = 0x7F;
            break;
        case PRIM_AREA:
            b = &ps->area, d = &def.area, known = 0x7F;
            break;
        case PRIM_IMAGE:
            b = &ps->image, d = &def.image, known = 0x0F;
            break;
        default:
            return fail<BOOL>(PMERR_INV_PRIMITIVE_TYPE, "invalid primitive type", FALSE);
    }
    if ((flAttrMask | flDefMask) & ~known)
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid attribute mask", FALSE);
    // Every bundle starts with colour, background colour, mix and background mix.
    struct Head {
        LONG color, backColor;
        USHORT mix, backMix;
    } h{};
    // The whole head is read whatever the masks say, so even a caller setting one colour must pass
    // a bundle with all four fields present.
    if (ppbunAttrs) std::memcpy(&h, ppbunAttrs, sizeof h);
    if ((flAttrMask & ~flDefMask & 0x4) && !validMix(h.mix))
        return fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid mix", FALSE);
    if ((flAttrMask & ~flDefMask & 0x8) && !validMix(h.backMix))
        return fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid background mix", FALSE);
    // Yields 2 for the default, 1 for the caller's value and 0 for no change. With masks 0x3 and
    // 0x2, bit 0x1 gives 1, bit 0x2 gives 2 and bit 0x4 gives 0.
    auto pick = [&](ULONG bit) { return (flDefMask & bit) ? 2 : (flAttrMask & bit) ? 1 : 0; };
    if (int p = pick(0x1)) b->color = p == 2 || h.color == CLR_DEFAULT ? d->color : h.color;
    if (int p = pick(0x2))
        b->backColor = p == 2 || h.backColor == CLR_DEFAULT ? d->backColor : h.backColor;
    if (int p = pick(0x4)) b->mix = p == 2 || h.mix == FM_DEFAULT ? d->mix : h.mix;
    if (int p = pick(0x8)) b->backMix = p == 2 || h.backMix == BM_DEFAULT ? d->backMix : h.backMix;
    if (lPrimType == PRIM_AREA) {
        // The pointer may be null here, but it is read only when pick gives 1, and the check at
        // the top has then required a bundle.
        const AREABUNDLE *a = static_cast<const AREABUNDLE *>(ppbunAttrs);
        if (int p = pick(ABB_SET)) ps->areaSet = p == 2 ? LCID_DEFAULT : a->usSet;
        if (int p = pick(ABB_SYMBOL)) ps->areaSymbol = p == 2 ? PATSYM_DEFAULT : a->usSymbol;
        if (int p = pick(ABB_REF_POINT)) ps->areaRef = p == 2 ? POINTL{0, 0} : a->ptlRefPoint;
    } else if (lPrimType == PRIM_LINE) {
        const LINEBUNDLE *l = static_cast<const LINEBUNDLE *>(ppbunAttrs);
        if (int p = pick(LBB_TYPE)) ps->lineType = p == 2 ? LINETYPE_DEFAULT : l->usType;
    }
    return TRUE;
}

LONG APIENTRY GpiQueryAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, PBUNDLE ppbunAttrs) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ALTERROR;
    if (!ppbunAttrs) return fail<LONG>(PMERR_INV_PARAMETER, "no attribute bundle", GPI_ALTERROR);
    Bundle *b;
    switch (lPrimType) {
        case PRIM_LINE:
            b = &ps->line;
            break;
        case PRIM_CHAR:
            b = &ps->chr;
            break;
        case PRIM_MARKER:
            b = &ps->marker;
            break;
        case PRIM_AREA:
            b = &ps->area;
            break;
        case PRIM_IMAGE:
            b = &ps->image;
            break;
        default:
            return fail<LONG>(PMERR_INV_PRIMITIVE_TYPE, "invalid primitive type", GPI_ALTERROR);
    }
    // The image bundle serves as the common head of the five types. Fields whose bit is not in the
    // mask keep what the caller had in them.
    IMAGEBUNDLE *h = static_cast<IMAGEBUNDLE *>(ppbunAttrs);
    if (flAttrMask & 1) h->lColor = b->color;
    if (flAttrMask & 2) h->lBackColor = b->backColor;
    if (flAttrMask & 4) h->usMixMode = USHORT(b->mix);
    if (flAttrMask & 8) h->usBackMixMode = USHORT(b->backMix);
    if (lPrimType == PRIM_AREA) {
        AREABUNDLE *a = static_cast<AREABUNDLE *>(ppbunAttrs);
        if (flAttrMask & ABB_SET) a->usSet = USHORT(ps->areaSet);
        if (flAttrMask & ABB_SYMBOL) a->usSymbol = USHORT(ps->areaSymbol);
        if (flAttrMask & ABB_REF_POINT) a->ptlRefPoint = ps->areaRef;
    } else if (lPrimType == PRIM_LINE) {
        LINEBUNDLE *l = static_cast<LINEBUNDLE *>(ppbunAttrs);
        if (flAttrMask & LBB_TYPE) l->usType = USHORT(ps->lineType);
    }
    return LONG(flAttrMask);
}

BOOL APIENTRY GpiSetLineType(HPS hps, LONG lLineType) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    // LINETYPE_DEFAULT lies inside the accepted range and is stored as it is, so a query can
    // return it, unlike the mix defaults.
    if (lLineType < LINETYPE_DEFAULT || lLineType > LINETYPE_ALTERNATE)
        return fail<BOOL>(PMERR_INV_LINE_TYPE, "invalid line type", FALSE);
    ps->lineType = lLineType;
    return TRUE;
}

LONG APIENTRY GpiQueryLineType(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    return ps ? ps->lineType : -1;
}

} // extern "C"
